/*
 * Offers account endpoints as coroutines that give typed records, raw JSON or plain text.
 * Arguments are taken by value, so a suspended call can keep them in its own frame after the
 * caller's temporaries are gone. One BizApi held by the client is its sole state. QR sign-in runs
 * across two devices: one creates a token and polls it, while the other scans the token and then
 * confirms or cancels.
 */
#pragma once

#include "src/api/biz_api.h"
#include "src/api/account/account_records.h"
#include "src/util/account.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kesh::api {

// The signed-in account: identity and contact, password and two-step sign-in,
// devices, QR sign-in, the username, synced preferences, tabs and chat folders.
class AccountClient {
public:
    // The client keeps its own BizApi object rather than a reference, so the caller's object may
    // go away first.
    explicit AccountClient(BizApi biz) : biz_(std::move(biz)) {}

    QCoro::Task<kesh::MyIdentity> identity();
    QCoro::Task<kesh::MyIdentity> changeContact(QJsonObject body);
    QCoro::Task<QString> sendContactCode(QJsonObject body);
    QCoro::Task<QJsonValue> changePassword(QString password, QString newPassword);
    QCoro::Task<QJsonObject> getTwoStep();
    QCoro::Task<QJsonObject> putTwoStep(bool on, QString password, QString hint = {});
    QCoro::Task<QList<DeviceInfo>> devices(QString current);
    QCoro::Task<QJsonValue> logoutDevice(QString deviceID, QString current);
    QCoro::Task<QJsonValue> logoutOtherDevices(QString current);
    QCoro::Task<bool> sessionRevoked(QString deviceID);
    // The token in the result is the key that the other four QR calls take.
    QCoro::Task<QrCreated> qrCreate(int platform, QString deviceID);
    QCoro::Task<QrPoll> qrPoll(QString token);
    QCoro::Task<QrScanned> qrScan(QString token);
    QCoro::Task<QJsonValue> qrConfirm(QString token);
    QCoro::Task<QJsonValue> qrCancel(QString token);
    QCoro::Task<QString> getUsername();
    QCoro::Task<UsernameInfo> usernameInfo();
    QCoro::Task<QString> setUsername(QString username);
    QCoro::Task<QVariantMap> getPrefs();
    QCoro::Task<QJsonValue> putPrefs(QJsonObject prefs);
    QCoro::Task<QJsonValue> tabPrefs();
    QCoro::Task<QJsonValue> saveTabPrefs(QJsonObject prefs);
    QCoro::Task<QJsonArray> folders();
    QCoro::Task<QJsonArray> saveFolders(QJsonArray folders);

private:
    BizApi biz_;
};

} // namespace kesh::api
