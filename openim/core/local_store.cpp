/*
 * Keeps each user's messages, conversations, settings and cached lists in a SQLite database of
 * their own, reached through a named Qt SQL connection. open() creates the schema, settles
 * messages left at status 1 and hands checkpointing to a background thread; close() takes this
 * down again in an order that matters. The typed methods pass their SQL to run(), which throws
 * SdkError when nothing is open or a statement fails, while rawRows() steps the same connection's
 * SQLite handle directly. A record is stored as compact JSON in its body column, with the fields
 * needed for filtering and sorting copied into columns beside it.
 */
#include "openim/core/local_store.h"

#include "openim/core/sdk.h"

#include <QAtomicInt>
#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QSqlDriver>
#include <QSqlError>

#include <sqlite3.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace openim {

// Copies the write-ahead log back into the database from a connection of its
// own on a thread of its own, so no write waits for a checkpoint's disk syncs.
// Durability stays that of WAL with synchronous=NORMAL.
class WalCheckpointer {
public:
    explicit WalCheckpointer(QByteArray path) : path_(std::move(path)), thread_([this] { loop(); }) {}

    // Blocks until the loop has ended, so a checkpoint already under way is finished first. A
    // request not yet picked up is dropped, because the loop tests stop_ before it does any work.
    ~WalCheckpointer()
    {
        {
            // Setting the flag under the mutex closes the gap between the loop's test of it and
            // its going to sleep. A notification falling into that gap would be lost, and join()
            // would wait forever.
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    // After a commit with the log this many pages long.
    void committed(int pages)
    {
        if (pages < kStartPages)
            return;
        {
            std::lock_guard lock(mutex_);
            // A flag, not a count: several commits during one checkpoint merge into a single
            // further pass.
            wanted_ = true;
        }
        wake_.notify_one();
    }

    // Beyond this the writer checkpoints itself: the log must not grow without
    // bound should the background connection fail.
    static constexpr int kStartPages = 256;
    // Compared with the log length SQLite reports after a commit: from 256 to 19999 pages the
    // background thread is woken, from 20000 on onWalCommit() checkpoints in the committing
    // thread.
    static constexpr int kInlinePages = 20000;

private:
    // Holds the mutex only while looking at the flags. The connection is opened on the first
    // request and kept for later ones.
    void loop()
    {
        sqlite3* db = nullptr;
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [this] { return stop_ || wanted_; });
            if (stop_)
                break;
            // Cleared before the work starts, so a commit arriving during the checkpoint sets it
            // again and gets its own pass.
            wanted_ = false;
            // committed() takes this mutex on the writing thread; holding it during disk work
            // would stall commits.
            lock.unlock();
            // A first read opens the log: until then the connection does not know it is in WAL mode.
            if (!db
                && (sqlite3_open_v2(path_.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK
                    || sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)) {
                // A failed open can still leave a handle that has to be closed. Setting db back to
                // null makes the next request try again.
                sqlite3_close(db);
                db = nullptr;
            }
            // Passive: copies what no reader still needs and never blocks the writer.
            if (db)
                sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            lock.lock();
        }
        lock.unlock();
        // db is still null if no request ever came or the last open failed; closing null does
        // nothing.
        sqlite3_close(db);
    }

    const QByteArray path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    // Both flags are guarded by mutex_.
    bool wanted_ = false;
    bool stop_ = false;
    std::thread thread_; // last: starts once the rest is ready
};

namespace {

// Gives each open() a new connection name, even for the same object. Relaxed order is enough, as
// only uniqueness counts.
QAtomicInt connectionCounter;

// Returns null when the connection has no driver or its handle is of another type, so callers must
// test the result. The type name is compared first because the cast would misread any other
// content.
sqlite3* handleOf(const QSqlDatabase& db)
{
    const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    // constData() points at the stored pointer, not at the database, hence the extra dereference.
    return *static_cast<sqlite3* const*>(v.constData());
}

// SQLite calls this on the committing thread after a commit in WAL mode. The first argument is the
// raw pointer given to sqlite3_wal_hook(), so the checkpointer must live until the hook is
// removed.
int onWalCommit(void* checkpointer, sqlite3* db, const char* name, int pages)
{
    if (pages >= WalCheckpointer::kInlinePages)
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    else
        static_cast<WalCheckpointer*>(checkpointer)->committed(pages);
    // Another code would make the committing statement report an error although its commit has
    // already taken place.
    return SQLITE_OK;
}

// Lets rawRows() throw at any point after preparing without leaking the statement.
struct StatementDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

// Text that is not a JSON object gives an empty object, not an error.
QJsonObject parse(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString compact(const QJsonObject& obj)
{
    return QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Compact));
}

} // namespace

// Both ends of a one-to-one chat get the same id because the user ids are put in string order: for
// "bob" and "amy" either side arrives at "si_amy_bob". Session type 3 uses the group id alone.
QString conversationIdOf(const QJsonObject& message, const QString& self)
{
    if (message.value("sessionType").toInt() == 3)
        return "sg_" + message.value("groupID").toString();
    const QString a = message.value("sendID").toString();
    const QString b = message.value("recvID").toString();
    const QString peer = a == self ? b : a;
    return self < peer ? "si_" + self + "_" + peer : "si_" + peer + "_" + self;
}

// Drops the three-character prefix without checking it, then removes self from one end. With self
// "a_b", the id "si_a_b_c" leaves "a_b_c" and gives "c"; splitting at the first "_" would give a
// wrong peer.
QString peerOf(const QString& conversationId, const QString& self)
{
    // "si_<a>_<b>": user ids may hold "_", so match against self on either end.
    const QString body = conversationId.mid(3);
    if (body.startsWith(self + "_"))
        return body.mid(self.size() + 1);
    // For "amy_bob" and self "bob", 7 - 3 - 1 keeps three characters, "amy".
    if (body.endsWith("_" + self))
        return body.left(body.size() - self.size() - 1);
    return {};
}

QString searchTextOf(const QJsonObject& m)
{
    // Notifications, revoked messages among them, keep no searchable text.
    if (m.value("contentType").toInt() >= 1000)
        return {};
    QString caption;
    // The ex field is a string that may itself hold JSON. The substring test spares parsing it for
    // messages without a caption.
    const QString ex = m.value("ex").toString();
    if (ex.contains(QLatin1String("caption")))
        caption = QJsonDocument::fromJson(ex.toUtf8()).object().value("caption").toString();
    // A message normally fills only the element of its own type, and the others yield null strings
    // here. Of a quote, only the new text counts, not the quoted message.
    QStringList parts{caption,
                      m.value("cardElem").toObject().value("nickname").toString(),
                      m.value("textElem").toObject().value("content").toString(),
                      m.value("atTextElem").toObject().value("text").toString(),
                      m.value("quoteElem").toObject().value("text").toString(),
                      m.value("advancedTextElem").toObject().value("text").toString(),
                      m.value("fileElem").toObject().value("fileName").toString(),
                      m.value("customElem").toObject().value("description").toString(),
                      m.value("locationElem").toObject().value("description").toString(),
                      m.value("mergeElem").toObject().value("title").toString()};
    // Null and empty strings compare equal, so this drops both kinds; the join would otherwise
    // leave stray newlines.
    parts.removeAll(QString());
    return parts.join('\n');
}

LocalStore::LocalStore(Sdk& sdk) : sdk_(sdk) {}

LocalStore::~LocalStore()
{
    close();
}

// A database still open is closed first, which also makes this the way to switch users. On false
// the reason has been logged and the store is closed.
bool LocalStore::open(const QString& dataDir, const QString& userId, bool* fresh)
{
    close();
    // The file name is a digest of the user id: ids never become paths.
    const QString name = "OpenIM_" + QString::fromLatin1(QCryptographicHash::hash(userId.toUtf8(),
                                                                                  QCryptographicHash::Sha256)
                                                             .toHex()
                                                             .left(32))
                         + ".db";
    // The existence test has to come before db.open(), which creates a missing file.
    const QString path = QDir(dataDir).filePath(name);
    *fresh = !QFile::exists(path);
    // Unique per loaded copy of the library as well: the connection registry is process-wide.
    connection_ = QStringLiteral("openim-core-%1-%2").arg(quintptr(this), 0, 16).arg(connectionCounter.fetchAndAddRelaxed(1));
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connection_);
    db.setDatabaseName(path);
    if (!db.open()) {
        sdk_.appendLog("local store: " + db.lastError().text());
        close();
        return false;
    }
    // Run in this order at every open. IF NOT EXISTS leaves existing tables and their rows as they
    // are.
    const char* statements[] = {
        "PRAGMA journal_mode=WAL",
        // With WAL this stays consistent through crashes; a power cut may lose
        // the newest writes, which the next sync fetches again.
        "PRAGMA synchronous=NORMAL",
        "CREATE TABLE IF NOT EXISTS messages (client_msg_id TEXT PRIMARY KEY, conversation_id TEXT NOT NULL,"
        " seq INTEGER NOT NULL DEFAULT 0, send_time INTEGER NOT NULL DEFAULT 0, content_type INTEGER NOT NULL,"
        " send_id TEXT NOT NULL DEFAULT '', is_read INTEGER NOT NULL DEFAULT 0, status INTEGER NOT NULL DEFAULT 1,"
        " search_text TEXT NOT NULL DEFAULT '', body TEXT NOT NULL)",
        "CREATE INDEX IF NOT EXISTS messages_conv_time ON messages (conversation_id, send_time, seq)",
        "CREATE TABLE IF NOT EXISTS conversations (conversation_id TEXT PRIMARY KEY, hidden INTEGER NOT NULL DEFAULT 0,"
        " synced_seq INTEGER NOT NULL DEFAULT 0, sort_time INTEGER NOT NULL DEFAULT 0, pinned INTEGER NOT NULL DEFAULT 0,"
        " body TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS cached (kind TEXT NOT NULL, id TEXT NOT NULL, ord INTEGER NOT NULL,"
        " body TEXT NOT NULL, PRIMARY KEY (kind, id))",
    };
    QSqlQuery q(db);
    for (const char* sql : statements) {
        if (!q.exec(QString::fromLatin1(sql))) {
            sdk_.appendLog("local store: " + q.lastError().text());
            close();
            return false;
        }
    }
    // A send an earlier process left waiting for its answer never gets one: it failed.
    {
        QSqlQuery pending(db);
        pending.exec(QStringLiteral("SELECT client_msg_id, body FROM messages WHERE status = 1"));
        // Rows are gathered first and updated afterwards, so the table does not change under the
        // running SELECT.
        QList<std::pair<QString, QString>> failed;
        while (pending.next()) {
            QJsonObject m = QJsonDocument::fromJson(pending.value(1).toString().toUtf8()).object();
            // The status is held both in the column and in the body. They have to change together,
            // or message() would go on answering with status 1.
            m["status"] = 3;
            failed.append({pending.value(0).toString(), compact(m)});
        }
        QSqlQuery mark(db);
        mark.prepare(QStringLiteral("UPDATE messages SET status = 3, body = ? WHERE client_msg_id = ?"));
        for (const auto& [id, body] : failed) {
            // After each exec() positional binding starts again at the first placeholder, so one
            // prepared statement serves every row.
            mark.addBindValue(body);
            mark.addBindValue(id);
            if (!mark.exec())
                sdk_.appendLog("local store: " + mark.lastError().text());
        }
    }
    // Puts the header of a new database, which marks it as WAL, into the file
    // itself: until then another connection would not see the log at all.
    q.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
    installCheckpointer(path);
    return true;
}

// The hook stores only a raw pointer, so the checkpointer is created before the hook is set, and
// close() removes the hook before destroying it.
void LocalStore::installCheckpointer(const QString& path)
{
    sqlite3* handle = handleOf(db());
    if (!handle)
        return; // the driver keeps its own automatic checkpoints
    checkpointer_ = std::make_unique<WalCheckpointer>(QFile::encodeName(path));
    // Replaces the automatic checkpoint that would otherwise run inside a commit.
    sqlite3_wal_hook(handle, onWalCommit, checkpointer_.get());
}

void LocalStore::close()
{
    if (connection_.isEmpty())
        return;
    // Must come before the reset below: a commit with the hook still set would call into a
    // destroyed checkpointer.
    if (sqlite3* handle = handleOf(db()))
        sqlite3_wal_hook(handle, nullptr, nullptr);
    // Joins the background thread, so its own connection is closed before this one.
    checkpointer_.reset();
    // Transaction objects still alive now see depth 0 and do nothing when committed or destroyed.
    transactionDepth_ = 0;
    sending_.clear();
    {
        // The braces end this copy before removeDatabase(), which must not find the connection in
        // use. Passing false keeps Qt from reopening it.
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
    // An empty name is what isOpen() reports as closed, and what makes a second close() return at
    // once.
    connection_.clear();
}

QSqlDatabase LocalStore::db() const
{
    return QSqlDatabase::database(connection_, false);
}

// Binds the values to the placeholders in order and returns the executed query standing before its
// first row, so readers call next() first.
QSqlQuery LocalStore::run(const QString& sql, std::initializer_list<QVariant> binds) const
{
    if (connection_.isEmpty())
        throw SdkError{ErrNotLoggedIn, "not logged in"};
    QSqlQuery q(db());
    q.prepare(sql);
    for (const QVariant& v : binds) {
        // A null text would bind as SQL NULL; columns hold empty texts instead.
        if (v.typeId() == QMetaType::QString && v.toString().isNull())
            q.addBindValue(QStringLiteral(""));
        else
            q.addBindValue(v);
    }
    if (!q.exec())
        throw SdkError{ErrStorage, q.lastError().text()};
    return q;
}

// Only the step from depth 0 to 1 issues BEGIN; SQLite refuses a BEGIN inside an open transaction.
LocalStore::Transaction::Transaction(LocalStore& store) : store_(store)
{
    if (store_.transactionDepth_++ == 0)
        store_.run("BEGIN", {});
}

LocalStore::Transaction::~Transaction()
{
    if (done_ || store_.transactionDepth_ == 0)
        return;
    if (--store_.transactionDepth_ == 0 && store_.isOpen()) {
        // Uses a query of its own because run() throws, and an exception leaving a destructor
        // would end the program.
        QSqlQuery q(store_.db());
        q.exec("ROLLBACK");
    }
}

// Inner transactions only lower the depth: going from 2 to 1 writes nothing, going from 1 to 0
// issues COMMIT. A second call has no effect.
void LocalStore::Transaction::commit()
{
    if (done_ || store_.transactionDepth_ == 0)
        return;
    done_ = true;
    if (--store_.transactionDepth_ == 0)
        store_.run("COMMIT", {});
}

// Copies body bytes from SQLite's memory straight into rows_, without a QString or a parse for
// bodies that begin and end like an object. Binds may be texts or whole numbers, since anything
// but a QString is bound as a 64-bit integer.
const LocalStore::RawRows& LocalStore::rawRows(const char* sql, std::initializer_list<QVariant> binds)
{
    // resize(0) keeps the allocated memory, where clear() would release it.
    rows_.bytes.resize(0);
    rows_.ends.clear();
    rows_.seqs.clear();
    if (connection_.isEmpty())
        throw SdkError{ErrNotLoggedIn, "not logged in"};
    sqlite3* handle = handleOf(db());
    if (!handle)
        throw SdkError{ErrStorage, "local store has no SQLite handle"};
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(handle, sql, -1, &raw, nullptr) != SQLITE_OK)
        throw SdkError{ErrStorage, QString::fromUtf8(sqlite3_errmsg(handle))};
    const std::unique_ptr<sqlite3_stmt, StatementDeleter> statement(raw);
    // SQLite counts bind parameters from 1.
    int index = 1;
    for (const QVariant& v : binds) {
        int rc = SQLITE_OK;
        if (v.typeId() == QMetaType::QString) {
            const QByteArray text = v.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite take a copy; text is gone before the first step.
            rc = sqlite3_bind_text(raw, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        } else {
            rc = sqlite3_bind_int64(raw, index, v.toLongLong());
        }
        if (rc != SQLITE_OK)
            throw SdkError{ErrStorage, QString::fromUtf8(sqlite3_errmsg(handle))};
        ++index;
    }
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        // The pointer is good only until the next step, so the bytes are copied within this pass.
        // It may be null for an empty value, which the view then treats as size 0.
        const char* body = static_cast<const char*>(sqlite3_column_blob(raw, 0));
        const qsizetype size = sqlite3_column_bytes(raw, 0);
        const QByteArrayView view(body, body ? size : 0);
        if (view.size() >= 2 && view.front() == '{' && view.back() == '}') {
            rows_.bytes.append(view);
            rows_.seqs.push_back(sqlite3_column_int64(raw, 1));
        } else {
            // Not an object as written: answer what a parse of it gives.
            const QJsonObject parsed = parse(QString::fromUtf8(view));
            // An empty body, for example, becomes "{}" with seq 0. Here the seq comes from the
            // parsed object, not from the column.
            rows_.bytes.append(QJsonDocument(parsed).toJson(QJsonDocument::Compact));
            rows_.seqs.push_back(parsed.value("seq").toInteger());
        }
        // Bodies of 10 and 15 bytes give the ends 10 and 25, from which body(1) works out start 10
        // and length 15.
        rows_.ends.push_back(rows_.bytes.size());
    }
    // The loop also stops on an error, which must not pass for a shorter result.
    if (rc != SQLITE_DONE)
        throw SdkError{ErrStorage, QString::fromUtf8(sqlite3_errmsg(handle))};
    return rows_;
}

// Hands out the same member each time, so a new call empties the answer built before.
QByteArray& LocalStore::answerBuffer()
{
    answer_.resize(0);
    return answer_;
}

// Replaces the whole row with the same clientMsgID; nothing is merged, so pass the complete
// record. A missing status is stored as 1 in the column, which the next open() turns into 3.
void LocalStore::saveMessage(const QJsonObject& m)
{
    run("INSERT OR REPLACE INTO messages (client_msg_id, conversation_id, seq, send_time, content_type, send_id, is_read,"
        " status, search_text, body) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {m.value("clientMsgID").toString(), conversationIdOf(m, sdk_.userId()), m.value("seq").toInteger(),
         m.value("sendTime").toInteger(), m.value("contentType").toInt(), m.value("sendID").toString(),
         m.value("isRead").toBool() ? 1 : 0, m.value("status").toInt(1), searchTextOf(m), compact(m)});
}

std::optional<QJsonObject> LocalStore::message(const QString& clientMsgId) const
{
    QSqlQuery q = run("SELECT body FROM messages WHERE client_msg_id = ?", {clientMsgId});
    if (!q.next())
        return std::nullopt;
    return parse(q.value(0).toString());
}

bool LocalStore::deleteMessage(const QString& clientMsgId)
{
    return run("DELETE FROM messages WHERE client_msg_id = ?", {clientMsgId}).numRowsAffected() > 0;
}

// Consumes the query from its current position on; one fresh from run() yields all its rows.
QJsonArray LocalStore::messages(QSqlQuery& query) const
{
    QJsonArray out;
    while (query.next())
        out.append(parse(query.value(0).toString()));
    return out;
}

// Leaves out the user's own messages, content types from 1000 up and statuses other than 2.
int LocalStore::unreadCount(const QString& conversationId) const
{
    QSqlQuery q = run("SELECT count(*) FROM messages WHERE conversation_id = ? AND is_read = 0 AND send_id != ?"
                      " AND content_type < 1000 AND status = 2",
                      {conversationId, sdk_.userId()});
    return q.next() ? q.value(0).toInt() : 0;
}

// Equal send times are decided by the higher seq. Without messages the result is an empty object.
QJsonObject LocalStore::latestMessage(const QString& conversationId) const
{
    QSqlQuery q = run("SELECT body FROM messages WHERE conversation_id = ? ORDER BY send_time DESC, seq DESC LIMIT 1",
                      {conversationId});
    return q.next() ? parse(q.value(0).toString()) : QJsonObject();
}

std::optional<QJsonObject> LocalStore::conversation(const QString& conversationId) const
{
    QSqlQuery q = run("SELECT body FROM conversations WHERE conversation_id = ?", {conversationId});
    if (!q.next())
        return std::nullopt;
    return parse(q.value(0).toString());
}

void LocalStore::saveConversation(const QJsonObject& c)
{
    // The later of the two times decides the position: a last message at 1000 and a draft at 2000
    // sort as 2000.
    const qint64 sortTime = qMax(c.value("latestMsgSendTime").toInteger(), c.value("draftTextTime").toInteger());
    // Updates in place because INSERT OR REPLACE would recreate the row and set synced_seq, which
    // is not written here, back to 0.
    run("INSERT INTO conversations (conversation_id, hidden, sort_time, pinned, body) VALUES (?, ?, ?, ?, ?)"
        " ON CONFLICT(conversation_id) DO UPDATE SET hidden = excluded.hidden, sort_time = excluded.sort_time,"
        " pinned = excluded.pinned, body = excluded.body",
        {c.value("conversationID").toString(), c.value("isHidden").toBool() ? 1 : 0, sortTime,
         c.value("isPinned").toBool() ? 1 : 0, compact(c)});
}

// synced_seq goes with the row, while the conversation's messages stay in their own table.
void LocalStore::deleteConversation(const QString& conversationId)
{
    run("DELETE FROM conversations WHERE conversation_id = ?", {conversationId});
}

QJsonArray LocalStore::conversations(bool includeHidden) const
{
    QSqlQuery q = run(includeHidden ? "SELECT body FROM conversations ORDER BY pinned DESC, sort_time DESC"
                                    : "SELECT body FROM conversations WHERE hidden = 0 ORDER BY pinned DESC, sort_time DESC",
                      {});
    return messages(q);
}

qint64 LocalStore::syncedSeq(const QString& conversationId) const
{
    QSqlQuery q = run("SELECT synced_seq FROM conversations WHERE conversation_id = ?", {conversationId});
    return q.next() ? q.value(0).toLongLong() : 0;
}

// The stored value never moves back: with 50 stored, passing 40 leaves 50. Without a conversation
// row nothing is stored.
void LocalStore::setSyncedSeq(const QString& conversationId, qint64 seq)
{
    run("UPDATE conversations SET synced_seq = max(synced_seq, ?) WHERE conversation_id = ?", {seq, conversationId});
}

void LocalStore::replaceCached(const QString& kind, const QJsonArray& list, const QString& idKey)
{
    // Joins a transaction already open instead of committing it early.
    Transaction tx(*this);
    run("DELETE FROM cached WHERE kind = ?", {kind});
    int ord = 0;
    for (const QJsonValue& v : list) {
        const QJsonObject item = v.toObject();
        // ord records the list position that cached() sorts by. If an id occurs twice, the later
        // item replaces the earlier one.
        run("INSERT OR REPLACE INTO cached (kind, id, ord, body) VALUES (?, ?, ?, ?)",
            {kind, item.value(idKey).toString(), ord++, compact(item)});
    }
    tx.commit();
}

QJsonArray LocalStore::cached(const QString& kind) const
{
    QSqlQuery q = run("SELECT body FROM cached WHERE kind = ? ORDER BY ord", {kind});
    return messages(q);
}

// A missing key gives a null string.
QString LocalStore::value(const QString& key) const
{
    QSqlQuery q = run("SELECT value FROM kv WHERE key = ?", {key});
    return q.next() ? q.value(0).toString() : QString();
}

void LocalStore::setValue(const QString& key, const QString& value)
{
    run("INSERT OR REPLACE INTO kv (key, value) VALUES (?, ?)", {key, value});
}

} // namespace openim
