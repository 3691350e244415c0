#pragma once

#include "src/util/presence.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QString>

#include <cmath>

// Readers of the square and story records: none of them fails on a missing or
// mistyped value.
namespace kesh::square::lenient {

// Missing or null: "", any other value its text form (5 gives "5").
inline QString text(const QJsonValue& v) { return kesh::lenientText(v); }

// A JSON string, else "".
inline QString textOnly(const QJsonValue& v) { return v.isString() ? v.toString() : QString(); }

// A number truncated toward zero; anything else, or a number no qint64 holds, 0.
inline qint64 whole(const QJsonValue& v)
{
    if (!v.isDouble())
        return 0;
    const double d = std::trunc(v.toDouble());
    return std::isfinite(d) && std::abs(d) < 9.2e18 ? qint64(d) : 0;
}

// True only for JSON true.
inline bool isTrue(const QJsonValue& v) { return v.isBool() && v.toBool(); }

// The value when it is an object, else the empty object.
inline QJsonObject object(const QJsonValue& v) { return v.isObject() ? v.toObject() : QJsonObject(); }

// The object elements of a list read as T; other elements skipped, a non-list empty.
template <typename T, typename Reader>
QList<T> objects(const QJsonValue& v, Reader read)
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

} // namespace kesh::square::lenient
