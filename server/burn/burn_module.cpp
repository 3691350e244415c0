/*
 * Keeps one burn time per pair of users in an SQL table and serves it over HTTP. Both handlers
 * check the token, then the peer, and then order the two ids with pairOf(), so either side reads
 * and writes the same row. put() stores the value before it posts the chat tip, and a tip that
 * fails does not undo the stored value. installBurnModule() adds the routes only once the table
 * exists.
 */
#include <QHttpServer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <exception>
#include <utility>

#include "server/core/dev_server.h"
#include "server/im/im_module.h"

// GET and PUT "/biz/burn/{peer}": the burn time of the chat between the caller
// and a peer, 0 (off) to a week in seconds. A change posts a "kesh.burn" tip
// into the chat as the caller.
namespace devserver {

namespace {

// 7 * 24 * 3600 is 604800, the number spelled out in the error text of put(); change both
// together.
constexpr qint64 kMaxBurnSeconds = 7 * 24 * 3600;
using Status = QHttpServerResponder::StatusCode;

// Puts the smaller id first, so ("bob", "alice") and ("alice", "bob") both give ("alice", "bob").
// Every access to burn_times has to go through this order, or one chat would end up with two rows.
std::pair<QString, QString> pairOf(const QString& a, const QString& b)
{
    return a < b ? std::pair{a, b} : std::pair{b, a};
}

class BurnRoutes {
public:
    explicit BurnRoutes(DevServer& server) : server_(server) {}

    bool createTable()
    {
        QSqlQuery q(server_.db());
        return q.exec("CREATE TABLE IF NOT EXISTS burn_times (user_a TEXT NOT NULL, user_b TEXT NOT NULL, "
                      "seconds INTEGER NOT NULL, PRIMARY KEY (user_a, user_b))");
    }

    // Gives the user id of a valid IM token, or nothing when the header lacks the exact prefix
    // "Bearer " (7 characters, hence mid(7)) or the token is not accepted.
    std::optional<QString> caller(const QHttpServerRequest& r) const
    {
        const QByteArray auth = DevServer::header(r, "Authorization");
        if (!auth.startsWith("Bearer "))
            return std::nullopt;
        return server_.verifyToken(QString::fromUtf8(auth.mid(7)), TokenKind::Im);
    }

    QHttpServerResponse get(const QString& peer, const QHttpServerRequest& r)
    {
        const auto me = caller(r);
        if (!me)
            return DevServer::errorReply(Status::Unauthorized, "sign in first");
        // A chat with oneself has no burn time and is answered like an unknown user.
        if (peer == *me || !server_.user(peer))
            return DevServer::errorReply(Status::NotFound, "no such user");
        const auto [a, b] = pairOf(*me, peer);
        QSqlQuery q(server_.db());
        q.prepare("SELECT seconds FROM burn_times WHERE user_a = ? AND user_b = ?");
        q.addBindValue(a);
        q.addBindValue(b);
        if (!q.exec())
            return DevServer::errorReply(Status::InternalServerError, "cannot read the burn time");
        // A pair without a row reads as 0, the same as a burn time that was switched off.
        return DevServer::jsonReply({{"seconds", q.next() ? q.value(0).toLongLong() : 0}});
    }

    QHttpServerResponse put(const QString& peer, const QHttpServerRequest& r)
    {
        const auto me = caller(r);
        if (!me)
            return DevServer::errorReply(Status::Unauthorized, "sign in first");
        if (peer == *me || !server_.user(peer))
            return DevServer::errorReply(Status::NotFound, "no such user");
        const auto body = DevServer::jsonBody(r);
        // A missing or malformed body leaves the value undefined, which fails isDouble() below and
        // gives the same 400 as a wrong number.
        const QJsonValue value = body ? body->value("seconds") : QJsonValue();
        // JSON numbers are doubles, so whole numbers are recognised by a round trip through
        // qint64: 30.5 becomes 30 and differs, 30 stays equal. Both 0 and 604800 are allowed.
        if (!value.isDouble() || value.toDouble() != double(qint64(value.toDouble())) || value.toDouble() < 0
            || value.toDouble() > double(kMaxBurnSeconds))
            return DevServer::errorReply(Status::BadRequest, "seconds must be a whole number from 0 to 604800");
        const qint64 seconds = qint64(value.toDouble());
        const auto [a, b] = pairOf(*me, peer);
        QSqlQuery q(server_.db());
        // The primary key on the ordered pair makes this an upsert: a second PUT from either side
        // replaces the seconds instead of adding a row.
        q.prepare("INSERT INTO burn_times (user_a, user_b, seconds) VALUES (?, ?, ?) "
                  "ON CONFLICT (user_a, user_b) DO UPDATE SET seconds = excluded.seconds");
        q.addBindValue(a);
        q.addBindValue(b);
        q.addBindValue(seconds);
        if (!q.exec())
            return DevServer::errorReply(Status::InternalServerError, "cannot store the burn time");

        // Without an IM module the value is still stored and returned; only the tip is left out.
        ImModule* im = ImModule::of(server_);
        if (im) {
            const QJsonObject data{{"type", "kesh.burn"}, {"seconds", seconds}};
            const QJsonObject tip{
                {"clientMsgID", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                {"contentType", 110},
                {"sessionType", 1},
                {"recvID", peer},
                {"customElem", QJsonObject{{"data", QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact))},
                                           {"extension", ""},
                                           {"description", ""}}}};
            // The row is already written here, so an exception is logged and the caller still gets
            // the success reply that matches the table.
            try {
                im->deliver(tip, *me);
            } catch (const std::exception& e) {
                server_.log(QStringLiteral("burn: the tip could not be posted: %1").arg(QString::fromUtf8(e.what())));
            } catch (...) {
                server_.log(QStringLiteral("burn: the tip could not be posted"));
            }
        }
        return DevServer::jsonReply({{"seconds", seconds}});
    }

private:
    DevServer& server_;
};

} // namespace

void installBurnModule(DevServer& server)
{
    auto* routes = new BurnRoutes(server);
    // The handlers below hold a plain pointer, so the object is freed only when the server is
    // destroyed. Connecting before createTable() also covers the early return.
    QObject::connect(&server, &QObject::destroyed, &server, [routes] { delete routes; });
    if (!routes->createTable()) {
        server.log(QStringLiteral("burn: cannot create the burn table"));
        return;
    }
    server.http().route("/biz/burn/<arg>", QHttpServerRequest::Method::Get,
                        [routes](const QString& peer, const QHttpServerRequest& r) { return routes->get(peer, r); });
    server.http().route("/biz/burn/<arg>", QHttpServerRequest::Method::Put,
                        [routes](const QString& peer, const QHttpServerRequest& r) { return routes->put(peer, r); });
}

} // namespace devserver
