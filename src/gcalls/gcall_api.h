#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "src/api/http_types.h"
#include "src/gcalls/gcall_records.h"

namespace kesh::api {
class BizApi;
}

namespace kesh::gcalls {

// The "/gcalls" endpoints of the business API. Each request carries the
// device header when the device is known; a refusal with "other_device"
// is reported to onOtherDevice before it is passed on unchanged.
class GcallApi {
public:
    // (method, path under "/gcalls", body or none, extra headers) to the decoded reply.
    using Send = std::function<QCoro::Task<QJsonValue>(QString method, QString path, std::optional<QJsonValue> body,
                                                       api::HeaderList extra)>;

    GcallApi(Send send, std::function<QString()> device);

    std::function<void()> onOtherDevice;
    QString device() const { return device_ ? device_() : QString(); }

    struct Mine {
        std::optional<GcallView> call;
        QString device;
    };
    struct Item {
        QString first;  // push: the mid; pull: the user id
        QString kind;
    };

    QCoro::Task<QJsonObject> start(QString groupID, QString media);
    QCoro::Task<Mine> mine();
    QCoro::Task<GcallGroup> group(QString groupID);
    QCoro::Task<> setAdminOnly(QString groupID, bool on);
    QCoro::Task<QJsonObject> join(QString callID, bool rejoin = false);
    QCoro::Task<std::optional<GcallView>> state(QString callID, std::optional<bool> mic = {},
                                                std::optional<bool> cam = {}, std::optional<bool> screen = {},
                                                std::optional<bool> live = {});
    QCoro::Task<QJsonObject> push(QString callID, QString sdp, QList<Item> tracks);
    QCoro::Task<QJsonObject> pull(QString callID, QList<Item> tracks);
    QCoro::Task<> renegotiate(QString callID, QString sdp);
    QCoro::Task<QJsonObject> ice(QString callID);
    // "leave", "decline" or "ping".
    QCoro::Task<> op(QString callID, QString op);

private:
    QCoro::Task<QJsonValue> req(QString method, QString path, std::optional<QJsonValue> body = std::nullopt);
    QCoro::Task<QJsonObject> reqObject(QString method, QString path, std::optional<QJsonValue> body = std::nullopt);

    Send send_;
    std::function<QString()> device_;
};

// Over the business API client's group-call transport.
std::shared_ptr<GcallApi> bizGcallApi(std::function<api::BizApi&()> biz, std::function<QString()> device);

} // namespace kesh::gcalls
