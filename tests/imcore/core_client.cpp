/*
 * Turns the callback-driven C interface of the core library into calls that block until the answer
 * is in. Callbacks on the core's threads store answers under their operation id and events under
 * the client's slot, in tables shared by the whole program and guarded by one mutex, then wake the
 * test's event loop. The waiting methods reread those tables until the entry they want appears or
 * time runs out. A client has to be initialised before it is used for calls, and the further
 * listeners are registered only after that has succeeded.
 */
#include "tests/imcore/core_client.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QTimer>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTest>

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <map>

namespace kesh::test {
namespace {

// Guards the three tables below, which core threads write and the test thread reads.
QMutex mutex;
std::map<QByteArray, CoreResult> results;              // op -> final answer
std::map<QByteArray, QList<int>> progressByOp;           // op -> send progress values
std::array<QList<CoreEvent>, 8> eventsBySlot;

// Wakes the test's event loop when an answer or event came from a core thread.
void wake()
{
    // postEvent may be used from another thread and only queues, so holding the mutex here cannot
    // deadlock with the test's loop.
    if (QCoreApplication* app = QCoreApplication::instance())
        QCoreApplication::postEvent(app, new QEvent(QEvent::User));
}

void onBase(const char* op, int code, const char* msg, const char* data)
{
    QMutexLocker lock(&mutex);
    const QByteArray key(op);
    if (results.count(key))
        return; // the first answer settles
    results[key] = CoreResult{code, QString::fromUtf8(msg ? msg : ""), QByteArray(data ? data : "")};
    wake();
}

void onSend(const char* op, int code, const char* msg, const char* data, int progress)
{
    QMutexLocker lock(&mutex);
    const QByteArray key(op);
    // Code 0 without data is a progress report; a final answer has data or a non-zero code.
    // Progress wakes nobody, since send reads it only after the final answer.
    if (code == 0 && (!data || !*data)) {
        progressByOp[key].append(progress);
        return;
    }
    if (!results.count(key))
        results[key] = CoreResult{code, QString::fromUtf8(msg ? msg : ""), QByteArray(data ? data : "")};
    wake();
}

// The C callback carries no user pointer, so the slot is built into the function itself: one
// instance per slot, picked from eventCallbacks by index.
template <int Slot>
void onEvent(int code, const char* data)
{
    QMutexLocker lock(&mutex);
    eventsBySlot[Slot].append(CoreEvent{code, QByteArray(data ? data : "")});
    wake();
}

constexpr std::array<ListenerCb, 8> eventCallbacks{&onEvent<0>, &onEvent<1>, &onEvent<2>, &onEvent<3>,
                                                    &onEvent<4>, &onEvent<5>, &onEvent<6>, &onEvent<7>};

QTemporaryDir& libraryCopies()
{
    static QTemporaryDir dir;
    return dir;
}

} // namespace

QJsonValue CoreResult::json() const
{
    // QJsonDocument wants an array or object at the top, so a bare answer such as false is read as
    // [false] and its first element taken. Empty or malformed data gives a null value.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + data + "]");
    return doc.array().isEmpty() ? QJsonValue() : doc.array().first();
}

QString coreLibraryPath()
{
    return QStringLiteral(KESH_OPENIMSDK_PATH);
}

CoreClient::CoreClient(int slot) : slot_(slot)
{
    // The slot's list outlives a client, so events of an earlier one in the same slot are dropped.
    clearEvents();
    // Each slot loads its own copy so that its process-wide state is its own.
    const QString copy = libraryCopies().filePath(QStringLiteral("libopenimsdk_%1.so").arg(slot));
    if (!QFile::exists(copy))
        QFile::copy(coreLibraryPath(), copy);
    // dlopen hands back the same library for the same file, hence a file per slot; RTLD_LOCAL
    // keeps the copies' symbols apart.
    handle_ = dlopen(QFile::encodeName(copy).constData(), RTLD_NOW | RTLD_LOCAL);
}

CoreClient::~CoreClient()
{
    uninit();
    // The copy stays loaded: the core's thread objects may outlive a dlclose.
}

void* CoreClient::symbol(const char* name) const
{
    return handle_ ? dlsym(handle_, name) : nullptr;
}

bool CoreClient::init(const QString& apiAddr, const QString& wsAddr, const QString& dataDir, int platformId)
{
    if (!handle_)
        return false;
    const QJsonObject config{{"platformID", platformId},          {"apiAddr", apiAddr},      {"wsAddr", wsAddr},
                             {"dataDir", dataDir + "/"}, {"logLevel", 3},           {"isCompression", false},
                             {"isNeedEncryption", false}, {"isLogStandardOutput", false}, {"logFilePath", dataDir},
                             {"systemType", "test"},     {"operationID", "init"}};
    const QByteArray text = QJsonDocument(config).toJson(QJsonDocument::Compact);
    // One callback serves the listener kinds registered below as well, so their events share one
    // list and are told apart by code.
    const ListenerCb cb = eventCallbacks[size_t(slot_)];
    const bool ok = sym<unsigned char (*)(ListenerCb, const char*, const char*)>("init_sdk")(cb, "init", text.constData()) != 0;
    if (ok) {
        for (const char* reg : {"set_group_listener", "set_conversation_listener", "set_advanced_msg_listener",
                                "set_user_listener", "set_friend_listener", "set_custom_business_listener"})
            sym<void (*)(ListenerCb)>(reg)(cb);
    }
    return ok;
}

void CoreClient::uninit()
{
    if (handle_)
        sym<void (*)(const char*)>("un_init_sdk")("uninit");
}

QByteArray CoreClient::nextOp()
{
    // Unique across the whole test program: answers are kept by operation id.
    static std::atomic<int> counter{0};
    // For slot 2 and a counter at 17 the id is c2-18.
    return QByteArray("c") + QByteArray::number(slot_) + "-" + QByteArray::number(++counter);
}

BaseCb CoreClient::baseCallback() const
{
    return &onBase;
}

CoreResult CoreClient::waitResult(const QByteArray& op)
{
    const auto settled = [&] {
        // The lock is held for one look only; a callback needs it to store the answer.
        QMutexLocker lock(&mutex);
        return results.count(op) > 0;
    };
    if (!waitUntil(settled, 20000))
        return CoreResult{-1, "no answer", {}};
    QMutexLocker lock(&mutex);
    return results[op];
}

QByteArray CoreClient::take(char* text)
{
    if (!text)
        return {};
    QByteArray out(text);
    std::free(text);
    return out;
}

CoreResult CoreClient::send(const QJsonObject& message, const QString& userId, const QString& groupId,
                            QList<int>* progress, bool onlineOnly)
{
    using Fn = void (*)(SendCb, const char*, const char*, const char*, const char*, const char*, int);
    const QByteArray op = nextOp();
    // Named copies keep the pointers passed to the library valid until the wait for the answer is
    // over.
    const QByteArray text = QJsonDocument(message).toJson(QJsonDocument::Compact);
    const QByteArray user = userId.toUtf8();
    const QByteArray group = groupId.toUtf8();
    sym<Fn>("send_message")(&onSend, op.constData(), text.constData(), user.constData(), group.constData(), "",
                            onlineOnly ? 1 : 0);
    CoreResult r = waitResult(op);
    if (progress) {
        QMutexLocker lock(&mutex);
        *progress = progressByOp[op];
    }
    return r;
}

CoreResult CoreClient::login(const QString& userId, const QString& token)
{
    const QByteArray u = userId.toUtf8();
    const QByteArray t = token.toUtf8();
    return call("im_login", u.constData(), t.constData());
}

QList<CoreEvent> CoreClient::events() const
{
    QMutexLocker lock(&mutex);
    return eventsBySlot[size_t(slot_)];
}

void CoreClient::clearEvents()
{
    QMutexLocker lock(&mutex);
    eventsBySlot[size_t(slot_)].clear();
}

int CoreClient::countEvents(int code, const std::function<bool(const QJsonValue&)>& pred) const
{
    // Qualified, because the plain name would find this member itself.
    return test::countEvents(events(), code, pred);
}

std::optional<CoreEvent> CoreClient::waitEvent(int code, const std::function<bool(const QJsonValue&)>& pred,
                                               int timeoutMs)
{
    // Nothing is removed from the list, so an event recorded before the wait can match too.
    return waitForEvent([this] { return events(); }, code, pred, timeoutMs);
}

QJsonArray CoreClient::history(const QString& conversationId, int count)
{
    const QByteArray req = QJsonDocument(QJsonObject{{"conversationID", conversationId}, {"count", count}})
                               .toJson(QJsonDocument::Compact);
    const CoreResult r = call("get_advanced_history_message_list", req.constData());
    return r.json().toObject().value("messageList").toArray();
}

} // namespace kesh::test
