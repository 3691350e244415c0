/*
 * Builds JSON requests for the business server and turns a reply into a value or an exception. req
 * and reqEncoded are plain functions, not coroutines: they read the token and complete the
 * HttpRequest before returning, then move it into the coroutine run. The body and header pointers,
 * and this object, are therefore not used while the request is in flight. run awaits the shared
 * client and passes the response to decodeReply, which returns the body for 2xx and throws for any
 * other status.
 */
#include "src/api/biz_api.h"

#include "src/api/api_text.h"
#include "src/api/biz_exception.h"
#include "src/api/http_client.h"
#include "src/api/server_address.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace kesh::api {

namespace {

// Drops parameters and letter case first, so "Application/JSON; charset=utf-8" compares as
// "application/json". Suffixed types such as "application/problem+json" match too.
bool isJsonType(const QByteArray& contentType)
{
    QByteArray mime = contentType;
    const qsizetype semicolon = mime.indexOf(';');
    if (semicolon >= 0)
        mime.truncate(semicolon);
    mime = mime.trimmed().toLower();
    return mime == "application/json" || mime == "text/json" || mime.endsWith("+json");
}

// Parses any JSON value, including bare texts, numbers and flags.
std::optional<QJsonValue> parseJson(const QByteArray& body)
{
    QJsonParseError error{};
    // The brackets make a bare value a legal document: 5 is parsed as [5]. The size check then
    // refuses an empty body, which gives [], and "1,2", which gives two elements.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "]", &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().at(0);
}

QCoro::Task<QJsonValue> run(HttpRequest request)
{
    const HttpResponse response = co_await sharedHttpClient().send(std::move(request));
    co_return BizApi::decodeReply(response);
}

} // namespace

BizApi::BizApi(TokenSource imToken, TokenSource chatToken)
    : imToken_(std::move(imToken)), chatToken_(std::move(chatToken))
{
}

QJsonValue BizApi::decodeReply(const HttpResponse& response)
{
    const int status = response.status;
    const bool json = isJsonType(response.header("content-type"));
    if (status >= 200 && status < 300) {
        if (!json)
            return QString::fromUtf8(response.body);
        // Handled before parseJson, which would refuse an empty body as malformed.
        if (response.body.trimmed().isEmpty())
            return QJsonValue(QJsonValue::Null);
        const auto value = parseJson(response.body);
        if (!value)
            throw ReplyShapeError(status, QStringLiteral("malformed JSON"));
        return *value;
    }
    std::optional<QJsonObject> data;
    QString message;
    // An error body that is not a JSON object leaves data unset, and the message falls back to the
    // localised text.
    if (const auto value = parseJson(response.body); value && value->isObject()) {
        data = value->toObject();
        const QJsonValue error = data->value(QStringLiteral("error"));
        if (error.isString())
            message = error.toString();
    }
    if (message.isNull())
        message = apiText(QStringLiteral("api.bizApi.requestFailed"), {{QStringLiteral("status"), QString::number(status)}});
    throw BizException(status, message, data);
}

QString BizApi::imToken() const
{
    return imToken_ ? imToken_() : QString();
}

QString BizApi::chatToken() const
{
    return chatToken_ ? chatToken_() : QString();
}

QCoro::Task<QJsonValue> BizApi::req(const char* method, const QString& path, bool auth, const QJsonValue* body,
                                    const HeaderList* extra) const
{
    HttpRequest request;
    request.method = method;
    // Strict mode repairs nothing, so path must arrive already percent-encoded.
    request.url = QUrl(bizBase() + path, QUrl::StrictMode);
    if (auth)
        request.headers.emplaceBack("Authorization", "Bearer " + imToken().toUtf8());
    if (extra) {
        for (const auto& [name, value] : *extra) {
            // An extra header replaces an earlier one of the same name in any letter case, so a
            // caller can override Authorization.
            request.headers.removeIf([&name](const auto& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
            request.headers.emplaceBack(name, value);
        }
    }
    request.headers.emplaceBack("Content-Type", "application/json");
    if (body) {
        // A value that is neither an array nor an object is sent as {}.
        request.body = body->isArray() ? QJsonDocument(body->toArray()).toJson(QJsonDocument::Compact)
                                       : QJsonDocument(body->toObject()).toJson(QJsonDocument::Compact);
    }
    return run(std::move(request));
}

QCoro::Task<QJsonValue> BizApi::reqEncoded(const char* method, const QString& path, QByteArray body) const
{
    HttpRequest request;
    request.method = method;
    request.url = QUrl(bizBase() + path, QUrl::StrictMode);
    request.headers.emplaceBack("Authorization", "Bearer " + imToken().toUtf8());
    request.headers.emplaceBack("Content-Type", "application/json");
    request.body = std::move(body);
    return run(std::move(request));
}

} // namespace kesh::api
