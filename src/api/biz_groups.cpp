// Call signalling, group administration and invitations, and bot endpoints.
#include "src/api/biz_api.h"
#include "src/api/biz_exception.h"
#include "src/api/biz_values.h"

namespace kesh::api {

namespace {
// The id is encoded here but rest is appended as it stands, so a caller that puts an id into rest,
// as putGroupAdmin does, must encode it itself.
QString groupPath(const QString& groupID, const QString& rest)
{
    return QStringLiteral("/groups/") + encPath(groupID) + rest;
}

QString botPath(const QString& id)
{
    return QStringLiteral("/bots/mine/") + encPath(id);
}
} // namespace

// The strings are taken by value so that the coroutine owns them across the co_await, whatever
// happens to the caller's copies. The other endpoints here do the same.
QCoro::Task<QJsonObject> BizApi::dialCall(QString to, QString kind, QString deviceID)
{
    const QString path = QStringLiteral("/calls");
    const QJsonValue payload = QJsonObject{{"to", to}, {"kind", kind}};
    // With no device id the list stays empty, and req then adds no header for it.
    HeaderList extra;
    if (!deviceID.isEmpty())
        extra.emplaceBack("X-Kesh-Device", deviceID.toUtf8());
    const QJsonValue reply = co_await req("POST", path, true, &payload, &extra);
    co_return replyObjectOrEmpty(reply);
}

// Unlike dialCall, this sends the device header even for an empty id. The empty payload goes out
// as "{}", whereas a null body pointer would send no body.
QCoro::Task<QJsonObject> BizApi::acceptCall(QString callID, QString deviceID)
{
    const QString path = QStringLiteral("/calls/%1/accept").arg(encPath(callID));
    const QJsonValue payload = QJsonObject{};
    const HeaderList extra{{"X-Kesh-Device", deviceID.toUtf8()}};
    const QJsonValue reply = co_await req("POST", path, true, &payload, &extra);
    co_return replyObjectOrEmpty(reply);
}

// Posts one operation on a call, with "{}" when no body is given. Both path parts are filled in by
// a single arg call: chained calls would take the "%2F" of an encoded call id for the second
// marker.
QCoro::Task<QJsonValue> BizApi::callOp(QString callID, QString op, std::optional<QJsonObject> body)
{
    const QString path = QStringLiteral("/calls/%1/%2").arg(encPath(callID), encPath(op));
    const QJsonValue payload = body.value_or(QJsonObject{});
    co_return co_await req("POST", path, true, &payload);
}

QCoro::Task<std::optional<QJsonObject>> BizApi::activeCall()
{
    const QString path = QStringLiteral("/calls/active");
    const QJsonValue reply = co_await req("GET", path);
    // A null, text or other non-object reply turns into an empty object here, so it reads as no
    // active call instead of failing.
    const QJsonValue call = reply.toObject().value("call");
    if (!call.isObject())
        co_return std::nullopt;
    co_return call.toObject();
}

// General access to the paths under "/gcalls". The path is appended unencoded, so callers encode
// ids and query values themselves; method may be in any letter case.
QCoro::Task<QJsonValue> BizApi::gcall(QString method, QString path, std::optional<QJsonValue> body, HeaderList extra)
{
    const QByteArray verb = method.toUpper().toLatin1();
    const QString fullPath = QStringLiteral("/gcalls") + path;
    // Only a GET without a body is sent bare; a DELETE without one still carries "{}".
    const bool noBody = !body && verb == "GET";
    const QJsonValue payload = body.value_or(QJsonObject{});
    co_return co_await req(verb.constData(), fullPath, true, noBody ? nullptr : &payload, &extra);
}

// A reply object without "admins" gives an empty list, while a single entry that is not an object
// fails the whole call rather than being skipped.
QCoro::Task<QList<GroupAdmin>> BizApi::getGroupAdmins(QString groupID)
{
    const QString path = groupPath(groupID, QStringLiteral("/admins"));
    const QJsonValue reply = co_await req("GET", path);
    QList<GroupAdmin> out;
    for (const QJsonValue& e : replyObject(reply).value("admins").toArray()) {
        if (!e.isObject())
            throw ReplyShapeError(200, QStringLiteral("an administrator is not an object"));
        out.append(GroupAdmin::fromJson(e.toObject()));
    }
    co_return out;
}

QCoro::Task<QJsonValue> BizApi::putGroupAdmin(QString groupID, QString userID, std::optional<AdminRights> rights, QString title)
{
    const QString path = groupPath(groupID, QStringLiteral("/admins/") + encPath(userID));
    QJsonObject body;
    // Absent rights are left out of the body rather than sent as null; the title is sent even when
    // it is empty.
    if (rights)
        body.insert("rights", rights->toJson());
    body.insert("title", title);
    const QJsonValue payload = body;
    co_return co_await req("PUT", path, true, &payload);
}

QCoro::Task<QJsonValue> BizApi::removeGroupAdmin(QString groupID, QString userID)
{
    const QString path = groupPath(groupID, QStringLiteral("/admins/") + encPath(userID));
    co_return co_await req("DELETE", path);
}

// The setting is read and written at one path: GET here, and PUT with the same "membersPin" member
// in setGroupMembersPin. The history and public settings below follow this pattern, so a member
// name has to change in both methods of a pair.
QCoro::Task<bool> BizApi::getGroupMembersPin(QString groupID)
{
    const QString path = groupPath(groupID, QStringLiteral("/pin-setting"));
    const QJsonValue reply = co_await req("GET", path);
    co_return json::isTrue(replyObject(reply).value("membersPin"));
}

// Returns the decoded reply unchecked: null for an empty JSON body, a string for a reply that is
// not JSON.
QCoro::Task<QJsonValue> BizApi::setGroupMembersPin(QString groupID, bool on)
{
    const QString path = groupPath(groupID, QStringLiteral("/pin-setting"));
    const QJsonValue payload = QJsonObject{{"membersPin", on}};
    co_return co_await req("PUT", path, true, &payload);
}

QCoro::Task<bool> BizApi::getGroupHistoryHidden(QString groupID)
{
    const QString path = groupPath(groupID, QStringLiteral("/history"));
    const QJsonValue reply = co_await req("GET", path);
    co_return json::isTrue(replyObject(reply).value("hidden"));
}

QCoro::Task<QJsonValue> BizApi::setGroupHistoryHidden(QString groupID, bool hidden)
{
    const QString path = groupPath(groupID, QStringLiteral("/history"));
    const QJsonValue payload = QJsonObject{{"hidden", hidden}};
    co_return co_await req("PUT", path, true, &payload);
}

QCoro::Task<bool> BizApi::getGroupPublic(QString groupID)
{
    const QString path = groupPath(groupID, QStringLiteral("/public"));
    const QJsonValue reply = co_await req("GET", path);
    co_return json::isTrue(replyObject(reply).value("public"));
}

QCoro::Task<QJsonValue> BizApi::setGroupPublic(QString groupID, bool isPublic)
{
    const QString path = groupPath(groupID, QStringLiteral("/public"));
    const QJsonValue payload = QJsonObject{{"public", isPublic}};
    co_return co_await req("PUT", path, true, &payload);
}

// Uses the group id where the path expects a channel, so groupPath does not fit here.
QCoro::Task<QJsonValue> BizApi::convertToChannel(QString groupID)
{
    const QString path = QStringLiteral("/channels/%1/convert").arg(encPath(groupID));
    co_return co_await req("POST", path);
}

// The offset is fixed at 0, so this asks only for the start of the results. As in getGroupAdmins,
// a missing list gives no results and an entry of another kind fails the call.
QCoro::Task<QList<QJsonObject>> BizApi::searchPublicGroups(QString q)
{
    const QString path = QStringLiteral("/groups/public?q=%1&offset=0").arg(encQuery(q));
    const QJsonValue reply = co_await req("GET", path);
    QList<QJsonObject> out;
    for (const QJsonValue& e : replyObject(reply).value("groups").toArray()) {
        if (!e.isObject())
            throw ReplyShapeError(200, QStringLiteral("a group is not an object"));
        out.append(e.toObject());
    }
    co_return out;
}

// The caller chooses the lifetime only; maxUses goes out as 0 each time. The hours are not
// range-checked here.
QCoro::Task<QJsonObject> BizApi::createInvite(QString groupID, int hours)
{
    const QString path = groupPath(groupID, QStringLiteral("/invites"));
    const QJsonValue payload = QJsonObject{{"expiresInHours", hours}, {"maxUses", 0}};
    const QJsonValue reply = co_await req("POST", path, true, &payload);
    co_return replyObject(reply);
}

QCoro::Task<InviteInfo> BizApi::getInvite(QString token)
{
    const QString path = QStringLiteral("/invites/") + encPath(token);
    const QJsonValue reply = co_await req("GET", path);
    co_return InviteInfo::fromJson(replyObject(reply));
}

QCoro::Task<QJsonObject> BizApi::joinByInvite(QString token)
{
    const QString path = QStringLiteral("/invites/%1/join").arg(encPath(token));
    const QJsonValue reply = co_await req("POST", path);
    co_return replyObject(reply);
}

// The ids all go out in one request. An empty list is not short-circuited: it is still sent, as
// "userIDs":[].
QCoro::Task<kesh::InviteResult> BizApi::inviteToGroup(QString groupID, QStringList userIDs)
{
    const QString path = groupPath(groupID, QStringLiteral("/members/invite"));
    const QJsonValue payload = QJsonObject{{"userIDs", QJsonArray::fromStringList(userIDs)}};
    const QJsonValue reply = co_await req("POST", path, true, &payload);
    co_return kesh::InviteResult::fromJson(replyObjectOrEmpty(reply));
}

QCoro::Task<QList<kesh::GroupInvite>> BizApi::groupInvites()
{
    const QString path = QStringLiteral("/me/group-invites");
    const QJsonValue reply = co_await req("GET", path);
    co_return kesh::GroupInvite::listFrom(reply);
}

// Takes the id of the invitation, not of the group; the group id is what comes back, read from the
// reply as text.
QCoro::Task<QString> BizApi::acceptGroupInvite(QString id)
{
    const QString path = QStringLiteral("/group-invites/%1/accept").arg(encPath(id));
    const QJsonValue reply = co_await req("POST", path);
    co_return json::textForm(replyObjectOrEmpty(reply).value("groupID"));
}

QCoro::Task<QJsonValue> BizApi::declineGroupInvite(QString id)
{
    const QString path = QStringLiteral("/group-invites/%1/decline").arg(encPath(id));
    co_return co_await req("POST", path);
}

// Recognises the case by a fixed phrase inside the message, such as the "error" text that
// decodeReply puts into a BizException. Text around the phrase does not matter, but a reworded or
// translated message gives false.
bool BizApi::needsInviteConsent(const QString& errorText)
{
    return errorText.contains(QStringLiteral("进群需要我同意"));
}

QCoro::Task<std::optional<BotProfile>> BizApi::botPeer(QString userID)
{
    const QString path = QStringLiteral("/bots/peer?id=") + encQuery(userID);
    const QJsonValue reply = co_await req("GET", path);
    co_return botPeerFrom(reply);
}

// An empty q is not left out; the path then ends in "?q=".
QCoro::Task<BotList> BizApi::botSquare(QString q)
{
    const QString path = QStringLiteral("/bots/square?q=") + encQuery(q);
    const QJsonValue reply = co_await req("GET", path);
    co_return BotList::fromJson(reply);
}

QCoro::Task<BotList> BizApi::myBots()
{
    const QString path = QStringLiteral("/bots/mine");
    const QJsonValue reply = co_await req("GET", path);
    co_return BotList::fromJson(reply);
}

QCoro::Task<BotSettings> BizApi::botSettings(QString id)
{
    const QString path = botPath(id);
    const QJsonValue reply = co_await req("GET", path);
    co_return BotSettings::fromJson(replyObject(reply));
}

QCoro::Task<BotCreated> BizApi::createBot(QString name, QString username)
{
    const QString path = QStringLiteral("/bots/mine");
    const QJsonValue payload = QJsonObject{{"name", name}, {"username", username}};
    const QJsonValue reply = co_await req("POST", path, true, &payload);
    co_return BotCreated::fromJson(replyObject(reply));
}

// The changes are sent exactly as given, so the caller decides which settings to include. The
// returned settings are read from the reply, not merged here.
QCoro::Task<BotSettings> BizApi::updateBot(QString id, QJsonObject changes)
{
    const QString path = botPath(id);
    const QJsonValue payload = changes;
    const QJsonValue reply = co_await req("PUT", path, true, &payload);
    co_return BotSettings::fromJson(replyObject(reply));
}

QCoro::Task<QJsonValue> BizApi::deleteBot(QString id)
{
    const QString path = botPath(id);
    co_return co_await req("DELETE", path);
}

QCoro::Task<QString> BizApi::resetBotToken(QString id)
{
    const QString path = botPath(id) + QStringLiteral("/token");
    const QJsonValue payload = QJsonObject{};
    const QJsonValue reply = co_await req("POST", path, true, &payload);
    const QJsonValue token = replyObject(reply).value("token");
    // A missing or null token gives the text "null", not an empty string, so isEmpty() does not
    // detect it.
    co_return token.isUndefined() || token.isNull() ? QStringLiteral("null") : json::textForm(token);
}

QCoro::Task<QJsonValue> BizApi::addBotToChat(QString bot, QString groupID, QString start)
{
    const QString path = QStringLiteral("/bots/add-to-chat");
    QJsonObject body{{"bot", bot}, {"groupID", groupID}};
    // An empty start is left out, so the body has no "start" member rather than an empty one.
    if (!start.isEmpty())
        body.insert("start", start);
    const QJsonValue payload = body;
    co_return co_await req("POST", path, true, &payload);
}

// The three values are sent even when empty, and the reply goes to BotCallbackResult without an
// object check in between.
QCoro::Task<BotCallbackResult> BizApi::botCallback(QString conversationID, QString clientMsgID, QString data)
{
    const QString path = QStringLiteral("/bots/callback");
    const QJsonValue payload = QJsonObject{{"conversationID", conversationID}, {"clientMsgID", clientMsgID}, {"data", data}};
    const QJsonValue reply = co_await req("POST", path, true, &payload);
    co_return BotCallbackResult::fromJson(reply);
}

} // namespace kesh::api
