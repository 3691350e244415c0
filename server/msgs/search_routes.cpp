// GET "/biz/msgs/search": the caller's messages of one conversation, newest
// first, found by text (SQLite FTS5 with trigrams, so parts of words and
// scripts without blanks match), by sticker and by kind.
#include "server/msgs/msgs_module.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QSqlError>
#include <QTimer>
#include <QUrlQuery>

namespace devserver {

using namespace bizroute;

namespace {

// kDefaultLimit applies when the request has no "limit". A page is read with one row more than the
// limit, so a full default page asks SQLite for 31 rows.
constexpr int kDefaultLimit = 30;
constexpr int kMaxLimit = 100;
// Counts for stickers and quick replies separately. Each term becomes one bound "?", so the two
// lists add at most 100 of them to the statement.
constexpr int kMaxTerms = 50;
constexpr qsizetype kMaxQuery = 200;
// How long after a message is stored its batch is indexed.
constexpr int kIndexDelayMs = 200;

// Gives the value that the "kind" filter compares with; an empty result means that no kind filter
// finds the message. search() accepts exactly the four names returned here, so a new kind must be
// added in both places.
QString kindOf(const QJsonObject& message, const QString& text)
{
    static const QRegularExpression web(QStringLiteral("(https?://|www\\.)\\S"),
                                        QRegularExpression::CaseInsensitiveOption);
    switch (message.value("contentType").toInt()) {
    case 102:
    case 104:
        return QStringLiteral("media");
    case 105:
        return QStringLiteral("file");
    case 103:
        return QStringLiteral("voice");
    case 101:
    case 106:
    case 114:
        return web.match(text).hasMatch() ? QStringLiteral("link") : QString();
    default:
        return {};
    }
}

// The words a search finds a message by, folded to lower case.
QString wordsOf(const QJsonObject& message, const QString& text)
{
    // A file is found by its name as well as by its text. The line break keeps the end of the text
    // and the start of the name from running together into one word.
    QString words = text;
    if (message.value("contentType").toInt() == 105)
        words += QLatin1Char('\n') + message.value("fileElem").toObject().value("fileName").toString();
    // search() folds the query with the same toLower(); changing one side alone would lose
    // matches.
    return words.toLower();
}

// Binds the values in order to the "?" marks and runs the statement. An error is only logged:
// next() on a failed query returns false, so callers see an empty result.
QSqlQuery exec(MsgsModule& msgs, const QString& sql, const QVariantList& binds)
{
    QSqlQuery q(msgs.server().db());
    q.prepare(sql);
    for (const QVariant& v : binds) {
        // A null text would bind as SQL NULL; columns hold empty texts instead.
        if (v.typeId() == QMetaType::QString && v.toString().isNull())
            q.addBindValue(QStringLiteral(""));
        else
            q.addBindValue(v);
    }
    if (!q.exec())
        msgs.server().log("msgs: search: " + q.lastError().text());
    return q;
}

// Returns false only if the plain table or its index cannot be made. Without msgs_fts it still
// returns true, because search() can fall back to LIKE on msgs_index.words.
bool createSchema(MsgsModule& msgs)
{
    QSqlQuery q(msgs.server().db());
    // src_rowid is the rowid in im_messages, and its maximum marks how far indexing has come. id
    // doubles as the rowid in msgs_fts, which ties the two tables together.
    if (!q.exec("CREATE TABLE IF NOT EXISTS msgs_index (id INTEGER PRIMARY KEY, src_rowid INTEGER NOT NULL UNIQUE,"
                " conversation_id TEXT NOT NULL, seq INTEGER NOT NULL, searchable INTEGER NOT NULL, kind TEXT NOT NULL,"
                " sticker TEXT NOT NULL, quick TEXT NOT NULL, words TEXT NOT NULL)")
        || !q.exec("CREATE INDEX IF NOT EXISTS msgs_index_conv ON msgs_index (conversation_id, seq)")) {
        msgs.server().log("msgs: search schema: " + q.lastError().text());
        return false;
    }
    msgs.setFullText(q.exec("CREATE VIRTUAL TABLE IF NOT EXISTS msgs_fts USING fts5(words, tokenize = 'trigram')"));
    if (!msgs.fullText())
        msgs.server().log("msgs: SQLite without FTS5 trigrams, searching with LIKE: " + q.lastError().text());
    return true;
}

QString likePattern(const QString& text)
{
    QString escaped = text;
    // The backslash must come first: done later, it would double the backslashes added for % and
    // _, and those would be wildcards again. "50%" becomes "%50\%%", which finds a literal "50%"
    // anywhere in the words. The statement needs ESCAPE '\' for this to work.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('%'), QLatin1String("\\%"));
    escaped.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

QStringList terms(const QString& joined, const char* what)
{
    // Empty parts are dropped, so "a,,b" gives two terms and an absent parameter gives an empty
    // list, which search() takes as no condition. A term cannot hold a comma itself.
    QStringList out;
    for (const QString& t : joined.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (t.size() > 64)
            fail(Status::BadRequest, QStringLiteral("a %1 term is too long").arg(QLatin1String(what)));
        out << t;
    }
    if (out.size() > kMaxTerms)
        fail(Status::BadRequest, QStringLiteral("too many %1 terms").arg(QLatin1String(what)));
    return out;
}

// placeholders(3) gives "?, ?, ?". Only marks go into the SQL text; the caller must bind exactly n
// values in the same place.
QString placeholders(qsizetype n)
{
    QStringList marks;
    for (qsizetype i = 0; i < n; ++i)
        marks << QStringLiteral("?");
    return marks.join(QLatin1String(", "));
}

// Checks the parameters, brings the index up to date and runs one of two statements, both newest
// first. Text, stickers and quick replies are alternatives: a message that matches one of them is
// a hit. With none given, the newest messages that pass the filters are listed.
QJsonObject search(MsgsModule& msgs, const QString& me, const QHttpServerRequest& r)
{
    const QString conv = msgs.memberConversation(query(r, "conv"), me);
    const QString q = query(r, "q").trimmed().toLower();
    if (q.size() > kMaxQuery)
        fail(Status::BadRequest, QStringLiteral("the query is too long"));
    const QStringList stickers = terms(query(r, "st"), "sticker");
    const QStringList words = terms(query(r, "qr"), "quick reply");
    const QString kind = query(r, "kind");
    if (!kind.isEmpty() && !QStringList{"media", "file", "link", "voice"}.contains(kind))
        fail(Status::BadRequest, QStringLiteral("unknown kind"));
    const QString beforeText = query(r, "before");
    // 0 stands for no cursor, here and in the "? = 0" of the filters.
    const qint64 before = beforeText.isEmpty() ? 0 : number(beforeText, 0, std::numeric_limits<qint64>::max(), "cursor");
    const QString limitText = query(r, "limit");
    const qint64 limit = limitText.isEmpty() ? kDefaultLimit : number(limitText, 1, kMaxLimit, "limit");

    // Messages stored less than kIndexDelayMs ago may not be indexed yet; this call lets the
    // search find them too.
    syncSearchIndex(msgs);
    // What every hit must be: in the conversation, older than the cursor, not
    // deleted for the caller, not revoked, of the kind asked for.
    QString filters = QStringLiteral(
        "i.conversation_id = ? AND i.searchable = 1 AND (? = 0 OR i.seq < ?)"
        " AND i.seq > coalesce((SELECT min_seq FROM im_user_conv u WHERE u.user_id = ? AND u.conversation_id = ?), 0)"
        " AND NOT EXISTS (SELECT 1 FROM im_deleted d WHERE d.user_id = ? AND d.conversation_id = i.conversation_id"
        " AND d.seq = i.seq) AND json_extract(m.body, '$.contentType') < 1000");
    // One value for each "?" in filters, in order; "before" and "me" and "conv" appear twice
    // because their marks do. The contentType test reads the stored body, not the searchable flag,
    // which is set once at indexing and stays the same when the body changes.
    QVariantList filterBinds{conv, before, before, me, conv, me};
    if (!kind.isEmpty()) {
        filters += QStringLiteral(" AND i.kind = ?");
        filterBinds << kind;
    }
    // The trigram index finds nothing for fewer than three characters, so shorter queries use
    // LIKE. toUcs4() counts code points; size() would count a character outside the basic plane as
    // two and send a two-character query to the index.
    const bool byFts = !q.isEmpty() && msgs.fullText() && q.toUcs4().size() >= 3;
    // One quoted phrase: the user's text is never FTS syntax.
    QString phrase = q;
    // Within an FTS5 phrase a quote is written twice: say "hi" becomes "say ""hi""".
    phrase.replace(QLatin1Char('"'), QLatin1String("\"\""));
    phrase = QLatin1Char('"') + phrase + QLatin1Char('"');

    QString sql;
    QVariantList binds;
    // Only a pure text search can start from msgs_fts. With stickers or quick replies as
    // alternatives, hits without a text match would be lost in the join.
    if (byFts && stickers.isEmpty() && words.isEmpty()) {
        // Driven by the text index, newest entry first: a common word stops
        // after one page, a rare one reads only its own entries. Index entries
        // of a conversation are in seq order.
        sql = QStringLiteral("SELECT m.body FROM msgs_fts f JOIN msgs_index i ON i.id = f.rowid"
                             " JOIN im_messages m ON m.conversation_id = i.conversation_id AND m.seq = i.seq"
                             " WHERE msgs_fts MATCH ? AND f.rowid < coalesce((SELECT id FROM msgs_index c"
                             " WHERE c.conversation_id = ? AND c.seq = ?), 9223372036854775807) AND ")
              + filters + QStringLiteral(" ORDER BY f.rowid DESC LIMIT ?");
        // The order follows the marks: phrase, the two of the cursor subquery, the filters, the
        // limit. Without a cursor entry the subquery is NULL and coalesce puts the largest rowid
        // in its place.
        binds << phrase << conv << before << filterBinds << limit + 1;
    } else {
        sql = QStringLiteral("SELECT m.body FROM msgs_index i"
                             " JOIN im_messages m ON m.conversation_id = i.conversation_id AND m.seq = i.seq WHERE ")
              + filters;
        binds << filterBinds;
        QStringList matches;
        if (byFts) {
            matches << QStringLiteral("i.id IN (SELECT rowid FROM msgs_fts WHERE msgs_fts MATCH ?)");
            binds << phrase;
        } else if (!q.isEmpty()) {
            matches << QStringLiteral("i.words LIKE ? ESCAPE '\\'");
            binds << likePattern(q);
        }
        if (!stickers.isEmpty()) {
            matches << QStringLiteral("i.sticker IN (%1)").arg(placeholders(stickers.size()));
            for (const QString& s : stickers)
                binds << s;
        }
        if (!words.isEmpty()) {
            matches << QStringLiteral("i.quick IN (%1)").arg(placeholders(words.size()));
            for (const QString& w : words)
                binds << w;
        }
        // The parentheses matter: AND binds tighter than OR, so without them a sticker hit would
        // bypass the conversation and deletion filters.
        if (!matches.isEmpty())
            sql += QStringLiteral(" AND (") + matches.join(QLatin1String(" OR ")) + QLatin1Char(')');
        sql += QStringLiteral(" ORDER BY i.seq DESC LIMIT ?");
        binds << limit + 1;
    }

    QSqlQuery rows = exec(msgs, sql, binds);
    QJsonArray messages;
    qint64 next = 0;
    while (rows.next()) {
        const QJsonObject message = QJsonDocument::fromJson(rows.value(0).toString().toUtf8()).object();
        // This is the extra row, which only proves that more exist. With limit 30, "next" is the
        // seq of the 30th message, and the next page (seq below it) starts with the 31st. "next"
        // stays 0 on the last page.
        if (messages.size() == limit) {
            next = messages.last().toObject().value("seq").toInteger();
            break;
        }
        messages.append(searchRow(message));
    }
    return {{"messages", messages}, {"next", next}};
}

} // namespace

// Indexes the messages whose rowid is above the highest src_rowid, in batches of 1000 with a
// transaction each; 2500 new ones take three rounds. A message already passed is not read again,
// so changed texts must go through indexEditedText().
void syncSearchIndex(MsgsModule& msgs)
{
    // Other types get a row too, with searchable 0, so that max(src_rowid) moves past them and
    // they are not read again on each sync.
    static const QSet<int> searchable{101, 102, 103, 104, 105, 106, 110, 114};
    for (;;) {
        QSqlQuery q = exec(msgs,
                           "SELECT rowid, conversation_id, seq, body FROM im_messages"
                           " WHERE rowid > coalesce((SELECT max(src_rowid) FROM msgs_index), 0) ORDER BY rowid LIMIT 1000",
                           {});
        int seen = 0;
        QSqlDatabase db = msgs.server().db();
        db.transaction();
        QSqlQuery add(db);
        add.prepare("INSERT INTO msgs_index (src_rowid, conversation_id, seq, searchable, kind, sticker, quick, words)"
                    " VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        QSqlQuery addText(db);
        addText.prepare("INSERT INTO msgs_fts (rowid, words) VALUES (?, ?)");
        while (q.next()) {
            ++seen;
            const QJsonObject message = QJsonDocument::fromJson(q.value(3).toString().toUtf8()).object();
            const QString text = messageText(message);
            const QJsonObject ex = messageEx(message);
            const bool isSearchable = searchable.contains(message.value("contentType").toInt());
            // Keeps what follows the first slash: "a/b/c" gives "b/c", and a value without a slash
            // gives an empty text. The "st" terms are compared with this part.
            const QString sticker = message.value("contentType").toInt() == 101
                                        ? ex.value("sticker").toString().section(QLatin1Char('/'), 1)
                                        : QString();
            const QString quick = message.value("contentType").toInt() == 101 && !ex.contains("sticker")
                                      ? ex.value("quickReply").toString()
                                      : QString();
            const QString words = wordsOf(message, text);
            // The order must match the column list of the INSERT. kindOf() and the two branches
            // above can return null texts, which the NOT NULL columns would refuse.
            for (const QVariant& v : {q.value(0), q.value(1), q.value(2), QVariant(int(isSearchable)),
                                      QVariant(kindOf(message, text)), QVariant(sticker), QVariant(quick), QVariant(words)})
                add.addBindValue(v.typeId() == QMetaType::QString && v.toString().isNull() ? QVariant(QString("")) : v);
            if (!add.exec()) {
                msgs.server().log("msgs: search index: " + add.lastError().text());
                // Stopping leaves src_rowid below the failed message, so a later sync starts at it
                // again instead of skipping it.
                break;
            }
            if (msgs.fullText() && isSearchable) {
                // Read before addText runs, because SQLite keeps one last rowid for the whole
                // connection. Using it as the FTS rowid makes the join f.rowid = i.id hold.
                addText.addBindValue(add.lastInsertId());
                addText.addBindValue(words);
                if (!addText.exec())
                    msgs.server().log("msgs: search index: " + addText.lastError().text());
            }
        }
        db.commit();
        if (seen < 1000)
            return;
    }
}

// Replaces the words and kind of one indexed message. The new text comes from the caller; the
// stored body supplies the type and the file name.
void indexEditedText(MsgsModule& msgs, const QString& conversationId, qint64 seq, const QString& text)
{
    // The message may still wait for the timer; without this there would be no row to update.
    syncSearchIndex(msgs);
    QSqlQuery q = exec(msgs, "SELECT id, body FROM msgs_index i JOIN im_messages m ON m.conversation_id ="
                             " i.conversation_id AND m.seq = i.seq WHERE i.conversation_id = ? AND i.seq = ?",
                       {conversationId, seq});
    if (!q.next())
        return;
    const QJsonObject message = QJsonDocument::fromJson(q.value(1).toString().toUtf8()).object();
    const QString words = wordsOf(message, text);
    exec(msgs, "UPDATE msgs_index SET words = ?, kind = ? WHERE id = ?", {words, kindOf(message, text), q.value(0)});
    if (msgs.fullText()) {
        // The new entry takes the same rowid, so it stays joined to its msgs_index row and keeps
        // its place in the newest-first order.
        exec(msgs, "DELETE FROM msgs_fts WHERE rowid = ?", {q.value(0)});
        exec(msgs, "INSERT INTO msgs_fts (rowid, words) VALUES (?, ?)", {q.value(0), words});
    }
}

void installSearchRoutes(MsgsModule& msgs)
{
    // Without the tables neither the route nor the indexing hooks are set up.
    if (!createSchema(msgs))
        return;
    // Messages stored while this module was absent are indexed once at start-up;
    // stored ones shortly after they are written, a batch at a time.
    QObject::connect(&msgs.server(), &DevServer::started, &msgs,
                     [&msgs] { QTimer::singleShot(0, &msgs, [&msgs] { syncSearchIndex(msgs); }); });
    auto* soon = new QTimer(&msgs);
    soon->setSingleShot(true);
    soon->setInterval(kIndexDelayMs);
    QObject::connect(soon, &QTimer::timeout, &msgs, [&msgs] { syncSearchIndex(msgs); });
    // The hook belongs to the store, while the timer is a child of msgs; the QPointer turns null
    // when the timer is destroyed.
    msgs.im().store().stored = [soon = QPointer<QTimer>(soon)] {
        // A running timer is not restarted, so a steady stream cannot put indexing off. Messages
        // at 0, 50 and 150 ms share one sync at about 200 ms.
        if (soon && !soon->isActive())
            soon->start();
    };
    msgs.route("/biz/msgs/search", QHttpServerRequest::Method::Get,
               [&msgs](const QString& me, const QHttpServerRequest& r) { return search(msgs, me, r); });
}

} // namespace devserver
