#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace kesh::social {

// A reply member of a kind that a record cannot take (a text where a number
// must be). The business API turns it into its own shape failure.
class RecordTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Value readers of the social records. None of them fails unless it says so.
namespace rv {
// Texts unchanged; missing or null give ""; numbers in decimal, flags as
// "true"/"false", arrays and objects as compact JSON.
QString textForm(const QJsonValue& v);
// A text, or "" for anything else.
QString text(const QJsonValue& v);
// A number truncated toward zero (saturated at the 64-bit range), 0 for anything else.
qint64 integer(const QJsonValue& v);
// Like integer, but a present value that is not a number throws RecordTypeError.
qint64 strictInteger(const QJsonValue& v, const char* key);
// True only for the JSON value true.
bool flag(const QJsonValue& v);
// The text entries of an array, in order (empty ones included); [] for anything else.
QStringList ids(const QJsonValue& v);
// The object entries of an array, in order; [] for anything else.
QList<QJsonObject> objects(const QJsonValue& v);
// The text form parsed as an ISO 8601 date-time (with or without a zone);
// none when missing or unparsable.
std::optional<QDateTime> time(const QJsonValue& v);
// time, or the epoch when missing or unparsable.
QDateTime timeOrEpoch(const QJsonValue& v);
} // namespace rv

} // namespace kesh::social
