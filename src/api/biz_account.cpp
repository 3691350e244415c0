// Account, security, device, QR sign-in, user and privacy endpoints.
#include "src/api/api_text.h"
#include "src/api/biz_api.h"
#include "src/api/biz_exception.h"
#include "src/api/biz_values.h"
#include "src/util/json_strict.h"

#include <QJsonArray>
#include <QSet>

namespace kesh::api {

namespace {
// Shared by all BizApi objects in the process: uidsOf adds to it and isPrettyUID reads it. Nothing
// here takes an ID out again.
QSet<QString>& prettyUids()
{
    static QSet<QString> set;
    return set;
}

kesh::MyIdentity identityOf(const QJsonObject& o)
{
    return shapeChecked([&o] { return kesh::MyIdentity::fromJson(o); });
}

// Called inside a handler: 404 gives none, anything else is rethrown as it was.
std::optional<PublicUser> noneOn404(const BizException& e)
{
    // ReplyShapeError is also a BizException with a status, so it is excluded by type. A malformed
    // reply must not be read as "no such user".
    if (e.status() == 404 && !dynamic_cast<const ReplyShapeError*>(&e))
        return std::nullopt;
    // A bare throw keeps the exception's real type, where throwing e would cut it down to
    // BizException. It needs an exception being handled; without one the program ends.
    throw;
}
} // namespace

QCoro::Task<kesh::MyIdentity> BizApi::identity()
{
    const QString path = QStringLiteral("/me/identity");
    const QJsonValue reply = co_await req("GET", path);
    co_return identityOf(replyObjectOrEmpty(reply));
}

QCoro::Task<kesh::MyIdentity> BizApi::changeContact(QJsonObject body)
{
    const QString path = QStringLiteral("/me/contact");
    // The request wants a pointer to a QJsonValue, so the object is wrapped in a named local. That
    // local lives in the coroutine's frame and outlasts the awaited request; the other calls with
    // a payload work the same way.
    const QJsonValue payload = body;
    const QJsonValue reply = co_await req("PUT", path, true, &payload);
    // The reply is read like that of identity(), so the caller gets the updated identity without a
    // second request.
    co_return identityOf(replyObjectOrEmpty(reply));
}

QCoro::Task<QString> BizApi::sendContactCode(QJsonObject body)
{
    const QString path = QStringLiteral("/me/contact/code");
    const QJsonValue payload = body;
    const QJsonValue reply = co_await req("POST", path, true, &payload);
    const QJsonObject o = replyObject(reply);
    // An empty result tells the caller that no code is needed. {"needCode":false} gives an empty
    // text, while {"needCode":true} without "sentTo" gives a general text, so that it is not
    // mistaken for the first case.
    if (!json::isTrue(o.value("needCode")))
        co_return QString();
    const QJsonValue sentTo = o.value("sentTo");
    co_return sentTo.isUndefined() || sentTo.isNull() ? apiText(QStringLiteral("api.bizApi.newNumber")) : json::textForm(sentTo);
}

QCoro::Task<QJsonValue> BizApi::changePassword(QString password, QString newPassword)
{
    const QString path = QStringLiteral("/me/password");
    const QJsonValue payload = QJsonObject{{"password", password}, {"newPassword", newPassword}};
    co_return co_await req("PUT", path, true, &payload);
}

QCoro::Task<QJsonObject> BizApi::getTwoStep()
{
    const QString path = QStringLiteral("/me/twostep");
    const QJsonValue reply = co_await req("GET", path);
    co_return replyObject(reply);
}

QCoro::Task<QJsonObject> BizApi::putTwoStep(bool on, QString password, QString hint)
{
    const QString path = QStringLiteral("/me/twostep");
    QJsonObject body{{"on", on}, {"password", password}};
    // The hint goes out only when two-step sign-in is being turned on; when it is turned off the
    // argument is ignored.
    if (on)
        body.insert("hint", hint);
    const QJsonValue payload = body;
    const QJsonValue reply = co_await req("PUT", path, true, &payload);
    co_return replyObject(reply);
}

QCoro::Task<QList<DeviceInfo>> BizApi::devices(QString current)
{
    const QString path = QStringLiteral("/me/devices?current=") + encQuery(current);
    const QJsonValue reply = co_await req("GET", path);
    const QJsonValue list = replyObject(reply).value("devices");
    QList<DeviceInfo> out;
    // A missing "devices" member converts to an empty array and gives an empty list. One entry
    // that is not an object fails the whole call, so the caller does not take a partial list for
    // the complete one.
    for (const QJsonValue& e : list.toArray()) {
        if (!e.isObject())
            throw ReplyShapeError(200, QStringLiteral("a device is not an object"));
        out.append(DeviceInfo::fromJson(e.toObject()));
    }
    co_return out;
}

QCoro::Task<QJsonValue> BizApi::logoutDevice(QString deviceID, QString current)
{
    const QString path = QStringLiteral("/me/devices/logout");
    const QJsonValue payload = QJsonObject{{"deviceID", deviceID}, {"current", current}};
    co_return co_await req("POST", path, true, &payload);
}

QCoro::Task<QJsonValue> BizApi::logoutOtherDevices(QString current)
{
    const QString path = QStringLiteral("/me/devices/logout-others");
    const QJsonValue payload = QJsonObject{{"current", current}, {"platformID", 4}};
    co_return co_await req("POST", path, true, &payload);
}

QCoro::Task<bool> BizApi::sessionRevoked(QString deviceID)
{
    const QString path = QStringLiteral("/me/session?deviceID=") + encQuery(deviceID);
    const QJsonValue reply = co_await req("GET", path);
    // The answer is true only for an explicit "revoked". A failed request comes out as an
    // exception, so a network error does not look like a revoked session.
    co_return json::isTrue(replyObject(reply).value("revoked"));
}

QCoro::Task<QrCreated> BizApi::qrCreate(int platform, QString deviceID)
{
    const QString path = QStringLiteral("/qrlogin");
    const QJsonValue payload = QJsonObject{{"platform", platform}, {"deviceID", deviceID}};
    // This call and qrPoll come from the device still waiting to sign in. They pass false where
    // the other calls with a payload pass true.
    const QJsonValue reply = co_await req("POST", path, false, &payload);
    co_return QrCreated::fromJson(replyObject(reply));
}

QCoro::Task<QrPoll> BizApi::qrPoll(QString token)
{
    const QString path = QStringLiteral("/qrlogin/") + encPath(token);
    const QJsonValue reply = co_await req("GET", path, false);
    // One call is one look at the state. The caller repeats it until QrPoll::confirmed() holds or
    // it gives up.
    co_return QrPoll::fromJson(replyObject(reply));
}

QCoro::Task<QrScanned> BizApi::qrScan(QString token)
{
    // A single arg() fills the path, so percent signs in the encoded token are not taken for
    // further place markers.
    const QString path = QStringLiteral("/qrlogin/%1/scan").arg(encPath(token));
    const QJsonValue reply = co_await req("POST", path);
    co_return QrScanned::fromJson(replyObject(reply));
}

QCoro::Task<QJsonValue> BizApi::qrConfirm(QString token)
{
    const QString path = QStringLiteral("/qrlogin/%1/confirm").arg(encPath(token));
    co_return co_await req("POST", path);
}

QCoro::Task<QJsonValue> BizApi::qrCancel(QString token)
{
    const QString path = QStringLiteral("/qrlogin/%1/cancel").arg(encPath(token));
    co_return co_await req("POST", path);
}

QCoro::Task<QString> BizApi::getUsername()
{
    const QString path = QStringLiteral("/me/username");
    const QJsonValue reply = co_await req("GET", path);
    co_return json::textForm(replyObject(reply).value("username"));
}

QCoro::Task<UsernameInfo> BizApi::usernameInfo()
{
    // The same endpoint as getUsername, but the time of the next allowed change is kept as well.
    const QString path = QStringLiteral("/me/username");
    const QJsonValue reply = co_await req("GET", path);
    const QJsonObject o = replyObject(reply);
    co_return UsernameInfo{json::textForm(o.value("username")), json::time(o.value("nextChange"))};
}

QCoro::Task<QString> BizApi::setUsername(QString username)
{
    const QString path = QStringLiteral("/me/username");
    const QJsonValue payload = QJsonObject{{"username", username}};
    const QJsonValue reply = co_await req("PUT", path, true, &payload);
    // Gives the name in the server's reply, not the argument, so callers should show this one.
    co_return json::textForm(replyObject(reply).value("username"));
}

QCoro::Task<QHash<QString, QString>> BizApi::usernamesOf(QStringList userIDs)
{
    const QString path = QStringLiteral("/users/usernames");
    const QJsonValue payload = QJsonObject{{"userIDs", QJsonArray::fromStringList(userIDs)}};
    const QJsonValue reply = co_await req("POST", path, true, &payload);
    // A missing or non-object "usernames" gives an empty hash. User IDs the server leaves out have
    // no entry, so callers should look them up with a default.
    const QJsonObject names = replyObject(reply).value("usernames").toObject();
    QHash<QString, QString> out;
    for (auto it = names.begin(); it != names.end(); ++it)
        out.insert(it.key(), json::textForm(it.value()));
    co_return out;
}

QCoro::Task<QHash<QString, qint64>> BizApi::uidsOf(QStringList userIDs)
{
    // The IDs are encoded one by one before joining, so the commas between them stay plain: u1 and
    // u2 give "/uids?ids=u1,u2".
    QStringList encoded;
    for (const QString& id : userIDs)
        encoded.append(encQuery(id));
    const QString path = QStringLiteral("/uids?ids=") + encoded.join(QLatin1Char(','));
    const QJsonValue reply = co_await req("GET", path);
    const QJsonObject o = replyObject(reply);
    const QJsonObject pretty = o.value("pretty").toObject();
    for (auto it = pretty.begin(); it != pretty.end(); ++it) {
        // Only a JSON true counts: {"u1":true,"u2":1} adds u1 alone. These marks are stored before
        // the uids are checked, so they stay even if a bad uid makes the call throw.
        if (it.value().isBool() && it.value().toBool())
            prettyUids().insert(it.key());
    }
    const QJsonObject uids = o.value("uids").toObject();
    QHash<QString, qint64> out;
    for (auto it = uids.begin(); it != uids.end(); ++it) {
        // The type is tested first to name the user in the error; strictWhole then judges the
        // number itself. One bad value fails the whole call, and no partial hash is returned.
        if (!it.value().isDouble())
            throw ReplyShapeError(200, QStringLiteral("uid of %1 is not a number").arg(it.key()));
        out.insert(it.key(), shapeChecked([&it] { return json::strictWhole(it.value()); }));
    }
    co_return out;
}

bool BizApi::isPrettyUID(const QString& userID)
{
    // Makes no request: it answers false for a user until an uidsOf reply has marked that ID.
    return prettyUids().contains(userID);
}

QCoro::Task<std::optional<PublicUser>> BizApi::resolveUser(QString ref)
{
    // Trimming comes first so that a leading space does not hide the "@". One "@" is removed: "
    // @anna " becomes "anna", and "@@anna" becomes "@anna".
    QString trimmed = ref.trimmed();
    if (trimmed.startsWith(QLatin1Char('@')))
        trimmed.remove(0, 1);
    const QString path = QStringLiteral("/users/resolve/") + encPath(trimmed);
    try {
        const QJsonValue reply = co_await req("GET", path);
        co_return PublicUser::fromJson(replyObject(reply));
    } catch (const BizException& e) {
        // This has to run inside the handler, because noneOn404 rethrows the exception being
        // handled. A 404 becomes an empty optional, and other failures go on to the caller.
        co_return noneOn404(e);
    }
}

QCoro::Task<std::optional<PublicUser>> BizApi::lookup(QString query)
{
    // Trimmed and put in lower case before encoding, so " AnnA " and "anna" ask the same question.
    const QString path = QStringLiteral("/users/lookup?q=") + encQuery(query.trimmed().toLower());
    // The token is fetched anew for each lookup, so a changed one is picked up. With no provider
    // set the header is still sent, with an empty value.
    const HeaderList extra{{"X-Chat-Token", (chatToken_ ? chatToken_() : QString()).toUtf8()}};
    try {
        const QJsonValue reply = co_await req("GET", path, true, nullptr, &extra);
        PublicUser user = PublicUser::fromJson(replyObject(reply));
        // The username is dropped even when the reply has one. A caller that needs it can ask
        // usernamesOf with the user's ID.
        user.username.clear();
        co_return user;
    } catch (const BizException& e) {
        co_return noneOn404(e);
    }
}

QCoro::Task<kesh::Presence> BizApi::presence(QString userID)
{
    const QString path = QStringLiteral("/presence/") + encPath(userID);
    const QJsonValue reply = co_await req("GET", path);
    co_return kesh::Presence::fromJson(replyObjectOrEmpty(reply));
}

QCoro::Task<QJsonValue> BizApi::reportActive()
{
    const QString path = QStringLiteral("/presence/active");
    co_return co_await req("POST", path);
}

QCoro::Task<QVariantMap> BizApi::getPrefs()
{
    const QString path = QStringLiteral("/me/prefs");
    const QJsonValue reply = co_await req("GET", path);
    // Nested objects and arrays become variant maps and lists. putPrefs takes a QJsonObject, so a
    // map from here must be converted back before saving.
    co_return replyObject(reply).toVariantMap();
}

QCoro::Task<QJsonValue> BizApi::putPrefs(QJsonObject prefs)
{
    const QString path = QStringLiteral("/me/prefs");
    // The given object is the whole body; nothing is merged with preferences read earlier.
    const QJsonValue payload = prefs;
    co_return co_await req("PUT", path, true, &payload);
}

QCoro::Task<QJsonValue> BizApi::tabPrefs()
{
    const QString path = QStringLiteral("/tab-prefs");
    // The reply is passed on unconverted, so unlike with getPrefs the caller has to check its
    // shape.
    co_return co_await req("GET", path);
}

QCoro::Task<QJsonValue> BizApi::saveTabPrefs(QJsonObject prefs)
{
    const QString path = QStringLiteral("/tab-prefs");
    const QJsonValue payload = prefs;
    co_return co_await req("PUT", path, true, &payload);
}

QCoro::Task<DmRule> BizApi::dmRule(QString userID)
{
    const QString path = QStringLiteral("/users/dm-rule?id=") + encQuery(userID);
    const QJsonValue reply = co_await req("GET", path);
    const QJsonObject o = replyObject(reply);
    // A flag that is not true in the reply becomes false, which is also the default in DmRule.
    co_return DmRule{json::isTrue(o.value("friendsOnly")), json::isTrue(o.value("hidden"))};
}

QCoro::Task<bool> BizApi::forwardNameShown(QString userID)
{
    const QString path = QStringLiteral("/users/forward-name?id=") + encQuery(userID);
    const QJsonValue reply = co_await req("GET", path);
    co_return json::isTrue(replyObject(reply).value("show"));
}

QCoro::Task<NudgePrefs> BizApi::nudgePrefs()
{
    const QString path = QStringLiteral("/me/nudge");
    const QJsonValue reply = co_await req("GET", path);
    // An empty object is acceptable here: the mode then stays at its default, "friends".
    co_return NudgePrefs::fromJson(replyObjectOrEmpty(reply));
}

QCoro::Task<QJsonValue> BizApi::putNudgePrefs(QString mode, QString text)
{
    const QString path = QStringLiteral("/me/nudge");
    // The mode is sent unchecked. NudgePrefs::fromJson knows "all", "friends" and "off", so
    // another value would read back as "friends".
    const QJsonValue payload = QJsonObject{{"mode", mode}, {"text", text}};
    co_return co_await req("PUT", path, true, &payload);
}

QCoro::Task<NudgeStatus> BizApi::nudgeStatus(QString userID)
{
    const QString path = QStringLiteral("/nudge/status?to=") + encQuery(userID);
    const QJsonValue reply = co_await req("GET", path);
    // When ok is false, NudgeStatus::refusal() gives the text to show.
    co_return NudgeStatus::fromJson(replyObjectOrEmpty(reply));
}

QCoro::Task<QJsonValue> BizApi::sendNudge(QString userID)
{
    const QString path = QStringLiteral("/nudge");
    const QJsonValue payload = QJsonObject{{"to", userID}};
    co_return co_await req("POST", path, true, &payload);
}

} // namespace kesh::api
