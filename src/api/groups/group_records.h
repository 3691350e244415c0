#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace kesh::api {

// An administrator's six rights.
struct AdminRights {
    bool changeInfo = false;
    bool deleteMessages = false;
    bool banUsers = false;
    bool inviteUsers = false;
    bool addAdmins = false;
    bool pinMessages = false;

    static AdminRights fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
    // The six keys in the order above.
    QByteArray toJsonText() const;
    // The right of that name; false for any other name.
    bool operator[](const QString& name) const;
    // A copy with one right set; an unknown name changes nothing.
    AdminRights withRight(const QString& name, bool value) const;
    bool operator==(const AdminRights&) const = default;

    static AdminRights all() { return {true, true, true, true, true, true}; }
    static AdminRights none() { return {}; }
    // Everything but appointing administrators.
    static AdminRights defaults() { return {true, true, true, true, false, true}; }
};
size_t qHash(const AdminRights& r, size_t seed = 0);

struct GroupAdmin {
    QString userID;
    qint64 roleLevel = 0;
    AdminRights rights;
    QString title;
    QString promotedBy;

    // Members of the wrong kind fail with ReplyShapeError.
    static GroupAdmin fromJson(const QJsonObject& o);
};

// Where an invitation link leads.
struct InviteInfo {
    QString groupID;
    QString groupName;
    qint64 memberCount = 0;
    bool needApply = false;

    static InviteInfo fromJson(const QJsonObject& o);
};

} // namespace kesh::api
