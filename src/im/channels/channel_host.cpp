/*
 * Carries out the channel host's calls by forwarding them to the parts it was given: group queries
 * to the OpenIM group manager, channel settings to the business API, pauses to a QCoro timer. The
 * manager and the API are checked at each call instead of at construction, so a host without them
 * can still serve the rest.
 */
#include "src/im/channels/channel_host.h"

#include "openim/client/group_manager.h"
#include "openim/client/openim_error.h"
#include "src/api/channels/channels_client.h"

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace kesh::channels {

namespace {
void require(const void* part, const char* what)
{
    // Called from coroutines, so the exception surfaces where the task is awaited. ChannelBook's
    // check and refresh catch it there, while load passes it on.
    if (!part)
        throw std::runtime_error(std::string("channel host has no ") + what);
}
} // namespace

QCoro::Task<> ClientChannelHost::untilReady()
{
    if (p_.untilReady)
        co_await p_.untilReady();
}

QCoro::Task<QList<openim::GroupInfo>> ClientChannelHost::joinedGroupListPage(qint64 offset, qint64 count)
{
    require(p_.groups, "group manager");
    co_return co_await p_.groups->getJoinedGroupListPage(offset, count);
}

QCoro::Task<QList<openim::GroupInfo>> ClientChannelHost::groupsInfo(QStringList groupIDs)
{
    require(p_.groups, "group manager");
    co_return co_await p_.groups->getGroupsInfo(groupIDs);
}

QCoro::Task<QList<openim::GroupMembersInfo>> ClientChannelHost::groupMembersInfo(QString groupID, QStringList userIDs)
{
    require(p_.groups, "group manager");
    co_return co_await p_.groups->getGroupMembersInfo(groupID, userIDs);
}

QCoro::Task<api::ChannelInfo> ClientChannelHost::channelInfo(QString groupID)
{
    require(p_.biz, "business API");
    co_return co_await p_.biz->channels().channelInfo(groupID);
}

QCoro::Task<> ClientChannelHost::pause(int ms)
{
    // Suspends only this coroutine; the thread's event loop keeps running meanwhile.
    co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
}

} // namespace kesh::channels
