/*
 * Answers the user and friend calls of the IM api: profiles, status subscriptions, friend
 * applications, friendships and block lists. A handler takes c.userId as the acting user, reads
 * its arguments from c.req, works on the tables through ImStore and refuses by throwing ImError.
 * Friendships and blocks are directed rows (owner, other), so what one user holds says nothing
 * about the other's side. Profile, friend and block changes are written first and then pushed as
 * events to the users concerned. The two install functions at the end bind the paths to the
 * handlers.
 */
#include "server/im/im_rules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

namespace devserver {
namespace {

using namespace imrules;

// ---- users

QJsonValue getSelf(ImModule::Call& c)
{
    return c.im.store().userJson(c.userId);
}

QJsonValue getUsersInfo(ImModule::Call& c)
{
    QJsonArray out;
    // An id without a user gives an empty object and is skipped, so the answer can be shorter than
    // the request; match entries by userID, not by position.
    for (const QString& id : reqIds(c.req, "userIDs")) {
        const QJsonObject u = c.im.store().userJson(id);
        if (!u.isEmpty())
            out.append(u);
    }
    return QJsonObject{{"usersInfo", out}};
}

QJsonValue updateSelf(ImModule::Call& c)
{
    auto user = c.im.server().user(c.userId);
    if (!user)
        throw ImError{ImError::NotFound, "no such user"};
    // A field is changed only when its key is present, so a client can send the nickname alone
    // without losing the picture. Texts are cut to a maximum length rather than refused.
    if (c.req.contains("nickname"))
        user->nickname = reqText(c.req, "nickname").left(64);
    if (c.req.contains("faceURL"))
        user->faceUrl = reqText(c.req, "faceURL").left(1024);
    c.im.server().updateUser(*user);
    // Read back after the update, so that the reply and the events all carry the same record.
    const QJsonObject info = c.im.store().userJson(c.userId);
    c.im.pushEvent(c.userId, SelfInfoUpdated, info);
    // The rows are matched by friend_id: these are the users who hold the caller as a friend, not
    // the friends the caller holds. The two sets differ once one side has deleted the other.
    QSqlQuery q = c.im.store().run("SELECT owner_id FROM im_friends WHERE friend_id = ?", {c.userId});
    while (q.next())
        c.im.pushEvent(q.value(0).toString(), FriendInfoChanged, info);
    return info;
}

// Gives one status per id in the order of ids, without checking that the users exist;
// subscribeStatus filters its ids before it calls this.
QJsonArray statusList(ImModule& im, const QStringList& ids)
{
    QJsonArray out;
    for (const QString& id : ids)
        out.append(im.userStatus(id));
    return out;
}

QJsonValue userStatus(ImModule::Call& c)
{
    return QJsonObject{{"statusList", statusList(c.im, reqIds(c.req, "userIDs"))}};
}

// Subscriptions to other users' status; each user follows at most this many.
constexpr int maxSubscriptions = 3000;

// Sorted by target id, so repeated calls list the same subscriptions in the same order.
QStringList subscriptions(ImStore& store, const QString& userId)
{
    QStringList out;
    QSqlQuery q = store.run("SELECT target_id FROM im_status_subs WHERE subscriber_id = ? ORDER BY target_id", {userId});
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// Adds subscriptions and answers with the status of the requested users that exist, including
// those followed before. Unknown ids are dropped without an error.
QJsonValue subscribeStatus(ImModule::Call& c)
{
    ImStore& store = c.im.store();
    QStringList known;
    for (const QString& id : reqIds(c.req, "userIDs")) {
        // Duplicates must go here, or the count below would take one new id for several.
        if (store.userExists(id) && !known.contains(id))
            known << id;
    }
    const QStringList current = subscriptions(store, c.userId);
    // Only ids not yet followed count towards the limit. With 2999 subscriptions, a request for
    // one followed and one new user makes 2999 + 1 = 3000 and passes; two new users make 3001, and
    // the whole request is refused before anything is inserted.
    qsizetype added = 0;
    for (const QString& id : known)
        added += current.contains(id) ? 0 : 1;
    if (current.size() + added > maxSubscriptions)
        throw ImError{ImError::TooLarge, "too many status subscriptions"};
    for (const QString& id : known)
        store.run("INSERT OR IGNORE INTO im_status_subs (subscriber_id, target_id) VALUES (?, ?)", {c.userId, id});
    return QJsonObject{{"statusList", statusList(c.im, known)}};
}

// Removing a subscription that does not exist deletes no row and is not an error, so the call can
// be repeated.
QJsonValue unsubscribeStatus(ImModule::Call& c)
{
    for (const QString& id : reqIds(c.req, "userIDs"))
        c.im.store().run("DELETE FROM im_status_subs WHERE subscriber_id = ? AND target_id = ?", {c.userId, id});
    return QJsonValue();
}

QJsonValue subscribedStatus(ImModule::Call& c)
{
    return QJsonObject{{"statusList", statusList(c.im, subscriptions(c.im.store(), c.userId))}};
}

// ---- friends

QJsonObject friendJson(ImStore& store, const QString& owner, const QString& friendId)
{
    // Looks up the owner's own row, which holds the remark and ex; nickname and picture come from
    // the friend's current profile. The result is empty when the owner does not hold this friend,
    // so deleteFriend has to build it before it removes the row.
    QSqlQuery q = store.run("SELECT remark, ex, create_time FROM im_friends WHERE owner_id = ? AND friend_id = ?",
                            {owner, friendId});
    if (!q.next())
        return {};
    const QJsonObject u = store.userJson(friendId);
    return QJsonObject{{"ownerUserID", owner},          {"friendUserID", friendId},
                       {"userID", friendId},            {"nickname", u.value("nickname").toString()},
                       {"faceURL", u.value("faceURL").toString()}, {"remark", q.value(0).toString()},
                       {"ex", q.value(1).toString()},   {"createTime", q.value(2).toLongLong()},
                       {"addSource", 0},                {"isPinned", false}};
}

// Describes the application from one user to another, with the current profiles of both, or gives
// an empty object when there is none. handleResult is 0 while it waits, 1 once accepted and -1
// once refused.
QJsonObject applicationJson(ImStore& store, const QString& from, const QString& to)
{
    QSqlQuery q = store.run("SELECT req_msg, handle_result, handle_msg, create_time, handle_time, ex"
                            " FROM im_friend_requests WHERE from_id = ? AND to_id = ?",
                            {from, to});
    if (!q.next())
        return {};
    const QJsonObject f = store.userJson(from);
    const QJsonObject t = store.userJson(to);
    return QJsonObject{{"fromUserID", from},
                       {"fromNickname", f.value("nickname").toString()},
                       {"fromFaceURL", f.value("faceURL").toString()},
                       {"toUserID", to},
                       {"toNickname", t.value("nickname").toString()},
                       {"toFaceURL", t.value("faceURL").toString()},
                       {"reqMsg", q.value(0).toString()},
                       {"handleResult", q.value(1).toInt()},
                       {"handleMsg", q.value(2).toString()},
                       {"createTime", q.value(3).toLongLong()},
                       {"handleTime", q.value(4).toLongLong()},
                       {"ex", q.value(5).toString()}};
}

// Writes both directions in one statement, so a failure cannot leave a one-sided friendship. A
// direction that still exists, because only the other side deleted it, is ignored by the insert
// and keeps its remark, ex and create time. Both users get the event, each with the record seen
// from their own side.
void makeFriends(ImModule& im, const QString& a, const QString& b)
{
    const qint64 now = im.server().nowMs();
    im.store().run("INSERT OR IGNORE INTO im_friends (owner_id, friend_id, create_time) VALUES (?, ?, ?), (?, ?, ?)",
                   {a, b, now, b, a, now});
    im.pushEvent(a, FriendAdded, friendJson(im.store(), a, b));
    im.pushEvent(b, FriendAdded, friendJson(im.store(), b, a));
}

QJsonValue addFriend(ImModule::Call& c)
{
    ImStore& store = c.im.store();
    const QString to = reqText(c.req, "toUserID");
    if (to == c.userId || !store.userExists(to))
        throw ImError{ImError::NotFound, "no such user"};
    // Looks only at the caller's side, so a user who deleted a friend may apply again.
    if (store.isFriend(c.userId, to))
        throw ImError{ImError::AlreadyDone, "already friends"};
    // The arguments run from the recipient to the caller: what counts is whether the recipient
    // blocked the caller, not the reverse.
    if (store.isBlocked(to, c.userId))
        throw ImError{ImError::Blocked, "blocked by the user"};
    // There is one row per pair and direction, so applying again replaces the earlier application
    // and sets it back to waiting. That clears an old refusal, which respondFriend would otherwise
    // report as already handled. An application the other way round is a separate row and is not
    // touched.
    store.run("INSERT INTO im_friend_requests (from_id, to_id, req_msg, create_time, ex) VALUES (?, ?, ?, ?, ?)"
              " ON CONFLICT(from_id, to_id) DO UPDATE SET req_msg = excluded.req_msg, handle_result = 0,"
              " handle_msg = '', create_time = excluded.create_time, handle_time = 0, ex = excluded.ex",
              {c.userId, to, reqText(c.req, "reqMsg", false).left(255), c.im.server().nowMs(),
               reqText(c.req, "ex", false).left(1024)});
    const QJsonObject app = applicationJson(store, c.userId, to);
    c.im.pushEvent(to, FriendApplicationAdded, app);
    c.im.pushEvent(c.userId, FriendApplicationAdded, app);
    return QJsonValue();
}

// Answers an application addressed to the caller; "friend/accept" and "friend/refuse" differ only
// in the flag. An application can be answered once, until addFriend resets it.
QJsonValue respondFriend(ImModule::Call& c, bool accept)
{
    ImStore& store = c.im.store();
    // In this call "toUserID" names the applicant, so it becomes from_id, and the caller is the
    // to_id of the row.
    const QString from = reqText(c.req, "toUserID");
    const auto pending = store.scalar("SELECT handle_result FROM im_friend_requests WHERE from_id = ? AND to_id = ?",
                                      {from, c.userId});
    if (!pending)
        throw ImError{ImError::NotFound, "no such application"};
    if (pending->toInt() != 0)
        throw ImError{ImError::AlreadyDone, "application already handled"};
    store.run("UPDATE im_friend_requests SET handle_result = ?, handle_msg = ?, handle_time = ?"
              " WHERE from_id = ? AND to_id = ?",
              {accept ? 1 : -1, reqText(c.req, "handleMsg", false).left(255), c.im.server().nowMs(), from, c.userId});
    // Built after the update, so both users see the result, the answer text and the handling time.
    const QJsonObject app = applicationJson(store, from, c.userId);
    const int code = accept ? FriendApplicationAccepted : FriendApplicationRejected;
    c.im.pushEvent(from, code, app);
    c.im.pushEvent(c.userId, code, app);
    if (accept) {
        // The friendship is stored before the tip is delivered, so whoever reacts to the tip
        // already finds both rows.
        makeFriends(c.im, from, c.userId);
        // The tip goes to the applicant in the single conversation. Its detail is a JSON text
        // inside the JSON message, so a reader has to parse it a second time. Message ids are
        // unique in im_messages, hence the fresh UUID.
        QJsonObject tip{{"clientMsgID", QUuid::createUuid().toString(QUuid::Id128)},
                        {"contentType", 1201},
                        {"sessionType", 1},
                        {"recvID", from},
                        {"notificationElem",
                         QJsonObject{{"detail", QString::fromUtf8(QJsonDocument(QJsonObject{{"fromToUserID", app}})
                                                                      .toJson(QJsonDocument::Compact))}}}};
        c.im.deliver(tip, c.userId);
    }
    return QJsonValue();
}

QJsonValue listApplications(ImModule::Call& c, bool asRecipient)
{
    ImStore& store = c.im.store();
    // The flag picks the column the caller must match: to_id for applications received, from_id
    // for those sent. Handled applications are listed too, newest first.
    QSqlQuery q = store.run(asRecipient ? "SELECT from_id, to_id FROM im_friend_requests WHERE to_id = ? ORDER BY create_time DESC"
                                        : "SELECT from_id, to_id FROM im_friend_requests WHERE from_id = ? ORDER BY create_time DESC",
                            {c.userId});
    QJsonArray out;
    while (q.next())
        out.append(applicationJson(store, q.value(0).toString(), q.value(1).toString()));
    return QJsonObject{{"applications", out}};
}

QJsonValue friendList(ImModule::Call& c)
{
    ImStore& store = c.im.store();
    // The friend id settles ties in create_time, so the order stays the same between calls.
    QSqlQuery q = store.run("SELECT friend_id FROM im_friends WHERE owner_id = ? ORDER BY create_time, friend_id",
                            {c.userId});
    QJsonArray out;
    // An empty list means no filter. Otherwise the friends keep the order of the friendships, not
    // that of the request, and ids that are not friends are left out silently.
    const QStringList only = reqIds(c.req, "userIDs");
    while (q.next()) {
        const QString id = q.value(0).toString();
        if (!only.isEmpty() && !only.contains(id))
            continue;
        QJsonObject f = friendJson(store, c.userId, id);
        // Blocking leaves the friendship in place, so a friend can be in the block list as well;
        // the flag tells the client.
        f["isBlack"] = store.isBlocked(c.userId, id);
        out.append(f);
    }
    return QJsonObject{{"friends", out}};
}

// Removes only the caller's side and tells only the caller. The other user's row stays, with its
// remark, until that user deletes it too.
QJsonValue deleteFriend(ImModule::Call& c)
{
    const QString other = reqText(c.req, "friendUserID");
    if (!c.im.store().isFriend(c.userId, other))
        throw ImError{ImError::NotFriend, "not a friend"};
    // Must be read before the DELETE, because friendJson finds nothing afterwards.
    const QJsonObject info = friendJson(c.im.store(), c.userId, other);
    c.im.store().run("DELETE FROM im_friends WHERE owner_id = ? AND friend_id = ?", {c.userId, other});
    c.im.pushEvent(c.userId, FriendDeleted, info);
    return QJsonValue();
}

// Sets the same remark or ex on the friends named. An absent key leaves its column as it was, and
// the events go to the caller alone, since both fields are private to the owner's side.
QJsonValue updateFriends(ImModule::Call& c)
{
    for (const QString& id : reqIds(c.req, "friendUserIDs")) {
        if (!c.im.store().isFriend(c.userId, id))
            throw ImError{ImError::NotFriend, "not a friend"};
        if (c.req.contains("remark"))
            c.im.store().run("UPDATE im_friends SET remark = ? WHERE owner_id = ? AND friend_id = ?",
                             {reqText(c.req, "remark").left(64), c.userId, id});
        if (c.req.contains("ex"))
            c.im.store().run("UPDATE im_friends SET ex = ? WHERE owner_id = ? AND friend_id = ?",
                             {reqText(c.req, "ex").left(1024), c.userId, id});
        c.im.pushEvent(c.userId, FriendInfoChanged, friendJson(c.im.store(), c.userId, id));
    }
    return QJsonValue();
}

// Puts a user on the caller's block list. Friend rows are not touched, and the blocked user gets
// no event.
QJsonValue addBlack(ImModule::Call& c)
{
    const QString other = reqText(c.req, "blackUserID");
    if (other == c.userId || !c.im.store().userExists(other))
        throw ImError{ImError::NotFound, "no such user"};
    // Blocking someone again keeps the first row with its create time.
    c.im.store().run("INSERT OR IGNORE INTO im_blacks (owner_id, block_id, ex, create_time) VALUES (?, ?, ?, ?)",
                     {c.userId, other, reqText(c.req, "ex", false).left(1024), c.im.server().nowMs()});
    const QJsonObject u = c.im.store().userJson(other);
    const QJsonObject black{{"ownerUserID", c.userId},        {"blockUserID", other},
                            {"userID", other},                {"nickname", u.value("nickname")},
                            {"faceURL", u.value("faceURL")}, {"ex", reqText(c.req, "ex", false)}};
    c.im.pushEvent(c.userId, BlackAdded, black);
    return QJsonValue();
}

QJsonValue removeBlack(ImModule::Call& c)
{
    const QString other = reqText(c.req, "blackUserID");
    QSqlQuery q = c.im.store().run("DELETE FROM im_blacks WHERE owner_id = ? AND block_id = ?", {c.userId, other});
    // The affected rows tell whether there was a block, which saves a query beforehand.
    if (q.numRowsAffected() == 0)
        throw ImError{ImError::NotFound, "not in the block list"};
    c.im.pushEvent(c.userId, BlackDeleted,
                   QJsonObject{{"ownerUserID", c.userId}, {"blockUserID", other}, {"userID", other}});
    return QJsonValue();
}

QJsonValue blackList(ImModule::Call& c)
{
    // Oldest block first. Names and pictures are looked up now, so they follow later profile
    // changes.
    QSqlQuery q = c.im.store().run("SELECT block_id, ex, create_time FROM im_blacks WHERE owner_id = ? ORDER BY create_time",
                                   {c.userId});
    QJsonArray out;
    while (q.next()) {
        const QJsonObject u = c.im.store().userJson(q.value(0).toString());
        out.append(QJsonObject{{"ownerUserID", c.userId}, {"blockUserID", q.value(0).toString()},
                               {"userID", q.value(0).toString()}, {"nickname", u.value("nickname")},
                               {"faceURL", u.value("faceURL")},
                               {"ex", q.value(1).toString()}, {"createTime", q.value(2).toLongLong()}});
    }
    return QJsonObject{{"blacks", out}};
}

} // namespace

void installUserRoutes(ImModule& im)
{
    im.api("user/get_self", getSelf);
    im.api("user/get_users_info", getUsersInfo);
    im.api("user/update_user_info", updateSelf);
    im.api("user/get_status", userStatus);
    im.api("user/subscribe_status", subscribeStatus);
    im.api("user/unsubscribe_status", unsubscribeStatus);
    im.api("user/subscribed_status", subscribedStatus);
}

void installFriendRoutes(ImModule& im)
{
    im.api("friend/add_friend", addFriend);
    // A route handler takes the call alone, so the lambda supplies the flag that separates the two
    // routes.
    im.api("friend/accept", [](ImModule::Call& c) { return respondFriend(c, true); });
    im.api("friend/refuse", [](ImModule::Call& c) { return respondFriend(c, false); });
    im.api("friend/applications_as_recipient", [](ImModule::Call& c) { return listApplications(c, true); });
    im.api("friend/applications_as_applicant", [](ImModule::Call& c) { return listApplications(c, false); });
    im.api("friend/list", friendList);
    im.api("friend/delete", deleteFriend);
    im.api("friend/update", updateFriends);
    im.api("friend/add_black", addBlack);
    im.api("friend/remove_black", removeBlack);
    im.api("friend/black_list", blackList);
}

} // namespace devserver
