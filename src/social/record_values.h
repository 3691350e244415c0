#pragma once

#include "src/util/json_values.h"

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

// Readers the social records add to the lenient ones of kesh::json.
namespace rv {
// Like json::whole, but a present value that is not a number throws RecordTypeError.
qint64 strictInteger(const QJsonValue& v, const char* key);
// The text form parsed as an ISO 8601 date-time (with or without a zone);
// none when missing or unparsable.
std::optional<QDateTime> time(const QJsonValue& v);
// time, or the epoch when missing or unparsable.
QDateTime timeOrEpoch(const QJsonValue& v);
} // namespace rv

} // namespace kesh::social
