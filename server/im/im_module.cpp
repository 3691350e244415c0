/*
 * Builds the messaging module and carries its requests from HTTP to storage and on to connected
 * clients. Each "/im-api" request passes admit(), which yields the caller and body or a ready
 * refusal, then runs a handler whose ImError exceptions become error envelopes. Sends take a
 * second path: they are queued in a SendBatch and answered later through a held responder. A
 * message is first staged, which completes and stores it, and then published to its members.
 * installImModule ties this together and must create the schema before the routes are registered.
 */
#include "server/im/im_module.h"

#include "openim/core/listener_events.h"
#include "server/core/ws_connection.h"
#include "server/im/im_send_batch.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QUuid>

namespace devserver {
namespace {

constexpr qint64 maxBodyBytes = 1024 * 1024;

// Success is errCode 0. Unless the caller passes a status, errors also travel with HTTP 200, so
// clients have to look at errCode. A null or undefined value leaves the "data" key out altogether.
QHttpServerResponse envelope(int code, const QString& message, const QJsonValue& data = QJsonValue(),
                             QHttpServerResponder::StatusCode status = QHttpServerResponder::StatusCode::Ok)
{
    QJsonObject body{{"errCode", code}, {"errMsg", message}, {"errDlt", ""}};
    if (!data.isNull() && !data.isUndefined())
        body["data"] = data;
    return QHttpServerResponse(body, status);
}

} // namespace

// Being optional excuses only an absent or null value: a number under an optional key still
// throws. A required text may be empty, so callers that need content must test for it themselves.
QString reqText(const QJsonObject& req, const char* key, bool required)
{
    const QJsonValue v = req.value(QLatin1String(key));
    if (v.isString())
        return v.toString();
    if (!required && (v.isUndefined() || v.isNull()))
        return {};
    throw ImError{ImError::Args, QStringLiteral("%1 must be text").arg(QLatin1String(key))};
}

qint64 reqInt(const QJsonObject& req, const char* key, qint64 fallback)
{
    const QJsonValue v = req.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return fallback;
    // Flags may be sent as booleans or as numbers; both end up as 1 or 0 here.
    if (v.isBool())
        return v.toBool() ? 1 : 0;
    if (!v.isDouble())
        throw ImError{ImError::Args, QStringLiteral("%1 must be a number").arg(QLatin1String(key))};
    // toInteger() returns its argument when the number has a fraction, so passing the truncated
    // value turns 3.7 into 3 instead of 0.
    return v.toInteger(qint64(v.toDouble()));
}

// An absent or null list counts as empty, but one bad entry refuses the request as a whole. Order,
// duplicates and empty texts are kept for the caller to deal with.
QStringList reqIds(const QJsonObject& req, const char* key, int max)
{
    const QJsonValue v = req.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isArray())
        throw ImError{ImError::Args, QStringLiteral("%1 must be a list").arg(QLatin1String(key))};
    const QJsonArray list = v.toArray();
    if (list.size() > max)
        throw ImError{ImError::Args, QStringLiteral("%1 has too many entries").arg(QLatin1String(key))};
    QStringList out;
    for (const QJsonValue& item : list) {
        if (!item.isString())
            throw ImError{ImError::Args, QStringLiteral("%1 must hold texts").arg(QLatin1String(key))};
        if (item.toString().size() > maxIdLength)
            throw ImError{ImError::Args, QStringLiteral("%1 holds an id that is too long").arg(QLatin1String(key))};
        out << item.toString();
    }
    return out;
}

ImModule::ImModule(DevServer& server)
    : QObject(&server), server_(server), store_(server), push_(new ImPush(server))
{
    // of() finds the module by this name among the server's direct children, so the name and the
    // parent given above belong together.
    setObjectName("im");
    connect(&server, &DevServer::stopping, this, [this] {
        // Waiting sends are flushed first, because staging them uses the store whose statements
        // are dropped next.
        flushSends();
        store_.dropStatements();
    });
}

// Gives null when no module has been created on this server.
ImModule* ImModule::of(DevServer& server)
{
    return server.findChild<ImModule*>("im", Qt::FindDirectChildrenOnly);
}

namespace {

// The caller and body of an "/im-api" request, or the envelope that refuses it.
struct Admission {
    QString userId;
    QJsonObject body;
    // When this is set, the other two fields are empty and must not be used.
    std::optional<QHttpServerResponse> refusal;
};

Admission admit(DevServer& server, const QHttpServerRequest& request)
{
    // The token comes first, so a caller without a valid one learns nothing about the body checks.
    // The size and nesting limits follow before the body is parsed into objects.
    const TokenCheck check = server.checkToken(QString::fromUtf8(DevServer::header(request, "token")), TokenKind::Im);
    if (!check.ok()) {
        const ImError e = ImError::fromToken(check);
        return {{}, {}, envelope(e.code, e.message)};
    }
    if (request.body().size() > maxBodyBytes)
        return {{}, {}, envelope(ImError::TooLarge, "request too large", {}, QHttpServerResponder::StatusCode::PayloadTooLarge)};
    if (!DevServer::jsonDepthWithin(request.body()))
        return {{}, {}, envelope(ImError::Args, "request nested too deeply", {}, QHttpServerResponder::StatusCode::BadRequest)};
    const auto body = DevServer::jsonBody(request);
    if (!body)
        return {{}, {}, envelope(ImError::Args, "body must be a JSON object")};
    return {check.userId, *body, std::nullopt};
}

} // namespace

// Registers a POST route around a handler. The handler returns the "data" value or throws ImError
// to refuse; no other exception type is caught here, so handlers must not let any other escape.
void ImModule::api(const QString& name, Handler handler)
{
    server_.http().route("/im-api/" + name, QHttpServerRequest::Method::Post,
                         [this, name, handler](const QHttpServerRequest& request) {
                             Admission a = admit(server_, request);
                             if (a.refusal)
                                 return std::move(*a.refusal);
                             Call call{*this, a.userId, a.body};
                             try {
                                 const QJsonValue data = handler(call);
                                 return envelope(0, "", data);
                             } catch (const ImError& e) {
                                 // Only errors thrown by the handler are logged here; refusals
                                 // from admit() are returned above without an entry.
                                 server_.log(QStringLiteral("im-api/%1 %2: %3 %4")
                                                 .arg(name, a.userId)
                                                 .arg(e.code)
                                                 .arg(e.message));
                                 return envelope(e.code, e.message);
                             }
                         });
}

void ImModule::batchedApi(const QString& name, std::function<Staged(Call&)> stage)
{
    // There is one queue per module and queueSend() always uses it, so this may be called once
    // only.
    Q_ASSERT(!sends_);
    sends_ = new SendBatch(*this, std::move(stage), this);
    server_.http().route("/im-api/" + name, QHttpServerRequest::Method::Post,
                         [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                             Admission a = admit(server_, request);
                             if (a.refusal) {
                                 a.refusal->write(std::move(responder));
                                 return;
                             }
                             // The answer waits for the batch's commit; the socket may be gone by then.
                             auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
                             // The pointer turns null when the socket is destroyed, which the
                             // callback tests before writing. The responder can only be moved, so
                             // sharing it is what allows the callback to be copied.
                             QPointer<QTcpSocket> socket(held->socket());
                             // Writing uses up the responder, so the reply must be called no more
                             // than once.
                             queueSend(a.userId, a.body, [held, socket](int code, const QString& message, const QJsonValue& data) {
                                 if (socket)
                                     envelope(code, message, data).write(std::move(*held));
                             });
                         });
}

// Without a registered batch the reply is called at once, before this function returns; callers
// must be ready for that.
void ImModule::queueSend(const QString& userId, const QJsonObject& request, SendReply reply)
{
    if (sends_)
        sends_->add(userId, request, std::move(reply));
    else
        reply(ImError::NotFound, "sends are not served", QJsonValue());
}

void ImModule::flushSends()
{
    if (sends_)
        sends_->flush();
}

// Group members come from the member list, with "sg_" cut off to get the group id. For any other
// conversation, the members are the users who have a row for it.
QStringList ImModule::membersOf(const QString& conversationId) const
{
    if (conversationId.startsWith("sg_"))
        return store_.groupMembers(conversationId.mid(3));
    QStringList out;
    QSqlQuery q = store_.run("SELECT user_id FROM im_user_conv WHERE conversation_id = ?", {conversationId});
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// The direct path for a message outside the batch: it is published as soon as it is staged. The
// returned message carries the fields filled in by the server.
QJsonObject ImModule::deliver(QJsonObject message, const QString& senderId)
{
    const Staged staged = stage(std::move(message), senderId);
    publish(staged);
    return staged.message;
}

ImModule::Staged ImModule::stage(QJsonObject message, const QString& senderId)
{
    const QJsonObject sender = store_.userJson(senderId);
    // Sender fields are overwritten from the store, so whatever the request claimed about the
    // sender has no effect.
    message["sendID"] = senderId;
    message["senderNickname"] = sender.value("nickname").toString();
    message["senderFaceUrl"] = sender.value("faceURL").toString();
    message["senderPlatformID"] = message.value("senderPlatformID").toInt(0);
    if (message.value("clientMsgID").toString().isEmpty())
        message["clientMsgID"] = QUuid::createUuid().toString(QUuid::Id128);
    // Derived from the client's id, so sending the same clientMsgID again gives the same server
    // id. That is why an empty client id has to be filled in first.
    message["serverMsgID"] = QString::fromLatin1(
        QCryptographicHash::hash(message.value("clientMsgID").toString().toUtf8(), QCryptographicHash::Md5).toHex());
    const qint64 now = server_.nowMs();
    message["sendTime"] = now;
    // A positive creation time from the client is kept; zero, a negative or a missing one becomes
    // the send time, taken from the same clock reading.
    if (message.value("createTime").toInteger() <= 0)
        message["createTime"] = now;
    message["status"] = 2;
    message["isRead"] = false;

    QString conversationId;
    // A one-to-one chat's members are its two users, made members by its first message.
    QStringList pair;
    const int sessionType = message.value("sessionType").toInt();
    // Every type other than 3 is handled as one-to-one and rewritten to 1 below. The id field of
    // the other kind is blanked, so a message never names both a group and a recipient.
    if (sessionType == 3) {
        conversationId = groupConversationId(message.value("groupID").toString());
        message["recvID"] = "";
    } else {
        const QString peer = message.value("recvID").toString();
        conversationId = singleConversationId(senderId, peer);
        message["groupID"] = "";
        message["sessionType"] = 1;
        // A chat with oneself has a single member; listing the user twice would push the message
        // twice.
        pair = peer == senderId ? QStringList{senderId} : QStringList{senderId, peer};
    }
    const bool onlineOnly = message.value("isOnlineOnly").toBool();
    // An online-only message skips storeSent(), which otherwise receives the pair, so the
    // membership rows are added here. OR IGNORE leaves an existing row untouched.
    if (onlineOnly && !pair.isEmpty())
        for (const QString& member : pair)
            store_.execute("INSERT OR IGNORE INTO im_user_conv (user_id, conversation_id) VALUES (?, ?)",
                           {member, conversationId});
    const QJsonObject stored = onlineOnly ? message : store_.storeSent(message, conversationId, pair, senderId);
    QStringList members = pair.isEmpty() ? membersOf(conversationId) : pair;
    // A stored message goes to the sender too, while an online-only one goes to the other members
    // alone.
    if (onlineOnly)
        members.removeAll(senderId);
    return {stored, members};
}

// Kept apart from stage() so that a batch can store several messages before any is pushed.
// Listeners inside the server get the delivered signal after the push.
void ImModule::publish(const Staged& staged)
{
    push_->pushAll(staged.members, "newMsg", staged.message);
    emit delivered(staged.message);
}

void ImModule::pushEvent(const QString& userId, int code, const QJsonValue& data)
{
    push_->push(userId, "event", QJsonObject{{"code", code}, {"data", data}});
}

QJsonObject ImModule::userStatus(const QString& userId) const
{
    QJsonArray platforms;
    for (int p : push_->platforms(userId))
        platforms.append(p);
    // Status is 1 as soon as a single platform is connected and 0 when the list is empty.
    return QJsonObject{{"userID", userId}, {"status", platforms.isEmpty() ? 0 : 1}, {"platformIDs", platforms}};
}

void ImModule::pushBusinessNotice(const QString& userId, const QString& key, const QJsonValue& data)
{
    push_->push(userId, "notice", QJsonObject{{"key", key}, {"data", data}});
    emit businessNotice(userId, key, data);
}

void installImModule(DevServer& server)
{
    auto* im = new ImModule(server);
    // Without its tables the module serves nothing: no socket route and no API route is
    // registered.
    if (!im->store().createSchema())
        return;
    server.addWebSocketRoute("/im-ws", [im](WsConnection* socket) { im->push().accept(socket); });
    // This signal carries no sign-in and drops the user's connections, while the next one carries
    // a digest and ends only the matching sign-in.
    QObject::connect(&server, &DevServer::tokensRevoked, im, [im](const QString& userId) {
        im->push().drop(userId, "tokenInvalid", ImError::TokenRevoked, "token revoked");
    });
    QObject::connect(&server, &DevServer::tokenRevoked, im, [im](const QString& userId, const QString& digest) {
        im->push().dropSignIn(userId, digest, "tokenInvalid", ImError::TokenRevoked, "token revoked");
    });
    // Status changes go to the users subscribed to them (event 44).
    QObject::connect(&im->push(), &ImPush::presenceChanged, im, [im](const QString& userId) {
        // The status is built once, so all subscribers get the same snapshot.
        const QJsonObject status = im->userStatus(userId);
        QSqlQuery q = im->store().run("SELECT subscriber_id FROM im_status_subs WHERE target_id = ?", {userId});
        while (q.next())
            im->pushEvent(q.value(0).toString(), openim::events::UserStatusChanged, status);
    });
    installMessageRoutes(*im);
    installUserRoutes(*im);
    installFriendRoutes(*im);
    installGroupRoutes(*im);
    installMediaRoutes(*im);
}

} // namespace devserver

#include "moc_im_module.cpp"
