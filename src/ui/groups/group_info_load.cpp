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
    try {
        co_return co_await std::move(reading);
    } catch (const std::exception& e) {
        qCInfo(lcGroupInfo) << "reading a group flag failed:" << e.what();
        co_return false;
    }
}

} // namespace

GroupInfoDeps GroupInfoDeps::fromIm(im::Im& imRef)
{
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
        co_await im->untilReady();
        openim::GroupManager& groups = im->sdk().groupManager();
        const QStringList ids{groupID};
        const QList<openim::GroupInfo> found = co_await groups.getGroupsInfo(ids);
        if (!found.isEmpty())
            s.group = found.first();
        const QString me = im->userID.value().value_or(QString());
        const QStringList mineOnly{me};
        const QList<openim::GroupMembersInfo> mine = co_await groups.getGroupMembersInfo(groupID, mineOnly);
        s.member = !mine.isEmpty();
        s.myRole = s.member ? mine.first().roleLevel.value_or(0) : 0;
        if (s.member && !channels::isChannelGroup(s.group))
            s.firstMembers = co_await groups.getGroupMemberList(groupID, 0, 0, kFirstMembers);
        s.conversation = co_await im->conversationFor(groupID, std::nullopt);
        if (s.member && admins)
            co_await admins->load(groupID);
        if (s.myRole >= 60) {
            api::GroupsClient biz = im->biz().groups();
            s.isPublic = co_await flagOr(biz.getGroupPublic(groupID));
            s.historyHidden = co_await flagOr(biz.getGroupHistoryHidden(groupID));
            s.membersPin = co_await flagOr(biz.getGroupMembersPin(groupID));
        }
    } catch (const std::exception& e) {
        qCInfo(lcGroupInfo) << "loading the group's information stopped:" << e.what();
    }
    co_return s;
}

} // namespace kesh::ui::groups
