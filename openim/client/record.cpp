/*
 * Converts between Qt's JSON types and the runtime's Value, and reads single values into typed
 * fields. Text passes through parseJson and the recursive fromJsonValue; the FieldIO readers then
 * take the values one by one. A reader that returns false leaves its output untouched, and
 * fromValue relies on that result to keep the raw value in extra.
 */
#include "openim/client/record.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace openim {

Value fromJsonValue(const QJsonValue& json)
{
    switch (json.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined: return {};
    case QJsonValue::Bool: return json.toBool();
    case QJsonValue::Double: {
        // The double only serves to test for a fraction and the range; toInteger reads the stored
        // number again, so 9007199254740993 isn't rounded to ...992. A 3.0 becomes the integer 3.
        const double d = json.toDouble();
        // Integers stay integers (exactly, also above 2^53).
        if (d == std::trunc(d) && std::fabs(d) < 9.2e18)
            return json.toInteger();
        return d;
    }
    case QJsonValue::String: return json.toString();
    case QJsonValue::Array: {
        ValueList list;
        const QJsonArray array = json.toArray();
        list.reserve(std::size_t(array.size()));
        for (const QJsonValue& item : array)
            list.push_back(fromJsonValue(item));
        return list;
    }
    case QJsonValue::Object: {
        ValueMap map;
        const QJsonObject object = json.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            map.set(it.key(), fromJsonValue(it.value()));
        return map;
    }
    }
    return {};
}

QJsonValue toJsonValue(const Value& value)
{
    switch (value.type()) {
    case Value::Type::Null: return QJsonValue::Null;
    case Value::Type::Bool: return value.toBool();
    case Value::Type::Int: return value.toInt();
    case Value::Type::Double: return value.toDouble();
    case Value::Type::String: return value.toString();
    // JSON has no byte type, so bytes become numbers from 0 to 255 and read back as a list.
    // Without the unsigned cast, 0xFF could come out as -1.
    case Value::Type::Bytes: {
        QJsonArray array;
        for (const char c : value.toBytes())
            array.append(int(static_cast<unsigned char>(c)));
        return array;
    }
    case Value::Type::List: {
        QJsonArray array;
        for (const Value& item : value.toList())
            array.append(toJsonValue(item));
        return array;
    }
    case Value::Type::Map: {
        QJsonObject object;
        for (const auto& [key, item] : value.toMap())
            object.insert(key, toJsonValue(item));
        return object;
    }
    }
    return QJsonValue::Null;
}

Value parseJson(QByteArrayView text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError)
        return {};
    if (document.isObject())
        return fromJsonValue(document.object());
    if (document.isArray())
        return fromJsonValue(document.array());
    // A bare scalar such as 5 ends up as null, like malformed or empty text.
    return {};
}

bool FieldIO<QString>::read(const Value& v, QString& out)
{
    if (v.isString()) {
        out = v.toString();
        return true;
    }
    if (v.isInt()) { // identifiers written as numbers
        out = QString::number(v.toInt());
        return true;
    }
    return false;
}

bool FieldIO<qint64>::read(const Value& v, qint64& out)
{
    if (v.isInt()) {
        out = v.toInt();
        return true;
    }
    // Converting an infinite or too large double to qint64 is undefined, hence the bound just
    // below 2^63. The fraction is cut towards zero: -2.7 gives -2.
    if (v.isDouble() && std::isfinite(v.toDouble()) && std::fabs(v.toDouble()) < 9.2e18) {
        out = static_cast<qint64>(std::trunc(v.toDouble()));
        return true;
    }
    return false;
}

bool FieldIO<bool>::read(const Value& v, bool& out)
{
    // Numbers aren't taken as flags: a 1 is refused and the field stays missing.
    if (v.isBool()) {
        out = v.toBool();
        return true;
    }
    return false;
}

bool FieldIO<double>::read(const Value& v, double& out)
{
    if (v.isDouble()) {
        out = v.toDouble();
        return true;
    }
    // Needed because fromJsonValue turns whole numbers into integers: a longitude of 121.0 arrives
    // here as 121.
    if (v.isInt()) {
        out = static_cast<double>(v.toInt());
        return true;
    }
    return false;
}

} // namespace openim
