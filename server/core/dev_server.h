#pragma once

#include "server/core/request_guard.h"

#include <QFile>
#include <QHash>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <span>
#include <memory>
#include <optional>
#include <vector>

namespace devserver {

class TlsServer;
class WsConnection;

struct DevServerOptions {
    quint16 port = 8787;      // 0 = any free port
    QString dataDir;          // created when missing
    QString databaseFile;     // empty = "<dataDir>/devserver.sqlite"
    bool inMemoryDatabase = false;
    // Limits on what one user, address or connection can make the server hold.
    qint64 maxQueuedBytes = 8LL * 1024 * 1024;          // waiting for one WebSocket peer
    qint64 tileCacheBytes = 64LL * 1024 * 1024;         // map tiles drawn and kept in memory
    qint64 uploadQuotaBytes = 4LL * 1024 * 1024 * 1024; // files stored per user
    int registrationsPerHour = 60;                      // new accounts per address
};

enum class TokenKind { Im, Chat };

// Outcome of checking a token.
struct TokenCheck {
    enum Status { Valid, Unknown, Expired, Revoked, WrongKind };
    Status status = Unknown;
    QString userId;
    qint64 expiresMs = 0;
    bool ok() const { return status == Valid; }
};

struct UserRecord {
    QString userId;
    QString nickname;
    QString faceUrl;
    qint64 createTime = 0;
};

// The development server: one loopback port serving HTTPS and secure WebSocket
// with a certificate it makes for itself, one SQLite database, and modules that
// install their routes on it.
class DevServer : public QObject {
    Q_OBJECT
public:
    using WebSocketHandler = std::function<void(WsConnection* socket)>;

    explicit DevServer(DevServerOptions options, QObject* parent = nullptr);
    ~DevServer() override;

    // Opens the database, makes or loads the certificate, runs install (modules
    // add their tables and routes there), then listens on 127.0.0.1.
    // Returns false (and logs why) when anything fails.
    bool start(const std::function<void(DevServer&)>& install = {});
    quint16 port() const { return port_; }
    QString address() const; // "127.0.0.1:<port>"

    QHttpServer& http() { return http_; }
    TlsServer* tlsServer() const { return tlsServer_; }
    QSqlDatabase db() const;
    QString dataDir() const { return options_.dataDir; }
    const DevServerOptions& options() const { return options_; }
    QString caCertificatePath() const;

    // One line to stdout and to "<dataDir>/server.log".
    void log(const QString& line);

    // The largest body path takes and a check of its head, both applied
    // before the body is read (other paths take ConnectionLimits::maxBodyBytes).
    void limitBody(const QString& path, BodyRule rule) { bodyRules_.insert(path.toUtf8(), std::move(rule)); }
    BodyRule bodyRule(const QString& path) const { return bodyRules_.value(path.toUtf8()); }
    // Runs schema statements in order; the first failure is logged under the
    // area's name and stops the rest.
    bool execAll(std::span<const char* const> statements, const QString& area);

    // WebSocket upgrades of path are answered and handed to the handler; the
    // connection lives with its socket. Plain requests to path are refused.
    void addWebSocketRoute(const QString& path, WebSocketHandler handler);

    // Users and tokens, shared by the account and IM sides.
    bool createUser(const QString& userId, const QString& nickname, const QString& faceUrl = {});
    std::optional<UserRecord> user(const QString& userId) const;
    bool updateUser(const UserRecord& user);
    // A fresh random token; only its digest is stored. A token issued with
    // another (the account token of a sign-in, with its IM token) is paired
    // with it, and revoked with it.
    static constexpr qint64 tokenLifetimeSeconds = 7 * 24 * 3600;
    QString issueToken(const QString& userId, TokenKind kind, qint64 lifetimeSeconds = tokenLifetimeSeconds,
                       const QString& pairedWith = {});
    static QString tokenDigest(const QString& token);
    TokenCheck checkToken(const QString& token, TokenKind kind) const;
    std::optional<QString> verifyToken(const QString& token, TokenKind kind) const;
    // The user of the IM token in an "Authorization: Bearer" header; none without a valid one.
    std::optional<QString> bearerUser(const QHttpServerRequest& request) const;
    void revokeTokens(const QString& userId);
    // Revokes the user's tokens of these digests and the tokens paired with them.
    void revokeTokenDigests(const QString& userId, const QStringList& digests);
    // Digests of the user's IM tokens still valid, but for that of token.
    QStringList liveTokenDigests(const QString& userId, const QString& exceptToken) const;

    // Current time in ms; replaceable for tests of time rules.
    qint64 nowMs() const;
    void setClock(std::function<qint64()> clock) { clock_ = std::move(clock); }

    // Reply helpers shared by the modules.
    static QHttpServerResponse errorReply(QHttpServerResponder::StatusCode status, const QString& error);
    static QHttpServerResponse jsonReply(const QJsonObject& body,
                                         QHttpServerResponder::StatusCode status = QHttpServerResponder::StatusCode::Ok);
    // Nesting depth and size every JSON body must keep to: well below the
    // clients' parser limit, well above real quote chains.
    static constexpr int maxJsonDepth = 256;
    static constexpr qint64 maxJsonBytes = 1024 * 1024;
    // Whether text is at most maxDepth arrays/objects deep (strings are skipped).
    static bool jsonDepthWithin(const QByteArray& text, int maxDepth = maxJsonDepth);
    // Decodes text as a JSON object within the limits above; nullopt for anything else.
    static std::optional<QJsonObject> jsonObject(const QByteArray& text);
    // Decodes a request body as a JSON object; nullopt for anything else.
    static std::optional<QJsonObject> jsonBody(const QHttpServerRequest& request);
    // The value of a request header (case-insensitive), empty when absent.
    static QByteArray header(const QHttpServerRequest& request, const QByteArray& name);

signals:
    void started(quint16 port);
    // The server is about to stop, its database still open: modules write out
    // what they still hold.
    void stopping();
    void tokensRevoked(const QString& userId);
    void tokenRevoked(const QString& userId, const QString& digest);

private:
    bool openDatabase();
    bool createSchema();

    DevServerOptions options_;
    QHttpServer http_;
    TlsServer* tlsServer_ = nullptr;
    QString connectionName_;
    quint16 port_ = 0;
    QFile logFile_;
    QMutex logMutex_;
    std::function<qint64()> clock_;
    QHash<QByteArray, BodyRule> bodyRules_;
    std::vector<QPointer<WsConnection>> wsConnections_;
};

// Every module's installer, called in the order the modules were added.
void installAllModules(DevServer& server);

} // namespace devserver
