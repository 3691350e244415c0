#include "src/util/json_strict.h"

#include "src/util/json_values.h"

#include <cmath>
#include <string>

namespace kesh::json {

const char* kindName(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Null: return "null";
    case QJsonValue::Bool: return "flag";
    case QJsonValue::Double: return "number";
    case QJsonValue::String: return "text";
    case QJsonValue::Array: return "array";
    case QJsonValue::Object: return "object";
    case QJsonValue::Undefined: break;
    }
    return "nothing";
}

namespace {

[[noreturn]] void throwStrictKind(const QJsonValue& v, const char* name, const char* wanted)
{
    std::string what = name ? std::string("\"") + name + "\" is not " + wanted : std::string("expected ") + wanted;
    throw JsonTypeError(what + ", got " + kindName(v));
}

// True for a value of the wanted kind, false when missing or null; another kind throws.
bool presentOfKind(const QJsonValue& v, QJsonValue::Type kind, const char* name, const char* wanted)
{
    if (v.isNull() || v.isUndefined())
        return false;
    if (v.type() != kind)
        throwStrictKind(v, name, wanted);
    return true;
}

} // namespace

qint64 strictWhole(const QJsonValue& v, const char* name)
{
    if (!presentOfKind(v, QJsonValue::Double, name, "a number"))
        return 0;
    const double d = v.toDouble();
    if (!std::isfinite(d) || std::abs(d) > 9.2e18)
        throw JsonTypeError(name ? std::string("\"") + name + "\" is out of range" : std::string("number out of range"));
    return qint64(std::trunc(d));
}

QString strictText(const QJsonValue& v, const char* name)
{
    return presentOfKind(v, QJsonValue::String, name, "a text") ? v.toString() : QString();
}

QJsonObject strictObject(const QJsonValue& v, const char* name)
{
    return presentOfKind(v, QJsonValue::Object, name, "an object") ? v.toObject() : QJsonObject();
}

QString requiredText(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        throwStrictKind(v, key, "a text");
    return v.toString();
}

std::optional<QDateTime> time(const QJsonValue& v)
{
    if (!v.isString())
        return std::nullopt;
    const auto t = parseIsoTime(v.toString());
    return t ? std::optional<QDateTime>(t->toLocalTime()) : std::nullopt;
}

QDateTime timeOrEpoch(const QJsonValue& v)
{
    return time(v).value_or(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
}

} // namespace kesh::json
