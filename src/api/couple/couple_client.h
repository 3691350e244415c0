#pragma once

#include "src/api/biz_api.h"
#include "src/api/couple/circle_records.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kesh::api {

// The couple space: the close circle of chats and its lock.
class CoupleClient {
public:
    explicit CoupleClient(BizApi biz) : biz_(std::move(biz)) {}

    // Each circle call gives the circle as the server keeps it after the call.
    QCoro::Task<QList<CircleGroup>> circle();
    QCoro::Task<QList<CircleGroup>> saveCircle(QList<CircleGroup> groups);
    QCoro::Task<QList<CircleGroup>> circleMoveIn(QString chat, QString group, QString name = {});
    QCoro::Task<QList<CircleGroup>> circleMoveOut(QString chat);
    // Lock replies are read by the lock store.
    QCoro::Task<QJsonValue> usLock();
    QCoro::Task<QJsonValue> setUsPin(QString pin, std::optional<QString> current = std::nullopt);
    QCoro::Task<QJsonValue> usPinOff(QString pin);
    QCoro::Task<QJsonValue> updateUsLock(std::optional<qint64> autoLock, std::optional<bool> hidden);
    QCoro::Task<QJsonValue> verifyUsPin(QString pin);
    // password: md5Hex of the account password.
    QCoro::Task<QJsonValue> resetUsPin(QString password, QString pin);

private:
    BizApi biz_;
};

} // namespace kesh::api
