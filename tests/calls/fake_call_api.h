#pragma once

// The call endpoints as a test scripts them: replies and failures set per
// request kind, every request recorded, and a request that waits until the
// test releases it.
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

#include "src/api/biz_exception.h"
#include "src/calls/call_api.h"
#include "src/util/one_shot.h"

namespace kesh::test {

class FakeCallApi : public calls::CallApi {
public:
    struct Request {
        QString op;  // "dial", "accept", "active" or the call op
        QString callID;
        QJsonObject body;
        QString device;
    };

    QCoro::Task<QJsonObject> dial(QString to, QString kind, QString device) override
    {
        requests << Request{QStringLiteral("dial"), {}, {{"to", to}, {"kind", kind}}, device};
        co_await gate(QStringLiteral("dial"));
        failIfSet(QStringLiteral("dial"));
        co_return dialReply;
    }
    QCoro::Task<QJsonObject> accept(QString callID, QString device) override
    {
        requests << Request{QStringLiteral("accept"), callID, {}, device};
        co_await gate(QStringLiteral("accept"));
        failIfSet(QStringLiteral("accept"));
        co_return acceptReply;
    }
    QCoro::Task<> op(QString callID, QString op, QJsonObject body) override
    {
        requests << Request{op, callID, body, {}};
        co_await gate(op);
        failIfSet(op);
    }
    QCoro::Task<std::optional<QJsonObject>> active() override
    {
        requests << Request{QStringLiteral("active"), {}, {}, {}};
        co_await gate(QStringLiteral("active"));
        failIfSet(QStringLiteral("active"));
        co_return activeReply;
    }

    // The requests of one kind, in order.
    QList<Request> of(const QString& op) const
    {
        QList<Request> out;
        for (const Request& r : requests)
            if (r.op == op)
                out << r;
        return out;
    }
    // The signals sent: "type" and the decoded "data".
    QList<std::pair<QString, QJsonObject>> signalsSent() const
    {
        QList<std::pair<QString, QJsonObject>> out;
        for (const Request& r : of(QStringLiteral("signal")))
            out << std::pair{r.body.value("type").toString(),
                             QJsonDocument::fromJson(r.body.value("data").toString().toUtf8()).object()};
        return out;
    }
    QStringList signalTypes() const
    {
        QStringList out;
        for (const auto& [type, data] : signalsSent())
            out << type;
        return out;
    }

    // A refusal of every request of the kind until cleared: HTTP status and
    // reply object; a status below 0 fails as a transport failure.
    void refuse(const QString& op, int status, QJsonObject reply = {})
    {
        failures[op] = std::pair{status, reply};
    }
    // Requests of the kind wait until release(op).
    void hold(const QString& op) { gates[op] = OneShot<bool>(); }
    void release(const QString& op)
    {
        if (gates.contains(op))
            gates.take(op).complete(true);
    }

    QJsonObject dialReply{{"callID", "c1"}, {"iceServers", QJsonArray()}, {"policy", "all"}};
    QJsonObject acceptReply{{"iceServers", QJsonArray()}, {"policy", "all"}};
    std::optional<QJsonObject> activeReply;
    QList<Request> requests;
    QHash<QString, std::pair<int, QJsonObject>> failures;
    QHash<QString, OneShot<bool>> gates;

private:
    QCoro::Task<> gate(QString op)
    {
        if (gates.contains(op)) {
            OneShot<bool> waiting = gates.value(op);
            co_await waiting.wait();
        }
    }
    void failIfSet(const QString& op)
    {
        if (failures.contains(op)) {
            const auto [status, reply] = failures.value(op);
            if (status < 0)
                throw std::runtime_error("connection refused");
            throw api::BizException(status, reply.value("error").toString(QStringLiteral("refused")), reply);
        }
    }
};

} // namespace kesh::test
