#include "src/api/biz_values.h"

#include "src/api/biz_exception.h"

#include <QJsonDocument>
#include <QUrl>

#include <cmath>

namespace kesh::api {

QString encPath(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value, "!*'()"));
}

QString encQuery(const QString& value)
{
    QByteArray e = QUrl::toPercentEncoding(value);
    e.replace("%20", "+");
    return QString::fromLatin1(e);
}

QString pageQuery(int limit, const QString& before)
{
    QString q = QStringLiteral("?limit=%1").arg(limit);
    if (!before.isEmpty())
        q += QStringLiteral("&before=") + encQuery(before);
    return q;
}

QString cursorQuery(const QString& before)
{
    return before.isEmpty() ? QString() : QStringLiteral("before=") + encQuery(before);
}

namespace {
QString kindName(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("flag");
    case QJsonValue::Double: return QStringLiteral("number");
    case QJsonValue::String: return QStringLiteral("text");
    case QJsonValue::Array: return QStringLiteral("array");
    case QJsonValue::Object: return QStringLiteral("object");
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("nothing");
}
} // namespace

QJsonObject replyObject(const QJsonValue& reply)
{
    if (!reply.isObject())
        throw ReplyShapeError(200, QStringLiteral("expected an object, got %1").arg(kindName(reply)));
    return reply.toObject();
}

QJsonObject replyObjectOrEmpty(const QJsonValue& reply)
{
    if (reply.isNull() || reply.isUndefined())
        return {};
    return replyObject(reply);
}

QJsonValue replyMember(const QJsonValue& reply, const QString& member, const QJsonValue& fallback)
{
    const QJsonObject o = replyObject(reply);
    const auto it = o.constFind(member);
    return it == o.constEnd() ? fallback : *it;
}

namespace val {

qint64 integer(const QJsonValue& v)
{
    if (v.isNull() || v.isUndefined())
        return 0;
    if (!v.isDouble())
        throw ReplyShapeError(200, QStringLiteral("expected a number, got %1").arg(kindName(v)));
    const double d = v.toDouble();
    if (!std::isfinite(d) || std::abs(d) > 9.2e18)
        throw ReplyShapeError(200, QStringLiteral("number out of range"));
    return qint64(std::trunc(d));
}

std::optional<QDateTime> time(const QJsonValue& v)
{
    if (!v.isString())
        return std::nullopt;
    const auto t = json::parseIsoTime(v.toString());
    return t ? std::optional<QDateTime>(t->toLocalTime()) : std::nullopt;
}

} // namespace val
} // namespace kesh::api
