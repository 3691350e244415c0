/*
 * Runs the core's life cycle and carries work and answers between the callers and one worker
 * thread. init starts the thread and builds the network, store, connection and sync objects on it;
 * uninit takes them down there in reverse dependence. In between, async queues an operation,
 * settle awaits it and hands its outcome to the callback, and emitEvent reports everything that is
 * not the answer to an operation. Session data sits behind a mutex, while the login status and the
 * listeners are atomics. The JSON helpers at the end convert between C text and Qt values.
 */
#include "openim/core/sdk.h"

#include "openim/core/api_client.h"
#include "openim/core/connection.h"
#include "openim/core/listener_events.h"
#include "openim/core/local_store.h"
#include "openim/core/message_sync.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>

#include <cstdlib>
#include <cstring>

namespace openim {
namespace {

// Settles one operation: errors become (code, message), results their text.
QCoro::Task<> settle(BaseCb cb, QByteArray op, std::function<QCoro::Task<QByteArray>()> make)
{
    try {
        // make() runs inside the try, so an error thrown while building the task is settled like
        // one thrown while awaiting it.
        QCoro::Task<QByteArray> task = make();
        const QByteArray data = co_await std::move(task);
        // The pointers refer to locals of this coroutine, so the callback must copy any text it
        // wants to keep.
        cb(op.constData(), 0, "", data.constData());
    } catch (const SdkError& e) {
        const QByteArray msg = e.message.toUtf8();
        cb(op.constData(), e.code, msg.constData(), "");
    } catch (const std::exception& e) {
        // Any other standard exception is reported under the storage code. SdkError does not
        // derive from std::exception and needs its own handler above.
        cb(op.constData(), ErrStorage, e.what(), "");
    }
}

} // namespace

Sdk& Sdk::instance()
{
    static Sdk* sdk = new Sdk; // lives as long as the process: callbacks may still run at exit
    return *sdk;
}

// The configuration is checked before the running state, so a bad one gives false even when the
// core is up. A good one then gives true, but the running core keeps its first configuration and
// listener.
bool Sdk::init(ListenerCb conn, const QByteArray& configJson)
{
    const QJsonValue parsed = parseJson(configJson);
    if (!parsed.isObject())
        return false;
    const QJsonObject cfg = parsed.toObject();
    SdkConfig config;
    config.apiAddr = cfg.value("apiAddr").toString();
    config.wsAddr = cfg.value("wsAddr").toString();
    config.dataDir = cfg.value("dataDir").toString();
    // Without a log path of its own, the log goes into the data directory.
    config.logFilePath = cfg.value("logFilePath").toString(config.dataDir);
    config.platformId = cfg.value("platformID").toInt(4);
    if (config.apiAddr.isEmpty() || config.wsAddr.isEmpty() || config.dataDir.isEmpty())
        return false;
    if (!QDir().mkpath(config.dataDir))
        return false;
    if (thread_)
        return true;
    config_ = config;
    // Stored before the thread starts, so that events raised during construction already find
    // their listener.
    listeners_[int(Listener::Conn)].store(conn);

    thread_ = new QThread;
    thread_->setObjectName("openim-core");
    context_ = new QObject;
    // An object without a parent can change threads. From here on, calls queued on it run on the
    // worker.
    context_->moveToThread(thread_);
    thread_->start();
    // Blocks until the four objects exist, so the accessors are usable once init returns. Building
    // them on the worker also gives them that thread's affinity.
    QMetaObject::invokeMethod(
        context_,
        [this] {
            api_ = new ApiClient(*this, context_);
            store_ = new LocalStore(*this);
            connection_ = new Connection(*this, context_);
            sync_ = new MessageSync(*this, context_);
        },
        Qt::BlockingQueuedConnection);
    return true;
}

// Must be called from a thread other than the worker, hence not from within a callback: the
// blocking call below would wait for itself.
void Sdk::uninit()
{
    if (!thread_)
        return;
    QMetaObject::invokeMethod(
        context_,
        [this] {
            connection_->stop();
            // Operations in flight finish (with an error) before their objects go.
            api_->abortAll();
            store_->close();
            // The store is not a child of the context, so it is deleted by hand, after the aborted
            // operations have had their chance to use it.
            delete store_;
            store_ = nullptr;
            delete context_; // api, connection and sync are its children
            context_ = nullptr;
        },
        Qt::BlockingQueuedConnection);
    // The event loop has to end and the thread be joined before the delete, since destroying a
    // running QThread aborts the process.
    thread_->quit();
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    status_.store(StatusLoggedOut);
    setSession({}, {});
    setSelfInfo({});
}

void Sdk::post(std::function<void()> fn)
{
    if (!context_)
        return;
    QMetaObject::invokeMethod(context_, std::move(fn), Qt::QueuedConnection);
}

void Sdk::async(BaseCb cb, const char* op, std::function<QCoro::Task<QByteArray>()> make)
{
    // The name is copied because the operation outlives this call, and the caller's pointer may
    // not.
    QByteArray opId = bytes(op);
    if (!cb)
        return;
    if (!context_) {
        // The one answer given on the caller's own thread, before async returns; with no worker
        // there is nowhere to queue it.
        cb(opId.constData(), ErrNotLoggedIn, "the core is not initialised", "");
        return;
    }
    // settle takes its arguments by value, so they stay alive across suspensions after this queued
    // function is gone.
    post([cb, opId, make = std::move(make)] { settle(cb, opId, make); });
}

void Sdk::emitEvent(Listener kind, int code, const QByteArray& data) const
{
    // One load serves both the test and the call, so a listener cleared in between cannot turn
    // into a null call.
    if (ListenerCb cb = listeners_[int(kind)].load())
        cb(code, data.constData());
}

void Sdk::emitEvent(Listener kind, int code, const QJsonValue& data) const
{
    emitEvent(kind, code, toJson(data));
}

QString Sdk::userId() const
{
    QMutexLocker lock(&mutex_);
    return userId_;
}

QString Sdk::token() const
{
    QMutexLocker lock(&mutex_);
    return token_;
}

void Sdk::setSession(const QString& userId, const QString& token)
{
    QMutexLocker lock(&mutex_);
    userId_ = userId;
    token_ = token;
}

QJsonObject Sdk::selfInfo() const
{
    QMutexLocker lock(&mutex_);
    return self_;
}

void Sdk::setSelfInfo(const QJsonObject& info)
{
    QMutexLocker lock(&mutex_);
    self_ = info;
}

// A login still in progress does not pass either; only StatusLogged does.
void Sdk::requireLogin() const
{
    if (status_.load() != StatusLogged)
        throw SdkError{ErrNotLoggedIn, "not logged in"};
}

void Sdk::onAuthFailure(int code, const QString& message)
{
    // The first failure sets the logged-out status, so later ones from requests still in flight
    // stop here and raise no second event.
    if (status_.load() == StatusLoggedOut)
        return;
    connection_->stop();
    status_.store(StatusLoggedOut);
    appendLog(QStringLiteral("authentication failed: %1 %2").arg(code).arg(message));
    if (code == 1501)
        emitEvent(Listener::Conn, events::UserTokenExpired, QByteArray("{}"));
    else
        emitEvent(Listener::Conn, events::UserTokenInvalid, QJsonObject{{"errCode", code}, {"errMsg", message}});
}

void Sdk::appendLog(const QString& line)
{
    if (config_.logFilePath.isEmpty())
        return;
    // logFilePath names a directory. A file that cannot be opened drops the line silently.
    QFile file(QDir(config_.logFilePath).filePath("openim-core.log"));
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write((QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + ' ' + line + '\n').toUtf8());
}

QString str(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

QByteArray bytes(const char* text)
{
    return text ? QByteArray(text) : QByteArray();
}

QJsonValue parseJson(const QByteArray& text)
{
    if (text.trimmed().isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    // Wrap so that bare values (texts, numbers) parse too.
    QJsonParseError error{};
    // For example, 5 becomes [5] and gives 5, while 1,2 becomes a list of two and is refused by
    // the size check.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text + "]", &error);
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1)
        return QJsonValue(QJsonValue::Undefined);
    return doc.array().first();
}

QJsonObject parseObject(const QByteArray& text)
{
    const QJsonValue v = parseJson(text);
    if (!v.isObject())
        throw SdkError{ErrArgs, "expected a JSON object"};
    return v.toObject();
}

// Empty text and a JSON null both count as an empty list, whereas parseObject throws on them.
QJsonArray parseArray(const QByteArray& text)
{
    if (text.trimmed().isEmpty())
        return {};
    const QJsonValue v = parseJson(text);
    if (v.isNull())
        return {};
    if (!v.isArray())
        throw SdkError{ErrArgs, "expected a JSON list"};
    return v.toArray();
}

QStringList parseIds(const QByteArray& text)
{
    QStringList out;
    for (const QJsonValue& v : parseArray(text)) {
        if (!v.isString())
            throw SdkError{ErrArgs, "expected a list of texts"};
        out << v.toString();
    }
    return out;
}

QByteArray toJson(const QJsonValue& value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    if (value.isNull() || value.isUndefined())
        return {};
    // A bare value is wrapped in a list and the two brackets are cut off again: a text hi becomes
    // ["hi"] and then "hi", quotes included.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

// The caller owns the result and releases it with free(). It is null when the allocation fails.
char* dupString(const QByteArray& text)
{
    char* out = static_cast<char*>(std::malloc(size_t(text.size()) + 1));
    if (!out)
        return nullptr;
    std::memcpy(out, text.constData(), size_t(text.size()));
    out[text.size()] = '\0';
    return out;
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace openim
