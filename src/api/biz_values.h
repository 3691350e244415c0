#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace kesh::api {

// Encodings of caller-supplied texts placed in requests.
// Path segment: UTF-8, all but letters, digits and -_.!~*'() as %XX.
QString encPath(const QString& value);
// Query value: UTF-8, all but letters, digits and -._~ as %XX, a space as "+".
QString encQuery(const QString& value);
// "?limit=<limit>" and "&before=<cursor>" when a cursor is given.
QString pageQuery(int limit, const QString& before = {});
// "before=<cursor>", or "" without a cursor.
QString cursorQuery(const QString& before);

// Reply kinds. Each throws ReplyShapeError when the reply has another shape.
QJsonObject replyObject(const QJsonValue& reply);
QJsonObject replyObjectOrEmpty(const QJsonValue& reply);
QJsonValue replyMember(const QJsonValue& reply, const QString& member, const QJsonValue& fallback = {});

// Value readers of the records.
namespace val {
// Text coercion: texts unchanged, missing/null empty, numbers and flags as text.
QString s(const QJsonValue& v);
// A text, or the empty text for anything else.
QString textOrEmpty(const QJsonValue& v);
// A number truncated toward zero; 0 when missing or null; other kinds throw.
qint64 integer(const QJsonValue& v);
// True only for the JSON value true.
bool flag(const QJsonValue& v);
// An ISO-8601 text in local time; none when missing or unparsable.
std::optional<QDateTime> time(const QJsonValue& v);
// A texts-only list: text elements, others skipped.
QStringList texts(const QJsonValue& v);

// A list of records read from the object elements of an array.
template <typename T, typename Reader>
QList<T> listOf(const QJsonValue& v, Reader read)
{
    QList<T> out;
    if (v.isUndefined() || v.isNull())
        return out;
    if (!v.isArray())
        return out;
    for (const QJsonValue& e : v.toArray()) {
        if (e.isObject())
            out.append(read(e.toObject()));
    }
    return out;
}

template <typename T>
QList<T> listOf(const QJsonValue& v)
{
    return listOf<T>(v, [](const QJsonObject& o) { return T::fromJson(o); });
}
} // namespace val

} // namespace kesh::api
