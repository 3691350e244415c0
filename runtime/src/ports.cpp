/*
 * Lets native threads send messages to Qt objects by number. A post copies the C message into a
 * Value on the calling thread, finds the port in a registry under a mutex and queues the delivery
 * to the port's own thread. There deliver() runs the handler or, without one, stores the message
 * until listen() replays it. The mutex guards the registry, not the handler or the waiting
 * messages, so listen() and close() belong on the port's thread.
 */
#include "kesh/runtime/ports.h"

#include "kesh_native/kesh_native_api.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <optional>

namespace kesh::rt {

namespace {

constexpr int kMaxMessageDepth = 64;

// Copies a message recursively; one bad part, such as a null string, a negative length or an
// unknown type, rejects the whole message. An array of length 0 may have a null values pointer.
// The depth limit accepts 64 levels below the outermost value and also makes an array that
// contains itself fail instead of recursing without end.
std::optional<Value> copyMessage(const KeshNativeMessage* m, int depth)
{
    if (!m || depth > kMaxMessageDepth)
        return std::nullopt;
    switch (static_cast<int>(m->type)) {
    case KeshNativeMessage_Null: return Value();
    case KeshNativeMessage_Bool: return Value(m->value.as_bool);
    case KeshNativeMessage_Int64: return Value(qint64(m->value.as_int64));
    case KeshNativeMessage_Double: return Value(m->value.as_double);
    case KeshNativeMessage_String:
        if (!m->value.as_string)
            return std::nullopt;
        return Value(QString::fromUtf8(m->value.as_string));
    case KeshNativeMessage_Array: {
        const intptr_t n = m->value.as_array.length;
        if (n < 0 || (n > 0 && !m->value.as_array.values))
            return std::nullopt;
        ValueList list;
        list.reserve(size_t(n));
        for (intptr_t i = 0; i < n; ++i) {
            auto item = copyMessage(m->value.as_array.values[i], depth + 1);
            if (!item)
                return std::nullopt;
            list.push_back(std::move(*item));
        }
        return Value(std::move(list));
    }
    }
    return std::nullopt;
}

} // namespace

struct PortRegistry {
    // Never destroyed: ports may close, and native threads may post, while the
    // process's statics are being torn down.
    static inline QMutex& mutex = *new QMutex;
    static inline QHash<qint64, ReceivePort*>& ports = *new QHash<qint64, ReceivePort*>;
    // Ids start above 32 bits, so a truncated id never reaches a port.
    static inline std::atomic<qint64> nextId{(qint64(1) << 32) + 1};

    static bool post(KeshPort portId, KeshNativeMessage* message)
    {
        // Done before the lock is taken, so copying a large message does not hold up other posts
        // or the opening and closing of ports.
        auto copy = copyMessage(message, 0);
        if (!copy)
            return false;
        QMutexLocker lock(&mutex);
        ReceivePort* port = ports.value(portId);
        if (!port)
            return false;
        // The port cannot be destroyed while the lock is held, and the events
        // queued for it go with it.
        QMetaObject::invokeMethod(
            port, [port, value = std::move(*copy)]() mutable { port->deliver(std::move(value)); },
            Qt::QueuedConnection);
        // True means queued, not handled: if the port closes before the event runs, the message is
        // dropped.
        return true;
    }
};

namespace {

bool keshPostMessage(KeshPort portId, KeshNativeMessage* message)
{
    return PortRegistry::post(portId, message);
}

// The table stores a generic function pointer that KeshNativeApiDL_Init() casts back to
// KeshPostMessage_Type, so the signature has to match that typedef exactly. The null entry ends
// the lookup.
const KeshNativeApiEntry kApiFunctions[] = {
    {"KeshPostMessage", reinterpret_cast<void (*)(void)>(&keshPostMessage)},
    {nullptr, nullptr},
};

KeshNativeApi kApi = {KESH_NATIVE_API_MAJOR, KESH_NATIVE_API_MINOR, kApiFunctions};

} // namespace

void* nativeApiData() { return &kApi; }

ReceivePort::ReceivePort(QString name, QObject* parent)
    : QObject(parent), name_(std::move(name)), id_(PortRegistry::nextId++)
{
    // From the insertion on, other threads can post to this port. The members are all initialised
    // by then, and deliveries wait for the event loop.
    QMutexLocker lock(&PortRegistry::mutex);
    PortRegistry::ports.insert(id_, this);
}

// Leaves the registry before the QObject base is destroyed, so no new post can find a port that is
// half gone.
ReceivePort::~ReceivePort() { close(); }

void ReceivePort::close()
{
    // May run twice, from the caller and again from the destructor; removing an absent id does
    // nothing.
    QMutexLocker lock(&PortRegistry::mutex);
    PortRegistry::ports.remove(id_);
    closed_ = true;
    waiting_.clear();
}

void ReceivePort::listen(std::function<void(const Value&)> handler)
{
    handler_ = std::move(handler);
    // The handler may call close() during the replay, so the conditions are tested anew for each
    // message, and a message leaves the queue before it runs.
    while (handler_ && !waiting_.empty() && !closed_) {
        Value next = std::move(waiting_.front());
        waiting_.pop_front();
        run(next);
    }
}

void ReceivePort::run(const Value& message)
{
    // A failing handler loses that one message; the port keeps delivering.
    try {
        handler_(message);
    } catch (const std::exception& e) {
        qWarning("port %s: handler failed: %s", qPrintable(name_), e.what());
    }
}

void ReceivePort::deliver(Value message)
{
    // An event queued before close() can still arrive after it.
    if (closed_)
        return;
    // Also the case after listen() was given an empty function: messages collect again until the
    // next handler.
    if (!handler_) {
        waiting_.push_back(std::move(message));
        return;
    }
    run(message);
}

} // namespace kesh::rt
