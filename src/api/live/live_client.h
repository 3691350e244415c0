#pragma once

#include "src/api/biz_api.h"
#include "src/api/live/live_records.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kesh::api {

// Live location sharing.
class LiveClient {
public:
    explicit LiveClient(BizApi biz) : biz_(std::move(biz)) {}

    QCoro::Task<QList<LiveShare>> liveShares();
    QCoro::Task<LiveShareDetail> liveShare(QString shareID);
    // None when the reply holds no share with an id and a peer.
    QCoro::Task<std::optional<LiveShare>> inviteLive(QString peer, qint64 minutes);
    // op: "accept", "decline", "cancel", "stop", "pause" or "resume".
    QCoro::Task<QJsonValue> liveOp(QString shareID, QString op);
    // battery: 0..100 when there is a reading.
    QCoro::Task<QJsonValue> putLivePoint(LiveFix fix, std::optional<qint64> battery = std::nullopt);

private:
    BizApi biz_;
};

} // namespace kesh::api
