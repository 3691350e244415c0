/*
 * Turns reply objects into user and nudge records, sending required texts and whole numbers
 * through shapeChecked and reading the other members without it. It also chooses the text that
 * explains a refused nudge.
 */
#include "src/api/users/user_records.h"

#include "src/api/api_text.h"
#include "src/api/biz_exception.h"
#include "src/api/biz_values.h"
#include "src/util/json_strict.h"
#include "src/util/account.h"

namespace kesh::api {

PublicUser PublicUser::fromJson(const QJsonObject& o)
{
    return {shapeChecked([&o] { return json::requiredText(o, "userID"); }), json::textOnly(o.value("nickname")),
            json::textOnly(o.value("faceURL")), json::textOnly(o.value("username"))};
}

QString NudgeStatus::refusal() const
{
    // The local hides the function of the same name, so the call has to be qualified.
    const QString waitText = kesh::waitText(wait);
    if (!waitText.isEmpty())
        return apiText(QStringLiteral("userProfile.waitMore"), {{QStringLiteral("reason"), reason}, {QStringLiteral("w"), waitText}});
    // Reached when the wait formats to an empty text; the reason then stands alone.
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
    // The match is exact, so "Off" or a missing mode leaves the default "friends".
    if (mode == QLatin1String("all") || mode == QLatin1String("friends") || mode == QLatin1String("off"))
        p.mode = mode;
    p.text = json::textForm(o.value("text"));
    p.defaultText = json::textForm(o.value("defaultText"));
    return p;
}

} // namespace kesh::api
