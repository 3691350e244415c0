#pragma once

#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

#include "kesh/runtime/ports.h"
#include "src/desktop/openim/arena_strings.h"
#include "src/desktop/openim/native_library.h"
#include "src/desktop/openim/openim_bindings.h"

namespace kesh::desktop {

class PendingOperation;

// The one object through which the application talks to the OpenIM SDK core
// library: it owns the receive ports the bridge library posts to, the
// table of pending operations and the table of send-progress handlers, and
// turns the core's four calling conventions into results on the event loop.
class OpenIMNative {
public:
    using ProgressHandler = std::function<void(qint64 progress)>;
    using EventHandler = std::function<void(qint64 code, const QString& text)>;
    using BaseInvoke = std::function<void(OpenIMBaseCallback cb, const char* operationID, ArenaStrings& arena)>;
    using SendInvoke = std::function<void(OpenIMSendCallback cb, const char* operationID, ArenaStrings& arena)>;
    using SyncInvoke = std::function<char*(const char* operationID, ArenaStrings& arena)>;

    static constexpr int kMaxListeners = 8;

    // Opens the core library, then the bridge library, both by absolute path;
    // the loader's error propagates (LoaderError).
    static std::unique_ptr<OpenIMNative> open(const QString& bridgePath, const QString& corePath);

    // Initialises the runtime's native port API through the bridge and hands it
    // the base and send ports; a StateError when the bridge cannot initialise it.
    OpenIMNative(NativeLibrary core, NativeLibrary bridge);
    // The production object lives until the process ends; a destroyed one
    // (tests) detaches its ports and fails what is still pending.
    ~OpenIMNative();

    OpenIMNative(const OpenIMNative&) = delete;
    OpenIMNative& operator=(const OpenIMNative&) = delete;

    OpenIMBindings& bindings() { return bindings_; }

    // Asynchronous core call with the base callback: the core's result text.
    // A throwing invoke fails at once and leaves nothing pending.
    QCoro::Task<QString> call(const BaseInvoke& invoke);
    // The same, with the result text as a value (one coroutine frame fewer).
    QCoro::Task<kesh::rt::Value> callForValue(const BaseInvoke& invoke);
    // Message send with the send callback; the optional progress handler sees
    // every progress report until the send finishes.
    QCoro::Task<QString> callSend(const SendInvoke& invoke, ProgressHandler progress = {});
    QCoro::Task<kesh::rt::Value> callSendForValue(const SendInvoke& invoke, ProgressHandler progress = {});
    // Synchronous core call: the returned C string, taken (see take).
    QString sync(const SyncInvoke& invoke);
    // Creates the next listener slot (at most eight) and returns the bridge's
    // event callback of that slot; the slot's port is registered first.
    OpenIMListenerCallback listener(EventHandler handler);

    // A C string returned by the core as text: null gives "", malformed UTF-8
    // throws FormatError (nothing freed), a non-empty text is freed with free().
    static QString take(const char* string);

    // Tests: the operations waiting for their report, and the slots made so far.
    int pendingCount() const { return int(pending_.size()); }
    int progressCount() const { return int(progress_.size()); }
    int listenerCount() const { return int(eventPorts_.size()); }
    qint64 basePortId() const { return basePort_.nativePort(); }
    qint64 sendPortId() const { return sendPort_.nativePort(); }

    // Tests: replaces the C library's free used by take.
    using FreeFunction = void (*)(void*);
    static void setFreeFunctionForTesting(FreeFunction free);

private:
    struct OperationId {
        char text[48];
        int size = 0;
    };
    OperationId nextOp();
    std::shared_ptr<PendingOperation> start(const BaseInvoke& invoke);
    std::shared_ptr<PendingOperation> startSend(const SendInvoke& invoke, ProgressHandler progress);
    void settle(const QString& op, qint64 code, const QString& message, const QString& data);
    void onBase(const kesh::rt::Value& message);
    void onSend(const kesh::rt::Value& message);
    OpenIMBaseCallback baseCb();
    OpenIMSendCallback sendCb();
    std::shared_ptr<PendingOperation> addPending(const QString& op);

    NativeLibrary core_;
    NativeLibrary bridge_;
    OpenIMBindings bindings_;
    kesh::rt::ReceivePort basePort_;
    kesh::rt::ReceivePort sendPort_;
    std::vector<std::unique_ptr<kesh::rt::ReceivePort>> eventPorts_;
    QHash<QString, std::shared_ptr<PendingOperation>> pending_;
    QHash<QString, ProgressHandler> progress_;
    qint64 counter_ = 0;

    using SetPortsFn = void (*)(int64_t, int64_t);
    using SetEventPortFn = void (*)(uint32_t, int64_t);
    OpenIMBaseCallback baseCb_ = nullptr;
    OpenIMSendCallback sendCb_ = nullptr;
    SetEventPortFn setEventPort_ = nullptr;
};

} // namespace kesh::desktop
