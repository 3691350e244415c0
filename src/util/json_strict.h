#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <stdexcept>

namespace kesh {

// A JSON member of a kind its reader cannot take (a text where a number must
// be). Layers that read replies turn it into their own failure.
class JsonTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace kesh

// Strict readers of JSON values from servers: a missing or null member reads
// as empty, a member of another kind throws JsonTypeError.
namespace kesh::json {

// The kind of a value as failures name it: "number", "text", "null", ...
const char* kindName(const QJsonValue& v);

// A number truncated toward zero; 0 when missing or null. Another kind, or a
// number beyond the 64-bit range, throws. `name` names the member in the failure.
qint64 strictWhole(const QJsonValue& v, const char* name = nullptr);
inline qint64 strictWhole(const QJsonObject& o, const char* key)
{
    return strictWhole(o.value(QLatin1String(key)), key);
}
// A text; "" when missing or null; another kind throws.
QString strictText(const QJsonValue& v, const char* name = nullptr);
inline QString strictText(const QJsonObject& o, const char* key)
{
    return strictText(o.value(QLatin1String(key)), key);
}
// An object; empty when missing or null; another kind throws.
QJsonObject strictObject(const QJsonValue& v, const char* name = nullptr);
// A text that must be there: anything else, missing and null included, throws.
QString requiredText(const QJsonObject& o, const char* key);
// An ISO 8601 text (with or without milliseconds and zone) in local time;
// none when missing, not a text or unparsable.
std::optional<QDateTime> time(const QJsonValue& v);
// time, or the epoch when there is none.
QDateTime timeOrEpoch(const QJsonValue& v);

} // namespace kesh::json
