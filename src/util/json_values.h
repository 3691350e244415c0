#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Lenient readers of JSON values from servers: none of them fails on a missing
// or mistyped value.
namespace kesh::json {

// Texts unchanged; missing or null ""; whole numbers in decimal, others in
// their shortest form; flags "true"/"false"; arrays and objects compact JSON.
QString textForm(const QJsonValue& v);
// A text, or "" for anything else.
QString textOnly(const QJsonValue& v);
// A number truncated toward zero, saturated at the 64-bit range; 0 for anything else.
qint64 whole(const QJsonValue& v);
// True for a finite whole number within the 64-bit range.
bool isWhole(const QJsonValue& v);
// True only for the JSON value true.
bool isTrue(const QJsonValue& v);
// The value when it is an object, else the empty object.
inline QJsonObject object(const QJsonValue& v) { return v.isObject() ? v.toObject() : QJsonObject(); }
// The text entries of an array, in order; [] for anything else.
QStringList texts(const QJsonValue& v);
// The object entries of an array, in order; [] for anything else.
QList<QJsonObject> objects(const QJsonValue& v);
// The same readers applied to one member of an object.
inline QString textForm(const QJsonObject &o, const char *key)
{
    return textForm(o.value(QLatin1String(key)));
}
inline QString textOnly(const QJsonObject &o, const char *key)
{
    return textOnly(o.value(QLatin1String(key)));
}
inline qint64 whole(const QJsonObject &o, const char *key)
{
    return whole(o.value(QLatin1String(key)));
}
inline bool isTrue(const QJsonObject &o, const char *key)
{
    return isTrue(o.value(QLatin1String(key)));
}
// An ISO 8601 date-time with or without milliseconds and zone; none when unparsable.
std::optional<QDateTime> parseIsoTime(const QString& text);

// The object entries of an array read as T; other entries skipped, a non-array [].
template <typename T, typename Reader>
QList<T> listOf(const QJsonValue& v, Reader read)
{
    QList<T> out;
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

} // namespace kesh::json
