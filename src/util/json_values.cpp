/*
 * Turns JSON values into plain texts, numbers, flags, lists and times without ever throwing on an
 * unexpected kind. Such a value becomes empty, zero, false or none, and unfitting array entries
 * are skipped. The functions share no state, and parseIsoTime also serves the strict time reader.
 */
#include "src/util/json_values.h"

#include <QJsonDocument>
#include <QLocale>

#include <cmath>
#include <limits>

namespace kesh::json {

QString textForm(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Below 9.0e15, just under 2^53, whole doubles are exact: 3.0 becomes "3". Larger ones
        // take the shortest form, so 1e16 becomes "1e+16".
        if (std::trunc(d) == d && std::abs(d) < 9.0e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

QString textOnly(const QJsonValue& v) { return v.isString() ? v.toString() : QString(); }

qint64 whole(const QJsonValue& v)
{
    // No conversion from text: "12" gives 0.
    if (!v.isDouble())
        return 0;
    const double d = v.toDouble();
    // NaN fails both comparisons below and would otherwise reach the cast.
    if (std::isnan(d))
        return 0;
    // Casting a double outside the 64-bit range is undefined: saturate instead.
    if (d >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (d <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return qint64(std::trunc(d));
}

bool isWhole(const QJsonValue& v)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // isfinite is needed because infinity equals its own truncation. 2.0 counts as whole, 2.5 does
    // not.
    return std::isfinite(d) && std::trunc(d) == d && std::abs(d) <= 9.2e18;
}

bool isTrue(const QJsonValue& v) { return v.isBool() && v.toBool(); }

QStringList texts(const QJsonValue& v)
{
    QStringList out;
    // toArray gives an empty array for other kinds, so the loop simply doesn't run.
    for (const QJsonValue& e : v.toArray()) {
        if (e.isString())
            out.append(e.toString());
    }
    return out;
}

QList<QJsonObject> objects(const QJsonValue& v)
{
    QList<QJsonObject> out;
    for (const QJsonValue& e : v.toArray()) {
        if (e.isObject())
            out.append(e.toObject());
    }
    return out;
}

std::optional<QDateTime> parseIsoTime(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    // Second try for texts the millisecond format did not accept.
    if (!t.isValid())
        t = QDateTime::fromString(text, Qt::ISODate);
    if (!t.isValid())
        return std::nullopt;
    // Returned as parsed; conversion to local time is left to the caller.
    return t;
}

} // namespace kesh::json
