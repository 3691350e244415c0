/*
 * Turns caller text into URL parts and checks the shape of replies for the API clients. The
 * encoders run before a path is joined, and the reply helpers run after the request, with
 * replyObject as the one place that throws.
 */
#include "src/api/biz_values.h"

#include "src/api/biz_exception.h"
#include "src/util/json_strict.h"

#include <QJsonDocument>
#include <QUrl>

namespace kesh::api {

QString encPath(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value, "!*'()"));
}

QString encQuery(const QString& value)
{
    // A literal "+" is already "%2B" and a literal "%" is "%25" by now, so the replacement below
    // touches only encoded spaces: "a b+c" ends as "a+b%2Bc".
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

QJsonObject replyObject(const QJsonValue& reply)
{
    if (!reply.isObject())
        throw ReplyShapeError(200, QStringLiteral("expected an object, got %1").arg(QLatin1String(json::kindName(reply))));
    return reply.toObject();
}

QJsonObject replyObjectOrEmpty(const QJsonValue& reply)
{
    if (reply.isNull() || reply.isUndefined())
        return {};
    return replyObject(reply);
}

// The fallback stands in only for an absent member; a member that is present but null is returned
// as null.
QJsonValue replyMember(const QJsonValue& reply, const QString& member, const QJsonValue& fallback)
{
    const QJsonObject o = replyObject(reply);
    const auto it = o.constFind(member);
    return it == o.constEnd() ? fallback : *it;
}

} // namespace kesh::api
