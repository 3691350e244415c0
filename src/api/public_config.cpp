/*
 * Reads the server's switches and limits from JSON and derives the sign-up choices and the
 * username wording from them. fromJson starts from a default-constructed config and passes each
 * field's current value as the fallback, so the defaults are kept in the struct alone. A missing
 * or wrongly typed value leaves its field at the default and is not reported. The texts are looked
 * up through apiText on each call.
 */
#include "src/api/public_config.h"

#include "src/api/api_text.h"

#include <algorithm>
#include <cmath>

namespace kesh::api {

namespace {

// A missing or non-object section reads as an empty object, so its fields keep their defaults.
QJsonObject section(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toObject();
}

bool flagOr(const QJsonObject& o, const char* key, bool fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // Only a JSON boolean counts; 1 or "true" gives the fallback.
    return v.isBool() ? v.toBool() : fallback;
}

// A finite number at or above the minimum (above it when strict), truncated.
int countOr(const QJsonObject& o, const char* key, int fallback, bool allowZero = false)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return fallback;
    const double d = v.toDouble();
    // A value out of range is replaced by the fallback, not clamped: -5 for "imageMB" leaves 20.
    if (d < 0 || (!allowZero && d <= 0))
        return fallback;
    // Capped before the cast, because converting a double beyond the range of int is undefined:
    // 3e9 gives 2147483647, and 7.9 gives 7.
    return int(std::min(std::trunc(d), 2147483647.0));
}

} // namespace

PublicConfig PublicConfig::fromJson(const QJsonObject& o)
{
    PublicConfig c;
    const QJsonObject reg = section(o, "register");
    const QJsonObject edit = section(o, "edit");
    const QJsonObject upload = section(o, "upload");
    const QJsonObject forBoth = section(o, "forBoth");
    c.registerEmail = flagOr(reg, "email", c.registerEmail);
    c.registerPhone = flagOr(reg, "phone", c.registerPhone);
    c.registerUsername = flagOr(reg, "username", c.registerUsername);
    c.registerOpen = flagOr(o, "registerOpen", c.registerOpen);
    c.inviteRequired = flagOr(o, "inviteRequired", c.inviteRequired);
    c.emailCode = flagOr(o, "emailCode", c.emailCode);
    c.smsCode = flagOr(o, "smsCode", c.smsCode);
    c.passwordReset = flagOr(o, "passwordReset", c.passwordReset);
    c.editEnabled = flagOr(edit, "enabled", c.editEnabled);
    c.editMinutes = countOr(edit, "minutes", c.editMinutes);
    c.revokeHours = countOr(o, "revokeHours", c.revokeHours);
    // The one limit that may be 0; usernameEvery() then returns an empty text.
    c.usernameDays = countOr(o, "usernameDays", c.usernameDays, true);
    c.imageMB = countOr(upload, "imageMB", c.imageMB);
    c.videoMB = countOr(upload, "videoMB", c.videoMB);
    c.fileMB = countOr(upload, "fileMB", c.fileMB);
    c.nudge = flagOr(o, "nudge", c.nudge);
    c.deleteForBoth = flagOr(forBoth, "delete", c.deleteForBoth);
    c.clearForBoth = flagOr(forBoth, "clear", c.clearForBoth);
    c.channels = flagOr(o, "channels", c.channels);
    c.burn = flagOr(o, "burn", c.burn);
    c.calls = flagOr(o, "calls", c.calls);
    const QJsonValue lost = o.value("callLostSeconds");
    // Clamped, unlike the other limits: 5 gives 10, 45.8 gives 45 and 300 gives 120. A value that
    // is not a number leaves 30.
    if (lost.isDouble() && std::isfinite(lost.toDouble()))
        c.callLostSeconds = int(std::clamp(std::trunc(lost.toDouble()), 10.0, 120.0));
    return c;
}

// The order is fixed as email, phone, username, and the list is empty when all three are off. Only
// the label goes through apiText; the method is a constant.
QList<std::pair<QString, QString>> PublicConfig::registerMethods() const
{
    QList<std::pair<QString, QString>> methods;
    if (registerEmail)
        methods.append({apiText(QStringLiteral("myProfile.email")), QStringLiteral("email")});
    if (registerPhone)
        methods.append({apiText(QStringLiteral("register.phone")), QStringLiteral("phone")});
    if (registerUsername)
        methods.append({apiText(QStringLiteral("register.username")), QStringLiteral("username")});
    return methods;
}

QString PublicConfig::usernameEvery() const
{
    if (usernameDays < 1)
        return {};
    // One day has its own wording; 7 fills the "n" of the general text with "7".
    if (usernameDays == 1)
        return apiText(QStringLiteral("myProfile.everyDay"));
    return apiText(QStringLiteral("myProfile.everyNDays"), {{QStringLiteral("n"), QString::number(usernameDays)}});
}

} // namespace kesh::api
