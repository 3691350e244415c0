/*
 * Connects the group pages to the rest of the program. addGroupPages() fills the information
 * page's hooks with factories that share one AdminsSource, and installGroupPages() registers
 * factories in the global page registry. The factories run when a page is opened, so what they
 * read from the service and the configuration is current at that moment.
 */
#include "src/ui/groups/group_pages.h"

#include "src/api/app_config.h"
#include "src/im/admins/group_admins.h"
#include "src/im/im.h"
#include "src/i18n/i18n.h"
#include "src/ui/groups/admin_rights_page.h"
#include "src/ui/groups/channel_directory.h"
#include "src/ui/groups/group_admins_page.h"
#include "src/ui/groups/group_applications_page.h"
#include "src/ui/groups/group_invites_page.h"
#include "src/ui/groups/group_members_page.h"
#include "src/ui/groups/groups_page.h"
#include "src/ui/groups/join_flows.h"
#include "src/ui/groups/new_group_page.h"
#include "src/ui/groups/public_groups_page.h"
#include "src/ui/nav/pages.h"
#include "src/ui/app/error_report.h"
#include "src/ui/widgets/nav.h"

namespace kesh::ui::groups {
namespace {

// Friends to invite into a group, none of exclude; empty when cancelled.
QCoro::Task<QStringList> pickToInvite(QWidget* context, QStringList exclude, im::Im* im)
{
    auto picking = pickFriends(context, t(QStringLiteral("groupInfo.inviteMembers")), t(QStringLiteral("groupInfo.invite")),
                               std::move(exclude), imFriends(im));
    const std::optional<QStringList> ids = co_await std::move(picking);
    co_return ids.value_or(QStringList());
}

} // namespace

void addGroupPages(GroupInfoDeps& deps)
{
    // The hooks and the pages they build share ownership of this source, so it lives as long as
    // any of them holds it, even after deps is gone.
    auto source = std::make_shared<AdminsSource>(deps.im, deps.admins);
    // The profile hook is copied here, so deps.hooks.userProfile must be set before this call; a
    // value set later does not reach the member and administrator pages.
    const ProfileHook profile = deps.hooks.userProfile;
    deps.hooks.members = [source, profile](QString groupID, qint64 myRole) -> QWidget* {
        return new GroupMembersPage(std::move(groupID), myRole, source, profile);
    };
    deps.hooks.admins = [source, profile](QString groupID, qint64 myRole) -> QWidget* {
        return new GroupAdminsPage(std::move(groupID), myRole, source, profile);
    };
    deps.hooks.adminRights = [source](QString groupID, QString userID, qint64 myRole) -> QWidget* {
        return new AdminRightsPage(std::move(groupID), std::move(userID), myRole, source);
    };
    // The pointer is copied out because the lambdas outlive this call, and a captured reference to
    // deps could dangle.
    im::Im* im = deps.im;
    deps.hooks.applications = [im](QString groupID) -> QWidget* {
        return new GroupApplicationsPage(std::move(groupID), ApplicationsDeps::fromIm(im));
    };
    deps.hooks.pickFriends = [im](QWidget* context, QStringList exclude) { return pickToInvite(context, std::move(exclude), im); };
}

void installGroupPages()
{
    nav::Pages& pages = nav::pages();
    pages.groups.install([]() -> QWidget* {
        GroupsPageDeps d;
        d.im = &im::Im::I();
        // The switch is read each time the page opens. A page already open keeps the value it was
        // built with.
        d.channelsOn = api::AppConfig::I().c().channels;
        // The registry is asked at the moment of the click, so it does not matter that newGroup is
        // installed after this factory.
        d.newGroup = [] { return nav::pages().newGroup(); };
        d.newChannel = [] { return nav::pages().newChannel(); };
        d.openChat = [](QWidget* context, QString groupID) { return openChat(context, ChatTarget{QString(), groupID}); };
        return new GroupsPage(std::move(d));
    });
    pages.newGroup.install([]() -> QWidget* {
        return new NewGroupPage(NewGroupDeps::fromIm(&im::Im::I()));
    });
    pages.publicGroups.install([]() -> QWidget* {
        PublicGroupsDeps d = PublicGroupsDeps::fromIm(&im::Im::I());
        // With channels switched off, channelDirectory keeps the value that fromIm gave it, and no
        // directory is built here.
        if (api::AppConfig::I().c().channels)
            d.channelDirectory = [] { return new ChannelDirectory(ChannelDirectoryDeps::fromIm(&im::Im::I())); };
        return new PublicGroupsPage(std::move(d));
    });
    pages.groupInvites.install([]() -> QWidget* {
        return new GroupInvitesPage(GroupInvitesDeps::fromIm(&im::Im::I()));
    });
    // Unlike the other entries this one returns no widget: it runs a prompt over the caller's
    // context. Nobody awaits the task, so it is handed to runReported.
    pages.joinByLink.install([](QWidget* context) {
        runReported(joinByLinkPrompt(context, JoinDeps::fromIm(&im::Im::I())));
    });
}

// The caller awaits this task, so an exception from the join reaches the caller through co_await
// instead of going to runReported.
QCoro::Task<> joinGroupByToken(QWidget* context, QString token)
{
    auto joining = joinByToken(context, std::move(token), JoinDeps::fromIm(&im::Im::I()));
    co_await std::move(joining);
}

} // namespace kesh::ui::groups
