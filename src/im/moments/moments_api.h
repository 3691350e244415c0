/*
 * Puts an interface between the moments store, which holds it by shared pointer, and the business
 * client that does the requests. The implementation keeps no client, only a factory that it asks
 * again on every call. Results and exceptions reach the caller when it awaits the returned task.
 */
#pragma once

#include "src/api/biz_api.h"
#include "src/api/moments/moment_records.h"

#include <QJsonArray>
#include <QJsonValue>

#include <qcoro/qcorotask.h>

#include <functional>

namespace kesh::im {

// The business calls of the moments store.
class MomentsApi {
public:
    virtual ~MomentsApi() = default;
    virtual QCoro::Task<kesh::api::MomentBadge> badge() = 0;
    virtual QCoro::Task<QList<kesh::api::MomentNote>> inbox(int limit) = 0;
    virtual QCoro::Task<QJsonValue> readInbox() = 0;
    virtual QCoro::Task<kesh::api::MomentSettings> settings() = 0;
    virtual QCoro::Task<kesh::api::MomentSettings> saveSettings(kesh::api::MomentSettings settings) = 0;
    virtual QCoro::Task<QList<kesh::api::MomentTag>> tags() = 0;
    virtual QCoro::Task<QList<kesh::api::MomentTag>> saveTags(QList<kesh::api::MomentTag> tags) = 0;
};

// MomentsApi on the business client of the signed-in account.
class BizMomentsApi final : public MomentsApi {
public:
    // The factory must hold a callable, since calling an empty std::function throws.
    explicit BizMomentsApi(std::function<kesh::api::BizApi()> biz) : biz_(std::move(biz)) {}

    QCoro::Task<kesh::api::MomentBadge> badge() override;
    QCoro::Task<QList<kesh::api::MomentNote>> inbox(int limit) override;
    QCoro::Task<QJsonValue> readInbox() override;
    QCoro::Task<kesh::api::MomentSettings> settings() override;
    QCoro::Task<kesh::api::MomentSettings> saveSettings(kesh::api::MomentSettings settings) override;
    QCoro::Task<QList<kesh::api::MomentTag>> tags() override;
    QCoro::Task<QList<kesh::api::MomentTag>> saveTags(QList<kesh::api::MomentTag> tags) override;

private:
    // Asked at each call, so whichever client it returns then is the one used.
    std::function<kesh::api::BizApi()> biz_;
};

} // namespace kesh::im
