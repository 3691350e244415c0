#pragma once

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace kesh::api {
class BizApi;
}

namespace kesh::calls {

// The call endpoints of the business API as the call service uses them.
// Failures are api::BizException (status, text and the reply object).
class CallApi {
public:
    virtual ~CallApi() = default;
    // {"callID", "iceServers", "policy"}
    virtual QCoro::Task<QJsonObject> dial(QString to, QString kind, QString device) = 0;
    // {"iceServers", "policy"}
    virtual QCoro::Task<QJsonObject> accept(QString callID, QString device) = 0;
    virtual QCoro::Task<> op(QString callID, QString op, QJsonObject body) = 0;
    // {"callID", "state", "role", "peer", "kind", "device"}, or none.
    virtual QCoro::Task<std::optional<QJsonObject>> active() = 0;
};

// Over the IM service's business API client.
std::shared_ptr<CallApi> bizCallApi(std::function<api::BizApi&()> biz);

} // namespace kesh::calls
