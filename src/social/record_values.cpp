/*
 * Reads reply members strictly as numbers or leniently as times: a missing number is 0, the text
 * "5" throws, and an unparsable time gives none or the epoch.
 */
#include "src/social/record_values.h"

namespace kesh::social::rv {

qint64 strictInteger(const QJsonValue& v, const char* key)
{
    if (v.isUndefined() || v.isNull())
        return 0;
    if (!v.isDouble())
        throw RecordTypeError(std::string("\"") + key + "\" is not a number");
    return json::whole(v);
}

std::optional<QDateTime> time(const QJsonValue& v)
{
    return json::parseIsoTime(json::textForm(v));
}

QDateTime timeOrEpoch(const QJsonValue& v)
{
    return time(v).value_or(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
}

} // namespace kesh::social::rv
