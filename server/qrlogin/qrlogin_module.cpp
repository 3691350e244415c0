// QR sign-in under "/biz/qrlogin": a waiting device asks for a code (no
// sign-in), shows it and polls it; a signed-in user scans it, then confirms or
// cancels. The waiting device collects its tokens once, at the first poll
// after the confirmation, so no token is kept in clear.
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include "server/core/dev_server.h"
#include "server/core/platform_names.h"

namespace devserver {

namespace {

using Status = QHttpServerResponder::StatusCode;

// Counted from create. A scan does not extend it, so scanning and confirming must both fall within
// these 120 seconds.
constexpr qint64 kLifetimeMs = 120'000;
// create first trims the device to its four newest rows and then adds one. With five codes stored,
// OFFSET 4 skips the four newest and the fifth is deleted, so the total is five again. LIMIT -1 is
// SQLite's way to say "no limit", needed because OFFSET cannot stand alone.
constexpr int kMaxLivePerDevice = 5;
constexpr int kMaxIdLength = 128;

// The buffer starts uninitialized and is filled in words of four bytes, so bytes must be a
// multiple of four or the tail would stay unset. For 24 bytes it fills six words and returns 48
// hex digits.
QString randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), bytes / 4);
    return QString::fromLatin1(raw.toHex());
}

// Matches the form randomHex(24) produces, 48 lowercase hex digits, so that other path arguments
// are turned away without a database query.
bool validCode(const QString& token)
{
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{48}$"));
    return re.match(token).hasMatch();
}

// Each code is one row of qr_logins, and all state lives there. The status goes from "pending" to
// "scanned" to "confirmed", and the poll that collects the tokens deletes the row. cancel ends a
// code early by setting "expired", while running out of time is worked out on reading.
class QrLoginModule {
public:
    explicit QrLoginModule(DevServer& server) : server_(server) {}

    // Returns false before any route is added, which lets the caller delete the module. Once it
    // returns true the routes hold this, so the module must live on.
    bool install()
    {
        // scanner_id has a default because create does not name it. The index serves the trimming
        // in create, which picks a device's rows by created_at.
        const char* statements[] = {
            "CREATE TABLE IF NOT EXISTS qr_logins (token TEXT PRIMARY KEY, device_id TEXT NOT NULL,"
            " platform INTEGER NOT NULL, address TEXT NOT NULL, created_at INTEGER NOT NULL,"
            " expires_at INTEGER NOT NULL, status TEXT NOT NULL, scanner_id TEXT NOT NULL DEFAULT '')",
            "CREATE INDEX IF NOT EXISTS qr_logins_device ON qr_logins(device_id, created_at)",
        };
        if (!server_.execAll(statements, QStringLiteral("qrlogin module")))
            return false;
        auto& http = server_.http();
        http.route("/biz/qrlogin", QHttpServerRequest::Method::Post,
                   [this](const QHttpServerRequest& r) { return create(r); });
        http.route("/biz/qrlogin/<arg>", QHttpServerRequest::Method::Get,
                   [this](const QString& token, const QHttpServerRequest&) { return poll(token); });
        http.route("/biz/qrlogin/<arg>/scan", QHttpServerRequest::Method::Post,
                   [this](const QString& token, const QHttpServerRequest& r) { return scan(token, r); });
        http.route("/biz/qrlogin/<arg>/confirm", QHttpServerRequest::Method::Post,
                   [this](const QString& token, const QHttpServerRequest& r) { return confirm(token, r); });
        http.route("/biz/qrlogin/<arg>/cancel", QHttpServerRequest::Method::Post,
                   [this](const QString& token, const QHttpServerRequest& r) { return cancel(token, r); });
        return true;
    }

private:
    // One row as read by code(). The status may read "expired" while the table still says
    // otherwise, and scannerId is empty until someone scans.
    struct Code {
        QString deviceId;
        int platform = 0;
        QString address;
        qint64 expiresAt = 0;
        QString status;
        QString scannerId;
    };

    static QHttpServerResponse bad(const QString& why) { return DevServer::errorReply(Status::BadRequest, why); }

    // Values are bound in the order of the question marks. A failure is only logged, and the
    // returned query then has no rows, so a failed SELECT looks to callers like an unknown code.
    QSqlQuery exec(const QString& sql, std::initializer_list<QVariant> binds) const
    {
        QSqlQuery q(server_.db());
        q.prepare(sql);
        for (const QVariant& b : binds)
            q.addBindValue(b);
        if (!q.exec())
            server_.log("qrlogin module: " + q.lastError().text());
        return q;
    }

    // The code, read as expired once its time is up.
    std::optional<Code> code(const QString& token) const
    {
        if (!validCode(token))
            return std::nullopt;
        QSqlQuery q = exec("SELECT device_id, platform, address, expires_at, status, scanner_id FROM qr_logins"
                           " WHERE token = ?",
                           {token});
        if (!q.next())
            return std::nullopt;
        Code c{q.value(0).toString(), q.value(1).toInt(), q.value(2).toString(), q.value(3).toLongLong(),
               q.value(4).toString(), q.value(5).toString()};
        // The limit itself is already too late: a code made at 1000 is expired at 121000. A
        // confirmed code is exempt, so a device that polls just after the limit still gets its
        // tokens. The change is made to the copy only and is not written back.
        if (c.expiresAt <= server_.nowMs() && c.status != QLatin1String("confirmed"))
            c.status = QStringLiteral("expired");
        return c;
    }

    // Writes both columns without looking at the current status, so callers check the transition
    // first and pass the old scanner when it should stay.
    void setStatus(const QString& token, const QString& status, const QString& scannerId)
    {
        exec("UPDATE qr_logins SET status = ?, scanner_id = ? WHERE token = ?", {status, scannerId, token});
    }

    // Needs no sign-in, since the waiting device has no account yet. The remote address is kept so
    // that scan can show it to the user.
    QHttpServerResponse create(const QHttpServerRequest& r)
    {
        const auto body = DevServer::jsonBody(r);
        if (!body)
            return bad("a JSON object is expected");
        const QJsonValue platform = body->value("platform");
        const QJsonValue deviceId = body->value("deviceID");
        // toInt gives 0 for a number that is not whole, so 3.5 compares as 3.5 against 0 and is
        // refused, while 0 itself passes. The accepted range is 0 to 100.
        if (!platform.isDouble() || platform.toDouble() != double(platform.toInt()) || platform.toInt() < 0 ||
            platform.toInt() > 100)
            return bad("platform must be a small whole number");
        if (!deviceId.isString() || deviceId.toString().isEmpty() || deviceId.toString().size() > kMaxIdLength)
            return bad("deviceID must be a text of 1 to 128 characters");
        const qint64 now = server_.nowMs();
        // Clears outdated codes of every device, so the table needs no timer. Confirmed ones are
        // spared here for the same reason as in code().
        exec("DELETE FROM qr_logins WHERE expires_at <= ? AND status != 'confirmed'", {now});
        // A device keeps a few live codes at most: the oldest goes first.
        exec("DELETE FROM qr_logins WHERE token IN (SELECT token FROM qr_logins WHERE device_id = ?"
             " ORDER BY created_at DESC LIMIT -1 OFFSET ?)",
             {deviceId.toString(), kMaxLivePerDevice - 1});
        const QString token = randomHex(24);
        exec("INSERT INTO qr_logins (token, device_id, platform, address, created_at, expires_at, status)"
             " VALUES (?, ?, ?, ?, ?, ?, 'pending')",
             {token, deviceId.toString(), platform.toInt(), r.remoteAddress().toString(), now, now + kLifetimeMs});
        // expiresIn is a span in seconds, 120, and not a point in time, so the device's clock need
        // not agree with the server's.
        return DevServer::jsonReply({{"token", token},
                                     {"url", QStringLiteral("https://%1/ql/%2").arg(server_.address(), token)},
                                     {"expiresIn", int(kLifetimeMs / 1000)}});
    }

    // The token alone identifies the waiting device. Unknown, malformed, cancelled, outdated and
    // already collected codes all answer "expired", so the device has one case for asking for a
    // new code.
    QHttpServerResponse poll(const QString& token)
    {
        const auto c = code(token);
        if (!c || c->status == QLatin1String("expired"))
            return DevServer::jsonReply({{"status", "expired"}});
        if (c->status == QLatin1String("scanned")) {
            // The scanner's account may be gone by now; the nickname is then empty and the status
            // still "scanned".
            const auto scanner = server_.user(c->scannerId);
            return DevServer::jsonReply({{"status", "scanned"}, {"nickname", scanner ? scanner->nickname : QString()}});
        }
        if (c->status == QLatin1String("confirmed")) {
            // Handed out once: the code is used up.
            exec("DELETE FROM qr_logins WHERE token = ?", {token});
            // The row is already deleted at this point, so if the account no longer exists the
            // code is spent and the device has to start again.
            const auto user = server_.user(c->scannerId);
            if (!user)
                return DevServer::jsonReply({{"status", "expired"}});
            server_.log(QStringLiteral("qrlogin: %1 signed in device %2").arg(c->scannerId, c->deviceId));
            // Issued first because the chat token is issued with it as an argument.
            const QString imToken = server_.issueToken(c->scannerId, TokenKind::Im);
            return DevServer::jsonReply({{"status", "confirmed"},
                                         {"userID", c->scannerId},
                                         {"nickname", user->nickname},
                                         {"imToken", imToken},
                                         {"chatToken", server_.issueToken(c->scannerId, TokenKind::Chat, DevServer::tokenLifetimeSeconds, imToken)}});
        }
        return DevServer::jsonReply({{"status", "pending"}});
    }

    // Ties the code to the first account that scans it. The same account may scan again and gets
    // the same reply, while another one is refused. The reply names the platform and address of
    // the waiting device, so the user can compare them before confirming.
    QHttpServerResponse scan(const QString& token, const QHttpServerRequest& r)
    {
        const auto userId = server_.bearerUser(r);
        if (!userId)
            return DevServer::errorReply(Status::Unauthorized, "sign in first");
        const auto c = code(token);
        if (!c || c->status == QLatin1String("expired") || c->status == QLatin1String("confirmed"))
            return DevServer::errorReply(Status::Gone, "this code has expired");
        if (c->status == QLatin1String("scanned") && c->scannerId != *userId)
            return DevServer::errorReply(Status::Conflict, "this code was scanned by another account");
        setStatus(token, QStringLiteral("scanned"), *userId);
        return DevServer::jsonReply({{"platform", imPlatformName(c->platform)}, {"ip", c->address}});
    }

    // Only the account that scanned may confirm, and only after a scan. No token is made here: the
    // status and scanner_id stored now are what the next poll issues tokens from. A second confirm
    // gets Gone.
    QHttpServerResponse confirm(const QString& token, const QHttpServerRequest& r)
    {
        const auto userId = server_.bearerUser(r);
        if (!userId)
            return DevServer::errorReply(Status::Unauthorized, "sign in first");
        const auto c = code(token);
        if (!c || c->status == QLatin1String("expired") || c->status == QLatin1String("confirmed"))
            return DevServer::errorReply(Status::Gone, "this code has expired");
        if (c->status != QLatin1String("scanned") || c->scannerId != *userId)
            return DevServer::errorReply(Status::Forbidden, "scan the code first");
        setStatus(token, QStringLiteral("confirmed"), *userId);
        return DevServer::jsonReply({});
    }

    QHttpServerResponse cancel(const QString& token, const QHttpServerRequest& r)
    {
        const auto userId = server_.bearerUser(r);
        if (!userId)
            return DevServer::errorReply(Status::Unauthorized, "sign in first");
        const auto c = code(token);
        // A code that is already gone counts as cancelled, so repeating the request succeeds.
        if (!c || c->status == QLatin1String("expired"))
            return DevServer::jsonReply({});
        // Once confirmed, a code cannot be withdrawn, not even by the account that confirmed it.
        // Before that, a scanned code can be cancelled only by its scanner.
        if (c->status == QLatin1String("confirmed") || (!c->scannerId.isEmpty() && c->scannerId != *userId))
            return DevServer::errorReply(Status::Forbidden, "this code is not yours to cancel");
        // The row stays, and the waiting device learns of the cancellation at its next poll. A
        // later create removes it once its time is up.
        setStatus(token, QStringLiteral("expired"), c->scannerId);
        return DevServer::jsonReply({});
    }

    DevServer& server_;
};

} // namespace

void installQrLoginModule(DevServer& server)
{
    auto* module = new QrLoginModule(server);
    if (!module->install()) {
        delete module;
        return;
    }
    // Frees the module together with the server. QObject emits destroyed from its own destructor,
    // when the DevServer part is already gone, so a destructor added to QrLoginModule must not use
    // server_.
    QObject::connect(&server, &QObject::destroyed, &server, [module] { delete module; });
}

} // namespace devserver
