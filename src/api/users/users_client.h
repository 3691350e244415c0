/*
 * Declares the requests about other users as coroutines over a BizApi value held by the client,
 * which must outlive them. The one synchronous member, isPrettyUID, answers from what uidsOf has
 * stored.
 */
#pragma once

#include "src/api/biz_api.h"
#include "src/api/users/user_records.h"
#include "src/util/presence.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kesh::api {

// Other people: usernames and short ids, finding users, presence and activity,
// and the per-user privacy answers (messaging, forwarded names, nudges).
class UsersClient {
public:
    explicit UsersClient(BizApi biz) : biz_(std::move(biz)) {}

    QCoro::Task<QHash<QString, QString>> usernamesOf(QStringList userIDs);
    // Throws ReplyShapeError if a uid is not a number; one such uid fails the whole call.
    QCoro::Task<QHash<QString, qint64>> uidsOf(QStringList userIDs);
    static bool isPrettyUID(const QString& userID);
    // Empty when the server answers 404; other failures are thrown.
    QCoro::Task<std::optional<PublicUser>> resolveUser(QString ref);
    // Needs the chat token as well, and returns the user without a username.
    QCoro::Task<std::optional<PublicUser>> lookup(QString query);
    QCoro::Task<kesh::Presence> presence(QString userID);
    QCoro::Task<QJsonValue> reportActive();
    QCoro::Task<DmRule> dmRule(QString userID);
    QCoro::Task<bool> forwardNameShown(QString userID);
    QCoro::Task<NudgePrefs> nudgePrefs();
    QCoro::Task<QJsonValue> putNudgePrefs(QString mode, QString text);
    QCoro::Task<NudgeStatus> nudgeStatus(QString userID);
    QCoro::Task<QJsonValue> sendNudge(QString userID);

private:
    BizApi biz_;
};

} // namespace kesh::api
