/*
 * Stands in for the transport of GcallApi: send() hands out a coroutine function that records each
 * request and answers from tables keyed by the last path component. A request first waits at its
 * gate, if one is held, then meets a refusal, then a handler, and last a fixed reply or an empty
 * object. The tables belong to the fake and are read while requests run, so it has to outlive the
 * functions it hands out.
 */
#pragma once

// The "/gcalls" transport as a test scripts it: replies and refusals per
// path ending, every request recorded, requests of a path held until released.
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

#include "src/api/biz_exception.h"
#include "src/gcalls/gcall_api.h"
#include "src/util/one_shot.h"

namespace kesh::test {

class FakeGcallSend {
public:
    struct Request {
        QString method;
        QString path;
        std::optional<QJsonValue> body;
        api::HeaderList headers;
        // The last path component ("join", "push", "mine", ...; "" for the start).
        QString op() const { return path.section(QLatin1Char('/'), -1); }
        QJsonObject object() const { return body ? body->toObject() : QJsonObject(); }
    };

    gcalls::GcallApi::Send send()
    {
        return [this](QString method, QString path, std::optional<QJsonValue> body,
                      api::HeaderList extra) -> QCoro::Task<QJsonValue> {
            Request request{method, path, body, extra};
            // Recorded before the gate, so a test can see a request that is still held.
            requests << request;
            const QString op = request.op();
            if (gates.contains(op)) {
                // The request waits on its own copy, because release() takes the gate out of the
                // table.
                OneShot<bool> gate = gates.value(op);
                co_await gate.wait();
            }
            // Looked up after the gate, so a refusal set while the request was held still applies.
            if (refusals.contains(op)) {
                const auto [status, data] = refusals.value(op);
                if (once.contains(op)) {
                    refusals.remove(op);
                    once.remove(op);
                }
                throw api::BizException(status, data.value(QStringLiteral("error")).toString(), data);
            }
            if (handlers.contains(op)) {
                const auto handler = handlers.value(op);
                co_return co_await handler(request);
            }
            co_return replies.value(op, QJsonObject());
        };
    }

    QList<Request> of(const QString& op) const
    {
        QList<Request> out;
        for (const Request& r : requests)
            if (r.op() == op)
                out << r;
        return out;
    }
    QStringList ops() const
    {
        QStringList out;
        for (const Request& r : requests)
            out << r.op();
        return out;
    }
    void refuse(const QString& op, int status, QJsonObject data = {}, bool justOnce = false)
    {
        refusals[op] = {status, data};
        if (justOnce)
            once.insert(op);
    }
    void hold(const QString& op) { gates[op] = OneShot<bool>(); }
    void release(const QString& op)
    {
        // Later requests of this op pass at once, and releasing an op that is not held does
        // nothing.
        if (gates.contains(op))
            gates.take(op).complete(true);
    }

    QHash<QString, QJsonObject> replies;
    // Replies computed per request; they win over replies.
    QHash<QString, std::function<QCoro::Task<QJsonValue>(Request)>> handlers;
    QList<Request> requests;
    QHash<QString, std::pair<int, QJsonObject>> refusals;
    QSet<QString> once;
    QHash<QString, OneShot<bool>> gates;
};

} // namespace kesh::test
