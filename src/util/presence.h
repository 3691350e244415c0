#pragma once

#include "src/util/json_values.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kesh {

// Online state of one user.
struct Presence {
    bool online = false;
    bool hidden = false;
    qint64 lastSeen = 0; // ms since the epoch; 0 when none

    static Presence fromJson(const QJsonObject& map);
};

// The online or last-seen line; now is ms since the epoch.
QString presenceLabel(const Presence& presence, qint64 now);

// A pending invitation of the current user into a group.
struct GroupInvite {
    QString id;
    QString groupID;
    QString groupName;
    QString inviter;
    QString inviterName;
    std::optional<QDateTime> createdAt; // local time

    static QList<GroupInvite> listFrom(const QJsonValue& body);
    static GroupInvite fromJson(const QJsonObject& map);
    QString text() const;
};

// The answer to inviting users into a group.
struct InviteResult {
    QStringList joined;
    QStringList pending;

    static InviteResult fromJson(const QJsonObject& map);
    QString message() const;
};

} // namespace kesh
