/*
 * Connects the moments screens to the application: it fills the shared MomentsEnv from the IM
 * service, registers the page factories and builds the buttons of the home header.
 * installMomentsPages() has to run before a MomentsTab is built, because the tab's constructor
 * looks at userChanged once and its feed load calls biz without checking that it is set.
 */
#include "src/ui/moments/moments_install.h"

#include <QHBoxLayout>
#include <QWidget>

#include "src/im/im.h"
#include "src/im/im_upload.h"
#include "src/im/moments/moments.h"
#include "src/ui/contacts/profile_hooks.h"
#include "src/ui/nav/pages.h"
#include "src/ui/moments/album_page.h"
#include "src/ui/moments/profile_moments.h"
#include "src/ui/moments/tags_pages.h"
#include "src/ui/moments/compose_page.h"
#include "src/ui/moments/detail_page.h"
#include "src/ui/moments/inbox_page.h"
#include "src/ui/moments/settings_page.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/moments/moments_tab.h"
#include "src/ui/stories/stories_loader.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/nav.h"

namespace kesh::ui::moments {

void installMomentsPages()
{
    MomentsEnv& env = momentsEnv();
    auto& im = kesh::im::Im::I();
    env.store = &kesh::im::Moments::I();
    // biz and me ask the service at each call, so a screen gets the account of that moment and not
    // the one present at installation.
    env.biz = [] { return kesh::im::Im::I().biz(); };
    env.me = [] { return kesh::im::Im::I().userID(); };
    env.userChanged = &im.userID;
    env.openProfile = [](QWidget* context, QString userID) {
        push(context, nav::pages().userProfile(userID));
    };
    env.upload = [](QString path) { return kesh::im::uploadMomentFile(std::move(path)); };
    kesh::im::PostList::setErrorText([](std::exception_ptr failure) { return errText(failure); });
    // The tab keeps the story feed fresh, loading each time it is shown.
    nav::Pages& pages = nav::pages();
    pages.momentsTab.install([]() -> QWidget* {
        return new kesh::ui::stories::StoriesLoader(new MomentsTab, &kesh::im::Moments::I().tabShown);
    });
    pages.momentsFeed.install([]() -> QWidget* { return new MomentsFeedPage; });
    pages.momentsInbox.install([]() -> QWidget* { return new MomentsInboxPage; });
    // An empty ID gives a null page, so whoever calls this factory with one must be ready for
    // that.
    pages.momentDetail.install([](QString id) -> QWidget* { return id.isEmpty() ? nullptr : new MomentDetailPage(id, std::nullopt); });
    pages.momentsSettings.install([]() -> QWidget* { return new MomentsSettingsPage; });
    // The start mode arrives as the int that openComposer() made of it and is cast back here.
    pages.momentCompose.install([](nav::MomentComposeArgs args) -> QWidget* {
        return new ComposePage(ComposeStart(args.start), std::move(args.paths), nullptr, args.note);
    });
    // One user's moments (the signed-in user's without a user); "own" marks
    // the me tab's entry, which offers the following page.
    pages.album.install([](QString user, bool own) -> QWidget* { return new AlbumPage(user.isEmpty() ? myID() : user, own); });
    pages.tags.install([]() -> QWidget* { return new TagsPage; });
    contacts::profileHooks().profileMoments = [](const QString& userID, bool asFriend, QWidget* parent) -> QWidget* {
        return new ProfileMoments(userID, asFriend, parent);
    };
}

QWidget* momentsHeaderActions(QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // box is passed as the parent at construction because both buttons take their icon colour from
    // the theme of that parent.
    row->addWidget(new MomentsMenuButton(box));
    row->addWidget(new ComposeButton(box));
    return box;
}

} // namespace kesh::ui::moments
