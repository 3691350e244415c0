#pragma once

#include "src/api/biz_api.h"
#include "src/im/us/circle_store.h"
#include "src/im/us/us_lock.h"

namespace kesh::im {

// The lock's operations on the business API ("/circle/lock").
class BizUsLockApi final : public UsLockApi {
public:
    explicit BizUsLockApi(kesh::api::BizApi biz) : biz_(std::move(biz)) {}

    QCoro::Task<QJsonValue> get() override;
    QCoro::Task<PinResult> verify(QString pin) override;
    QCoro::Task<PinReply> off(QString pin) override;
    QCoro::Task<PinReply> set(QString pin, std::optional<QString> current) override;
    QCoro::Task<PinReply> reset(QString password, QString pin) override;
    QCoro::Task<QJsonValue> update(std::optional<bool> hidden, std::optional<qint64> autoLock) override;

private:
    kesh::api::BizApi biz_;
};

// The circle's operations on the business API ("/circle").
class BizCircleApi final : public CircleApi {
public:
    explicit BizCircleApi(kesh::api::BizApi biz) : biz_(std::move(biz)) {}

    QCoro::Task<QList<kesh::api::CircleGroup>> get() override;
    QCoro::Task<QList<kesh::api::CircleGroup>> put(QList<kesh::api::CircleGroup> groups) override;
    QCoro::Task<QList<kesh::api::CircleGroup>> moveIn(QString chat, QString group, QString name) override;
    QCoro::Task<QList<kesh::api::CircleGroup>> moveOut(QString chat) override;

private:
    kesh::api::BizApi biz_;
};

// Runs a PIN request: success is PinOk with the reply; a business failure is
// mapped by pinResultOf; any other failure is a network error. Never fails.
QCoro::Task<PinReply> pinCall(QCoro::Task<QJsonValue> request);

} // namespace kesh::im
