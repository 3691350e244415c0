#pragma once

#include "server/core/dev_server.h"

#include <QString>

#include <optional>

namespace devserver::calls {

// One call as the table keeps it. state: "ringing", "active" or "ended".
struct CallRow {
    QString id;
    QString caller;
    QString callee;
    QString kind;  // "voice" or "video"
    QString state;
    QString reason;  // why it ended; empty before
    QString callerDevice;
    QString calleeDevice;  // the device that answered; empty before
    qint64 createdMs = 0;
    qint64 acceptedMs = 0;
    qint64 endedMs = 0;
    qint64 callerSeenMs = 0;
    qint64 calleeSeenMs = 0;

    bool live() const { return state != QLatin1String("ended"); }
    bool party(const QString& user) const { return user == caller || user == callee; }
    QString other(const QString& user) const { return user == caller ? callee : caller; }
};

// The calls table.
class CallsStore {
public:
    explicit CallsStore(DevServer& server) : server_(server) {}
    bool createSchema();

    std::optional<CallRow> find(const QString& id) const;
    // The user's call that is ringing or active, as caller or callee.
    std::optional<CallRow> liveOf(const QString& user) const;
    QList<CallRow> live() const;
    // Calls the user placed at or after sinceMs.
    int dialsSince(const QString& user, qint64 sinceMs) const;
    bool insert(const CallRow& row);
    bool update(const CallRow& row);

private:
    DevServer& server_;
};

} // namespace devserver::calls
