#pragma once

#include "openim/core/openimsdk.h"
#include "openim/core/sdk_error.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <memory>

namespace openim {

class ApiClient;
class Connection;
class LocalStore;
class MessageSync;

enum class Listener { Conn, Group, Conversation, AdvancedMsg, User, Friend, CustomBusiness, Count };

enum LoginStatus { StatusLoggedOut = 1, StatusLogging = 2, StatusLogged = 3 };

struct SdkConfig {
    QString apiAddr;
    QString wsAddr;
    QString dataDir;
    QString logFilePath;
    int platformId = 4;
};

// The process-wide core: one worker thread that owns the network, the local
// store and the push connection. The C functions copy their arguments and post
// work to it; answers leave only through the callbacks, from that thread.
class Sdk {
public:
    static Sdk& instance();

    bool init(ListenerCb conn, const QByteArray& configJson);
    void uninit();
    bool initialised() const { return thread_ != nullptr; }

    // Runs fn on the worker thread (dropped when not initialised).
    void post(std::function<void()> fn);

    // Starts a base-callback operation: make() runs on the worker thread and
    // its result text (or SdkError) settles op through cb.
    void async(BaseCb cb, const char* op, std::function<QCoro::Task<QByteArray>()> make);

    void setListener(Listener kind, ListenerCb cb) { listeners_[int(kind)].store(cb); }
    void emitEvent(Listener kind, int code, const QByteArray& data) const;
    void emitEvent(Listener kind, int code, const QJsonValue& data) const;

    // Worker-thread state.
    const SdkConfig& config() const { return config_; }
    ApiClient& api() { return *api_; }
    LocalStore& store() { return *store_; }
    Connection& connection() { return *connection_; }
    MessageSync& sync() { return *sync_; }

    QString userId() const;
    QString token() const;
    int loginStatus() const { return status_.load(); }
    void setLoginStatus(int s) { status_.store(s); }
    void setSession(const QString& userId, const QString& token);
    QJsonObject selfInfo() const;
    void setSelfInfo(const QJsonObject& info);
    // Throws SdkError(ErrNotLoggedIn) unless logged in.
    void requireLogin() const;

    // Reacts to an authentication failure code from the server (1501-1507).
    void onAuthFailure(int code, const QString& message);

    void appendLog(const QString& line);

private:
    Sdk() = default;

    QThread* thread_ = nullptr;
    QObject* context_ = nullptr; // lives on thread_
    SdkConfig config_;
    std::atomic<ListenerCb> listeners_[int(Listener::Count)] = {};
    std::atomic<int> status_{StatusLoggedOut};
    mutable QMutex mutex_;
    QString userId_;
    QString token_;
    QJsonObject self_;
    ApiClient* api_ = nullptr;
    LocalStore* store_ = nullptr;
    Connection* connection_ = nullptr;
    MessageSync* sync_ = nullptr;
};

// Helpers for the C functions.
QString str(const char* text);
QByteArray bytes(const char* text);
QJsonValue parseJson(const QByteArray& text);     // undefined on failure
QJsonObject parseObject(const QByteArray& text);  // throws SdkError(ErrArgs) unless an object
QJsonArray parseArray(const QByteArray& text);    // throws SdkError(ErrArgs) unless an array
QStringList parseIds(const QByteArray& text);     // throws SdkError(ErrArgs) unless a list of texts
QByteArray toJson(const QJsonValue& value);
char* dupString(const QByteArray& text);          // malloc'ed copy
qint64 nowMs();

} // namespace openim
