/*
 * Declares a client that keeps its own BizApi value and reaches it through this, so the client
 * must outlive a running request.
 */
#pragma once

#include "src/api/biz_api.h"
#include "src/api/support/support_records.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kesh::api {

// Reports, the support chat and announcements.
class SupportClient {
public:
    explicit SupportClient(BizApi biz) : biz_(std::move(biz)) {}

    QCoro::Task<QJsonValue> report(QJsonObject report);
    QCoro::Task<QJsonValue> startSupport(QString topic, QString client);
    // Empty when the reply has no usable id.
    QCoro::Task<std::optional<Announcement>> currentAnnouncement();

private:
    BizApi biz_;
};

} // namespace kesh::api
