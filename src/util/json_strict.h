#pragma once

#include <QByteArray>
#include <QByteArrayView>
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
// What a whole-number reader does with a number that has a fractional part.
enum class Fraction { Refuse, Truncate };

// A JSON value's own text read as an exact 64-bit integer, never through a
// double, so ids beyond 2^53 keep every digit. 0 for null or an empty text;
// another kind, a number out of the 64-bit range, or (with Fraction::Refuse) a
// number that is not whole (1.5, 15e-2) throws. Exponents count: 1e3 is 1000.
qint64 exactWhole(QByteArrayView valueText, const char* name = nullptr, Fraction fraction = Fraction::Refuse);
// The text of the top-level member `key` of a JSON object text, as written;
// none when the text is not a JSON object or has no such member (the last one
// counts when the key repeats).
std::optional<QByteArray> memberText(QByteArrayView objectText, QLatin1String key);
// exactWhole of the member `key` of a JSON object text; 0 when the text is not
// an object or the member is missing.
qint64 exactWholeMember(QByteArrayView objectText, QLatin1String key, Fraction fraction = Fraction::Refuse);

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
