#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QTimer>

#include <functional>
#include <optional>

namespace kesh::test {

// One listener event the IM core reported: its code and its text.
struct ListenerEvent {
    int code = 0;
    QByteArray data;

    // The text as JSON (any value, also a bare number or string); null when unparsable.
    QJsonValue json() const
    {
        const QJsonDocument doc = QJsonDocument::fromJson("[" + data + "]");
        return doc.array().isEmpty() ? QJsonValue() : doc.array().first();
    }
};

using JsonPredicate = std::function<bool(const QJsonValue&)>;

// Runs the event loop until done() holds or timeoutMs passed; false on time-out.
// Each wait is bounded, so conditions changed by other threads are seen too.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTimer guard;
        guard.setSingleShot(true);
        guard.start(int(qMin<qint64>(50, deadline.remainingTime())));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

inline bool matches(const ListenerEvent& e, int code, const JsonPredicate& pred)
{
    return e.code == code && (!pred || pred(e.json()));
}

inline int countEvents(const QList<ListenerEvent>& events, int code, const JsonPredicate& pred = {})
{
    int n = 0;
    for (const ListenerEvent& e : events)
        n += matches(e, code, pred) ? 1 : 0;
    return n;
}

// The first event of code that pred accepts among those events() gives,
// waiting for it up to timeoutMs; none on time-out.
inline std::optional<ListenerEvent> waitForEvent(const std::function<QList<ListenerEvent>()>& events, int code,
                                                 const JsonPredicate& pred, int timeoutMs)
{
    std::optional<ListenerEvent> found;
    (void)waitUntil(
        [&] {
            for (const ListenerEvent& e : events()) {
                if (matches(e, code, pred)) {
                    found = e;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

// Accepts a message (or an event about one) with this client message id.
inline JsonPredicate withClientMsgId(const QString& id)
{
    return [id](const QJsonValue& v) { return v.toObject().value("clientMsgID").toString() == id; };
}

} // namespace kesh::test
