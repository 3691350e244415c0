#pragma once

// Drives one loaded copy of libopenimsdk through its C functions, as the
// binding does: operation ids, C callbacks from the core's threads, malloc'ed
// results. Several copies of the library (copied to distinct file names) give
// several independent users in one test process.

#include "openim/core/openimsdk.h"
#include "tests/support/listener_events.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <optional>

namespace kesh::test {

struct CoreResult {
    int code = -1;
    QString message;
    QByteArray data;
    bool ok() const { return code == 0; }
    QJsonValue json() const;
};

using CoreEvent = ListenerEvent;

class CoreClient {
public:
    // slot 0..7: which copy of the library this client drives.
    explicit CoreClient(int slot);
    ~CoreClient();

    // platformId: another platform lets a second core of the same user stay connected.
    bool init(const QString& apiAddr, const QString& wsAddr, const QString& dataDir, int platformId = 4);
    void uninit();

    template <typename Fn>
    Fn sym(const char* name) const
    {
        return reinterpret_cast<Fn>(symbol(name));
    }

    // Calls a base-callback function and waits for its answer.
    template <typename... Args>
    CoreResult call(const char* name, Args... args)
    {
        using Fn = void (*)(BaseCb, const char*, Args...);
        const QByteArray op = nextOp();
        sym<Fn>(name)(baseCallback(), op.constData(), args...);
        return waitResult(op);
    }

    // Calls a text-returning function, frees the result and returns it.
    template <typename... Args>
    QByteArray text(const char* name, Args... args)
    {
        using Fn = char* (*)(const char*, Args...);
        const QByteArray op = nextOp();
        return take(sym<Fn>(name)(op.constData(), args...));
    }
    template <typename... Args>
    QJsonObject create(const char* name, Args... args)
    {
        return QJsonDocument::fromJson(text(name, args...)).object();
    }

    // send_message: the final result and the progress values seen before it.
    CoreResult send(const QJsonObject& message, const QString& userId, const QString& groupId,
                    QList<int>* progress = nullptr, bool onlineOnly = false);

    CoreResult login(const QString& userId, const QString& token);

    // Events received so far (all listener kinds of this client).
    QList<CoreEvent> events() const;
    void clearEvents();
    // Waits until an event with the code satisfying pred arrives; returns it.
    std::optional<CoreEvent> waitEvent(int code, const std::function<bool(const QJsonValue&)>& pred = {},
                                       int timeoutMs = 15000);
    int countEvents(int code, const std::function<bool(const QJsonValue&)>& pred = {}) const;

    // Messages of a conversation, oldest first (history from the newest).
    QJsonArray history(const QString& conversationId, int count = 100);

private:
    void* symbol(const char* name) const;
    QByteArray nextOp();
    BaseCb baseCallback() const;
    CoreResult waitResult(const QByteArray& op);
    static QByteArray take(char* text);

    int slot_;
    void* handle_ = nullptr;
};

// Path of libopenimsdk under test (copied per slot on first use).
QString coreLibraryPath();

} // namespace kesh::test
