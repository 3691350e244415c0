/*
 * Builds the device and QR sign-in records from JSON objects, one member at a time, and decides
 * when a polled sign-in counts as complete.
 */
#include "src/api/account/account_records.h"

#include "src/api/api_text.h"
#include "src/api/biz_exception.h"
#include "src/api/biz_values.h"
#include "src/util/json_strict.h"
#include "src/util/account.h"

namespace kesh::api {

namespace {
// The text form, with "null" for a missing member.
QString textOrNull(const QJsonObject& o, const QString& key)
{
    // An absent key gives Undefined, which Qt keeps apart from a JSON null, so both are tested.
    const QJsonValue v = o.value(key);
    return v.isUndefined() || v.isNull() ? QStringLiteral("null") : json::textForm(v);
}
} // namespace

DeviceInfo DeviceInfo::fromJson(const QJsonObject& o)
{
    return {textOrNull(o, "deviceID"), textOrNull(o, "platform"), json::time(o.value("lastLogin")),
            json::isTrue(o.value("online")), json::isTrue(o.value("current"))};
}

QrCreated QrCreated::fromJson(const QJsonObject& o)
{
    return {json::textForm(o.value("token")), json::textForm(o.value("url"))};
}

bool QrPoll::confirmed() const
{
    // A "confirmed" status alone is not enough: without a user ID and an imToken there is nothing
    // to sign in with, so such a poll still counts as unfinished.
    return status == QLatin1String("confirmed") && !userID.isEmpty() && !imToken.isEmpty();
}

QrPoll QrPoll::fromJson(const QJsonObject& o)
{
    return {json::textForm(o.value("status")), json::textForm(o.value("userID")), json::textForm(o.value("imToken")),
            json::textForm(o.value("chatToken")), json::textForm(o.value("nickname"))};
}

QrScanned QrScanned::fromJson(const QJsonObject& o)
{
    return {json::textForm(o.value("platform")), json::textForm(o.value("ip"))};
}

} // namespace kesh::api
