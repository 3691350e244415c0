#pragma once

#include "src/api/biz_api.h"
#include "src/api/http_client.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kesh::api {

// Call signalling, one-to-one and in groups.
class CallsClient {
public:
    explicit CallsClient(BizApi biz) : biz_(std::move(biz)) {}

    QCoro::Task<QJsonObject> dialCall(QString to, QString kind, QString deviceID);
    QCoro::Task<QJsonObject> acceptCall(QString callID, QString deviceID);
    // op is a fixed word ("signal", "cancel", "hangup", "decline", "ping").
    QCoro::Task<QJsonValue> callOp(QString callID, QString op, std::optional<QJsonObject> body = std::nullopt);
    QCoro::Task<std::optional<QJsonObject>> activeCall();
    // path is appended to "/gcalls" as built by the group-call client.
    QCoro::Task<QJsonValue> gcall(QString method, QString path, std::optional<QJsonValue> body = std::nullopt,
                                  HeaderList extra = {});

private:
    BizApi biz_;
};

} // namespace kesh::api
