#pragma once

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

#include "src/api/account/account_records.h"
#include "src/api/auth_api.h"
#include "src/api/public_config.h"
#include "src/session/session.h"
#include "src/util/observable.h"

class QWidget;

namespace kesh::ui {

// What the sign-in pages ask of the services; the defaults are the account
// API client and Im, tests put fakes in.
struct AuthDeps {
    std::function<QCoro::Task<api::AuthResult>(QString identifier, QString password, QString ticket,
                                               QString verifyCode)>
        loginWith;
    std::function<QCoro::Task<QString>(QJsonObject body)> sendCode;
    std::function<QCoro::Task<api::AuthResult>(QString method, QString email, QString areaCode, QString phoneNumber,
                                               QString username, QString verifyCode, QString invitationCode,
                                               QString nickname, QString password)>
        registerAccount;
    std::function<QCoro::Task<QJsonObject>(QString identifier, QString password, QString verifyCode)> resetPassword;
    // False when the sign-in was not taken (another sign-in or switch runs).
    std::function<QCoro::Task<bool>(api::AuthResult result, QString account)> signIn;
    std::function<void(bool force)> loadConfig;
    std::function<Observable<api::PublicConfig>&()> config;
    // The QR sign-in panel given its completion; none: QR sign-in is not offered.
    using QrDone = std::function<QCoro::Task<>(api::AuthResult result, QString account)>;
    std::function<QWidget*(QrDone done)> qrPanel;
    // The QR panel's codes: a new one for this device (platform 4), and its status.
    std::function<QCoro::Task<api::QrCreated>()> qrCreate;
    std::function<QCoro::Task<api::QrPoll>(QString token)> qrPoll;
    // The signed-in side of a QR sign-in: report the scan, confirm, refuse.
    std::function<QCoro::Task<api::QrScanned>(QString token)> qrScan;
    std::function<QCoro::Task<QJsonValue>(QString token)> qrConfirm;
    std::function<QCoro::Task<QJsonValue>(QString token)> qrCancel;
    // Password change: the MD5 forms of both passwords; the pending sign-out
    // reason; the sign-out with it; a call after a delay (not tied to a page).
    std::function<QCoro::Task<QJsonValue>(QString currentMd5, QString newMd5)> changePassword;
    std::function<void(std::optional<QString> reason)> expectSignOut;
    std::function<QCoro::Task<>()> finishSignOut;
    std::function<void(int ms, std::function<void()> fn)> later;
    // Two-step verification settings; the password in MD5 form.
    std::function<QCoro::Task<QJsonObject>()> getTwoStep;
    std::function<QCoro::Task<QJsonObject>(bool on, QString passwordMd5, QString hint)> putTwoStep;
    // The remembered sessions, most recent first (none: no store).
    std::function<Observable<QList<Session>>*()> sessions;
    std::function<std::optional<QString>()> currentUserID;
    // True when done, false when that session has no usable token.
    std::function<QCoro::Task<bool>(QString userID)> switchAccount;
};

// The process-wide dependencies (the real ones until replaced).
const AuthDeps& authDeps();
void setAuthDeps(AuthDeps deps);
// The real dependencies: AuthApi, AppConfig and Im.
AuthDeps defaultAuthDeps();

} // namespace kesh::ui
