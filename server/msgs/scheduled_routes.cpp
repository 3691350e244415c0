// Scheduled messages: kept in SQLite and sent at their time through the IM
// side as their author, with the record's id as the client message id so that
// a second send of one record is refused as a duplicate.
#include "server/msgs/msgs_module.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QTimer>
#include <QUuid>

namespace devserver {

using namespace bizroute;

namespace {

// A year of 365 days plus one minute, 31,536,060,000 ms. The spare minute admits a client that
// picks exactly a year ahead on a slightly fast clock. LL is needed because the product does not
// fit in 32 bits.
constexpr qint64 kMaxAheadMs = (365LL * 24 * 3600 + 60) * 1000;
constexpr qint64 kMaxPending = 100;
// Counted in QString units, not bytes. hasText applies it to URLs as well as to message text.
constexpr qsizetype kMaxText = 10000;
constexpr qsizetype kMaxEx = 8192;

QString isoUtc(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

// Reads the time from the body and holds it against the server's clock: the present moment is
// refused, the far limit itself is allowed. Qt takes a time without an offset as local time of the
// server, so clients should send a zone or "Z".
qint64 parseAt(MsgsModule& msgs, const QJsonObject& b)
{
    const QDateTime at = QDateTime::fromString(text(b, "at", 64), Qt::ISODateWithMs);
    if (!at.isValid())
        fail(Status::BadRequest, QStringLiteral("\"at\" must be an ISO-8601 time"));
    const qint64 ms = at.toMSecsSinceEpoch();
    const qint64 now = msgs.server().nowMs();
    if (ms <= now || ms > now + kMaxAheadMs)
        fail(Status::BadRequest, QStringLiteral("the time must lie in the future, at most a year ahead"));
    return ms;
}

// Names the field of a message that holds the content of a kind. The kinds must stay the same as
// those checkContent accepts, or a record would be stored whose content is sent under an empty
// key.
QString elementKey(int contentType)
{
    switch (contentType) {
    case 101: return QStringLiteral("textElem");
    case 102: return QStringLiteral("pictureElem");
    case 103: return QStringLiteral("soundElem");
    case 104: return QStringLiteral("videoElem");
    case 105: return QStringLiteral("fileElem");
    case 114: return QStringLiteral("quoteElem");
    default: return {};
    }
}

bool hasText(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() && !v.toString().isEmpty() && v.toString().size() <= kMaxText;
}

// Looks for the one field without which the kind cannot be shown; other fields are stored
// unexamined.
void checkContent(int type, const QJsonObject& content)
{
    bool ok = false;
    switch (type) {
    case 101: ok = hasText(content, "content"); break;
    case 114: ok = hasText(content, "text"); break;
    case 102:
        // One usable URL among the three sizes is enough. A missing size reads as an empty object
        // and simply does not count.
        for (const char* key : {"sourcePicture", "bigPicture", "snapshotPicture"})
            ok = ok || hasText(content.value(QLatin1String(key)).toObject(), "url");
        break;
    case 103: ok = hasText(content, "sourceUrl"); break;
    case 104: ok = hasText(content, "videoUrl"); break;
    case 105: ok = hasText(content, "sourceUrl"); break;
    default:
        fail(Status::BadRequest, QStringLiteral("this kind of message cannot be scheduled"));
    }
    if (!ok)
        fail(Status::BadRequest, QStringLiteral("the content lacks what its kind needs"));
}

// Reads columns by position, so the query must select kColumns in that order. The author, at
// position 8, is left out of the JSON.
QJsonObject recordJson(const QSqlQuery& q)
{
    return {{"id", q.value(0).toString()},
            {"conv", q.value(1).toString()},
            {"at", isoUtc(q.value(2).toLongLong())},
            {"contentType", q.value(3).toInt()},
            {"content", QJsonDocument::fromJson(q.value(4).toString().toUtf8()).object()},
            {"ex", q.value(5).toString()},
            {"status", q.value(6).toString()},
            {"err", q.value(7).toString()}};
}

// Positions matter: recordJson reads 0 to 7 and sendRecord takes the author from 8. A new column
// belongs at the end.
const char* kColumns = "id, conversation_id, at, content_type, content, ex, status, err, user_id";

// The caller's own record; others' ids are as unknown as missing ones.
QJsonObject ownRecord(MsgsModule& msgs, const QString& me, const QString& id)
{
    // The parameter hides the checking function of the same name, hence the qualified call.
    bizroute::id(id, "id");
    QSqlQuery q = msgs.run(QStringLiteral("SELECT %1 FROM msgs_scheduled WHERE id = ? AND user_id = ?").arg(QLatin1String(kColumns)),
                           {id, me});
    if (!q.next())
        fail(Status::NotFound, QStringLiteral("no such scheduled message"));
    return recordJson(q);
}

qint64 burnSeconds(MsgsModule& msgs, const QString& a, const QString& b)
{
    // A pair has one row with the smaller id first, so ("u2", "u1") is looked up as user_a "u1"
    // and user_b "u2" whichever of them is sending.
    const auto [x, y] = a < b ? std::pair{a, b} : std::pair{b, a};
    QSqlQuery q(msgs.server().db());
    q.prepare("SELECT seconds FROM burn_times WHERE user_a = ? AND user_b = ?");
    q.addBindValue(x);
    q.addBindValue(y);
    // A failed query counts as no burn time, so it does not hold up the message.
    return q.exec() && q.next() ? q.value(0).toLongLong() : 0;
}

// Sends one record as its author; gives the failure text, empty when it went out.
QString sendRecord(MsgsModule& msgs, const QString& id)
{
    QSqlQuery q = msgs.run(QStringLiteral("SELECT %1 FROM msgs_scheduled WHERE id = ?").arg(QLatin1String(kColumns)), {id});
    if (!q.next())
        return QStringLiteral("no such scheduled message");
    const QJsonObject record = recordJson(q);
    const QString author = q.value(8).toString();
    const QString conv = record.value("conv").toString();
    // Marked before delivery, so that a stop in the middle leaves a trace: sendDue picks up
    // 'sending' rows again. The error of an earlier attempt is cleared too.
    msgs.run("UPDATE msgs_scheduled SET status = 'sending', err = '' WHERE id = ?", {id});

    QString error;
    try {
        // Checked again now, as the author may have left the group since scheduling. The call is
        // made for its exception; the returned id is already known.
        msgs.memberConversation(conv, author);
        const int type = record.value("contentType").toInt();
        QJsonObject ex = QJsonDocument::fromJson(record.value("ex").toString().toUtf8()).object();
        QJsonObject message{{"clientMsgID", id}, {"contentType", type}, {elementKey(type), record.value("content")}};
        ImStore& store = msgs.im().store();
        if (conv.startsWith(QLatin1String("sg_"))) {
            const auto group = store.group(conv.mid(3));
            if (!group || group->value("status").toInt() == 2)
                fail(Status::NotFound, QStringLiteral("the group no longer exists"));
            const int role = store.roleOf(conv.mid(3), author);
            // Status 3 silences ordinary members while roles from 60 up may still post.
            if (group->value("status").toInt() == 3 && role < 60)
                fail(Status::Forbidden, QStringLiteral("the group is muted"));
            if (role < 60 && QJsonDocument::fromJson(group->value("ex").toString().toUtf8()).object().value("channel") == QJsonValue(true))
                fail(Status::Forbidden, QStringLiteral("only administrators post in a channel"));
            // Unlike the two tests above, this one holds for any role. A member without a mute end
            // reads as 0, which lies in the past.
            if (store.memberJson(conv.mid(3), author).value("muteEndTime").toInteger() > msgs.server().nowMs())
                fail(Status::Forbidden, QStringLiteral("you are muted in this group"));
            message.insert("sessionType", 3);
            message.insert("groupID", conv.mid(3));
        } else {
            QString peer;
            for (const QString& m : msgs.members(conv))
                if (m != author)
                    peer = m;
            if (store.isBlocked(peer, author))
                fail(Status::Forbidden, QStringLiteral("blocked by the recipient"));
            // The burn time in force now, whatever the draft carried.
            const qint64 burn = burnSeconds(msgs, author, peer);
            // A draft with "burn": 30 goes out with 10 if the pair's time is now 10, and without
            // the key if it is now 0.
            if (burn > 0)
                ex.insert("burn", burn);
            else
                ex.remove("burn");
            message.insert("sessionType", 1);
            message.insert("recvID", peer);
        }
        // An extension left without keys is sent as empty text, not as "{}".
        message.insert("ex", ex.isEmpty() ? QString() : compact(ex));
        msgs.im().deliver(message, author);
    } catch (const BizError& e) {
        // The refusal is kept as text instead of being passed on, so that the row below gets its
        // final state and the timer can go on with the next record.
        error = e.message;
    } catch (const ImError& e) {
        // Already sent before a crash: the record is done.
        if (e.code != ImError::Repeated)
            error = e.message;
    }
    // A sent record disappears from the list. A failed one stays with its reason, and since
    // sendDue skips 'failed' rows, it waits for its author to reschedule, send or drop it.
    if (error.isEmpty())
        msgs.run("DELETE FROM msgs_scheduled WHERE id = ?", {id});
    else
        msgs.run("UPDATE msgs_scheduled SET status = 'failed', err = ? WHERE id = ?", {error, id});
    return error;
}

// Sends what is due, oldest first. The ids are read out completely before the first send, because
// sendRecord changes the rows this query selects from. At most 100 go out per run and the
// remainder waits for the next tick.
void sendDue(MsgsModule& msgs)
{
    QStringList due;
    // Rows in 'sending' are those a previous run did not finish. Sending them again is harmless to
    // the chat, as the repeated id makes the IM side refuse a copy.
    QSqlQuery q = msgs.run("SELECT id FROM msgs_scheduled WHERE status IN ('pending', 'sending') AND at <= ?"
                           " ORDER BY at LIMIT 100",
                           {msgs.server().nowMs()});
    while (q.next())
        due << q.value(0).toString();
    for (const QString& id : due)
        sendRecord(msgs, id);
}

// Shows the caller's records in one conversation, failed ones included, so that a client can
// display the reason from "err".
QJsonObject list(MsgsModule& msgs, const QString& me, const QHttpServerRequest& r)
{
    const QString conv = msgs.memberConversation(query(r, "conv"), me);
    QSqlQuery q = msgs.run(QStringLiteral("SELECT %1 FROM msgs_scheduled WHERE user_id = ? AND conversation_id = ?"
                                          " ORDER BY at, id")
                               .arg(QLatin1String(kColumns)),
                           {me, conv});
    QJsonArray out;
    while (q.next())
        out.append(recordJson(q));
    return {{"scheduled", out}};
}

// Validates the draft as far as that is possible now and stores it. Mutes, blocks and group state
// are left to sendRecord, as they may change before the time comes.
QJsonObject add(MsgsModule& msgs, const QString& me, const QHttpServerRequest& r)
{
    const QJsonObject b = body(r);
    const QString conv = msgs.memberConversation(text(b, "conversationID", 200), me);
    const qint64 at = parseAt(msgs, b);
    // The range keeps the value within int; checkContent then narrows it to the supported kinds.
    const int type = int(integer(b, "contentType", 0, 100000));
    const QJsonValue content = b.value("content");
    if (!content.isObject())
        fail(Status::BadRequest, QStringLiteral("\"content\" must be an object"));
    checkContent(type, content.toObject());
    const QString ex = text(b, "ex", kMaxEx, QString());
    if (!ex.isEmpty() && !DevServer::jsonObject(ex.toUtf8()))
        fail(Status::BadRequest, QStringLiteral("\"ex\" must be empty or a JSON object text"));
    // Counts rows in any state, so failed records use up the limit of 100 until they are sent or
    // dropped.
    const qint64 pending = msgs.im()
                               .store()
                               .scalar("SELECT count(*) FROM msgs_scheduled WHERE user_id = ?", {me})
                               .value_or(0)
                               .toLongLong();
    if (pending >= kMaxPending)
        fail(Status::BadRequest, QStringLiteral("too many scheduled messages"));
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    msgs.run("INSERT INTO msgs_scheduled (id, user_id, conversation_id, at, content_type, content, ex, status, err,"
             " created) VALUES (?, ?, ?, ?, ?, ?, ?, 'pending', '', ?)",
             {id, me, conv, at, type, compact(content.toObject()), ex, msgs.server().nowMs()});
    // Read back from the table so that the reply has the same shape as an entry of the list.
    return ownRecord(msgs, me, id);
}

// Changes the time and nothing else. A failed record becomes 'pending' again with its error
// cleared, which is how it gets back into sendDue's selection.
QJsonObject reschedule(MsgsModule& msgs, const QString& me, const QString& id, const QHttpServerRequest& r)
{
    const QJsonObject record = ownRecord(msgs, me, id);
    // Resetting the state of a record in delivery could make it look unsent, so the caller gets
    // 409.
    if (record.value("status").toString() == QLatin1String("sending"))
        fail(Status::Conflict, QStringLiteral("the message is being sent"));
    const qint64 at = parseAt(msgs, body(r));
    msgs.run("UPDATE msgs_scheduled SET at = ?, status = 'pending', err = '' WHERE id = ?", {at, id});
    return ownRecord(msgs, me, id);
}

QJsonObject drop(MsgsModule& msgs, const QString& me, const QString& id, const QHttpServerRequest&)
{
    // Called for its check: it throws 404 for an unknown or foreign id, so the DELETE needs no
    // user condition.
    ownRecord(msgs, me, id);
    msgs.run("DELETE FROM msgs_scheduled WHERE id = ?", {id});
    return {{"ok", true}};
}

// Sends a record ahead of its time, or retries a failed one. A refusal comes back as 409 with the
// reason, and the record stays in the list as failed.
QJsonObject sendNow(MsgsModule& msgs, const QString& me, const QString& id, const QHttpServerRequest&)
{
    const QJsonObject record = ownRecord(msgs, me, id);
    if (record.value("status").toString() == QLatin1String("sending"))
        fail(Status::Conflict, QStringLiteral("the message is being sent"));
    const QString error = sendRecord(msgs, id);
    if (!error.isEmpty())
        fail(Status::Conflict, error);
    // The record id is also the client message id, so the client can match the draft with the
    // message that arrives.
    return {{"ok", true}, {"clientMsgID", id}};
}

} // namespace

void installScheduledRoutes(MsgsModule& msgs)
{
    QSqlQuery q(msgs.server().db());
    // The index serves sendDue, which filters by status and time every second. If either statement
    // fails, neither the routes nor the timer are set up.
    if (!q.exec("CREATE TABLE IF NOT EXISTS msgs_scheduled (id TEXT PRIMARY KEY, user_id TEXT NOT NULL,"
                " conversation_id TEXT NOT NULL, at INTEGER NOT NULL, content_type INTEGER NOT NULL, content TEXT NOT NULL,"
                " ex TEXT NOT NULL, status TEXT NOT NULL, err TEXT NOT NULL, created INTEGER NOT NULL)")
        || !q.exec("CREATE INDEX IF NOT EXISTS msgs_scheduled_due ON msgs_scheduled (status, at)")) {
        msgs.server().log("msgs: scheduled schema: " + q.lastError().text());
        return;
    }
    // The timer is idle until the server reports its start, so this function has to run before
    // that signal is emitted.
    auto* timer = new QTimer(&msgs);
    QObject::connect(timer, &QTimer::timeout, &msgs, [&msgs] { sendDue(msgs); });
    // Overdue messages go out right after start-up, the rest within a second of their time.
    QObject::connect(&msgs.server(), &DevServer::started, timer, [timer, &msgs] {
        timer->start(1000);
        // Zero delay puts the first run into the next pass of the event loop, after the other
        // handlers of the start signal that run directly.
        QTimer::singleShot(0, &msgs, [&msgs] { sendDue(msgs); });
    });

    using M = QHttpServerRequest::Method;
    using H = MsgsModule::Handler;
    using A = MsgsModule::ArgHandler;
    msgs.route("/biz/msgs/scheduled", M::Get, H([&msgs](const QString& me, const QHttpServerRequest& r) { return list(msgs, me, r); }));
    msgs.route("/biz/msgs/scheduled", M::Post, H([&msgs](const QString& me, const QHttpServerRequest& r) { return add(msgs, me, r); }));
    // The argument is the record id. Changing, dropping and sending each go through ownRecord
    // first, which keeps users to their own records.
    msgs.route("/biz/msgs/scheduled/<arg>", M::Put, A([&msgs](const QString& me, const QString& id, const QHttpServerRequest& r) {
                   return reschedule(msgs, me, id, r);
               }));
    msgs.route("/biz/msgs/scheduled/<arg>", M::Delete, A([&msgs](const QString& me, const QString& id, const QHttpServerRequest& r) {
                   return drop(msgs, me, id, r);
               }));
    msgs.route("/biz/msgs/scheduled/<arg>/send", M::Post,
               A([&msgs](const QString& me, const QString& id, const QHttpServerRequest& r) { return sendNow(msgs, me, id, r); }));
}

} // namespace devserver
