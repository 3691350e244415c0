/*
 * Sends call signalling over BizApi: path and JSON body are built first, then biz_.req is awaited
 * and its reply handed back as an object, an optional object or the raw value. Body and header
 * list are passed as pointers to locals, which the coroutine frame keeps alive across the await.
 * No call state is kept here, so the caller passes the call ID again for each step of a call.
 */
#include "src/api/calls/calls_client.h"

#include "src/api/biz_exception.h"
#include "src/api/biz_values.h"

namespace kesh::api {

CallsClient BizApi::calls() const
{
    return CallsClient(*this);
}

QCoro::Task<QJsonObject> CallsClient::dialCall(QString to, QString kind, QString deviceID)
{
    const QString path = QStringLiteral("/calls");
    const QJsonValue payload = QJsonObject{{"to", to}, {"kind", kind}};
    HeaderList extra;
    // An empty device ID leaves the header out; acceptCall sends the header in either case.
    if (!deviceID.isEmpty())
        extra.emplaceBack("X-Kesh-Device", deviceID.toUtf8());
    const QJsonValue reply = co_await biz_.req("POST", path, true, &payload, &extra);
    co_return replyObjectOrEmpty(reply);
}

QCoro::Task<QJsonObject> CallsClient::acceptCall(QString callID, QString deviceID)
{
    const QString path = QStringLiteral("/calls/%1/accept").arg(encPath(callID));
    const QJsonValue payload = QJsonObject{};
    const HeaderList extra{{"X-Kesh-Device", deviceID.toUtf8()}};
    const QJsonValue reply = co_await biz_.req("POST", path, true, &payload, &extra);
    co_return replyObjectOrEmpty(reply);
}

QCoro::Task<QJsonValue> CallsClient::callOp(QString callID, QString op, std::optional<QJsonObject> body)
{
    // Both values go in with one arg call, so a percent escape in the encoded ID is not taken for
    // the next placeholder.
    const QString path = QStringLiteral("/calls/%1/%2").arg(encPath(callID), encPath(op));
    const QJsonValue payload = body.value_or(QJsonObject{});
    co_return co_await biz_.req("POST", path, true, &payload);
}

QCoro::Task<std::optional<QJsonObject>> CallsClient::activeCall()
{
    const QString path = QStringLiteral("/calls/active");
    const QJsonValue reply = co_await biz_.req("GET", path);
    // A missing or null "call" and a reply that is no object both end as nullopt.
    const QJsonValue call = reply.toObject().value("call");
    if (!call.isObject())
        co_return std::nullopt;
    co_return call.toObject();
}

QCoro::Task<QJsonValue> CallsClient::gcall(QString method, QString path, std::optional<QJsonValue> body, HeaderList extra)
{
    const QByteArray verb = method.toUpper().toLatin1();
    const QString fullPath = QStringLiteral("/gcalls") + path;
    // Only a GET without a body sends none: a DELETE without one still carries {}, and a GET given
    // a body keeps it.
    const bool noBody = !body && verb == "GET";
    const QJsonValue payload = body.value_or(QJsonObject{});
    co_return co_await biz_.req(verb.constData(), fullPath, true, noBody ? nullptr : &payload, &extra);
}

} // namespace kesh::api
