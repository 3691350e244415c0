#pragma once

#include "src/api/groups/group_records.h"
#include "src/i18n/i18n.h"

#include <QList>
#include <QString>

#include <optional>

namespace kesh::ui::groups {

// The title when set, else the word for an administrator or the owner.
QString staffLabel(qint64 level, const QString& title);
// What a member row shows beside the name: nothing below an administrator,
// else the staff label (drawn in the accent colour).
QString roleLabel(std::optional<qint64> level, const QString& title);

struct MuteOption {
    qint64 seconds;
    QString (*text)();
};
// The mute durations offered, shortest first; the last is ten years.
inline constexpr MuteOption kMuteOptions[] = {
    {600, [] { return t(QStringLiteral("im.mute.min10")); }},
    {3600, [] { return t(QStringLiteral("im.mute.hour1")); }},
    {86400, [] { return t(QStringLiteral("im.mute.day1")); }},
    {315360000, [] { return t(QStringLiteral("im.mute.forever")); }},
};

// What I may do to a member of a group or a channel.
struct MemberActionRules {
    bool setRights = false;
    bool mute = false;
    bool remove = false;
    bool transfer = false;

    bool operator==(const MemberActionRules&) const = default;
};

// self: the target is me. targetLevel: the target's role level, 20 when
// unknown. channel: a channel's members are never muted.
MemberActionRules memberActionRules(bool self, qint64 myLevel, qint64 targetLevel, const api::AdminRights& mine,
                                    bool channel);

} // namespace kesh::ui::groups
