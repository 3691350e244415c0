/*
 * Serves the messaging requests of the IM module: sending, pulling by seq, revoking, read marks,
 * deleting, clearing, typing state and per-user conversation settings. A handler reads its fields
 * from the call's request, refuses by throwing ImError, works on the store and, where other people
 * or devices are concerned, pushes an event or delivers a notice. The prefix of a conversation id
 * steers the path: "sg_" is followed by a group id, "si_" marks a one-to-one chat. Read marks and
 * lower seq bounds are kept per user and conversation, so one person's view can change while the
 * messages stay. installMessageRoutes ties the handlers to their paths.
 */
#include "server/im/im_module.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

namespace devserver {
namespace {

// Counts both ends of the range, so 1 to 500 is the longest pull that starts at 1. The error text
// in pullBySeq repeats the number and has to change with it.
constexpr qint64 maxPull = 500;
// Marks both the rewritten original and the notice about it; revokeMsg also recognises an already
// revoked message by this value.
constexpr int revokeNotice = 2101;

// The caller must belong to the conversation.
void requireMember(ImModule& im, const QString& conversationId, const QString& userId)
{
    // The group tables use the id without its prefix, so "sg_42" is looked up as group "42". Role
    // 0 stands for no membership.
    if (conversationId.startsWith("sg_")) {
        if (im.store().roleOf(conversationId.mid(3), userId) == 0)
            throw ImError{ImError::NotInGroup, "not a member of this group"};
        return;
    }
    // An id with neither prefix is refused here without asking for its members.
    if (!conversationId.startsWith("si_") || !im.membersOf(conversationId).contains(userId))
        throw ImError{ImError::NoPermission, "not a member of this conversation"};
}

// What the recipient of a one-to-one message allows, from the preferences the
// business API keeps: only friends may write, and who may send voice.
void requireAllowedBy(const ImStore& store, const QString& peer, const QString& sender, int contentType)
{
    // The row belongs to the recipient, not the sender. A recipient who has stored no preferences
    // accepts everything.
    const auto stored = store.scalar("SELECT body FROM msgs_prefs WHERE user_id = ?", {peer});
    if (!stored)
        return;
    // A body that does not parse to an object becomes an empty one, which leaves both restrictions
    // below switched off.
    const QJsonObject prefs = QJsonDocument::fromJson(stored->toString().toUtf8()).object();
    const bool friends = store.isFriend(peer, sender);
    // Only a JSON true turns this on; the string "true" or the number 1 does not compare equal.
    if (prefs.value("friendsOnlyDM") == QJsonValue(true) && !friends)
        throw ImError{ImError::Blocked, "the recipient takes messages from friends only"};
    constexpr int soundContent = 103;
    // A missing voiceFrom, or a value other than "none" and "friends", lets voice messages
    // through.
    const QString voice = prefs.value("voiceFrom").toString();
    if (contentType == soundContent && (voice == QLatin1String("none") || (voice == QLatin1String("friends") && !friends)))
        throw ImError{ImError::Blocked, "the recipient does not take voice messages from you"};
}

// Checks run from the shape of the message, through its content, to the rules of the group or
// recipient. The result is a staged message rather than a JSON reply, which is why this handler is
// registered through batchedApi.
ImModule::Staged sendMsg(ImModule::Call& c)
{
    ImStore& store = c.im.store();
    const QJsonValue value = c.req.value("message");
    if (!value.isObject())
        throw ImError{ImError::Args, "message must be an object"};
    QJsonObject message = value.toObject();
    // toString gives an empty string for a missing or non-string value, so this one test covers
    // absent, empty and wrongly typed ids.
    if (message.value("clientMsgID").toString().isEmpty())
        throw ImError{ImError::Args, "clientMsgID is required"};
    // Without this, a contentType sent as the string "110" would read as 0 further down and slip
    // past the tests for custom and voice messages.
    if (!message.value("contentType").isDouble())
        throw ImError{ImError::Args, "contentType must be a number"};
    if (message.value("clientMsgID").toString().size() > maxIdLength)
        throw ImError{ImError::Args, "clientMsgID is too long"};
    // The burn-time, pin, couple, live-location and note tips are written by the server alone.
    if (message.value("contentType").toInt() == 110) {
        // The custom data is JSON text inside a JSON string, so it needs a parse of its own to
        // reveal its type.
        const QByteArray text = message.value("customElem").toObject().value("data").toString().toUtf8();
        // The depth is measured on the raw text first, so that the parse below only sees text
        // within the limit.
        if (!DevServer::jsonDepthWithin(text))
            throw ImError{ImError::Args, "customElem data nests too deeply"};
        // When no object can be read, the empty one has no type, and the message goes on as an
        // ordinary custom message.
        const QJsonObject data = DevServer::jsonObject(text).value_or(QJsonObject());
        static const QStringList serverKinds{"kesh.burn", "kesh.pin", "kesh.couple", "kesh.live", "kesh.note"};
        const QJsonValue type = data.value("type");
        if (type.isString() && serverKinds.contains(type.toString()))
            throw ImError{ImError::NoPermission, "this message kind is written by the server only"};
    }
    // A missing or non-numeric sessionType reads as 0 and ends in the last branch as an argument
    // error.
    const int sessionType = message.value("sessionType").toInt();
    if (sessionType == 3) {
        const QString groupId = message.value("groupID").toString();
        const auto group = store.group(groupId);
        if (!group)
            throw ImError{ImError::NotFound, "no such group"};
        // Tested ahead of membership, so that someone no longer in a dismissed group learns that
        // it is gone rather than that they are not in it.
        if (group->value("status").toInt() == 2)
            throw ImError{ImError::GroupDismissed, "group dismissed"};
        const int role = store.roleOf(groupId, c.userId);
        if (role == 0)
            throw ImError{ImError::NotInGroup, "not a member of this group"};
        // Status 3 silences the whole group except roles of 60 and above.
        if (group->value("status").toInt() == 3 && role < 60)
            throw ImError{ImError::GroupMuted, "group muted"};
        // In a channel only the owner and administrators post.
        if (role < 60 && QJsonDocument::fromJson(group->value("ex").toString().toUtf8()).object().value("channel") == QJsonValue(true))
            throw ImError{ImError::NoPermission, "only administrators post in a channel"};
        // A personal mute has no exception for higher roles. It is over once the server clock
        // reaches muteEndTime, and a missing value reads as 0, which means not muted.
        const QJsonObject me = store.memberJson(groupId, c.userId);
        if (me.value("muteEndTime").toInteger() > c.im.server().nowMs())
            throw ImError{ImError::MemberMuted, "you are muted in this group"};
    } else if (sessionType == 1) {
        const QString peer = message.value("recvID").toString();
        if (peer.isEmpty() || !store.userExists(peer))
            throw ImError{ImError::NotFound, "no such user"};
        // Comes before the preferences, so a blocked sender gets this answer even when the
        // recipient also takes friends only.
        if (store.isBlocked(peer, c.userId))
            throw ImError{ImError::Blocked, "blocked by the recipient"};
        requireAllowedBy(store, peer, c.userId, message.value("contentType").toInt());
    } else {
        throw ImError{ImError::Args, "sessionType must be 1 or 3"};
    }
    // The sender is taken from the call, not from any field the client put in the message.
    return c.im.stage(message, c.userId);
}

// A user's own settings of a conversation, shared by the user's devices.
QJsonObject conversationSettings(ImStore& store, const QString& userId, const QString& conversationId)
{
    // A missing row and an unreadable body both give an empty object, which callers treat as
    // nothing set.
    const auto body = store.scalar("SELECT body FROM im_conv_settings WHERE user_id = ? AND conversation_id = ?",
                                   {userId, conversationId});
    return body ? QJsonDocument::fromJson(body->toString().toUtf8()).object() : QJsonObject();
}

// A one-to-one conversation may be set up before its first message: its id
// names the caller and an existing user.
void requireOwnConversation(ImModule& im, const QString& cid, const QString& userId)
{
    if (cid.startsWith("si_")) {
        // The caller's id may stand first or last. For "si_a_b", caller "a" leaves peer "b" by
        // cutting the front, and caller "b" leaves peer "a" by cutting the end.
        const QString body = cid.mid(3);
        QString peer;
        if (body.startsWith(userId + "_"))
            peer = body.mid(userId.size() + 1);
        else if (body.endsWith("_" + userId))
            peer = body.left(body.size() - userId.size() - 1);
        // Rebuilding the id and comparing it accepts only the spelling singleConversationId
        // produces, so a pair cannot gain a second conversation under another one. Whatever fails
        // here still faces the ordinary membership check below.
        if (!peer.isEmpty() && im.store().userExists(peer) && singleConversationId(userId, peer) == cid) {
            // Links the conversation to the caller only, not to the peer. An existing row is left
            // alone, which keeps the read mark stored in it.
            im.store().run("INSERT OR IGNORE INTO im_user_conv (user_id, conversation_id) VALUES (?, ?)", {userId, cid});
            return;
        }
    }
    requireMember(im, cid, userId);
}

// Merges the sent fields into the stored settings, so a client may send just the ones it changes.
QJsonValue setConversation(ImModule::Call& c)
{
    const QString cid = reqText(c.req, "conversationID");
    requireOwnConversation(c.im, cid, c.userId);
    const QJsonValue value = c.req.value("settings");
    if (!value.isObject())
        throw ImError{ImError::Args, "settings must be an object"};
    const QJsonObject req = value.toObject();
    enum Kind { Bool, Int, Text };
    // The loop walks this table and not the request, so keys that are not listed here are ignored
    // without an error. A new setting needs an entry.
    const struct {
        const char* key;
        Kind kind;
    } fields[] = {{"isPinned", Bool},        {"recvMsgOpt", Int}, {"isPrivateChat", Bool}, {"burnDuration", Int},
                  {"isMsgDestruct", Bool},   {"msgDestructTime", Int}, {"attachedInfo", Text}, {"ex", Text}};
    QJsonObject settings = conversationSettings(c.im.store(), c.userId, cid);
    for (const auto& f : fields) {
        const QJsonValue v = req.value(QLatin1String(f.key));
        // An absent key keeps its stored value. An explicit null is not undefined, so it goes on
        // to the type check and is refused.
        if (v.isUndefined())
            continue;
        const bool ok = (f.kind == Bool && v.isBool()) || (f.kind == Int && v.isDouble())
                        || (f.kind == Text && v.isString() && v.toString().size() <= 4096);
        if (!ok)
            throw ImError{ImError::Args, QStringLiteral("%1 has the wrong type or size").arg(QLatin1String(f.key))};
        settings[QLatin1String(f.key)] = f.kind == Int ? QJsonValue(v.toInteger()) : v;
    }
    // Written once after the loop, so one bad field rejects the request with nothing stored.
    c.im.store().run("INSERT INTO im_conv_settings (user_id, conversation_id, body) VALUES (?, ?, ?)"
                     " ON CONFLICT(user_id, conversation_id) DO UPDATE SET body = excluded.body",
                     {c.userId, cid, QString::fromUtf8(QJsonDocument(settings).toJson(QJsonDocument::Compact))});
    // Goes to the caller's own id and carries the full merged settings, so a device can replace
    // its copy instead of merging.
    c.im.push().push(c.userId, "convSettings", QJsonObject{{"conversationID", cid}, {"settings", settings}});
    return settings;
}

QJsonValue newestSeq(ImModule::Call& c)
{
    ImStore& store = c.im.store();
    QJsonObject out;
    for (const QString& cid : store.conversationsOf(c.userId)) {
        // minSeq is the caller's own lower bound, which deleteAll and clearConversation move up to
        // the newest seq.
        QJsonObject info{{"maxSeq", store.maxSeq(cid)},
                         {"hasReadSeq", store.hasReadSeq(c.userId, cid)},
                         {"minSeq", store.minSeq(c.userId, cid)}};
        if (cid.startsWith("si_")) {
            // How far the peer has read: the sender's read marks, missed while away.
            for (const QString& member : c.im.membersOf(cid)) {
                if (member != c.userId)
                    info["peerHasReadSeq"] = store.hasReadSeq(member, cid);
            }
        }
        if (cid.startsWith("sg_")) {
            // Every other member's read mark: the sender's read counts, missed while away.
            QJsonObject reads;
            QJsonObject floors;
            // The join drops people who have left the group but still have a conversation row. The
            // first placeholder takes the bare group id, the second the prefixed conversation id.
            // Members who have read nothing are left out.
            QSqlQuery q = store.run("SELECT u.user_id, u.has_read_seq FROM im_user_conv u JOIN im_group_members m"
                                    " ON m.group_id = ? AND m.user_id = u.user_id"
                                    " WHERE u.conversation_id = ? AND u.user_id != ? AND u.has_read_seq > 0",
                                    {cid.mid(3), cid, c.userId});
            while (q.next()) {
                const QString member = q.value(0).toString();
                reads[member] = q.value(1).toLongLong();
                // A read mark alone would also cover messages the member cannot see: with mark 20
                // and floor 12, only 13 to 20 count as read by them.
                floors[member] = store.minSeq(member, cid);
            }
            // Both maps share the same keys and are sent together or not at all.
            if (!reads.isEmpty()) {
                info["memberReadSeqs"] = reads;
                info["memberMinSeqs"] = floors;
            }
        }
        if (const QJsonObject settings = conversationSettings(store, c.userId, cid); !settings.isEmpty())
            info["settings"] = settings;
        out[cid] = info;
    }
    return QJsonObject{{"conversations", out}};
}

QJsonValue pullBySeq(ImModule::Call& c)
{
    const QString cid = reqText(c.req, "conversationID");
    requireMember(c.im, cid, c.userId);
    // Seqs are pulled from 1 upwards, so a begin of 0 or less is raised to 1.
    const qint64 begin = qMax<qint64>(1, reqInt(c.req, "begin", 1));
    // Without an end the request gets a full page: begin 501 gives end 1000.
    const qint64 end = reqInt(c.req, "end", begin + maxPull - 1);
    // Because both ends are included, 1 to 500 differs by 499 and passes, while 1 to 501 differs
    // by 500 and is refused. An end before begin is refused rather than answered with an empty
    // list.
    if (end < begin || end - begin >= maxPull)
        throw ImError{ImError::Args, "seq range must hold 1 to 500 entries"};
    // maxSeq goes along so the client can tell whether anything lies beyond this page.
    return QJsonObject{{"messages", c.im.store().messagesBySeq(cid, c.userId, begin, end)},
                       {"maxSeq", c.im.store().maxSeq(cid)}};
}

// Works in two steps: the stored message is rewritten in place, then a separate notice is
// delivered to the conversation.
QJsonValue revokeMsg(ImModule::Call& c)
{
    ImStore& store = c.im.store();
    const QString cid = reqText(c.req, "conversationID");
    const QString clientMsgId = reqText(c.req, "clientMsgID");
    requireMember(c.im, cid, c.userId);
    auto original = store.messageByClientId(cid, clientMsgId);
    if (!original)
        throw ImError{ImError::NotFound, "no such message"};
    if (original->value("contentType").toInt() == revokeNotice)
        throw ImError{ImError::AlreadyDone, "already revoked"};
    const QString sender = original->value("sendID").toString();
    // Stays 0 when people revoke their own message, whatever role they hold in the group.
    int revokerRole = 0;
    if (sender != c.userId) {
        if (!cid.startsWith("sg_"))
            throw ImError{ImError::NoPermission, "only the sender can revoke"};
        revokerRole = store.roleOf(cid.mid(3), c.userId);
        // The revoker must rank strictly above the sender: a 60 cannot revoke another 60's
        // message, but can revoke that of someone who has left, whose role is 0.
        if (revokerRole < 60 || revokerRole <= store.roleOf(cid.mid(3), sender))
            throw ImError{ImError::NoPermission, "not allowed to revoke this message"};
    }
    const QJsonObject revoker = store.userJson(c.userId);
    const QJsonObject detail{{"clientMsgID", clientMsgId},
                             {"revokeTime", c.im.server().nowMs()},
                             {"revokerID", c.userId},
                             {"revokerRole", revokerRole},
                             {"revokerNickname", revoker.value("nickname").toString()},
                             {"sessionType", original->value("sessionType").toInt()},
                             {"seq", original->value("seq").toInteger()},
                             {"sourceMessageSendID", sender},
                             {"sourceMessageSendTime", original->value("sendTime").toInteger()},
                             {"sourceMessageSenderNickname", original->value("senderNickname").toString()}};
    // The same text goes into the rewritten message and the notice, so a client that pulls later
    // learns the same as one that was online.
    const QString detailText = QString::fromUtf8(QJsonDocument(detail).toJson(QJsonDocument::Compact));

    // Starting from a copy keeps the sender, times and seq as they were, so the entry holds its
    // place in the conversation.
    QJsonObject revoked = *original;
    revoked["contentType"] = revokeNotice;
    revoked["notificationElem"] = QJsonObject{{"detail", detailText}};
    store.run("UPDATE im_messages SET body = ? WHERE conversation_id = ? AND client_msg_id = ?",
              {QString::fromUtf8(QJsonDocument(revoked).toJson(QJsonDocument::Compact)), cid, clientMsgId});

    // The notice is a message in its own right and needs a fresh id; the id of the revoked one
    // travels in the detail.
    QJsonObject notice{{"clientMsgID", QUuid::createUuid().toString(QUuid::Id128)},
                       {"contentType", revokeNotice},
                       {"sessionType", original->value("sessionType").toInt()},
                       {"recvID", original->value("recvID").toString() == c.userId ? sender
                                                                                   : original->value("recvID").toString()},
                       {"groupID", original->value("groupID").toString()},
                       {"notificationElem", QJsonObject{{"detail", detailText}}}};
    // Delivered after the update, so a client that reacts by pulling the message finds it already
    // rewritten.
    c.im.deliver(notice, c.userId);
    return detail;
}

QJsonValue markAsRead(ImModule::Call& c)
{
    ImStore& store = c.im.store();
    const QString cid = reqText(c.req, "conversationID");
    requireMember(c.im, cid, c.userId);
    // Capped at the newest seq: a request for 90 in a conversation that ends at 70 stores 70.
    // Leaving the field out marks everything as read.
    const qint64 seq = qMin(reqInt(c.req, "hasReadSeq", store.maxSeq(cid)), store.maxSeq(cid));
    const QStringList ids = reqIds(c.req, "msgIDList");
    store.setHasReadSeq(c.userId, cid, seq);
    // The message ids are only passed on in the receipt; what gets stored is the seq.
    const QJsonObject receipt{{"conversationID", cid},
                              {"userID", c.userId},
                              {"groupID", cid.startsWith("sg_") ? cid.mid(3) : QString()},
                              {"msgIDList", QJsonArray::fromStringList(ids)},
                              {"hasReadSeq", seq},
                              // The reader sees the group's messages above this seq only.
                              {"readerMinSeq", store.minSeq(c.userId, cid)},
                              {"readTime", c.im.server().nowMs()},
                              {"sessionType", cid.startsWith("sg_") ? 3 : 1}};
    // The members include the reader, whose other devices receive the receipt too.
    for (const QString& member : c.im.membersOf(cid))
        c.im.push().push(member, "readReceipt", receipt);
    return QJsonObject{{"hasReadSeq", seq}};
}

// Deletion is personal: it records seqs for the caller and leaves the messages themselves in place
// for everyone else.
QJsonValue deleteMsgs(ImModule::Call& c)
{
    const QString cid = reqText(c.req, "conversationID");
    requireMember(c.im, cid, c.userId);
    // A missing or non-array value gives an empty list, and the request succeeds without doing
    // anything.
    const QJsonArray seqs = c.req.value("seqs").toArray();
    if (seqs.size() > maxListSize)
        throw ImError{ImError::Args, "too many seqs"};
    for (const QJsonValue& s : seqs) {
        if (!s.isDouble())
            throw ImError{ImError::Args, "seqs must be numbers"};
        // Deleting the same seq again is ignored, so a client may repeat the request.
        c.im.store().run("INSERT OR IGNORE INTO im_deleted (user_id, conversation_id, seq) VALUES (?, ?, ?)",
                         {c.userId, cid, s.toInteger()});
    }
    return QJsonValue();
}

// Empties the caller's view by raising the lower bound instead of deleting rows. With the newest
// seq at 70, messages from 71 on appear again, and other members notice nothing.
QJsonValue deleteAll(ImModule::Call& c)
{
    for (const QString& cid : c.im.store().conversationsOf(c.userId))
        c.im.store().setMinSeq(c.userId, cid, c.im.store().maxSeq(cid));
    return QJsonValue();
}

QJsonValue readAndMaxSeq(ImModule::Call& c)
{
    if (reqText(c.req, "userID", false) != c.userId)
        throw ImError{ImError::NoPermission, "userID must be the token's user"};
    const QStringList ids = reqIds(c.req, "conversationIDs");
    const QStringList mine = c.im.store().conversationsOf(c.userId);
    QJsonObject seqs;
    for (const QString& cid : ids) {
        // Conversations the caller does not have are left out of the answer instead of failing the
        // whole request.
        if (!mine.contains(cid))
            continue;
        seqs[cid] = QJsonObject{{"hasReadSeq", c.im.store().hasReadSeq(c.userId, cid)},
                                {"maxSeq", c.im.store().maxSeq(cid)}};
    }
    return QJsonObject{{"seqs", seqs}};
}

QJsonValue clearConversation(ImModule::Call& c)
{
    if (reqText(c.req, "userID", false) != c.userId)
        throw ImError{ImError::NoPermission, "userID must be the token's user"};
    const QStringList ids = reqIds(c.req, "conversationIDs", 100);
    const QJsonObject opt = c.req.value("deleteSyncOpt").toObject();
    // All ids are checked before the second loop changes any of them, so a refusal leaves every
    // conversation as it was.
    for (const QString& cid : ids) {
        // Only a one-to-one chat is cleared for both sides; a group's history
        // is never cleared for its other members.
        if (cid.startsWith("sg_") && opt.value("isSyncOther").toBool())
            throw ImError{ImError::NoPermission, "a group is cleared only for oneself"};
        // Clearing one's own view of a group one has left is allowed; clearing
        // it for the others needs membership.
        const bool former = cid.startsWith("sg_") && !opt.value("isSyncOther").toBool()
                            && c.im.store().scalar("SELECT 1 FROM im_user_conv WHERE user_id = ? AND conversation_id = ?",
                                                   {c.userId, cid});
        // The flag is also true for current group members, since they have a row as well; it only
        // means that the membership check can be skipped.
        if (!former)
            requireMember(c.im, cid, c.userId);
    }
    for (const QString& cid : ids) {
        // Read once per conversation, so that both sides of a chat get the same bound.
        const qint64 max = c.im.store().maxSeq(cid);
        QStringList who{c.userId};
        if (opt.value("isSyncOther").toBool())
            who = c.im.membersOf(cid);
        for (const QString& user : who) {
            c.im.store().setMinSeq(user, cid, max);
            // isSyncSelf defaults to true and governs only the push to the caller; the caller's
            // bound is raised either way.
            if (user != c.userId || opt.value("isSyncSelf").toBool(true))
                c.im.push().push(user, "cleared", QJsonObject{{"conversationID", cid}, {"minSeq", max}});
        }
    }
    return QJsonValue();
}

// Nothing is stored: the state exists only as a push to the other members.
QJsonValue inputStatus(ImModule::Call& c)
{
    const QString cid = reqText(c.req, "conversationID");
    requireMember(c.im, cid, c.userId);
    const bool focus = reqInt(c.req, "focus") != 0;
    // An empty platformIDs list tells the others that the typing has stopped.
    const QJsonObject status{{"conversationID", cid},
                             {"userID", c.userId},
                             {"platformIDs", focus ? QJsonArray{reqInt(c.req, "platformID", 4)} : QJsonArray()}};
    for (const QString& member : c.im.membersOf(cid)) {
        if (member != c.userId)
            c.im.push().push(member, "inputStatus", status);
    }
    return QJsonValue();
}

} // namespace

void installMessageRoutes(ImModule& im)
{
    // Registered differently from the rest because it returns a staged message, while the other
    // handlers return their JSON reply directly.
    im.batchedApi("msg/send_msg", sendMsg);
    im.api("msg/newest_seq", newestSeq);
    im.api("msg/pull_msg_by_seq", pullBySeq);
    im.api("msg/revoke_msg", revokeMsg);
    im.api("msg/mark_as_read", markAsRead);
    im.api("msg/delete_msgs", deleteMsgs);
    im.api("msg/delete_all", deleteAll);
    im.api("msg/get_conversations_has_read_and_max_seq", readAndMaxSeq);
    im.api("msg/clear_conversation_msg", clearConversation);
    im.api("conversation/input_status", inputStatus);
    im.api("conversation/set", setConversation);
}

} // namespace devserver
