#pragma once

#include "server/core/dev_server.h"

#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>

#include <cmath>
#include <functional>
#include <optional>

// Shared by the "/biz" modules of bots and channels: the caller from the IM
// token sent as "Bearer", refusals as error envelopes, and body readers that
// check types and sizes.
namespace devserver::bizroute {

using Status = QHttpServerResponder::StatusCode;

constexpr qsizetype kMaxBodyBytes = 64 * 1024;

struct BizError {
    Status status;
    QString message;
};

[[noreturn]] inline void fail(Status status, const QString& message)
{
    throw BizError{status, message};
}

inline std::optional<QString> caller(const DevServer& server, const QHttpServerRequest& request)
{
    const QByteArray auth = DevServer::header(request, "Authorization");
    if (!auth.startsWith("Bearer "))
        return std::nullopt;
    return server.verifyToken(QString::fromUtf8(auth.mid(7)), TokenKind::Im);
}

// Runs handler for a signed-in caller; refusals become their envelope.
inline QHttpServerResponse handle(DevServer& server, const QHttpServerRequest& request,
                                  const std::function<QJsonObject(const QString& me)>& handler)
{
    const auto me = caller(server, request);
    if (!me)
        return DevServer::errorReply(Status::Unauthorized, QStringLiteral("sign in first"));
    if (request.body().size() > kMaxBodyBytes)
        return DevServer::errorReply(Status::PayloadTooLarge, QStringLiteral("request too large"));
    try {
        return DevServer::jsonReply(handler(*me));
    } catch (const BizError& e) {
        return DevServer::errorReply(e.status, e.message);
    }
}

inline QJsonObject body(const QHttpServerRequest& request)
{
    const auto o = DevServer::jsonBody(request);
    if (!o)
        fail(Status::BadRequest, QStringLiteral("the body must be a JSON object"));
    return *o;
}

// A query value; "+" stands for a blank as in form encoding.
inline QString query(const QHttpServerRequest& request, const QString& key)
{
    QByteArray raw = request.query().queryItemValue(key, QUrl::FullyEncoded).toUtf8();
    raw.replace('+', "%20");
    return QUrl::fromPercentEncoding(raw);
}

// A text member of at most max characters; missing gives fallback when given.
inline QString text(const QJsonObject& o, const char* key, qsizetype max, std::optional<QString> fallback = std::nullopt)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() && fallback)
        return *fallback;
    if (!v.isString())
        fail(Status::BadRequest, QStringLiteral("\"%1\" must be a text").arg(QLatin1String(key)));
    if (v.toString().size() > max)
        fail(Status::BadRequest, QStringLiteral("\"%1\" is too long").arg(QLatin1String(key)));
    return v.toString();
}

inline std::optional<bool> flag(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return std::nullopt;
    if (!v.isBool())
        fail(Status::BadRequest, QStringLiteral("\"%1\" must be true or false").arg(QLatin1String(key)));
    return v.toBool();
}

inline qint64 integer(const QJsonObject& o, const char* key, qint64 min, qint64 max)
{
    const QJsonValue v = o.value(QLatin1String(key));
    const double d = v.toDouble(-1e300);
    if (!v.isDouble() || d < double(min) || d > double(max) || d != std::trunc(d))
        fail(Status::BadRequest, QStringLiteral("\"%1\" must be a whole number").arg(QLatin1String(key)));
    return qint64(d);
}

// A whole number in a query or path text, bounded.
inline qint64 number(const QString& text, qint64 min, qint64 max, const char* what)
{
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok || n < min || n > max)
        fail(Status::BadRequest, QStringLiteral("bad %1").arg(QLatin1String(what)));
    return n;
}

// An identifier as clients send them: 1 to 64 letters, digits, "_" or "-".
inline QString id(const QString& text, const char* what)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    if (!re.match(text).hasMatch())
        fail(Status::BadRequest, QStringLiteral("bad %1").arg(QLatin1String(what)));
    return text;
}

inline QString compact(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace devserver::bizroute
