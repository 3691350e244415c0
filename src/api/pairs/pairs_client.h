#pragma once

#include "src/api/biz_api.h"
#include "src/api/pairs/pair_records.h"
#include "src/api/pairs/pair_history.h"
#include "src/api/pairs/streak_records.h"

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

// Pairs: invitations, proposals and endings, pair history, public pairs and
// streaks. Pair actions take the peer's user id as the pair id.
class PairsClient {
public:
    explicit PairsClient(BizApi biz) : biz_(std::move(biz)) {}

    // Pair actions take the peer's user id as the pair id.
    QCoro::Task<PairsStatus> pairs();
    // since: YYYY-MM-DD, or empty to leave it to the server.
    QCoro::Task<QJsonValue> invitePair(QString to, QString kind, bool isPublic, QString since = {});
    QCoro::Task<QJsonValue> cancelPair(QString to);
    QCoro::Task<QJsonValue> acceptPair(QString from, bool isPublic);
    QCoro::Task<QJsonValue> declinePair(QString from);
    QCoro::Task<QJsonValue> agreePair(QString pairID);
    QCoro::Task<QJsonValue> rejectPair(QString pairID);
    // Sends only the parts being changed (the non-empty ones).
    QCoro::Task<QJsonValue> proposePair(QString pairID, QString kind, QString since);
    QCoro::Task<QJsonValue> setPairPublic(QString pairID, bool isPublic);
    QCoro::Task<QJsonValue> endPair(QString pairID);
    // tz: the caller's offset from UTC in minutes east (tzOffsetMinutes).
    QCoro::Task<PairHistory> pairHistory(int tz);
    QCoro::Task<PairRecord> pairTimeline(QString pairID, int tz);
    QCoro::Task<QJsonValue> hidePairHistory(QString recordID, bool hidden);
    QCoro::Task<QJsonValue> deletePairHistory(QString recordID);
    QCoro::Task<QList<PublicPair>> publicPairs(QString userID);
    QCoro::Task<QHash<QString, Streak>> streaks();

private:
    BizApi biz_;
};

} // namespace kesh::api
