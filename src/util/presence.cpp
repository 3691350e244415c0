/*
 * Turns JSON about online state and group invitations into plain structs, and those structs into
 * lines to display. Parsing does not fail: a missing or wrongly typed field leaves a default, and
 * the functions that make the text treat empty or zero fields as unknown and fall back to a more
 * general wording.
 */
#include "src/util/presence.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

#include "src/util/util_text.h"

namespace kesh {

Presence Presence::fromJson(const QJsonObject& map)
{
    // Comparing with a JSON true means that 1 or the string "true" does not count. A hidden user's
    // online flag and last-seen time are dropped here, even when the map carries them.
    if (map.value(QStringLiteral("hidden")) == QJsonValue(true))
        return {false, true, 0};
    Presence p;
    p.online = map.value(QStringLiteral("online")) == QJsonValue(true);
    const QJsonValue lastSeen = map.value(QStringLiteral("lastSeen"));
    // The fraction of a millisecond is cut off, so 1500.9 becomes 1500. A value that is not a
    // number leaves 0, which presenceLabel shows as the "recent" text.
    if (lastSeen.isDouble() && std::isfinite(lastSeen.toDouble()))
        p.lastSeen = qint64(std::trunc(lastSeen.toDouble()));
    return p;
}

QString presenceLabel(const Presence& presence, qint64 now)
{
    if (presence.hidden)
        return utilText("util.presence.recent");
    if (presence.online)
        return utilText("util.presence.online");
    if (presence.lastSeen <= 0)
        return utilText("util.presence.recent");
    // A last-seen time ahead of now, as when two clocks disagree, is taken as now, so the label
    // cannot name a future day.
    const QDateTime seen = QDateTime::fromMSecsSinceEpoch(std::min(presence.lastSeen, now));
    const QDate today = QDateTime::fromMSecsSinceEpoch(now).date();
    const QDate day = seen.date();
    const QString hm = seen.toString(QStringLiteral("HH:mm"));
    // Local calendar dates are compared, not elapsed hours: seen at 23:50 and looked at 00:10,
    // twenty minutes later, already gives the "yesterday" text.
    if (day == today)
        return utilText("app.util.presence.lastSeenToday", {{QStringLiteral("hm"), hm}});
    if (day == today.addDays(-1))
        return utilText("app.util.presence.lastSeenYesterday", {{QStringLiteral("hm"), hm}});
    if (day.year() == today.year()) {
        return utilText("app.util.presence.lastSeenMd",
                 {{QStringLiteral("m"), day.month()}, {QStringLiteral("d"), day.day()}, {QStringLiteral("hm"), hm}});
    }
    return utilText("app.util.presence.lastSeenYmd",
             {{QStringLiteral("y"), day.year()}, {QStringLiteral("m"), day.month()}, {QStringLiteral("d"), day.day()}});
}

QList<GroupInvite> GroupInvite::listFrom(const QJsonValue& body)
{
    QList<GroupInvite> result;
    const QJsonValue invites = body.toObject().value(QStringLiteral("invites"));
    // toObject on a non-object gives an empty object, so the lookup above is harmless before this
    // check.
    if (!body.isObject() || !invites.isArray())
        return result;
    for (const QJsonValue& entry : invites.toArray()) {
        // An entry without a usable id is skipped on its own; the rest of the list is still
        // returned.
        if (!entry.isObject() || json::textForm(entry.toObject().value(QStringLiteral("id"))).isEmpty())
            continue;
        result.append(fromJson(entry.toObject()));
    }
    return result;
}

GroupInvite GroupInvite::fromJson(const QJsonObject& map)
{
    const auto text = [&map](const char* key) { return json::textForm(map.value(QLatin1String(key))); };
    GroupInvite invite{text("id"), text("groupID"), text("groupName"), text("inviter"), text("inviterName"), {}};
    // An unreadable or missing time leaves createdAt unset, so a holder of an invite never sees an
    // invalid QDateTime from here.
    const QDateTime created = QDateTime::fromString(text("createdAt"), Qt::ISODateWithMs);
    if (created.isValid())
        invite.createdAt = created.toLocalTime();
    return invite;
}

QString GroupInvite::text() const
{
    const QString who = !inviterName.isEmpty() ? inviterName
                        : !inviter.isEmpty()   ? inviter
                                               : utilText("util.presence.someone");
    const QString group = groupName.isEmpty() ? groupID : groupName;
    return utilText("util.presence.inviteText", {{QStringLiteral("who"), who}, {QStringLiteral("group"), group}});
}

InviteResult InviteResult::fromJson(const QJsonObject& map)
{
    const auto texts = [&map](const char* key) {
        QStringList list;
        // toArray gives an empty array for a missing key or another type, so the result is then an
        // empty list.
        for (const QJsonValue& v : map.value(QLatin1String(key)).toArray()) {
            if (v.isString() && !v.toString().isEmpty())
                list.append(v.toString());
        }
        return list;
    };
    return {texts("joined"), texts("pending")};
}

QString InviteResult::message() const
{
    const qint64 n = joined.size() + pending.size();
    if (n == 0)
        return utilText("util.presence.alreadyInGroup");
    // n counts both lists: two joined and one pending give n = 3 and pending = 1.
    if (!pending.isEmpty())
        return utilText("util.presence.invitedPending", {{QStringLiteral("n"), n}, {QStringLiteral("pending"), qint64(pending.size())}});
    return utilText("util.presence.invited", {{QStringLiteral("n"), n}});
}

} // namespace kesh
