#include "server/im/im_module.h"

#include "openim/core/listener_events.h"
#include "server/core/ws_connection.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

namespace devserver {
namespace {

constexpr qint64 maxBodyBytes = 1024 * 1024;

QHttpServerResponse envelope(int code, const QString& message, const QJsonValue& data = QJsonValue(),
                             QHttpServerResponder::StatusCode status = QHttpServerResponder::StatusCode::Ok)
{
    QJsonObject body{{"errCode", code}, {"errMsg", message}, {"errDlt", ""}};
    if (!data.isNull() && !data.isUndefined())
        body["data"] = data;
    return QHttpServerResponse(body, status);
}

} // namespace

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
    if (v.isBool())
        return v.toBool() ? 1 : 0;
    if (!v.isDouble())
        throw ImError{ImError::Args, QStringLiteral("%1 must be a number").arg(QLatin1String(key))};
    return v.toInteger(qint64(v.toDouble()));
}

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
    setObjectName("im");
}

ImModule* ImModule::of(DevServer& server)
{
    return server.findChild<ImModule*>("im", Qt::FindDirectChildrenOnly);
}

void ImModule::api(const QString& name, Handler handler)
{
    server_.http().route("/im-api/" + name, QHttpServerRequest::Method::Post,
                         [this, name, handler](const QHttpServerRequest& request) {
                             const TokenCheck check = server_.checkToken(
                                 QString::fromUtf8(DevServer::header(request, "token")), TokenKind::Im);
                             if (!check.ok()) {
                                 const ImError e = ImError::fromToken(check);
                                 return envelope(e.code, e.message);
                             }
                             if (request.body().size() > maxBodyBytes)
                                 return envelope(ImError::TooLarge, "request too large", {},
                                                 QHttpServerResponder::StatusCode::PayloadTooLarge);
                             if (!DevServer::jsonDepthWithin(request.body()))
                                 return envelope(ImError::Args, "request nested too deeply", {},
                                                 QHttpServerResponder::StatusCode::BadRequest);
                             const auto body = DevServer::jsonBody(request);
                             if (!body)
                                 return envelope(ImError::Args, "body must be a JSON object");
                             Call call{*this, check.userId, *body};
                             try {
                                 const QJsonValue data = handler(call);
                                 return envelope(0, "", data);
                             } catch (const ImError& e) {
                                 server_.log(QStringLiteral("im-api/%1 %2: %3 %4")
                                                 .arg(name, check.userId)
                                                 .arg(e.code)
                                                 .arg(e.message));
                                 return envelope(e.code, e.message);
                             }
                         });
}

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

QJsonObject ImModule::deliver(QJsonObject message, const QString& senderId)
{
    const QJsonObject sender = store_.userJson(senderId);
    message["sendID"] = senderId;
    message["senderNickname"] = sender.value("nickname").toString();
    message["senderFaceUrl"] = sender.value("faceURL").toString();
    message["senderPlatformID"] = message.value("senderPlatformID").toInt(0);
    if (message.value("clientMsgID").toString().isEmpty())
        message["clientMsgID"] = QUuid::createUuid().toString(QUuid::Id128);
    message["serverMsgID"] = QString::fromLatin1(
        QCryptographicHash::hash(message.value("clientMsgID").toString().toUtf8(), QCryptographicHash::Md5).toHex());
    const qint64 now = server_.nowMs();
    message["sendTime"] = now;
    if (message.value("createTime").toInteger() <= 0)
        message["createTime"] = now;
    message["status"] = 2;
    message["isRead"] = false;

    QString conversationId;
    const int sessionType = message.value("sessionType").toInt();
    if (sessionType == 3) {
        conversationId = groupConversationId(message.value("groupID").toString());
        message["recvID"] = "";
    } else {
        const QString peer = message.value("recvID").toString();
        conversationId = singleConversationId(senderId, peer);
        message["groupID"] = "";
        message["sessionType"] = 1;
        store_.run("INSERT OR IGNORE INTO im_user_conv (user_id, conversation_id) VALUES (?, ?), (?, ?)",
                   {senderId, conversationId, peer, conversationId});
    }
    const bool onlineOnly = message.value("isOnlineOnly").toBool();
    QJsonObject stored = onlineOnly ? message : store_.storeMessage(message, conversationId);
    if (!onlineOnly)
        store_.setHasReadSeq(senderId, conversationId, stored.value("seq").toInteger());
    for (const QString& member : membersOf(conversationId)) {
        if (onlineOnly && member == senderId)
            continue;
        push_->push(member, "newMsg", stored);
    }
    emit delivered(stored);
    return stored;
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
    if (!im->store().createSchema())
        return;
    server.addWebSocketRoute("/im-ws", [im](WsConnection* socket) { im->push().accept(socket); });
    QObject::connect(&server, &DevServer::tokensRevoked, im, [im](const QString& userId) {
        im->push().drop(userId, "tokenInvalid", ImError::TokenRevoked, "token revoked");
    });
    QObject::connect(&server, &DevServer::tokenRevoked, im, [im](const QString& userId, const QString& digest) {
        im->push().dropSignIn(userId, digest, "tokenInvalid", ImError::TokenRevoked, "token revoked");
    });
    // Status changes go to the users subscribed to them (event 44).
    QObject::connect(&im->push(), &ImPush::presenceChanged, im, [im](const QString& userId) {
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
