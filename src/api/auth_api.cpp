/*
 * Talks to the account API for sign-in, registration, codes and password reset. A call builds a
 * JSON body and passes through raw to rawAt, which adds a fresh operation ID, posts with postPlain
 * and checks the reply's envelope. An "errCode" of 0 is success; other codes become an
 * ApiException that keeps the envelope's data. A caller can pass that exception to loginStepOf to
 * learn whether sign-in needs a second step, then call loginWith again with the ticket.
 */
#include "src/api/auth_api.h"

#include "src/api/api_text.h"
#include "src/api/server_address.h"
#include "src/util/json_strict.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cmath>

namespace kesh::api {

ApiException::ApiException(qint64 code, QString message, QJsonObject data)
    : kesh::AppError(code, std::move(message), data)
{
}

// Servers may send a code without a message, so the user then sees a text built from the code.
QString ApiException::text() const
{
    if (!message().isEmpty())
        return message();
    return apiText(QStringLiteral("common.errorCode"), {{QStringLiteral("code"), QString::number(code())}});
}

AuthResult AuthResult::fromJson(const QJsonObject& data)
{
    // The reader's type error is turned into an ApiException, so a malformed reply reaches callers
    // as the same kind of failure as a refused call.
    try {
        return {json::requiredText(data, "userID"), json::requiredText(data, "imToken"),
                json::requiredText(data, "chatToken")};
    } catch (const JsonTypeError& e) {
        throw ApiException(-1, QStringLiteral("unexpected reply: ") + QString::fromUtf8(e.what()));
    }
}

std::optional<LoginStep> loginStepOf(const ApiException& error)
{
    // These two codes mean that sign-in goes on; another code is a plain failure and gives no
    // step.
    if (error.code() != 20101 && error.code() != 20102)
        return std::nullopt;
    const QJsonObject d = error.dataObject();
    // A member that is missing or not a text becomes empty, so an incomplete reply still gives a
    // step.
    auto text = [&d](const char* key) {
        const QJsonValue v = d.value(QLatin1String(key));
        return v.isString() ? v.toString() : QString();
    };
    // 20101 sets first to true and 20102 sets it to false.
    return LoginStep{error.code() == 20101, text("ticket"), text("sentTo"), text("hint")};
}

// Sign-in, registration and password reset all hash through here. They must keep the same form, or
// a password set by one would not match in another.
QString md5Hex(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString newOperationId()
{
    static const char digits[] = "0123456789abcdef";
    QString id;
    // The bound is exclusive, so the index runs from 0 to 15 and stays off the array's closing
    // zero. Sixteen digits of four bits each carry 64 random bits.
    for (int i = 0; i < 16; ++i)
        id += QLatin1Char(digits[QRandomGenerator::system()->bounded(16)]);
    return id;
}

QCoro::Task<QString> postPlain(QUrl url, HeaderList headers, QByteArray body)
{
    HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers = std::move(headers);
    request.body = std::move(body);
    const HttpResponse response = co_await sharedHttpClient().send(std::move(request));
    const QString text = QString::fromUtf8(response.body);
    // Replies with a 4xx status pass as text when they have a body, because the envelope in it
    // tells more than the status. A 400 with a body is returned, while a 502 or an empty 200 is
    // not.
    if (response.status > 0 && response.status < 500 && !text.isEmpty())
        co_return text;
    // A status of 0 or less becomes -1, and an empty reply with status 200 throws with code 200.
    const int code = response.status > 0 ? response.status : -1;
    throw ApiException(code, apiText(QStringLiteral("app.api.http.serverDown"), {{QStringLiteral("status"), QString::number(code)}}));
}

AuthApi::AuthApi(QString deviceID, QString base) : deviceID_(std::move(deviceID)), base_(std::move(base)) {}

// The base address is settled here, before the coroutine starts. Since rawAt is static and owns
// its arguments, the task it returns does not refer back to this AuthApi.
QCoro::Task<QJsonObject> AuthApi::raw(QString path, QJsonObject body)
{
    const QString url = (base_.isEmpty() ? chatApiBase() : base_) + path;
    return rawAt(url, std::move(body));
}

QCoro::Task<QJsonObject> AuthApi::rawAt(QString url, QJsonObject body)
{
    HeaderList headers{{"Content-Type", "application/json"}, {"operationID", newOperationId().toLatin1()}};
    QUrl target(url);
    QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const QString text = co_await postPlain(std::move(target), std::move(headers), std::move(payload));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw ApiException(-1, QStringLiteral("unexpected reply: not a JSON object"));
    const QJsonObject envelope = doc.object();
    const QJsonValue codeValue = envelope.value("errCode");
    // A missing or null "errCode" stays at -1 and so counts as a failure, not as success.
    qint64 code = -1;
    // A fraction is cut off toward zero, so 20101.9 gives 20101. The finite check comes first
    // because infinity and NaN have no integer value to convert to.
    if (codeValue.isDouble() && std::isfinite(codeValue.toDouble()))
        code = qint64(std::trunc(codeValue.toDouble()));
    else if (!codeValue.isUndefined() && !codeValue.isNull())
        throw ApiException(-1, QStringLiteral("unexpected reply: \"errCode\" is not a number"));
    if (code == 0)
        co_return envelope;
    const QJsonValue message = envelope.value("errMsg");
    // A message that is not a text is dropped, and ApiException::text() then falls back to the
    // code. The data goes along because loginStepOf reads the ticket from it.
    throw ApiException(code, message.isString() ? message.toString() : QString(), envelope.value("data").toObject());
}

// Absent or non-object data gives an empty object rather than an error; callers that need members
// must check for them, as AuthResult::fromJson does.
QCoro::Task<QJsonObject> AuthApi::call(QString path, QJsonObject body)
{
    const QJsonObject envelope = co_await raw(std::move(path), std::move(body));
    co_return envelope.value("data").toObject();
}

QCoro::Task<AuthResult> AuthApi::loginWith(QString identifier, QString password, QString ticket, QString verifyCode)
{
    QJsonObject body;
    // A ticket from an earlier step takes the place of the identifier, so the two are not sent
    // together.
    if (!ticket.isEmpty())
        body.insert("ticket", ticket);
    else
        body.insert("identifier", identifier.trimmed());
    // An empty password is left out, since its hash would be a non-empty text and look like a real
    // one.
    if (!password.isEmpty())
        body.insert("password", md5Hex(password));
    if (!verifyCode.trimmed().isEmpty())
        body.insert("verifyCode", verifyCode.trimmed());
    body.insert("platform", kPlatform);
    body.insert("deviceID", deviceID_);
    QString path = QStringLiteral("/account/login");
    const QJsonObject data = co_await call(std::move(path), std::move(body));
    co_return AuthResult::fromJson(data);
}

QCoro::Task<AuthResult> AuthApi::registerAccount(QString method, QString email, QString areaCode, QString phoneNumber,
                                                 QString username, QString verifyCode, QString invitationCode,
                                                 QString nickname, QString password)
{
    // The method decides which contact members are added. A method other than the three below
    // sends none of them, and the server has to judge it.
    QJsonObject body{{"method", method}};
    if (method == QLatin1String("email")) {
        body.insert("email", email.trimmed().toLower());
    } else if (method == QLatin1String("phone")) {
        // Spaces and hyphens are removed, so "555 010-99" is sent as "55501099". Being static, the
        // pattern is built once.
        static const QRegularExpression noise(QStringLiteral("[\\s-]"));
        body.insert("areaCode", areaCode);
        body.insert("phoneNumber", QString(phoneNumber).remove(noise));
    } else if (method == QLatin1String("username")) {
        body.insert("username", username.trimmed());
    }
    body.insert("verifyCode", verifyCode.trimmed());
    body.insert("invitationCode", invitationCode.trimmed());
    body.insert("platform", kPlatform);
    body.insert("deviceID", deviceID_);
    body.insert("autoLogin", true);
    body.insert("user", QJsonObject{{"nickname", nickname.trimmed()}, {"password", md5Hex(password)}});
    QString path = QStringLiteral("/account/register");
    const QJsonObject data = co_await call(std::move(path), std::move(body));
    // The reply must hold the user ID and both tokens, as for a sign-in; otherwise this throws
    // although the server reported success.
    co_return AuthResult::fromJson(data);
}

QCoro::Task<QString> AuthApi::sendCode(QJsonObject body)
{
    QString path = QStringLiteral("/account/code/send");
    // This uses raw instead of call because "sentTo" stands beside "data" in the envelope, and
    // call would drop it.
    const QJsonObject envelope = co_await raw(std::move(path), std::move(body));
    const QJsonValue sentTo = envelope.value("sentTo");
    co_return sentTo.isString() ? sentTo.toString() : QString();
}

QCoro::Task<QJsonObject> AuthApi::resetPassword(QString identifier, QString password, QString verifyCode)
{
    // The new password is hashed as in loginWith, so that the next sign-in matches.
    QJsonObject body{{"identifier", identifier.trimmed()}, {"verifyCode", verifyCode.trimmed()}, {"password", md5Hex(password)}};
    QString path = QStringLiteral("/account/password/reset");
    co_return co_await call(std::move(path), std::move(body));
}

} // namespace kesh::api
