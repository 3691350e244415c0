/*
 * Makes the calls into the OpenIM core and turns its callbacks, which arrive as messages on
 * receive ports, into coroutine results, progress reports and listener events. An asynchronous
 * call gets an identifier from nextOp and an entry in pending_ before the core is entered. When
 * the answer arrives, onBase or onSend passes it to settle, which finds the entry by that
 * identifier and wakes the waiting coroutine. Synchronous calls use an identifier too but leave no
 * entry. The constructor must connect the bridge library to the ports before any call is made.
 */
#include "src/desktop/openim/openim_native.h"

#include "src/desktop/openim/openim_error.h"
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>
#include <QStringDecoder>
#include <QThread>

#include <charconv>
#include <chrono>
#include <coroutine>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

using kesh::rt::Value;

namespace kesh::desktop {

// The result of one core operation, awaited by the one coroutine that made
// the call. A report arriving on the waiter's own thread resumes it at once,
// inside the port handler (no further trip through the event loop); a failure
// at shutdown, or a waiter on another thread, resumes it from its own loop.
class PendingOperation {
public:
    // The value is stored before settle runs, because settle may resume the waiter at once and the
    // waiter reads it then.
    void complete(QString data, bool resumeHere)
    {
        value_ = std::move(data);
        settle(resumeHere);
    }
    void fail(std::exception_ptr error, bool resumeHere)
    {
        error_ = std::move(error);
        settle(resumeHere);
    }

    // Holds a plain pointer, so the awaiting coroutine must keep the operation alive; awaitPending
    // and awaitPendingValue do so through their shared_ptr parameter.
    struct Awaiter {
        PendingOperation* operation;
        // True when the answer came before the await, in which case the coroutine goes on without
        // suspending.
        bool await_ready() const noexcept { return operation->done_; }
        void await_suspend(std::coroutine_handle<> waiter)
        {
            // Besides the handle, the waiter's thread and its event dispatcher are recorded, so
            // that settle can decide where to resume it.
            operation->waiter_ = waiter;
            operation->thread_ = QThread::currentThread();
            operation->loop_ = QAbstractEventDispatcher::instance();
        }
        QString await_resume() const
        {
            if (operation->error_)
                std::rethrow_exception(operation->error_);
            // The value is moved out, so an operation can be awaited for its result only once.
            return std::move(operation->value_);
        }
    };

private:
    void settle(bool resumeHere)
    {
        if (done_)
            return;
        done_ = true;
        // The handle is taken out of the member so that it is resumed once. With no waiter yet,
        // done_ alone is enough: a later await finds it set and does not suspend.
        const std::coroutine_handle<> waiter = std::exchange(waiter_, {});
        if (!waiter)
            return;
        // Resumes directly when no event loop is left to post to, or when the caller allows it and
        // this is the waiter's thread. Otherwise the resumption is queued on the waiter's own
        // loop.
        if (!QCoreApplication::instance() || !loop_ || (resumeHere && thread_ == QThread::currentThread()))
            waiter.resume();
        else
            QMetaObject::invokeMethod(loop_.data(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }

    QString value_;
    std::exception_ptr error_;
    bool done_ = false;
    std::coroutine_handle<> waiter_;
    QThread* thread_ = nullptr;
    // The QPointer becomes null when the dispatcher is destroyed, which settle checks before
    // posting to it.
    QPointer<QAbstractEventDispatcher> loop_;
};

namespace {

// The frame shares the operation, so the operation outlives its table entry.
QCoro::Task<QString> awaitPending(std::shared_ptr<PendingOperation> operation)
{
    PendingOperation::Awaiter awaiter{operation.get()};
    QString result = co_await awaiter;
    co_return result;
}

// Wraps the text in a Value within the same coroutine, which saves a second one around
// awaitPending.
QCoro::Task<Value> awaitPendingValue(std::shared_ptr<PendingOperation> operation)
{
    PendingOperation::Awaiter awaiter{operation.get()};
    QString result = co_await awaiter;
    co_return Value(std::move(result));
}

// Releases strings returned by the core and is shared by the whole process. It must match the
// allocator that the core used.
OpenIMNative::FreeFunction gFree = &std::free;

qint64 nowMillis()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() / 1000;
}

bool isText(const Value& v) { return v.isString(); }
bool isInt(const Value& v) { return v.isInt(); }

// Reads a port message of the given shape ('s' text, 'i' integer); a message of
// any other shape fails the port handler with a type error.
const kesh::rt::ValueList& shaped(const Value& message, const char* shape, const char* port)
{
    // The shape gives both the length and the types: "siss" accepts exactly four elements, text,
    // integer, text, text. The size is checked before any element is read. The returned reference
    // points into the message and is valid only as long as the message is.
    const std::size_t n = std::strlen(shape);
    bool ok = message.isList() && message.toList().size() == n;
    for (std::size_t i = 0; ok && i < n; ++i) {
        const Value& e = message.toList()[i];
        ok = shape[i] == 's' ? isText(e) : isInt(e);
    }
    if (!ok)
        throw std::invalid_argument(std::string("type error: unexpected message on port ") + port + ": " +
                                    message.debugText().toStdString());
    return message.toList();
}

} // namespace

std::unique_ptr<OpenIMNative> OpenIMNative::open(const QString& bridgePath, const QString& corePath)
{
    NativeLibrary core = NativeLibrary::open(corePath);
    NativeLibrary bridge = NativeLibrary::open(bridgePath);
    return std::make_unique<OpenIMNative>(core, bridge);
}

// bindings_ is built from core_.handle(), and members are initialised in the order of their
// declaration, so core_ has to stay declared before bindings_.
OpenIMNative::OpenIMNative(NativeLibrary core, NativeLibrary bridge)
    : core_(std::move(core)),
      bridge_(std::move(bridge)),
      bindings_(core_.handle()),
      basePort_(QStringLiteral("openim.base")),
      sendPort_(QStringLiteral("openim.send"))
{
    using InitFn = intptr_t (*)(void*);
    const auto init = reinterpret_cast<InitFn>(bridge_.lookup("kesh_init_port_api"));
    // The bridge needs the runtime's API before it is given ports. A non-zero answer ends
    // construction, so no object exists with an unconnected bridge.
    if (init(kesh::rt::nativeApiData()) != 0)
        throw StateError("initialising the runtime's native API failed");
    const auto setPorts = reinterpret_cast<SetPortsFn>(bridge_.lookup("kesh_set_ports"));
    setPorts(basePort_.nativePort(), sendPort_.nativePort());
    // The handlers capture this, so the object must stay at its address while the ports are open.
    basePort_.listen([this](const Value& message) { onBase(message); });
    sendPort_.listen([this](const Value& message) { onSend(message); });
}

OpenIMNative::~OpenIMNative()
{
    // The ports are closed first so that no further message reaches an object being torn down.
    basePort_.close();
    sendPort_.close();
    for (auto& port : eventPorts_)
        port->close();
    progress_.clear();
    // The table is moved out before the loop because a resumed waiter may run code that touches
    // pending_. Passing false makes the waiters resume from their own event loops, as long as
    // there is one, and not inside this destructor.
    const auto pending = std::exchange(pending_, {});
    for (const auto& operation : pending)
        operation->fail(std::make_exception_ptr(StateError("the OpenIM binding was shut down")), false);
}

OpenIMNative::OperationId OpenIMNative::nextOp()
{
    // "d<milliseconds>-<counter>", written once for both the core and the table.
    OperationId id;
    // One byte is held back for the terminating NUL, which to_chars does not write.
    char* const end = id.text + sizeof id.text - 1;
    char* p = id.text;
    *p++ = 'd';
    p = std::to_chars(p, end, nowMillis()).ptr;
    *p++ = '-';
    // The counter keeps identifiers apart within one millisecond: at time 1000 the first two calls
    // get "d1000-1" and "d1000-2".
    p = std::to_chars(p, end, ++counter_).ptr;
    *p = '\0';
    id.size = int(p - id.text);
    return id;
}

std::shared_ptr<PendingOperation> OpenIMNative::addPending(const QString& op)
{
    auto operation = std::make_shared<PendingOperation>();
    // Entered before the core is called, so that an answer finds its entry however early it comes.
    pending_.insert(op, operation);
    return operation;
}

OpenIMBaseCallback OpenIMNative::baseCb()
{
    // Looked up on first use and kept. In start this happens inside the try block, so a failed
    // lookup also removes the pending entry.
    if (!baseCb_)
        baseCb_ = reinterpret_cast<OpenIMBaseCallback>(bridge_.lookup("kesh_base_cb"));
    return baseCb_;
}

OpenIMSendCallback OpenIMNative::sendCb()
{
    if (!sendCb_)
        sendCb_ = reinterpret_cast<OpenIMSendCallback>(bridge_.lookup("kesh_send_cb"));
    return sendCb_;
}

std::shared_ptr<PendingOperation> OpenIMNative::start(const BaseInvoke& invoke)
{
    const OperationId id = nextOp();
    const QString op = QString::fromLatin1(id.text, id.size);
    auto operation = addPending(op);
    // An exception from an argument conversion means that the core never got the call. Its entry
    // would then wait for an answer that cannot come, so it is removed before the exception goes
    // on.
    try {
        ArenaStrings arena;
        invoke(baseCb(), id.text, arena);
    } catch (...) {
        pending_.remove(op);
        throw;
    }
    return operation;
}

std::shared_ptr<PendingOperation> OpenIMNative::startSend(const SendInvoke& invoke, ProgressHandler progress)
{
    const OperationId id = nextOp();
    const QString op = QString::fromLatin1(id.text, id.size);
    auto operation = addPending(op);
    // An empty handler is not stored; onSend then finds none and ignores the progress. A stored
    // one is in place before the core is called, so early progress is not lost.
    if (progress)
        progress_.insert(op, std::move(progress));
    try {
        ArenaStrings arena;
        invoke(sendCb(), id.text, arena);
    } catch (...) {
        pending_.remove(op);
        progress_.remove(op);
        throw;
    }
    return operation;
}

// start runs as an argument, before the coroutine exists. The core has therefore been called by
// the time the task is returned, and a failure to start is thrown from here and not from the
// await.
QCoro::Task<QString> OpenIMNative::call(const BaseInvoke& invoke) { return awaitPending(start(invoke)); }

QCoro::Task<Value> OpenIMNative::callForValue(const BaseInvoke& invoke) { return awaitPendingValue(start(invoke)); }

QCoro::Task<QString> OpenIMNative::callSend(const SendInvoke& invoke, ProgressHandler progress)
{
    return awaitPending(startSend(invoke, std::move(progress)));
}

QCoro::Task<Value> OpenIMNative::callSendForValue(const SendInvoke& invoke, ProgressHandler progress)
{
    return awaitPendingValue(startSend(invoke, std::move(progress)));
}

QString OpenIMNative::sync(const SyncInvoke& invoke)
{
    char* result = nullptr;
    {
        ArenaStrings arena;
        const OperationId id = nextOp();
        // The result comes back directly, so nothing is added to pending_. The arguments need to
        // live only until the core function returns, and the arena ends with this scope.
        result = invoke(id.text, arena);
    }
    return take(result);
}

OpenIMListenerCallback OpenIMNative::listener(EventHandler handler)
{
    // The next slot is the number of ports so far. Ports are only ever added, so a slot is not
    // used again and the limit applies to the whole life of the object.
    const int slot = int(eventPorts_.size());
    if (slot >= kMaxListeners)
        throw StateError("too many listeners");
    auto port = std::make_unique<kesh::rt::ReceivePort>(QStringLiteral("openim.events.") + QString::number(slot));
    port->listen([handler = std::move(handler)](const Value& message) {
        const auto& m = shaped(message, "is", "openim.events");
        handler(m[0].toInt(), m[1].toString());
    });
    const qint64 portId = port->nativePort();
    eventPorts_.push_back(std::move(port));
    if (!setEventPort_)
        setEventPort_ = reinterpret_cast<SetEventPortFn>(bridge_.lookup("kesh_set_event_port"));
    // The port is connected before the callback is handed out, so the core cannot report an event
    // that has nowhere to go.
    setEventPort_(uint32_t(slot), portId);
    // A listener callback receives only a code and a text, nothing that tells listeners apart. The
    // bridge therefore exports one function per slot: slot 3 uses "kesh_event_cb_3".
    const std::string name = "kesh_event_cb_" + std::to_string(slot);
    return reinterpret_cast<OpenIMListenerCallback>(bridge_.lookup(name.c_str()));
}

void OpenIMNative::onBase(const Value& message)
{
    // The elements are the operation identifier, the error code, the error message and the data.
    const auto& m = shaped(message, "siss", "openim.base");
    settle(m[0].toString(), m[1].toInt(), m[2].toString(), m[3].toString());
}

void OpenIMNative::onSend(const Value& message)
{
    const auto& m = shaped(message, "sissi", "openim.send");
    const QString& op = m[0].toString();
    const qint64 code = m[1].toInt();
    const QString& data = m[3].toString();
    // Progress arrives with code 0 and empty data; anything else is the outcome. The progress
    // handler is removed before settle, because the resumed waiter may destroy this object.
    if (code != 0 || !data.isEmpty()) {
        progress_.remove(op);
        settle(op, code, m[2].toString(), data);
        return;
    }
    // Works on a copy, so the handler stays alive even if its own call changes progress_.
    const ProgressHandler handler = progress_.value(op);
    if (handler)
        handler(m[4].toInt());
}

void OpenIMNative::settle(const QString& op, qint64 code, const QString& message, const QString& data)
{
    const auto it = pending_.find(op);
    // An unknown identifier is ignored. This also covers a second answer to the same call, as the
    // first one erased the entry.
    if (it == pending_.end())
        return;
    // The shared pointer keeps the operation alive after its entry is gone. The entry goes first
    // because the waiter runs inside the calls below and may start new operations that change the
    // table.
    const std::shared_ptr<PendingOperation> operation = it.value();
    pending_.erase(it);
    // Touches nothing of this object after the waiter has run.
    if (code != 0)
        operation->fail(std::make_exception_ptr(OpenIMError(code, message)), true);
    else
        operation->complete(data, true);
}

QString OpenIMNative::take(const char* string)
{
    if (!string)
        return {};
    // A leading byte order mark is kept as a character instead of being dropped, and a sequence
    // cut off at the end counts as an error because no further input follows.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(QByteArrayView(string, qsizetype(std::strlen(string))));
    if (decoder.hasError())
        throw FormatError("FormatException: the core returned text that is not UTF-8");
    if (!text.isEmpty())
        gFree(const_cast<char*>(string));
    return text;
}

// Passing null restores std::free.
void OpenIMNative::setFreeFunctionForTesting(FreeFunction free) { gFree = free ? free : &std::free; }

} // namespace kesh::desktop
