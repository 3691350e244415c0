// Pinned messages: for everyone (both people of a one-to-one chat, group
// owners and administrators) or for oneself, with a per-conversation limit, a
// version per caller, and a "kesh.pin" tip for pins for everyone.
#include "server/msgs/msgs_module.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QUuid>

namespace devserver {

using namespace bizroute;

namespace {

// Shared pins are counted per conversation, own pins per user and conversation. queryPins reports
// both limits to the client.
constexpr int kMaxForAll = 5;
constexpr int kMaxForSelf = 5;

// Recognises custom messages whose data is JSON text with one of the listed types. "kesh.pin" is
// among them, so the tip that postTip sends cannot be pinned in turn.
bool isAppTip(const QJsonObject& message)
{
    if (message.value("contentType").toInt() != 110)
        return false;
    const QString type = QJsonDocument::fromJson(message.value("customElem").toObject().value("data").toString().toUtf8())
                             .object()
                             .value("type")
                             .toString();
    static const QStringList tips{"kesh.burn", "kesh.burn.keep", "kesh.burn.shot", "kesh.pin",
                                  "kesh.couple", "kesh.live", "kesh.note"};
    return tips.contains(type);
}

// Content types from 1000 up are refused, which covers the revoke notice 2101. An extension
// {"burn":30} fails the test, while a missing burn reads as 0 and passes. For "once" just the
// boolean true blocks pinning.
bool pinnable(const QJsonObject& message)
{
    const QJsonObject ex = messageEx(message);
    return message.value("contentType").toInt() < 1000 && !isAppTip(message) && ex.value("burn").toDouble() <= 0
           && ex.value("once") != QJsonValue(true);
}

// One-to-one chats: both. Groups: staff with the pinMessages right, and every
// member while the group lets members pin.
bool mayPinForAll(MsgsModule& msgs, const QString& conv, const QString& me)
{
    if (conv.startsWith(QLatin1String("si_")))
        return true;
    const int role = msgs.roleIn(conv, me);
    const QString groupId = conv.startsWith(QLatin1String("sg_")) ? conv.mid(3) : QString();
    // Staff are decided here and do not fall through to the member setting: someone with role 60
    // or more but without the right is refused even in a group that lets members pin.
    if (role >= 60)
        return groupId.isEmpty() || msgs.im().store().hasRight(groupId, me, QStringLiteral("pinMessages"));
    // A group without a settings row counts as not letting members pin, and role 0, a non-member,
    // is refused before the setting is read.
    return role > 0 && !groupId.isEmpty()
           && msgs.im().store().scalar("SELECT members_pin FROM biz_group_settings WHERE group_id = ?", {groupId}).value_or(0).toInt() != 0;
}

// Tells the conversation about a shared pin with an ordinary custom message sent in the pinner's
// name. Its data carries the client id and seq of the pinned message, so a client can find it.
void postTip(MsgsModule& msgs, const QString& conv, const QString& me, const QString& clientMsgId, qint64 seq)
{
    const QJsonObject data{{"type", "kesh.pin"}, {"id", clientMsgId}, {"seq", seq}};
    QJsonObject tip{{"clientMsgID", QUuid::createUuid().toString(QUuid::Id128)},
                    {"contentType", 110},
                    {"customElem", QJsonObject{{"data", compact(data)}, {"extension", ""}, {"description", ""}}}};
    if (conv.startsWith(QLatin1String("sg_"))) {
        tip.insert("sessionType", 3);
        tip.insert("groupID", conv.mid(3));
    } else {
        QString peer;
        // A one-to-one chat is addressed by its recipient, so the member who is not the sender is
        // picked from the pair.
        for (const QString& m : msgs.members(conv))
            if (m != me)
                peer = m;
        tip.insert("sessionType", 1);
        tip.insert("recvID", peer);
    }
    // The pin is already stored at this point, so a refused tip is logged and the request still
    // succeeds.
    try {
        msgs.im().deliver(tip, me);
    } catch (const ImError& e) {
        msgs.server().log(QStringLiteral("msgs: the pin tip could not be posted: %1").arg(e.message));
    }
}

// Checks run from cheap to specific: body fields, membership, the message, then the right to pin.
// The row is written once they have passed, and the tip follows the row.
QJsonObject pin(MsgsModule& msgs, const QString& me, const QHttpServerRequest& r)
{
    const QJsonObject b = body(r);
    const QString conv = msgs.memberConversation(text(b, "conversationID", 200), me);
    const QString clientMsgId = text(b, "clientMsgID", 128);
    const qint64 seq = integer(b, "seq", 1, std::numeric_limits<qint32>::max());
    const auto forAll = flag(b, "forAll");
    if (!forAll)
        fail(Status::BadRequest, QStringLiteral("\"forAll\" must be true or false"));
    const auto message = msgs.visibleMessage(conv, clientMsgId, me);
    if (!message || isRevoked(*message))
        fail(Status::NotFound, QStringLiteral("no such message"));
    // The client sends both identifiers and they must name the same message. The seq is stored
    // with the pin and queryPins later finds the message by it.
    if (message->value("seq").toInteger() != seq)
        fail(Status::BadRequest, QStringLiteral("the seq does not match the message"));
    if (!pinnable(*message))
        fail(Status::BadRequest, QStringLiteral("this message cannot be pinned"));
    if (*forAll && !mayPinForAll(msgs, conv, me))
        fail(Status::Forbidden, QStringLiteral("pinning for everyone needs the right pinMessages"));

    // The owner sets the scope of the duplicate test and the count below, so one user's own pins
    // do not use up another's limit.
    const QString owner = *forAll ? QString() : me;
    // Tested ahead of the limit, so repeating a pin succeeds even when the limit is reached, and
    // no second tip is posted.
    if (msgs.im().store().scalar("SELECT 1 FROM msgs_pins WHERE conversation_id = ? AND client_msg_id = ? AND owner = ?",
                                 {conv, clientMsgId, owner}))
        return {{"ok", true}};
    const qint64 count = msgs.im()
                             .store()
                             .scalar("SELECT count(*) FROM msgs_pins WHERE conversation_id = ? AND owner = ?", {conv, owner})
                             .value_or(0)
                             .toLongLong();
    const int max = *forAll ? kMaxForAll : kMaxForSelf;
    // With 5 rows stored the next pin is refused, and the reply carries "max": 5 beside the text
    // so that clients need not parse the message.
    if (count >= max)
        throw DetailedRefusal{Status::BadRequest, {{"error", QStringLiteral("at most %1 pinned messages").arg(max)}, {"max", max}}};
    msgs.run("INSERT INTO msgs_pins (conversation_id, client_msg_id, owner, seq, by_user, at) VALUES (?, ?, ?, ?, ?, ?)",
             {conv, clientMsgId, owner, seq, me, msgs.server().nowMs()});
    if (*forAll)
        postTip(msgs, conv, me, clientMsgId, seq);
    return {{"ok", true}};
}

// Removes one pin or clears a whole scope. The field "scope" picks whose pins are meant; the
// separate flag "all" asks for every pin in that scope.
QJsonObject unpin(MsgsModule& msgs, const QString& me, const QHttpServerRequest& r)
{
    const QJsonObject b = body(r);
    const QString conv = msgs.memberConversation(text(b, "conversationID", 200), me);
    const QString scope = text(b, "scope", 8);
    if (scope != QLatin1String("all") && scope != QLatin1String("self"))
        fail(Status::BadRequest, QStringLiteral("\"scope\" must be \"all\" or \"self\""));
    // The rule is the same as for pinning. Who made the pin is not tested, so a caller with the
    // right can remove shared pins set by others.
    if (scope == QLatin1String("all") && !mayPinForAll(msgs, conv, me))
        fail(Status::Forbidden, QStringLiteral("only owners and administrators unpin for everyone"));
    const QString owner = scope == QLatin1String("all") ? QString() : me;
    QSqlQuery q(msgs.server().db());
    if (flag(b, "all").value_or(false)) {
        q = msgs.run("DELETE FROM msgs_pins WHERE conversation_id = ? AND owner = ?", {conv, owner});
    } else {
        // The message id is required just on this branch; a request that clears the scope may omit
        // it.
        const QString clientMsgId = text(b, "clientMsgID", 128);
        q = msgs.run("DELETE FROM msgs_pins WHERE conversation_id = ? AND owner = ? AND client_msg_id = ?",
                     {conv, owner, clientMsgId});
    }
    // Unpinning something that is not pinned is no error and reports 0.
    return {{"removed", q.numRowsAffected()}};
}

// Lists the pins the caller can see, together with a version computed from the answer. A client
// sends back the version it holds and gets a short reply if nothing changed.
QJsonObject queryPins(MsgsModule& msgs, const QString& me, const QHttpServerRequest& r)
{
    const QJsonObject b = body(r);
    const QString conv = msgs.memberConversation(text(b, "conversationID", 200), me);
    const QString version = text(b, "version", 128, QString());
    const bool self = flag(b, "self").value_or(true);
    // With "self" false a newline is bound in place of the caller's id, which keeps the caller's
    // own pins out. The full ordering matters: the version is a hash over the list, so the same
    // pins must come back in the same order.
    QSqlQuery q = msgs.run("SELECT client_msg_id, seq, at, owner, by_user FROM msgs_pins WHERE conversation_id = ?"
                           " AND (owner = '' OR owner = ?) ORDER BY at, seq, owner",
                           {conv, self ? me : QStringLiteral("\n")});
    QSet<QString> forAll;
    // Collected before the main loop because a user's own pin may be older than the shared pin of
    // the same message and would then be read first.
    QSqlQuery all = msgs.run("SELECT client_msg_id FROM msgs_pins WHERE conversation_id = ? AND owner = ''", {conv});
    while (all.next())
        forAll.insert(all.value(0).toString());
    QJsonArray pins;
    while (q.next()) {
        // A message pinned for everyone is listed once.
        if (!q.value(3).toString().isEmpty() && forAll.contains(q.value(0).toString()))
            continue;
        // Messages can be revoked or deleted for the caller after they were pinned. Such pins are
        // left out of the answer while their rows stay.
        const auto message = msgs.visibleMessage(conv, q.value(1).toLongLong(), me);
        if (!message || isRevoked(*message) || message->value("clientMsgID").toString() != q.value(0).toString())
            continue;
        pins.append(QJsonObject{{"clientMsgID", q.value(0).toString()},
                                {"seq", q.value(1).toLongLong()},
                                {"at", q.value(2).toLongLong()},
                                {"forAll", q.value(3).toString().isEmpty()},
                                {"by", q.value(4).toString()}});
    }
    const bool canPinAll = mayPinForAll(msgs, conv, me);
    // The hash covers canPinAll as well, so a change of rights alone yields a new version.
    // QJsonObject keeps its keys sorted, which makes equal content give equal text. The first 16
    // hex digits serve as the version.
    const QString current = QString::fromLatin1(
        QCryptographicHash::hash(QJsonDocument(QJsonObject{{"pins", pins}, {"canPinAll", canPinAll}}).toJson(QJsonDocument::Compact),
                                 QCryptographicHash::Sha1)
            .toHex()
            .left(16));
    if (version == current)
        return {{"same", true}, {"version", current}, {"canPinAll", canPinAll}};
    return {{"same", false}, {"canPinAll", canPinAll}, {"version", current}, {"pins", pins},
            {"max", kMaxForAll},  {"maxSelf", kMaxForSelf}};
}

} // namespace

void installPinRoutes(MsgsModule& msgs)
{
    QSqlQuery q(msgs.server().db());
    // The owner belongs to the primary key, so one message can be pinned for everyone and also by
    // several users for themselves. by_user keeps who pinned it. If the table cannot be created,
    // none of the pin routes is registered.
    if (!q.exec("CREATE TABLE IF NOT EXISTS msgs_pins (conversation_id TEXT NOT NULL, client_msg_id TEXT NOT NULL,"
                " owner TEXT NOT NULL, seq INTEGER NOT NULL, by_user TEXT NOT NULL, at INTEGER NOT NULL,"
                " PRIMARY KEY (conversation_id, client_msg_id, owner))")) {
        msgs.server().log("msgs: pin schema: " + q.lastError().text());
        return;
    }
    using M = QHttpServerRequest::Method;
    msgs.route("/biz/msgs/pin", M::Post, MsgsModule::Handler([&msgs](const QString& me, const QHttpServerRequest& r) {
                   return pin(msgs, me, r);
               }));
    msgs.route("/biz/msgs/unpin", M::Post, MsgsModule::Handler([&msgs](const QString& me, const QHttpServerRequest& r) {
                   return unpin(msgs, me, r);
               }));
    // A POST although it changes nothing, since its arguments come in a JSON body like those of
    // the other two.
    msgs.route("/biz/msgs/pins/query", M::Post,
               MsgsModule::Handler([&msgs](const QString& me, const QHttpServerRequest& r) { return queryPins(msgs, me, r); }));
}

} // namespace devserver
