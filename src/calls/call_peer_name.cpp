/*
 * Looks up a display name in two SDK requests, friends first and public profiles second, the
 * second sent only when the first gives no usable name.
 */
#include "src/calls/call_peer_name.h"

#include "openim/client/im_manager.h"
#include "src/im/im.h"
#include "src/util/caught.h"

namespace kesh::calls {

QCoro::Task<QString> callPeerName(QString userID)
{
    return callPeerNameOf(&im::Im::I().sdk(), std::move(userID));
}

QCoro::Task<QString> callPeerNameOf(openim::IMManager* sdk, QString userID)
{
    const QStringList ids{userID};
    try {
        const QList<openim::FriendInfo> friends = co_await sdk->friendshipManager().getFriendsInfo(ids);
        for (const openim::FriendInfo& f : friends) {
            if (f.userID.value_or(QString()) != userID)
                continue;
            if (!f.remark.value_or(QString()).isEmpty())
                co_return *f.remark;
            if (!f.nickname.value_or(QString()).isEmpty())
                co_return *f.nickname;
        }
        // Reached also for a friend whose remark and nickname are both empty.
        const QList<openim::UserInfo> users = co_await sdk->userManager().getUsersInfo(ids);
        for (const openim::UserInfo& u : users)
            if (u.userID.value_or(QString()) == userID && !u.nickname.value_or(QString()).isEmpty())
                co_return *u.nickname;
    } catch (const std::exception&) {
        // One failed lookup ends the search, so an error from the friend request also skips the
        // public one.
        logCaught(lcImCaught(), "a call step");
    }
    co_return userID;
}

} // namespace kesh::calls
