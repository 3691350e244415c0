/*
 * Runs an HTTPS and WebSocket listener on loopback over one SQLite database, and keeps the users
 * and tokens in it. start goes through folder, log, database, certificates and module installation
 * before it listens, so requests arrive only once tables and routes are in place. Tokens are
 * looked up by digest alone, so issuing, checking and revoking all depend on tokenDigest giving
 * the same result. Revoking also emits a signal, through which other objects can drop what hangs
 * on a token. Time rules go through nowMs, which a test clock can replace.
 */
#include "server/core/dev_server.h"

#include "server/core/certificate.h"
#include "server/core/tls_server.h"
#include "server/core/ws_connection.h"

#include <QAtomicInt>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTextStream>

#include <openssl/rand.h>

#include <cstdio>

namespace devserver {
namespace {

// Qt keeps SQL connections in one table per process, by name. Counting gives each server its own:
// "devserver-0", then "devserver-1".
QAtomicInt connectionCounter;

constexpr QFileDevice::Permissions ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions ownerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// The codes are stored in tokens.kind. Changing one would make checkToken answer WrongKind for
// tokens already in a database.
int kindCode(TokenKind kind)
{
    return kind == TokenKind::Im ? 1 : 2;
}

} // namespace

DevServer::DevServer(DevServerOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)),
      connectionName_(QStringLiteral("devserver-%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
{
    if (options_.dataDir.isEmpty())
        options_.dataDir = QDir::currentPath() + "/devserver-data";
    // Requests no route takes get the same {"error": ...} shape as errorReply.
    http_.setMissingHandler([](const QHttpServerRequest&, QHttpServerResponder&& responder) {
        const QJsonObject body{{"error", "not found"}};
        responder.write(QJsonDocument(body), QHttpServerResponder::StatusCode::NotFound);
    });
}

DevServer::~DevServer()
{
    // Receivers have to be connected directly: a queued slot would run only after the database
    // below is closed.
    emit stopping();
    // Push connections live with their sockets, which the HTTP server owns:
    // they end here, while the modules and the database are still there.
    for (const QPointer<WsConnection>& socket : std::exchange(wsConnections_, {}))
        if (socket)
            socket->abort();
    {
        // The inner scope ends this handle before removeDatabase, which must not find the
        // connection in use. The false keeps the lookup from opening the database, for instance
        // when start was not called.
        QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
}

QString DevServer::address() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port_);
}

QSqlDatabase DevServer::db() const
{
    // Gives a handle on the shared connection without opening it; before openDatabase has
    // registered the name, the handle is invalid.
    return QSqlDatabase::database(connectionName_, false);
}

QString DevServer::caCertificatePath() const
{
    // Has to stay the same name ensureCertificates gives the authority file.
    return QDir(options_.dataDir).filePath("ca.pem");
}

qint64 DevServer::nowMs() const
{
    // Token expiry and user creation follow the replaceable clock; the stamps in log stay on real
    // time.
    return clock_ ? clock_() : QDateTime::currentMSecsSinceEpoch();
}

void DevServer::log(const QString& line)
{
    const QString stamped = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + ' ' + line + '\n';
    const QByteArray bytes = stamped.toUtf8();
    // The line is built before locking, and both writes happen under the lock, so lines from
    // several threads come out whole and in the same order in both places.
    QMutexLocker lock(&logMutex_);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
    if (logFile_.isOpen()) {
        logFile_.write(bytes);
        logFile_.flush();
    }
}

bool DevServer::start(const std::function<void(DevServer&)>& install)
{
    // The data folder and everything in it are the owner's alone.
    const QFileInfo folder(options_.dataDir);
    // mkpath makes only the parents, with the default mode, and mkdir then makes the last folder
    // owner-only. For "a/b/data", a and b are ordinary folders and data is restricted from the
    // start.
    if (!folder.isDir()
        && !(QDir().mkpath(folder.absolutePath()) && QDir().mkdir(folder.absoluteFilePath(), ownerOnlyFolder))) {
        std::fprintf(stderr, "cannot create data folder %s\n", qPrintable(options_.dataDir));
        return false;
    }
    // Also narrows a folder that was there before, which the branch above does not touch.
    if (!QFile::setPermissions(options_.dataDir, ownerOnlyFolder)) {
        std::fprintf(stderr, "cannot restrict data folder %s\n", qPrintable(options_.dataDir));
        return false;
    }
    logFile_.setFileName(QDir(options_.dataDir).filePath("server.log"));
    // Not fatal: log checks whether the file is open and otherwise writes to stdout alone.
    if (!logFile_.open(QIODevice::Append | QIODevice::Text, ownerOnlyFile))
        std::fprintf(stderr, "cannot open %s\n", qPrintable(logFile_.fileName()));
    else
        logFile_.setPermissions(ownerOnlyFile);

    if (!openDatabase() || !createSchema())
        return false;

    CertificateFiles files;
    QString error;
    if (!ensureCertificates(options_.dataDir, &files, &error)) {
        log("certificate: " + error);
        return false;
    }
    QFile certFile(files.serverCert);
    QFile keyFile(files.serverKey);
    QFile caFile(files.caCert);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly) || !caFile.open(QIODevice::ReadOnly)) {
        log("certificate: cannot read the certificate files");
        return false;
    }
    const QSslCertificate cert(&certFile, QSsl::Pem);
    const QSslCertificate ca(&caFile, QSsl::Pem);
    // The algorithm must match what makeKey generates, or the key comes out null and start stops
    // below.
    const QSslKey key(&keyFile, QSsl::Ec, QSsl::Pem);
    if (cert.isNull() || key.isNull()) {
        log("certificate: unreadable certificate or key");
        return false;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // The leaf has to come first, followed by the authority that signed it.
    tls.setLocalCertificateChain({cert, ca});
    tls.setPrivateKey(key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone); // clients are not asked for certificates
    // Modules find an open database with the users and tokens tables made, but port_ is still 0,
    // so address() has no real port yet.
    if (install)
        install(*this);

    // Our own listener: handshakes stay out of the pending-connection count.
    tlsServer_ = new TlsServer(tls, this);
    // A path without a rule gives null. The pointer leads into bodyRules_ and holds only until
    // limitBody changes the table, so rules belong in install, before listening.
    tlsServer_->setBodyRules([this](const QByteArray& path) -> const BodyRule* {
        const auto it = bodyRules_.constFind(path);
        return it == bodyRules_.constEnd() ? nullptr : &it.value();
    });
    if (!tlsServer_->listen(QHostAddress::LocalHost, options_.port)) {
        log(QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(options_.port).arg(tlsServer_->errorString()));
        return false;
    }
    // Read back from the socket, because with options_.port at 0 the system picks the port.
    port_ = tlsServer_->serverPort();
    http_.bind(tlsServer_);
    log(QStringLiteral("listening on https://%1 (certificate authority %2)").arg(address(), caCertificatePath()));
    emit started(port_);
    return true;
}

bool DevServer::openDatabase()
{
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connectionName_);
    if (options_.inMemoryDatabase) {
        db.setDatabaseName(":memory:");
    } else {
        const QString file = options_.databaseFile.isEmpty() ? QDir(options_.dataDir).filePath("devserver.sqlite")
                                                             : options_.databaseFile;
        // SQLite gives its -wal and -shm files the mode of the database file:
        // it is created owner-only before SQLite opens it.
        if (!QFile::exists(file)) {
            QFile create(file);
            // An empty file is a valid new SQLite database. NewOnly makes this fail if another
            // process created the file since the check above.
            if (!create.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnlyFile)) {
                log("database: cannot create " + file);
                return false;
            }
        }
        // Narrows files left by earlier runs as well; the empty suffix stands for the database
        // file itself.
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            if (QFile::exists(file + suffix))
                QFile::setPermissions(file + suffix, ownerOnlyFile);
        }
        db.setDatabaseName(file);
    }
    if (!db.open()) {
        log("database: " + db.lastError().text());
        return false;
    }
    QSqlQuery pragma(db);
    pragma.exec("PRAGMA journal_mode=WAL");
    // With a write-ahead log, NORMAL syncs at checkpoints rather than at each commit: a power cut
    // can lose the latest commits but does not corrupt the database.
    pragma.exec("PRAGMA synchronous=NORMAL");
    // SQLite holds this setting per connection, so it has to be given on every open.
    pragma.exec("PRAGMA foreign_keys=ON");
    return true;
}

bool DevServer::createSchema()
{
    // IF NOT EXISTS leaves an existing table as it is. A column added here also needs an ALTER
    // step like the one for pair below.
    const char* statements[] = {
        "CREATE TABLE IF NOT EXISTS users (user_id TEXT PRIMARY KEY, nickname TEXT NOT NULL DEFAULT '',"
        " face_url TEXT NOT NULL DEFAULT '', create_time INTEGER NOT NULL DEFAULT 0)",
        "CREATE TABLE IF NOT EXISTS tokens (digest TEXT PRIMARY KEY, user_id TEXT NOT NULL, kind INTEGER NOT NULL,"
        " expires INTEGER NOT NULL, revoked INTEGER NOT NULL DEFAULT 0, pair TEXT NOT NULL DEFAULT '')",
        "CREATE INDEX IF NOT EXISTS tokens_user ON tokens(user_id)",
    };
    if (!execAll(statements, QStringLiteral("database")))
        return false;
    // Databases made before tokens were paired get the column.
    QSqlQuery columns(db());
    columns.exec("SELECT 1 FROM pragma_table_info('tokens') WHERE name = 'pair'");
    if (columns.next())
        return true;
    // SQLite adds a NOT NULL column only with a non-null default. Older tokens get '', which
    // equals no digest, so they count as unpaired.
    const char* pairing[] = {"ALTER TABLE tokens ADD COLUMN pair TEXT NOT NULL DEFAULT ''"};
    return execAll(pairing, QStringLiteral("database"));
}

// There is no transaction around the list: statements before a failing one stay applied. Each
// should therefore bear being run again at the next start, as CREATE ... IF NOT EXISTS does.
bool DevServer::execAll(std::span<const char* const> statements, const QString& area)
{
    QSqlQuery q(db());
    for (const char* sql : statements) {
        if (!q.exec(QString::fromLatin1(sql))) {
            log(area + ": " + q.lastError().text());
            return false;
        }
    }
    return true;
}

void DevServer::addWebSocketRoute(const QString& path, WebSocketHandler handler)
{
    // The route is kept as the path's body rule, so a later limitBody for the same path would
    // replace it and end the upgrades.
    BodyRule rule;
    rule.check = &WsConnection::checkHandshake;
    rule.upgrade = [this, handler = std::move(handler)](QTcpSocket* socket, const RequestHead& head) -> Upgraded* {
        auto* connection = new WsConnection(socket, head);
        connection->setMaxQueuedBytes(options_.maxQueuedBytes);
        connect(connection, &WsConnection::overflowed, this, [this, path = head.path](qint64 queued) {
            log(QStringLiteral("%1: closed a connection that read too slowly (%2 bytes queued)")
                    .arg(QString::fromUtf8(path))
                    .arg(queued));
        });
        // Drops entries whose connection is gone. This is the only pruning while the server runs,
        // so the list can hold dead entries until the next upgrade.
        std::erase_if(wsConnections_, [](const QPointer<WsConnection>& c) { return c.isNull(); });
        // Recorded before the handler sees it, so the destructor can abort it whatever the handler
        // does.
        wsConnections_.emplace_back(connection);
        handler(connection);
        return connection;
    };
    limitBody(path, std::move(rule));
}

// A user id already taken violates the primary key: the insert fails, is logged and gives false.
bool DevServer::createUser(const QString& userId, const QString& nickname, const QString& faceUrl)
{
    QSqlQuery q(db());
    q.prepare("INSERT INTO users (user_id, nickname, face_url, create_time) VALUES (?, ?, ?, ?)");
    q.addBindValue(userId);
    // A null QString is bound as SQL NULL, which the NOT NULL columns refuse, so it is turned into
    // an empty string.
    q.addBindValue(nickname.isNull() ? QStringLiteral("") : nickname);
    q.addBindValue(faceUrl.isNull() ? QStringLiteral("") : faceUrl);
    q.addBindValue(nowMs());
    if (!q.exec()) {
        log("createUser " + userId + ": " + q.lastError().text());
        return false;
    }
    return true;
}

std::optional<UserRecord> DevServer::user(const QString& userId) const
{
    QSqlQuery q(db());
    q.prepare("SELECT user_id, nickname, face_url, create_time FROM users WHERE user_id = ?");
    q.addBindValue(userId);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return UserRecord{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toLongLong()};
}

// Only nickname and face_url are written; createTime in the record is ignored. An unknown user
// changes no row and gives false, while saving unchanged values still counts as one row.
bool DevServer::updateUser(const UserRecord& user)
{
    QSqlQuery q(db());
    q.prepare("UPDATE users SET nickname = ?, face_url = ? WHERE user_id = ?");
    q.addBindValue(user.nickname.isNull() ? QStringLiteral("") : user.nickname);
    q.addBindValue(user.faceUrl.isNull() ? QStringLiteral("") : user.faceUrl);
    q.addBindValue(user.userId);
    return q.exec() && q.numRowsAffected() == 1;
}

QString DevServer::tokenDigest(const QString& token)
{
    // Unsalted on purpose of lookup: the same token must always give the same 64 hex digits, since
    // the digest is the primary key that checkToken searches by.
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Returns the only readable copy of the token, or an empty string when random bytes or the insert
// fail. The 32 random bytes become 43 characters of URL-safe base64 without padding.
QString DevServer::issueToken(const QString& userId, TokenKind kind, qint64 lifetimeSeconds, const QString& pairedWith)
{
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return {};
    const QString token = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes)
                                                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    QSqlQuery q(db());
    q.prepare("INSERT INTO tokens (digest, user_id, kind, expires, pair) VALUES (?, ?, ?, ?, ?)");
    q.addBindValue(tokenDigest(token));
    q.addBindValue(userId);
    q.addBindValue(kindCode(kind));
    // Stored in milliseconds: the default of 604,800 seconds adds 604,800,000 to the current time.
    q.addBindValue(nowMs() + lifetimeSeconds * 1000);
    q.addBindValue(pairedWith.isEmpty() ? QStringLiteral("") : tokenDigest(pairedWith));
    return q.exec() ? token : QString();
}

// An empty or unfound token, or a failed query, leaves the status Unknown. For a token that is
// found, userId and expiresMs are filled in even when it is refused, so callers must look at ok()
// before they use them.
TokenCheck DevServer::checkToken(const QString& token, TokenKind kind) const
{
    TokenCheck result;
    if (token.isEmpty())
        return result;
    QSqlQuery q(db());
    q.prepare("SELECT user_id, kind, expires, revoked FROM tokens WHERE digest = ?");
    q.addBindValue(tokenDigest(token));
    if (!q.exec() || !q.next())
        return result;
    result.userId = q.value(0).toString();
    result.expiresMs = q.value(2).toLongLong();
    // The order decides which reason is given: a token both revoked and expired reports Revoked.
    // Expiry is inclusive, so a token is already expired in the very millisecond stored.
    if (q.value(1).toInt() != kindCode(kind))
        result.status = TokenCheck::WrongKind;
    else if (q.value(3).toInt() != 0)
        result.status = TokenCheck::Revoked;
    else if (q.value(2).toLongLong() <= nowMs())
        result.status = TokenCheck::Expired;
    else
        result.status = TokenCheck::Valid;
    return result;
}

std::optional<QString> DevServer::verifyToken(const QString& token, TokenKind kind) const
{
    const TokenCheck check = checkToken(token, kind);
    if (!check.ok())
        return std::nullopt;
    return check.userId;
}

// Covers tokens of both kinds. The signal follows any successful update, even one that matched no
// row.
void DevServer::revokeTokens(const QString& userId)
{
    QSqlQuery q(db());
    q.prepare("UPDATE tokens SET revoked = 1 WHERE user_id = ?");
    q.addBindValue(userId);
    if (q.exec())
        emit tokensRevoked(userId);
}

// Pairing works in one direction: digest D revokes the token D and those whose pair is D, but
// revoking one of the latter alone leaves D valid. The user id in the condition keeps digests of
// other users out of reach. The signal names D only, not the tokens revoked along with it.
void DevServer::revokeTokenDigests(const QString& userId, const QStringList& digests)
{
    for (const QString& d : digests) {
        QSqlQuery q(db());
        q.prepare("UPDATE tokens SET revoked = 1 WHERE user_id = ? AND (digest = ? OR pair = ?)");
        q.addBindValue(userId);
        q.addBindValue(d);
        q.addBindValue(d);
        if (q.exec())
            emit tokenRevoked(userId, d);
    }
}

// Lists IM tokens alone; passing the result to revokeTokenDigests takes in the account tokens
// paired with them.
QStringList DevServer::liveTokenDigests(const QString& userId, const QString& exceptToken) const
{
    QSqlQuery q(db());
    q.prepare("SELECT digest FROM tokens WHERE user_id = ? AND kind = ? AND revoked = 0 AND expires > ? AND digest <> ?");
    q.addBindValue(userId);
    q.addBindValue(kindCode(TokenKind::Im));
    q.addBindValue(nowMs());
    q.addBindValue(tokenDigest(exceptToken));
    QStringList out;
    if (q.exec()) {
        while (q.next())
            out << q.value(0).toString();
    }
    return out;
}

QHttpServerResponse DevServer::errorReply(QHttpServerResponder::StatusCode status, const QString& error)
{
    return QHttpServerResponse(QJsonObject{{"error", error}}, status);
}

QHttpServerResponse DevServer::jsonReply(const QJsonObject& body, QHttpServerResponder::StatusCode status)
{
    return QHttpServerResponse(body, status);
}

// Counts brackets in one pass without recursion, so deep input is turned away before the parser
// sees it. With maxDepth 1, [{"a":"]"}] fails at the brace, the second level; with 2 it passes, as
// the bracket inside the string is not counted. Unbalanced text is left for the parser to refuse.
bool DevServer::jsonDepthWithin(const QByteArray& text, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

std::optional<QJsonObject> DevServer::jsonObject(const QByteArray& text)
{
    // The cheap size test comes first and bounds the scan; a text of exactly maxJsonBytes still
    // passes.
    if (text.size() > maxJsonBytes || !jsonDepthWithin(text))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

std::optional<QJsonObject> DevServer::jsonBody(const QHttpServerRequest& request)
{
    return jsonObject(request.body());
}

QByteArray DevServer::header(const QHttpServerRequest& request, const QByteArray& name)
{
    // When a header is repeated, the first one wins.
    for (const auto& [key, value] : request.headers()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

std::optional<QString> DevServer::bearerUser(const QHttpServerRequest& request) const
{
    const QByteArray auth = header(request, "Authorization");
    // A missing header reads as empty and ends here too. The scheme is matched with exact case,
    // and its 7 characters, space included, are cut off: "Bearer abc" checks "abc". Tokens of the
    // Chat kind are refused by the kind check.
    if (!auth.startsWith("Bearer "))
        return std::nullopt;
    return verifyToken(QString::fromUtf8(auth.mid(7)), TokenKind::Im);
}

} // namespace devserver

#include "moc_dev_server.cpp"
