/*
 * Gathers what the group information page shows, one awaited request after another, into a single
 * GroupInfoState. Later steps depend on what earlier ones stored: membership decides whether the
 * member list and the administrators are loaded, and the role decides whether the three flags are
 * read. A failure ends the sequence but not the result, since whatever was stored before it is
 * still returned.
 */
#include "src/ui/groups/group_info_page.h"

#include <QLoggingCategory>

#include "src/api/app_config.h"
#include "src/api/groups/groups_client.h"
#include "src/im/admins/group_admins.h"
#include "src/im/channels/channel_marker.h"
#include "src/im/im.h"

namespace kesh::ui::groups {
namespace {

Q_LOGGING_CATEGORY(lcGroupInfo, "kesh.groups.info")

constexpr qint64 kFirstMembers = 8;

// A business flag of the group; false when it cannot be read.
QCoro::Task<bool> flagOr(QCoro::Task<bool> reading)
{
    // Caught here, a failed reading does not reach the catch in loadGroupInfo, so the flags after
    // it are still read.
    try {
        const bool on = co_await std::move(reading);
        co_return on;
    } catch (const std::exception& e) {
        qCInfo(lcGroupInfo) << "reading a group flag failed:" << e.what();
        co_return false;
    }
}

} // namespace

GroupInfoDeps GroupInfoDeps::fromIm(im::Im& imRef)
{
    // load and the hooks stay empty; the page's constructor fills in load from im and admins. The
    // IM service is held by pointer and must outlive the page.
    GroupInfoDeps d;
    d.im = &imRef;
    d.admins = &admins::GroupAdmins::I();
    const api::PublicConfig& config = api::AppConfig::I().c();
    d.channelsOn = config.channels;
    d.callsOn = config.calls;
    return d;
}

QCoro::Task<GroupInfoState> loadGroupInfo(im::Im* im, admins::GroupAdmins* admins, QString groupID)
{
    GroupInfoState s;
    try {
        auto ready = im->untilReady();
        co_await std::move(ready);
        openim::GroupManager& groups = im->sdk().groupManager();
        const QStringList ids{groupID};
        auto finding = groups.getGroupsInfo(ids);
        const QList<openim::GroupInfo> found = co_await std::move(finding);
        if (!found.isEmpty())
            s.group = found.first();
        const QString me = im->userID.value().value_or(QString());
        const QStringList mineOnly{me};
        auto reading = groups.getGroupMembersInfo(groupID, mineOnly);
        const QList<openim::GroupMembersInfo> mine = co_await std::move(reading);
        s.member = !mine.isEmpty();
        // A non-member, or a member without a role level, gets 0 and so skips the flag requests
        // below.
        s.myRole = s.member ? mine.first().roleLevel.value_or(0) : 0;
        // Needs s.group from the first request, so that request has to come before this test.
        if (s.member && !channels::isChannelGroup(s.group)) {
            auto listing = groups.getGroupMemberList(groupID, 0, 0, kFirstMembers);
            s.firstMembers = co_await std::move(listing);
        }
        auto finding2 = im->conversationFor(groupID, std::nullopt);
        s.conversation = co_await std::move(finding2);
        if (s.member && admins) {
            auto loading = admins->load(groupID);
            co_await std::move(loading);
        }
        // With role 20, for example, no flag is requested and all three stay false.
        if (s.myRole >= 60) {
            api::GroupsClient biz = im->biz().groups();
            auto isPublic = flagOr(biz.getGroupPublic(groupID));
            s.isPublic = co_await std::move(isPublic);
            auto hidden = flagOr(biz.getGroupHistoryHidden(groupID));
            s.historyHidden = co_await std::move(hidden);
            auto pins = flagOr(biz.getGroupMembersPin(groupID));
            s.membersPin = co_await std::move(pins);
        }
    } catch (const std::exception& e) {
        // Fields not reached keep their initial values: if the conversation request fails, the
        // group and first members stand while the conversation stays empty.
        qCInfo(lcGroupInfo) << "loading the group's information stopped:" << e.what();
    }
    co_return s;
}

} // namespace kesh::ui::groups
