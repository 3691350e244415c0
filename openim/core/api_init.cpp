// Initialisation, sign-in, housekeeping and listener registration.
#include "openim/core/api_client.h"
#include "openim/core/connection.h"
#include "openim/core/listener_events.h"
#include "openim/core/local_store.h"
#include "openim/core/message_sync.h"
#include "openim/core/sdk.h"

#include <QFileInfo>
#include <QJsonDocument>

using namespace openim;

namespace {

using openim::events::UploadComplete;
using openim::events::UploadProgress;

QCoro::Task<QByteArray> login(Sdk* sdk, QString userId, QString token)
{
    // Signing in again as the current user succeeds at once from the stored self info, without
    // asking the server or checking the new token. Another user has to wait for a logout.
    if (sdk->loginStatus() == StatusLogged) {
        if (sdk->userId() == userId)
            co_return toJson(sdk->selfInfo());
        throw SdkError{ErrArgs, "another user is logged in"};
    }
    if (userId.isEmpty() || token.isEmpty())
        throw SdkError{ErrArgs, "userID and token are required"};
    sdk->setLoginStatus(StatusLogging);
    QJsonObject self;
    try {
        QJsonObject none;
        // The token is passed explicitly because the session is set only after the server has
        // confirmed the user and the store is open.
        QCoro::Task<QJsonValue> task = sdk->api().callWithToken("user/get_self", std::move(none), token);
        self = (co_await std::move(task)).toObject();
    } catch (...) {
        // Each failure path puts the status back to logged out; otherwise it would stay at
        // StatusLogging after a failed attempt.
        sdk->setLoginStatus(StatusLoggedOut);
        throw;
    }
    // The server's answer decides whose token it is. Without this check, one user's token could
    // open the local store of another.
    if (self.value("userID").toString() != userId) {
        sdk->setLoginStatus(StatusLoggedOut);
        sdk->emitEvent(Listener::Conn, events::UserTokenInvalid, QJsonObject{{"errCode", 1503}, {"errMsg", "token does not match the user"}});
        throw SdkError{1503, "token does not match the user"};
    }
    bool fresh = false;
    if (!sdk->store().open(sdk->config().dataDir, userId, &fresh)) {
        sdk->setLoginStatus(StatusLoggedOut);
        throw SdkError{ErrStorage, "cannot open the local store"};
    }
    // Session and self info are in place before the status says logged in, since calls that pass
    // the login check read both. The connection starts last, when the store is open and the
    // session is known.
    sdk->setSession(userId, token);
    sdk->setSelfInfo(self);
    sdk->setLoginStatus(StatusLogged);
    sdk->connection().start();
    co_return toJson(self);
}

// Undoes login in reverse: the connection stops before the store it relies on closes and before
// the session is cleared. The server is not told.
QCoro::Task<QByteArray> logout(Sdk* sdk)
{
    sdk->connection().stop();
    sdk->store().close();
    sdk->setLoginStatus(StatusLoggedOut);
    sdk->setSession({}, {});
    sdk->setSelfInfo({});
    co_return QByteArray();
}

QCoro::Task<QByteArray> uploadFile(Sdk* sdk, QByteArray reqText, ListenerCb listener)
{
    sdk->requireLogin();
    const QJsonObject req = parseObject(reqText);
    const QString path = req.value("filePath").toString();
    // Refuses a missing path, a directory or a file that does not exist before any upload starts.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        throw SdkError{ErrArgs, "filePath must name a file"};
    const QString id = req.value("id").toString();
    const qint64 size = QFileInfo(path).size();
    // Captures its values instead of references, because it is called while the coroutine waits
    // for the upload.
    auto progress = [listener, id, size](int percent) {
        if (listener) {
            // Turns the percentage into bytes, multiplying first to keep precision: 25 percent of
            // 2000 bytes gives 500. Both streamSize and storageSize report this one figure.
            const qint64 sent = size * percent / 100;
            const QByteArray data = toJson(
                QJsonObject{{"id", id}, {"fileSize", size}, {"streamSize", sent}, {"storageSize", sent}});
            // The JSON lives in a local buffer, so the pointer is valid only during the call and a
            // listener must copy what it keeps.
            listener(UploadProgress, data.constData());
        }
    };
    QCoro::Task<QJsonObject> task = sdk->api().upload(path, req.value("name").toString(), progress);
    const QJsonObject result = co_await std::move(task);
    // The listener is optional. It hears of completion before the task returns the same url as its
    // own result.
    if (listener) {
        const QByteArray data = toJson(QJsonObject{{"id", id}, {"url", result.value("url")}});
        listener(UploadComplete, data.constData());
    }
    co_return toJson(QJsonObject{{"url", result.value("url")}});
}

// Gives entry points whose work is already done a task to hand to async, with an empty result.
// With needLogin set, it fails when nobody is logged in.
QCoro::Task<QByteArray> done(Sdk* sdk, bool needLogin)
{
    if (needLogin)
        sdk->requireLogin();
    co_return QByteArray();
}

} // namespace

extern "C" {

unsigned char init_sdk(ListenerCb listener, const char* operationID, const char* config)
{
    Q_UNUSED(operationID);
    return Sdk::instance().init(listener, bytes(config)) ? 1 : 0;
}

void un_init_sdk(const char* operationID)
{
    Q_UNUSED(operationID);
    Sdk::instance().uninit();
}

void im_login(BaseCb cb, const char* operationID, const char* userID, const char* token)
{
    Sdk* sdk = &Sdk::instance();
    const QString user = str(userID);
    const QString tok = str(token);
    sdk->async(cb, operationID, [sdk, user, tok] { return login(sdk, user, tok); });
}

void im_logout(BaseCb cb, const char* operationID)
{
    Sdk* sdk = &Sdk::instance();
    sdk->async(cb, operationID, [sdk] { return logout(sdk); });
}

void set_app_background_status(BaseCb cb, const char* operationID, int isBackground)
{
    Sdk* sdk = &Sdk::instance();
    sdk->async(cb, operationID, [sdk, isBackground] {
        // Only coming to the foreground while logged in does anything; a move to the background is
        // just acknowledged. Missed messages are caught up here only if the connection is online
        // right after the reconnect request.
        if (!isBackground && sdk->loginStatus() == StatusLogged) {
            sdk->connection().reconnectNow();
            if (sdk->connection().online())
                sdk->sync().startCatchUp();
        }
        return done(sdk, false);
    });
}

void network_status_changed(BaseCb cb, const char* operationID)
{
    Sdk* sdk = &Sdk::instance();
    sdk->async(cb, operationID, [sdk] {
        // Without a login there is no connection to renew, but the call still succeeds.
        if (sdk->loginStatus() == StatusLogged)
            sdk->connection().reconnectNow();
        return done(sdk, false);
    });
}

long long get_login_status(const char* operationID)
{
    Q_UNUSED(operationID);
    return Sdk::instance().loginStatus();
}

void upload_file(BaseCb cb, const char* operationID, const char* req, ListenerCb listener)
{
    Sdk* sdk = &Sdk::instance();
    const QByteArray text = bytes(req);
    sdk->async(cb, operationID, [sdk, text, listener] { return uploadFile(sdk, text, listener); });
}

void update_fcm_token(BaseCb cb, const char* operationID, const char* fcmToken, long long expireTime)
{
    // Desktop builds have no push service: accepted and ignored.
    Q_UNUSED(fcmToken);
    Q_UNUSED(expireTime);
    Sdk* sdk = &Sdk::instance();
    sdk->async(cb, operationID, [sdk] { return done(sdk, false); });
}

void logs(BaseCb cb, const char* operationID, int logLevel, const char* file, int line, const char* msgs,
          const char* err, const char* keyAndValue)
{
    Sdk* sdk = &Sdk::instance();
    // The last three strings are filled in by one arg call, so a %5 inside msgs stays as text and
    // is not replaced by err.
    const QString text = QStringLiteral("[%1] %2:%3 %4 %5 %6")
                             .arg(logLevel)
                             .arg(str(file))
                             .arg(line)
                             .arg(str(msgs), str(err), str(keyAndValue));
    sdk->async(cb, operationID, [sdk, text] {
        sdk->appendLog(text);
        return done(sdk, false);
    });
}

void set_group_listener(ListenerCb listener)
{
    // Listeners are kept per kind, so each of these setters touches its own kind and leaves the
    // others as they are.
    Sdk::instance().setListener(Listener::Group, listener);
}

void set_conversation_listener(ListenerCb listener)
{
    Sdk::instance().setListener(Listener::Conversation, listener);
}

void set_advanced_msg_listener(ListenerCb listener)
{
    Sdk::instance().setListener(Listener::AdvancedMsg, listener);
}

void set_user_listener(ListenerCb listener)
{
    Sdk::instance().setListener(Listener::User, listener);
}

void set_friend_listener(ListenerCb listener)
{
    Sdk::instance().setListener(Listener::Friend, listener);
}

void set_custom_business_listener(ListenerCb listener)
{
    Sdk::instance().setListener(Listener::CustomBusiness, listener);
}

} // extern "C"
