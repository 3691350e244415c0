#include "src/api/account_records.h"

#include "src/api/api_text.h"
#include "src/api/biz_exception.h"
#include "src/api/biz_values.h"
#include "src/util/account.h"

namespace kesh::api {

namespace {
// The text form, with "null" for a missing member.
QString textOrNull(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    return v.isUndefined() || v.isNull() ? QStringLiteral("null") : val::s(v);
}

QString requiredText(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    if (!v.isString())
        throw ReplyShapeError(200, QStringLiteral("\"%1\" is not a text").arg(key));
    return v.toString();
}
} // namespace

DeviceInfo DeviceInfo::fromJson(const QJsonObject& o)
{
    return {textOrNull(o, "deviceID"), textOrNull(o, "platform"), val::time(o.value("lastLogin")),
            val::flag(o.value("online")), val::flag(o.value("current"))};
}

QrCreated QrCreated::fromJson(const QJsonObject& o)
{
    return {val::s(o.value("token")), val::s(o.value("url"))};
}

bool QrPoll::confirmed() const
{
    return status == QLatin1String("confirmed") && !userID.isEmpty() && !imToken.isEmpty();
}

QrPoll QrPoll::fromJson(const QJsonObject& o)
{
    return {val::s(o.value("status")), val::s(o.value("userID")), val::s(o.value("imToken")),
            val::s(o.value("chatToken")), val::s(o.value("nickname"))};
}

QrScanned QrScanned::fromJson(const QJsonObject& o)
{
    return {val::s(o.value("platform")), val::s(o.value("ip"))};
}

PublicUser PublicUser::fromJson(const QJsonObject& o)
{
    return {requiredText(o, "userID"), val::textOrEmpty(o.value("nickname")), val::textOrEmpty(o.value("faceURL")),
            val::textOrEmpty(o.value("username"))};
}

QString NudgeStatus::refusal() const
{
    const QString waitText = kesh::waitText(wait);
    if (!waitText.isEmpty())
        return apiText(QStringLiteral("userProfile.waitMore"), {{QStringLiteral("reason"), reason}, {QStringLiteral("w"), waitText}});
    if (!reason.isEmpty())
        return reason;
    return apiText(QStringLiteral("userProfile.cantNudge"));
}

NudgeStatus NudgeStatus::fromJson(const QJsonObject& o)
{
    return {val::flag(o.value("ok")), val::s(o.value("reason")), val::integer(o.value("wait"))};
}

NudgePrefs NudgePrefs::fromJson(const QJsonObject& o)
{
    NudgePrefs p;
    const QString mode = val::textOrEmpty(o.value("mode"));
    if (mode == QLatin1String("all") || mode == QLatin1String("friends") || mode == QLatin1String("off"))
        p.mode = mode;
    p.text = val::s(o.value("text"));
    p.defaultText = val::s(o.value("defaultText"));
    return p;
}

} // namespace kesh::api
