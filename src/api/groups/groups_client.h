/*
 * Declares the group calls as QCoro tasks on top of one held BizApi. Yes-or-no settings come in
 * pairs, a get that yields bool and a set that hands back the raw reply. needsInviteConsent stands
 * apart: it sends nothing and only examines an error text.
 */
#pragma once

#include "src/api/biz_api.h"
#include "src/api/groups/group_records.h"
#include "src/util/presence.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kesh::api {

// Groups: administrators and settings, invitation links and invitations.
class GroupsClient {
public:
    // The coroutines reach biz_ through this, not through a copy, so keep the client alive until a
    // task has finished.
    explicit GroupsClient(BizApi biz) : biz_(std::move(biz)) {}

    // Text arguments are taken by value because a coroutine keeps its own copy across suspensions;
    // a reference could dangle once the caller has moved on.
    QCoro::Task<QList<GroupAdmin>> getGroupAdmins(QString groupID);
    QCoro::Task<QJsonValue> putGroupAdmin(QString groupID, QString userID, std::optional<AdminRights> rights, QString title);
    QCoro::Task<QJsonValue> removeGroupAdmin(QString groupID, QString userID);
    QCoro::Task<bool> getGroupMembersPin(QString groupID);
    QCoro::Task<QJsonValue> setGroupMembersPin(QString groupID, bool on);
    QCoro::Task<bool> getGroupHistoryHidden(QString groupID);
    QCoro::Task<QJsonValue> setGroupHistoryHidden(QString groupID, bool hidden);
    QCoro::Task<bool> getGroupPublic(QString groupID);
    QCoro::Task<QJsonValue> setGroupPublic(QString groupID, bool isPublic);
    QCoro::Task<QJsonValue> convertToChannel(QString groupID);
    QCoro::Task<QList<QJsonObject>> searchPublicGroups(QString q);
    QCoro::Task<QJsonObject> createInvite(QString groupID, int hours);
    QCoro::Task<InviteInfo> getInvite(QString token);
    QCoro::Task<QJsonObject> joinByInvite(QString token);
    QCoro::Task<kesh::InviteResult> inviteToGroup(QString groupID, QStringList userIDs);
    QCoro::Task<QList<kesh::GroupInvite>> groupInvites();
    QCoro::Task<QString> acceptGroupInvite(QString id);
    QCoro::Task<QJsonValue> declineGroupInvite(QString id);
    // True when the IM core refused a group because a member joins only with consent.
    static bool needsInviteConsent(const QString& errorText);

private:
    BizApi biz_;
};

} // namespace kesh::api
