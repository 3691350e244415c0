#pragma once

#include "server/calls/calls_store.h"
#include "server/core/dev_server.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>

namespace devserver {

// "/biz/calls": one-to-one calls between friends. At most one call per user;
// the parties learn of each step through "kesh.call" notices, and the end of
// every call leaves a record (custom message) in their chat in the caller's
// name. Ringing ends after kRingMs, a party that stops pinging after the
// configuration's "callLostSeconds"; both are swept every second.
class CallsModule : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kRingMs = 45000;
    static constexpr int kDialsPerMinute = 10;
    static constexpr qsizetype kMaxSignalBytes = 64 * 1024;

    explicit CallsModule(DevServer& server);
    static CallsModule* of(DevServer& server);

    // The "iceServers" handed to both parties: "<dataDir>/calls.json"
    // {"iceServers": [...]} when present, else none.
    QJsonArray iceServers() const { return iceServers_; }
    void setIceServers(QJsonArray servers) { iceServers_ = std::move(servers); }

    // Ends the calls whose ringing or silence lasted too long.
    void sweep();

    calls::CallsStore& store() { return store_; }

private:
    friend void installCallsModule(DevServer& server);

    DevServer& server_;
    calls::CallsStore store_;
    QJsonArray iceServers_;
};

void installCallsModule(DevServer& server);

} // namespace devserver
