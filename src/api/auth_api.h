#pragma once

#include "src/api/http_client.h"
#include "src/util/app_error.h"

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kesh::api {

// Failure of an account-API call: the envelope's "errCode" (or the HTTP
// status from postPlain), its "errMsg" and its "data" object.
class ApiException : public kesh::AppError {
public:
    ApiException(qint64 code, QString message, QJsonObject data = {});
    QJsonObject dataObject() const { return data().toObject(); }
    // The message, or the "common.errorCode" text when it is empty.
    QString text() const;
};

struct AuthResult {
    QString userID;
    QString imToken;
    QString chatToken;

    // All three must be texts; otherwise an ApiException (code -1).
    static AuthResult fromJson(const QJsonObject& data);
};

// The second sign-in step the server asks for (codes 20101 and 20102).
struct LoginStep {
    bool first = false;
    QString ticket;
    QString sentTo;
    QString hint;
};

std::optional<LoginStep> loginStepOf(const ApiException& error);

// MD5 of the UTF-8 bytes as 32 lower-case hex digits.
QString md5Hex(const QString& text);

// POSTs a text body and gives the reply text; a status of 500 or more, or an
// empty reply, is an ApiException with that status.
QCoro::Task<QString> postPlain(QUrl url, HeaderList headers, QByteArray body);

// Client of the account API under "/chat-api".
class AuthApi {
public:
    static constexpr int kPlatform = 4;

    // base empty: the account base of the default server, taken per call.
    explicit AuthApi(QString deviceID, QString base = {});

    QCoro::Task<AuthResult> loginWith(QString identifier = {}, QString password = {}, QString ticket = {},
                                      QString verifyCode = {});
    QCoro::Task<AuthResult> registerAccount(QString method, QString email, QString areaCode, QString phoneNumber,
                                            QString username, QString verifyCode, QString invitationCode,
                                            QString nickname, QString password);
    QCoro::Task<QString> sendCode(QJsonObject body);
    QCoro::Task<QJsonObject> resetPassword(QString identifier, QString password, QString verifyCode);

    // The whole envelope of a successful call.
    QCoro::Task<QJsonObject> raw(QString path, QJsonObject body);
    // The envelope's "data" object, empty when absent.
    QCoro::Task<QJsonObject> call(QString path, QJsonObject body);

    const QString& deviceID() const { return deviceID_; }

private:
    static QCoro::Task<QJsonObject> rawAt(QString url, QJsonObject body);

    QString deviceID_;
    QString base_;
};

// 16 lower-case hex digits from a secure random source.
QString newOperationId();

} // namespace kesh::api
