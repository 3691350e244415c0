/*
 * Records what an outbox does through its hooks, so that a test can compare it afterwards. hooks()
 * binds each hook to this object by pointer, so the fake must stay where it is and outlive the
 * outbox. Deliveries are logged before their outcome applies, which makes the log a list of
 * attempts, not of successes. The burn hooks are left for the test to fill in.
 */
#pragma once

// A scriptable stand-in for the core behind the outbox's hooks: each deliver
// takes the next scripted outcome (success when none is left), look-ups give
// scripted copies, and waits advance an injected clock at once.
#include <QList>
#include <QString>

#include <deque>
#include <optional>

#include "openim/client/openim_error.h"
#include "src/im/outbox/outbox.h"
#include "src/util/one_shot.h"

namespace kesh::test {

// The hold is awaited first and the code is looked at after it, so a held delivery can still fail.
struct Outcome {
    std::optional<QString> code;  // none: success
    QString message;
    std::optional<OneShot<bool>> hold;  // waits for this before answering
};

inline Outcome ok() { return {}; }
inline Outcome fails(const QString& code, const QString& message = QStringLiteral("no")) { return {code, message, {}}; }

struct Delivery {
    openim::Message message;
    std::optional<QString> peer;
    std::optional<QString> group;
    // The injected clock when the attempt began: after a single wait of 500 ms from the start, the
    // next attempt has 500 here.
    qint64 at = 0;
};

class FakeCore {
public:
    std::deque<Outcome> script;
    QList<Delivery> delivered;
    // Copies the look-ups give, in turn; none left: not found.
    std::deque<std::optional<openim::Message>> stored;
    int lookUps = 0;
    int recreated = 0;
    qint64 now = 0;
    QList<int> waits;
    Observable<bool> online{true};
    std::optional<QString> user = QStringLiteral("alice");
    QList<QString> started;
    QList<QString> ended;
    QList<bool> busy;

    im::Outbox::Hooks hooks()
    {
        im::Outbox::Hooks h;
        h.deliver = [this](openim::Message m, im::Outbox::Target peer, im::Outbox::Target group) {
            return deliver(this, std::move(m), std::move(peer), std::move(group));
        };
        // The arguments are ignored: look-ups are answered in the order of the script, whatever
        // message is asked for.
        h.lookUp = [this](openim::Message, im::Outbox::Target, im::Outbox::Target) { return lookUp(this); };
        h.recreate = [this](openim::Message m, im::Outbox::Target, im::Outbox::Target) {
            return recreate(this, std::move(m));
        };
        h.onStart = [this](const openim::Message& m, const im::Outbox::Target&, const im::Outbox::Target&) {
            started << m.clientMsgID.value_or(QString());
        };
        h.onEnd = [this](const openim::Message& m) { ended << m.clientMsgID.value_or(QString()); };
        h.onBusy = [this](bool b) { busy << b; };
        h.online = &online;
        h.userID = [this] { return user; };
        h.wait = [this](int ms) { return wait(this, ms); };
        return h;
    }

    QStringList deliveredIDs() const
    {
        QStringList out;
        for (const Delivery& d : delivered)
            out << d.message.clientMsgID.value_or(QString());
        return out;
    }
    QList<qint64> deliveredAt() const
    {
        QList<qint64> out;
        for (const Delivery& d : delivered)
            out << d.at;
        return out;
    }

private:
    static QCoro::Task<openim::Message> deliver(FakeCore* core, openim::Message m, im::Outbox::Target peer,
                                                im::Outbox::Target group)
    {
        // Logs a copy before status and seq change, so a test sees the message as the outbox
        // handed it over.
        core->delivered.append({m, peer, group, core->now});
        Outcome outcome;
        if (!core->script.empty()) {
            // Taken off the script before any suspension, so a second delivery started during a
            // hold gets the next outcome.
            outcome = core->script.front();
            core->script.pop_front();
        }
        if (outcome.hold) {
            QCoro::Task<bool> held = outcome.hold->wait();
            co_await std::move(held);
        }
        if (outcome.code)
            throw openim::OpenIMError(*outcome.code, outcome.message);
        m.status = 2;
        // Failed attempts count too: one failure followed by a success gives seq 2.
        m.seq = core->delivered.size();
        co_return m;
    }
    static QCoro::Task<std::optional<openim::Message>> lookUp(FakeCore* core)
    {
        ++core->lookUps;
        // An entry may itself be empty, which lets a test script "not found" ahead of a later
        // copy.
        if (core->stored.empty())
            co_return std::nullopt;
        const auto copy = core->stored.front();
        core->stored.pop_front();
        co_return copy;
    }
    static QCoro::Task<openim::Message> recreate(FakeCore* core, openim::Message m)
    {
        ++core->recreated;
        // The new id is derived from the old one, so "b1" becomes "b1-new" and a test can tell
        // them apart.
        m.clientMsgID = m.clientMsgID.value_or(QString()) + QStringLiteral("-new");
        m.status = 2;
        co_return m;
    }
    static QCoro::Task<> wait(FakeCore* core, int ms)
    {
        // Finishes without suspending, so retry delays cost no real time but still show in waits
        // and in the clock.
        core->waits << ms;
        core->now += ms;
        co_return;
    }
};

// Starts with status 1; a successful deliver or recreate changes it to 2.
inline openim::Message message(const QString& id, int contentType = 101, const QString& sender = QStringLiteral("alice"))
{
    openim::Message m;
    m.clientMsgID = id;
    m.contentType = contentType;
    m.sendID = sender;
    m.status = 1;
    return m;
}

} // namespace kesh::test
