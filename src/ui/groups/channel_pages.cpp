/*
 * Connects the channel pages to one another and to the IM service. Installing stores one factory
 * per page in the shared page registry, and a factory builds its page and dependencies only when
 * it is called. The information page gets its dependencies in two steps: first the IM defaults,
 * then the hooks that lead to members, administrators, scheduled posts, shared media and the
 * friend picker.
 */
#include "src/ui/groups/channel_pages.h"

#include "src/im/admins/group_admins.h"
#include "src/im/im.h"
#include "src/i18n/i18n.h"
#include "src/ui/groups/admins_source.h"
#include "src/ui/groups/channel_preview_page.h"
#include "src/ui/groups/group_admins_page.h"
#include "src/ui/groups/group_members_page.h"
#include "src/ui/groups/new_channel_page.h"
#include "src/ui/groups/pick_friends_page.h"
#include "src/ui/groups/scheduled_posts_page.h"
#include "src/ui/nav/pages.h"
#include "src/ui/post/forwarded_channel.h"
#include "src/ui/widgets/nav.h"

namespace kesh::ui::groups {

// Overwrites five hooks of deps and reads only deps.im, which must be set before the call.
void addChannelPages(ChannelInfoDeps& deps, admins::GroupAdmins* admins)
{
    im::Im* im = deps.im;
    // One source serves both the member and the administrator page. The hooks hold it by shared
    // pointer, so it lives on after this function returns, for as long as a hook or a page keeps
    // it.
    auto source = std::make_shared<ChannelMembersSource>(im, admins);
    const ProfileHook profile = [](QString userID) {
        return nav::pages().userProfile(userID);
    };
    deps.members = [source, profile](QString groupID, qint64 role) -> QWidget* {
        return new GroupMembersPage(std::move(groupID), role, source, profile);
    };
    deps.admins = [source, profile](QString groupID, qint64 role) -> QWidget* {
        return new GroupAdminsPage(std::move(groupID), role, source, profile);
    };
    deps.scheduled = [](QString groupID) {
        return nav::pages().channelScheduled(groupID, QString());
    };
    deps.sharedMedia = [](QString conversationID, QString groupID) {
        return nav::pages().sharedMedia(conversationID, QString(), groupID);
    };
    // The picker's "no result" and an empty selection both come back as an empty list, so the
    // caller has one case to test for nobody to invite.
    deps.pickFriends = [im](QWidget* context, QStringList exclude) -> QCoro::Task<QStringList> {
        auto picking = pickFriends(context, t(QStringLiteral("channels.invite")), t(QStringLiteral("groupInfo.invite")),
                                   std::move(exclude), imFriends(im));
        const std::optional<QStringList> ids = co_await std::move(picking);
        co_return ids.value_or(QStringList());
    };
}

void installChannelPages()
{
    nav::Pages& pages = nav::pages();
    pages.newChannel.install([]() -> QWidget* {
        return new NewChannelPage(NewChannelDeps::fromIm(&im::Im::I()));
    });
    pages.channelPreview.install([](QString id) -> QWidget* {
        return new ChannelPreviewPage(std::move(id), ChannelPreviewDeps::fromIm(&im::Im::I()));
    });
    // A forwarded post of a channel I do not read opens its preview.
    post::ForwardedChannelEnv forwarded;
    forwarded.openPreview = [](QWidget* context, QString username) {
        // The task is dropped on purpose: a QCoro task starts at once and runs on without its
        // handle.
        auto opening = push(context, nav::pages().channelPreview(username));
        Q_UNUSED(opening);
    };
    post::setForwardedChannelEnv(std::move(forwarded));
    pages.channelScheduled.install([](QString groupID, QString draft) -> QWidget* {
        return new ScheduledPage(std::move(groupID), std::move(draft),
                                 {}, ScheduledDeps::fromIm(&im::Im::I()));
    });
    pages.channelInfo.install([](QString groupID) -> QWidget* {
        ChannelInfoDeps deps = ChannelInfoDeps::fromIm(&im::Im::I());
        // Has to come before deps is moved into the page, since the page gets the hooks only
        // through it.
        addChannelPages(deps, &admins::GroupAdmins::I());
        return new ChannelInfoPage(std::move(groupID), std::move(deps));
    });
}

} // namespace kesh::ui::groups
