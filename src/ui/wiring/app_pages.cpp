#include "src/ui/wiring/app_pages.h"

#include "src/im/im.h"
#include "src/ui/auth/scanner_page.h"
#include "src/ui/calls/gcall_entry.h"
#include "src/ui/chat/chat_comments_route.h"
#include "src/ui/chat/chat_page.h"
#include "src/ui/contacts/user_profile_page.h"
#include "src/ui/groups/channel_pages.h"
#include "src/ui/groups/chat_info.h"
#include "src/ui/groups/group_pages.h"
#include "src/ui/home/me_page.h"
#include "src/ui/links/link_router.h"
#include "src/ui/me/account_security_page.h"
#include "src/ui/me/contact_edit_page.h"
#include "src/ui/me/devices_page.h"
#include "src/ui/moments/moments_install.h"
#include "src/ui/nav/pages.h"
#include "src/ui/notes/note_editor_page.h"
#include "src/ui/square/square_tab.h"
#include "src/ui/stories/story_editor_page.h"
#include "src/ui/us/us_lock_pages.h"
#include "src/ui/us/us_tab.h"
#include "src/ui/viewer/shared_media_page.h"
#include "src/ui/widgets/split.h"

namespace kesh::ui::wiring {

namespace {

// The group screens with the pages of other areas they open.
groups::GroupInfoDeps groupInfoDeps()
{
    auto& im = im::Im::I();
    auto deps = groups::GroupInfoDeps::fromIm(im);
    deps.hooks.userProfile = [](QString userID) { return nav::pages().userProfile(std::move(userID)); };
    deps.hooks.channelInfo = [](QString groupID) { return nav::pages().channelInfo(std::move(groupID)); };
    deps.hooks.sharedMedia = [](QString conversationID, QString groupID) {
        return nav::pages().sharedMedia(std::move(conversationID), QString(), std::move(groupID));
    };
    deps.hooks.groupNotes = [](QString groupID) { return nav::pages().groupNotes(std::move(groupID)); };
    deps.hooks.gcallSwitch = [](QString groupID) -> QWidget* { return new calls::GcallAdminOnlySwitch(std::move(groupID)); };
    groups::addGroupPages(deps);
    return deps;
}

QWidget* accountSecurityPage()
{
    AccountSecurityPage::Deps deps;
    deps.devices = [] { return new DevicesPage; };
    deps.contactEditor = [](bool phone, QString current) -> QWidget* { return new ContactEditPage(phone, std::move(current)); };
    return new AccountSecurityPage(std::move(deps));
}

// The scanner: sign-in codes open their confirmation, other links the router.
QWidget* scanPage()
{
    ScanPageDeps deps;
    deps.openLink = [](QWidget* context, QString text) {
        return links::openShareLink(context, std::move(text), links::LinkSource::inApp);
    };
    deps.confirmPage = [](QString id) { return nav::pages().qrConfirm(std::move(id)); };
    return new ScanPage(std::move(deps));
}

QWidget* sharedMediaPage(QString conversationID, QString userID, QString groupID)
{
    auto& im = im::Im::I();
    return new viewer::SharedMediaPage(std::move(conversationID), groupID.isEmpty() ? std::nullopt : std::optional(groupID),
                                       userID.isEmpty() ? std::nullopt : std::optional(userID), &im.biz(),
                                       im.userID().value_or(QString()));
}

} // namespace

void installAppPages()
{
    nav::Pages& pages = nav::pages();
    // An opened chat: its page on the IM service.
    setChatPageFactory([](const Conversation& c) -> QWidget* {
        return new chat::ChatPage(openim::ConversationInfo::fromJson(c.record.toJsonObject()));
    });
    // A chat's information action: the group's page or the peer's profile.
    pages.chatInfo.install(groups::chatInfoOpener(&groupInfoDeps));
    // Groups: the lists, creating and joining; invite links join by their token.
    groups::installGroupPages();
    // Channels: creating, previewing by name and the information page.
    groups::installChannelPages();
    // A channel post's comment link opens its comments.
    chat::installCommentsRoute();
    links::routerServices().joinByToken = &groups::joinGroupByToken;
    pages.accountSecurity.install(&accountSecurityPage);
    // A confirmed QR sign-in leaves the devices page, which lists the new device.
    home::installQrConfirmPage();
    // The me tab's settings pages.
    home::installMePages();
    pages.scan.install(&scanPage);
    // People: the profile page and its bots' pages.
    contacts::installContactsPages();
    // The couple space: the pair page and its settings page; the chat's milestone strip opens the pair page.
    us::installUsPages();
    // The couple-space tab, its add button's flows and the chat list's "move to our space".
    us::installUsTab();
    moments::installMomentsPages();
    stories::installStoryEditor();
    notes::installNotePages();
    square::installSquarePages();
    pages.sharedMedia.install(&sharedMediaPage);
}

} // namespace kesh::ui::wiring
