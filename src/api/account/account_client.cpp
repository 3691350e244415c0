/*
 * Sends the account requests of the business API and turns the replies into values for the caller:
 * identity and contact, password and two-step sign-in, devices, QR login, username, preferences
 * and folders. Each method is a coroutine that builds a path and, where needed, a JSON payload,
 * awaits biz_.req and then reads the reply. Some return parsed types, others hand the raw JSON on,
 * so how much of a reply has been checked depends on the method. Nothing is cached here: each call
 * makes its own request.
 */
#include "src/api/account/account_client.h"

#include "src/api/api_text.h"
#include "src/api/biz_exception.h"
#include "src/api/biz_values.h"
#include "src/util/json_strict.h"

#include <QJsonArray>

namespace kesh::api {

namespace {
// Shared by identity() and changeContact(), so both parse an identity under the same shapeChecked
// guard.
kesh::MyIdentity identityOf(const QJsonObject& o)
{
    return shapeChecked([&o] { return kesh::MyIdentity::fromJson(o); });
}

} // namespace

AccountClient BizApi::account() const
{
    return AccountClient(*this);
}

QCoro::Task<kesh::MyIdentity> AccountClient::identity()
{
    const QString path = QStringLiteral("/me/identity");
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return identityOf(replyObjectOrEmpty(reply));
}

// Parameters are taken by value because a coroutine keeps its own copy of them; a reference could
// dangle once the call is suspended and the caller moves on.
QCoro::Task<kesh::MyIdentity> AccountClient::changeContact(QJsonObject body)
{
    const QString path = QStringLiteral("/me/contact");
    // The request gets the address of this local, which lives in the coroutine's frame and so
    // stays valid until the awaited call is done. A temporary would not do.
    const QJsonValue payload = body;
    const QJsonValue reply = co_await biz_.req("PUT", path, true, &payload);
    co_return identityOf(replyObjectOrEmpty(reply));
}

// An empty result means that no code is needed. Otherwise it is the place the code went to, for
// showing to the user.
QCoro::Task<QString> AccountClient::sendContactCode(QJsonObject body)
{
    const QString path = QStringLiteral("/me/contact/code");
    const QJsonValue payload = body;
    const QJsonValue reply = co_await biz_.req("POST", path, true, &payload);
    const QJsonObject o = replyObject(reply);
    if (!json::isTrue(o.value("needCode")))
        co_return QString();
    const QJsonValue sentTo = o.value("sentTo");
    // A code was sent but the reply does not say where, so a general text takes the place of the
    // address; an empty string here would read as "no code needed".
    co_return sentTo.isUndefined() || sentTo.isNull() ? apiText(QStringLiteral("api.bizApi.newNumber")) : json::textForm(sentTo);
}

QCoro::Task<QJsonValue> AccountClient::changePassword(QString password, QString newPassword)
{
    const QString path = QStringLiteral("/me/password");
    const QJsonValue payload = QJsonObject{{"password", password}, {"newPassword", newPassword}};
    co_return co_await biz_.req("PUT", path, true, &payload);
}

QCoro::Task<QJsonObject> AccountClient::getTwoStep()
{
    const QString path = QStringLiteral("/me/twostep");
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return replyObject(reply);
}

QCoro::Task<QJsonObject> AccountClient::putTwoStep(bool on, QString password, QString hint)
{
    const QString path = QStringLiteral("/me/twostep");
    QJsonObject body{{"on", on}, {"password", password}};
    // The hint goes along only when two-step is turned on; when turning it off the argument is
    // dropped.
    if (on)
        body.insert("hint", hint);
    const QJsonValue payload = body;
    const QJsonValue reply = co_await biz_.req("PUT", path, true, &payload);
    co_return replyObject(reply);
}

QCoro::Task<QList<DeviceInfo>> AccountClient::devices(QString current)
{
    const QString path = QStringLiteral("/me/devices?current=") + encQuery(current);
    const QJsonValue reply = co_await biz_.req("GET", path);
    const QJsonValue list = replyObject(reply).value("devices");
    QList<DeviceInfo> out;
    // A missing or non-array "devices" gives an empty list, but one entry that is not an object
    // fails the whole call rather than being left out.
    for (const QJsonValue& e : list.toArray()) {
        if (!e.isObject())
            throw ReplyShapeError(200, QStringLiteral("a device is not an object"));
        out.append(DeviceInfo::fromJson(e.toObject()));
    }
    co_return out;
}

QCoro::Task<QJsonValue> AccountClient::logoutDevice(QString deviceID, QString current)
{
    const QString path = QStringLiteral("/me/devices/logout");
    const QJsonValue payload = QJsonObject{{"deviceID", deviceID}, {"current", current}};
    co_return co_await biz_.req("POST", path, true, &payload);
}

QCoro::Task<QJsonValue> AccountClient::logoutOtherDevices(QString current)
{
    const QString path = QStringLiteral("/me/devices/logout-others");
    // The platform is fixed here, while qrCreate takes it from its caller.
    const QJsonValue payload = QJsonObject{{"current", current}, {"platformID", 4}};
    co_return co_await biz_.req("POST", path, true, &payload);
}

QCoro::Task<bool> AccountClient::sessionRevoked(QString deviceID)
{
    const QString path = QStringLiteral("/me/session?deviceID=") + encQuery(deviceID);
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return json::isTrue(replyObject(reply).value("revoked"));
}

// Opens a QR login, which qrPoll then follows by token. qrScan, qrConfirm and qrCancel act on a
// login by the same kind of token in the path.
QCoro::Task<QrCreated> AccountClient::qrCreate(int platform, QString deviceID)
{
    const QString path = QStringLiteral("/qrlogin");
    const QJsonValue payload = QJsonObject{{"platform", platform}, {"deviceID", deviceID}};
    // Passes false as the third argument, as qrPoll does, where the other requests with a payload
    // pass true.
    const QJsonValue reply = co_await biz_.req("POST", path, false, &payload);
    co_return QrCreated::fromJson(replyObject(reply));
}

// Asks once and returns; there is no loop or delay in here, so repeating the poll is up to the
// caller.
QCoro::Task<QrPoll> AccountClient::qrPoll(QString token)
{
    const QString path = QStringLiteral("/qrlogin/") + encPath(token);
    const QJsonValue reply = co_await biz_.req("GET", path, false);
    co_return QrPoll::fromJson(replyObject(reply));
}

QCoro::Task<QrScanned> AccountClient::qrScan(QString token)
{
    // The token is encoded before it goes into the path. Keep to a single arg(): a second one in
    // the chain could take the "%2" of an encoded "%2F" for a placeholder.
    const QString path = QStringLiteral("/qrlogin/%1/scan").arg(encPath(token));
    const QJsonValue reply = co_await biz_.req("POST", path);
    co_return QrScanned::fromJson(replyObject(reply));
}

QCoro::Task<QJsonValue> AccountClient::qrConfirm(QString token)
{
    const QString path = QStringLiteral("/qrlogin/%1/confirm").arg(encPath(token));
    co_return co_await biz_.req("POST", path);
}

QCoro::Task<QJsonValue> AccountClient::qrCancel(QString token)
{
    const QString path = QStringLiteral("/qrlogin/%1/cancel").arg(encPath(token));
    co_return co_await biz_.req("POST", path);
}

QCoro::Task<QString> AccountClient::getUsername()
{
    const QString path = QStringLiteral("/me/username");
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return json::textForm(replyObject(reply).value("username"));
}

// Same request as getUsername(), but also keeps "nextChange" from the reply.
QCoro::Task<UsernameInfo> AccountClient::usernameInfo()
{
    const QString path = QStringLiteral("/me/username");
    const QJsonValue reply = co_await biz_.req("GET", path);
    const QJsonObject o = replyObject(reply);
    co_return UsernameInfo{json::textForm(o.value("username")), json::time(o.value("nextChange"))};
}

QCoro::Task<QString> AccountClient::setUsername(QString username)
{
    const QString path = QStringLiteral("/me/username");
    const QJsonValue payload = QJsonObject{{"username", username}};
    const QJsonValue reply = co_await biz_.req("PUT", path, true, &payload);
    // Returns the name as the server reports it, which need not be spelled like the argument.
    co_return json::textForm(replyObject(reply).value("username"));
}

QCoro::Task<QVariantMap> AccountClient::getPrefs()
{
    const QString path = QStringLiteral("/me/prefs");
    const QJsonValue reply = co_await biz_.req("GET", path);
    // Nested objects and arrays become variant maps and lists too, unlike tabPrefs(), which
    // returns the JSON untouched.
    co_return replyObject(reply).toVariantMap();
}

QCoro::Task<QJsonValue> AccountClient::putPrefs(QJsonObject prefs)
{
    const QString path = QStringLiteral("/me/prefs");
    // The preferences are the body itself, without a wrapping member such as the "folders" of
    // saveFolders().
    const QJsonValue payload = prefs;
    co_return co_await biz_.req("PUT", path, true, &payload);
}

QCoro::Task<QJsonValue> AccountClient::tabPrefs()
{
    const QString path = QStringLiteral("/tab-prefs");
    co_return co_await biz_.req("GET", path);
}

QCoro::Task<QJsonValue> AccountClient::saveTabPrefs(QJsonObject prefs)
{
    const QString path = QStringLiteral("/tab-prefs");
    const QJsonValue payload = prefs;
    co_return co_await biz_.req("PUT", path, true, &payload);
}

QCoro::Task<QJsonArray> AccountClient::folders()
{
    const QString path = QStringLiteral("/folders");
    const QJsonValue reply = co_await biz_.req("GET", path);
    // Any reply without a "folders" array ends as an empty array, so a caller cannot tell it from
    // having no folders.
    co_return reply.toObject().value("folders").toArray();
}

QCoro::Task<QJsonArray> AccountClient::saveFolders(QJsonArray folders)
{
    const QString path = QStringLiteral("/folders");
    const QJsonValue payload = QJsonObject{{"folders", folders}};
    const QJsonValue reply = co_await biz_.req("PUT", path, true, &payload);
    // The result is the list from the reply, not the one passed in, so callers should go on with
    // what is returned.
    co_return reply.toObject().value("folders").toArray();
}

} // namespace kesh::api
