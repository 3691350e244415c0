/*
 * Reads members and administrators and writes administrator changes for the group pages. The base
 * class takes members from the IM SDK, waiting for it to be ready first, and sends changes to the
 * business API. The channel variant overrides members() and info() and converts what it gets to
 * the same member records, so callers need not tell the two apart.
 */
#include "src/ui/groups/admins_source.h"

#include <QHash>

#include "src/api/channels/channels_client.h"
#include "src/api/groups/groups_client.h"
#include "src/im/admins/group_admins.h"
#include "src/im/im.h"
#include "src/ui/groups/group_info_rules.h"

namespace kesh::ui::groups {

QCoro::Task<QList<api::GroupAdmin>> AdminsSource::admins(QString groupID)
{
    // Without an administrator store the list is simply empty, which callers read as nobody having
    // an entry.
    if (!admins_)
        co_return QList<api::GroupAdmin>{};
    auto loading = admins_->load(groupID);
    co_return co_await std::move(loading);
}

QCoro::Task<QList<openim::GroupMembersInfo>> AdminsSource::members(QString groupID, QString query, qint64 offset)
{
    auto ready = im_->untilReady();
    // The SDK managers are used only after this wait.
    co_await std::move(ready);
    openim::GroupManager& groups = im_->sdk().groupManager();
    // A query goes to the search call and an empty one to the plain list; both use the same offset
    // and page size, so callers page them alike.
    if (!query.isEmpty()) {
        const QStringList words{query};
        auto searching = groups.searchGroupMembers(groupID, words, false, true, offset, kPage);
        co_return co_await std::move(searching);
    }
    auto listing = groups.getGroupMemberList(groupID, 0, offset, kPage);
    co_return co_await std::move(listing);
}

QCoro::Task<QList<openim::GroupMembersInfo>> AdminsSource::info(QString groupID, QStringList userIDs)
{
    auto ready = im_->untilReady();
    co_await std::move(ready);
    auto reading = im_->sdk().groupManager().getGroupMembersInfo(groupID, userIDs);
    co_return co_await std::move(reading);
}

// Failures pass to the caller as exceptions, as they do in remove(); the rights page catches them
// and shows a toast.
QCoro::Task<> AdminsSource::put(QString groupID, QString userID, std::optional<api::AdminRights> rights, QString title)
{
    auto putting = im_->biz().groups().putGroupAdmin(groupID, userID, rights, title);
    co_await std::move(putting);
}

QCoro::Task<> AdminsSource::remove(QString groupID, QString userID)
{
    auto removing = im_->biz().groups().removeGroupAdmin(groupID, userID);
    co_await std::move(removing);
}

// Empty when there is no IM object or no user ID is set.
QString AdminsSource::me() const
{
    return im_ ? im_->userID.value().value_or(QString()) : QString();
}

// Asks the business API directly, so unlike the base version it does not wait for the SDK.
QCoro::Task<QList<openim::GroupMembersInfo>> ChannelMembersSource::members(QString groupID, QString query, qint64 offset)
{
    auto listing = im_->biz().channels().channelMembers(groupID, offset, query);
    const QList<api::ChannelMember> page = co_await std::move(listing);
    QList<openim::GroupMembersInfo> out;
    for (const api::ChannelMember& c : page) {
        openim::GroupMembersInfo m;
        m.groupID = c.groupID;
        m.userID = c.userID;
        m.nickname = c.nickname;
        m.faceURL = c.faceURL;
        m.roleLevel = c.roleLevel;
        m.joinTime = c.joinTime;
        out.append(m);
    }
    co_return out;
}

// Joins two sources, since user profiles carry no channel role: levels come from the administrator
// list, names and pictures from the SDK. joinTime is left unset.
QCoro::Task<QList<openim::GroupMembersInfo>> ChannelMembersSource::info(QString groupID, QStringList userIDs)
{
    auto listing = admins(groupID);
    const QList<api::GroupAdmin> staff = co_await std::move(listing);
    QHash<QString, qint64> levels;
    for (const api::GroupAdmin& a : staff)
        levels.insert(a.userID, a.roleLevel);
    auto ready = im_->untilReady();
    co_await std::move(ready);
    auto reading = im_->sdk().userManager().getUsersInfo(userIDs);
    const QList<openim::UserInfo> users = co_await std::move(reading);
    QList<openim::GroupMembersInfo> out;
    for (const openim::UserInfo& u : users) {
        openim::GroupMembersInfo m;
        const QString uid = u.userID.value_or(QString());
        m.groupID = groupID;
        m.userID = uid;
        m.nickname = u.nickname;
        m.faceURL = u.faceURL;
        // Anyone not on the staff list counts as an ordinary member. An entry with level 100 gives
        // 100, a user without one gets kMemberLevel, and so does everybody if the list came back
        // empty.
        m.roleLevel = levels.value(uid, kMemberLevel);
        out.append(m);
    }
    co_return out;
}

} // namespace kesh::ui::groups
