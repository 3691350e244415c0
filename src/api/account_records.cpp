/*
 * Turns server JSON into records for devices, QR sign-in, other users and nudges. Strictness
 * differs by member: a user's ID and a nudge's wait go through strict readers inside shapeChecked,
 * while the rest use the looser text, time and flag readers. A NudgeStatus can then explain itself
 * to the user through refusal().
 */
#include "src/api/account_records.h"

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
    const QJsonValue v = o.value(key);
    return v.isUndefined() || v.isNull() ? QStringLiteral("null") : json::textForm(v);
}
} // namespace

DeviceInfo DeviceInfo::fromJson(const QJsonObject& o)
{
    // The values fill the struct in declaration order. Swapping two QString members in the header
    // would still compile but mix up the values.
    return {textOrNull(o, "deviceID"), textOrNull(o, "platform"), json::time(o.value("lastLogin")),
            json::isTrue(o.value("online")), json::isTrue(o.value("current"))};
}

QrCreated QrCreated::fromJson(const QJsonObject& o)
{
    return {json::textForm(o.value("token")), json::textForm(o.value("url"))};
}

bool QrPoll::confirmed() const
{
    // Both the ID and the imToken must have arrived; the status text by itself does not finish the
    // sign-in.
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

PublicUser PublicUser::fromJson(const QJsonObject& o)
{
    // A user without an ID is useless to callers, so that member is required, while the display
    // texts may be missing.
    return {shapeChecked([&o] { return json::requiredText(o, "userID"); }), json::textOnly(o.value("nickname")),
            json::textOnly(o.value("faceURL")), json::textOnly(o.value("username"))};
}

QString NudgeStatus::refusal() const
{
    // The kesh:: prefix is needed, because the local variable already hides the function of the
    // same name here.
    const QString waitText = kesh::waitText(wait);
    // A remaining wait takes priority and is shown together with the reason. Without one the
    // reason stands alone, and with neither a general text is used.
    if (!waitText.isEmpty())
        return apiText(QStringLiteral("userProfile.waitMore"), {{QStringLiteral("reason"), reason}, {QStringLiteral("w"), waitText}});
    if (!reason.isEmpty())
        return reason;
    return apiText(QStringLiteral("userProfile.cantNudge"));
}

NudgeStatus NudgeStatus::fromJson(const QJsonObject& o)
{
    return {json::isTrue(o.value("ok")), json::textForm(o.value("reason")), shapeChecked([&o] { return json::strictWhole(o, "wait"); })};
}

NudgePrefs NudgePrefs::fromJson(const QJsonObject& o)
{
    NudgePrefs p;
    const QString mode = json::textOnly(o.value("mode"));
    // An unknown mode leaves the default in place: "everyone" gives "friends", while "off" is
    // kept.
    if (mode == QLatin1String("all") || mode == QLatin1String("friends") || mode == QLatin1String("off"))
        p.mode = mode;
    p.text = json::textForm(o.value("text"));
    p.defaultText = json::textForm(o.value("defaultText"));
    return p;
}

} // namespace kesh::api
