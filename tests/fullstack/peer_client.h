#pragma once

// Drives kesh-im-peer, a second IM user in its own process, over its line
// protocol: one JSON call per line in, answers and listener events out.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>

#include <functional>
#include <map>
#include <optional>

#include "tests/support/listener_events.h"

namespace kesh::test {

struct PeerResult {
    int code = -1;
    QString message;
    QByteArray data;
    bool ok() const { return code == 0; }
    QJsonValue json() const;
};

using PeerEvent = ListenerEvent;

class PeerClient {
public:
    // name: for messages only.
    explicit PeerClient(QString name);
    // Closes the peer's input and waits for it to end (killed when it does not).
    ~PeerClient();
    PeerClient(const PeerClient&) = delete;
    PeerClient& operator=(const PeerClient&) = delete;

    // Starts the program with the core library and waits for it to be ready.
    bool start();
    // Ends the input and waits for a clean exit; the exit code, or -1.
    int finish(int timeoutMs = 20000);
    // Ends the process at once, as a crash would.
    void kill();

    // Calls a C function (the arguments after its callback and operation id).
    PeerResult call(const QString& fn, const QJsonArray& args = {}, int timeoutMs = 30000);
    // A message-building function's result.
    QJsonObject create(const QString& fn, const QJsonArray& args = {});
    // send_message: the final answer and the progress reported before it.
    PeerResult send(const QJsonObject& message, const QString& userId, const QString& groupId = {},
                    QList<int>* progress = nullptr);

    // A text message to a user or a group; its client id.
    QString sendText(const QString& text, const QString& userId, const QString& groupId = {});

    // init_sdk, every listener, im_login, then waits for the push connection and the first sync.
    bool signIn(const QString& serverBase, const QString& wsBase, const QString& dataDir, const QString& userId,
                const QString& token, int platformID = 4);

    QList<PeerEvent> events() const { return events_; }
    void clearEvents() { events_.clear(); }
    std::optional<PeerEvent> waitEvent(int code, const JsonPredicate& pred = {}, int timeoutMs = 30000);
    int countEvents(int code, const JsonPredicate& pred = {}) const;

    // The newest count messages of a conversation, oldest first.
    QJsonArray history(const QString& conversationId, int count = 100);

    const QString& name() const { return name_; }

private:
    void onOutput();
    void onLine(const QByteArray& line);

    QString name_;
    QProcess process_;
    QByteArray pending_;
    bool ready_ = false;
    qint64 nextId_ = 0;
    std::map<qint64, PeerResult> results_;
    std::map<qint64, QList<int>> progress_;
    QList<PeerEvent> events_;
};

} // namespace kesh::test
