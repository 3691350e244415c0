// Edits, deletion for everyone, and read state of messages.
#include "server/msgs/msgs_module.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>

namespace devserver {

using namespace bizroute;

namespace {

constexpr qsizetype kMaxEditText = 10000;
constexpr qsizetype kMaxCaptionRunes = 1024;
constexpr int kMaxIds = 500;

// The edit switch and window of the announced configuration, with the same
// override file the configuration route reads.
std::pair<bool, qint64> editRule(const DevServer& server)
{
    bool enabled = true;
    qint64 minutes = 5;
    QFile file(QDir(server.dataDir()).filePath("config.json"));
    // Read again on each call, so a changed file applies without a restart. When the file is
    // missing or is not valid JSON, the defaults stay: editing on, for 5 minutes. Each field is
    // taken on its own, and one of the wrong type is ignored.
    if (file.open(QIODevice::ReadOnly)) {
        const QJsonValue edit = QJsonDocument::fromJson(file.readAll()).object().value("edit");
        if (edit.isObject()) {
            const QJsonObject e = edit.toObject();
            if (e.value("enabled").isBool())
                enabled = e.value("enabled").toBool();
            if (e.value("minutes").isDouble())
                minutes = e.value("minutes").toInteger();
        }
    }
    return {enabled, minutes};
}

bool editableKind(const QJsonObject& message)
{
    const int type = message.value("contentType").toInt();
    if (type != 101 && type != 106 && type != 114 && type != 102 && type != 104 && type != 105)
        return false;
    const QJsonObject ex = messageEx(message);
    // "once" blocks editing only when it is exactly true, whereas "sticker" and "quickReply" block
    // it by being present, whatever their value.
    return ex.value("once") != QJsonValue(true) && !ex.contains("sticker") && !ex.contains("quickReply");
}

// Returns the numbers in the order given, with duplicates kept. An empty list is refused like a
// missing one.
QList<qint64> seqList(const QJsonObject& body)
{
    const QJsonValue v = body.value("seqs");
    if (!v.isArray() || v.toArray().isEmpty() || v.toArray().size() > kMaxIds)
        fail(Status::BadRequest, QStringLiteral("\"seqs\" must be a list of 1 to 500 numbers"));
    QList<qint64> out;
    for (const QJsonValue& s : v.toArray()) {
        // toInteger() gives 0 for a number with a fraction, so 2.5 is compared with 0 and refused.
        if (!s.isDouble() || s.toDouble() < 1 || s.toDouble() != double(s.toInteger()))
            fail(Status::BadRequest, QStringLiteral("\"seqs\" must hold whole numbers"));
        out << s.toInteger();
    }
    return out;
}

// The stored message is not rewritten: the new text goes into msgs_edits, and edits() below hands
// it out. As in the other handlers here, the conversation id first passes through
// memberConversation() with the caller's id, and only its result is used.
QJsonObject edit(MsgsModule& msgs, const QString& me, const QHttpServerRequest& r)
{
    const QJsonObject b = body(r);
    const QString conv = msgs.memberConversation(text(b, "conversationID", 200), me);
    const qint64 seq = integer(b, "seq", 1, std::numeric_limits<qint32>::max());
    const QString newText = text(b, "text", kMaxEditText);
    // Trimming serves this test only; the text is stored with its outer spaces.
    if (newText.trimmed().isEmpty())
        fail(Status::BadRequest, QStringLiteral("the text is empty"));
    const auto message = msgs.visibleMessage(conv, seq, me);
    // A revoked message gets the same answer as one that does not exist or that the caller cannot
    // see.
    if (!message || isRevoked(*message))
        fail(Status::NotFound, QStringLiteral("no such message"));
    if (message->value("sendID").toString() != me)
        fail(Status::Forbidden, QStringLiteral("only the sender can edit a message"));
    if (!editableKind(*message))
        fail(Status::BadRequest, QStringLiteral("this message cannot be edited"));
    const int type = message->value("contentType").toInt();
    // Counted in code points, so an emoji that takes two UTF-16 units counts as one character.
    if ((type == 102 || type == 104 || type == 105) && newText.toUcs4().size() > kMaxCaptionRunes)
        fail(Status::BadRequest, QStringLiteral("a caption holds at most 1024 characters"));
    const auto [enabled, minutes] = editRule(msgs.server());
    if (!enabled)
        fail(Status::Forbidden, QStringLiteral("editing is switched off"));
    // Measured from the sending time, so an earlier edit does not extend the window. With 5
    // minutes, an edit 300000 ms after sending passes and one at 300001 ms is refused.
    if (msgs.server().nowMs() - message->value("sendTime").toInteger() > minutes * 60000)
        fail(Status::Forbidden, QStringLiteral("the time to edit this message has passed"));

    const QString clientMsgId = message->value("clientMsgID").toString();
    // One row per message: a second edit overwrites the text and time of the first, and no earlier
    // wording is kept.
    msgs.run("INSERT INTO msgs_edits (conversation_id, client_msg_id, seq, text, edited_at) VALUES (?, ?, ?, ?, ?)"
             " ON CONFLICT (conversation_id, client_msg_id) DO UPDATE SET text = excluded.text,"
             " edited_at = excluded.edited_at",
             {conv, clientMsgId, seq, newText, msgs.server().nowMs()});
    indexEditedText(msgs, conv, seq, newText);
    // Sent after the text is stored, and it names the message by clientMsgID, the same key that
    // edits() looks up.
    msgs.noticeMembers(conv, QStringLiteral("renka.edit"),
                       {{"conversationID", conv}, {"clientMsgID", clientMsgId}, {"text", newText}});
    return {{"conversationID", conv}, {"clientMsgID", clientMsgId}, {"seq", seq}, {"text", newText}};
}

// Returns the current text of those messages that were edited. Ids without an edit are left out of
// the reply, so an empty list gives an empty object.
QJsonObject edits(MsgsModule& msgs, const QString& me, const QHttpServerRequest& r)
{
    const QJsonObject b = body(r);
    const QString conv = msgs.memberConversation(text(b, "conversationID", 200), me);
    const QJsonValue ids = b.value("clientMsgIDs");
    if (!ids.isArray() || ids.toArray().size() > kMaxIds)
        fail(Status::BadRequest, QStringLiteral("\"clientMsgIDs\" must be a list of at most 500 ids"));
    QJsonObject out;
    for (const QJsonValue& id : ids.toArray()) {
        if (!id.isString() || id.toString().size() > 128)
            fail(Status::BadRequest, QStringLiteral("\"clientMsgIDs\" must hold ids"));
        // The conversation is part of the lookup, so an id from another conversation finds
        // nothing.
        const auto stored = msgs.im().store().scalar(
            "SELECT text FROM msgs_edits WHERE conversation_id = ? AND client_msg_id = ?", {conv, id.toString()});
        if (stored)
            out.insert(id.toString(), stored->toString());
    }
    return {{"edits", out}};
}

// For the caller, or with "both" for every member: the caller's own messages
// or any message of a one-to-one chat.
QJsonObject remove(MsgsModule& msgs, const QString& me, const QHttpServerRequest& r)
{
    const QJsonObject b = body(r);
    const QString conv = msgs.memberConversation(text(b, "conversationID", 200), me);
    const QList<qint64> seqs = seqList(b);
    const bool both = flag(b, "both").value_or(false);
    const bool oneToOne = conv.startsWith(QLatin1String("si_"));
    QJsonArray done;
    // Every seq is checked before the first write, so one refused message leaves the whole request
    // without effect.
    for (qint64 seq : seqs) {
        const auto message = msgs.visibleMessage(conv, seq, me);
        if (!message)
            fail(Status::NotFound, QStringLiteral("no message %1 in this conversation").arg(seq));
        // Without "both" a member may delete anyone's message, since that touches only their own
        // view.
        if (both && !oneToOne && message->value("sendID").toString() != me)
            fail(Status::Forbidden, QStringLiteral("only the sender can delete message %1 for everyone").arg(seq));
        done.append(seq);
    }
    const QStringList affected = both ? msgs.members(conv) : QStringList{me};
    QSqlDatabase db = msgs.server().db();
    // One transaction spares a commit per row: 200 members and 500 seqs make 100000 inserts.
    db.transaction();
    for (const QString& user : affected) {
        // The message itself stays stored; a row per user and seq marks it as deleted for that
        // user.
        for (qint64 seq : seqs)
            msgs.run("INSERT OR IGNORE INTO im_deleted (user_id, conversation_id, seq) VALUES (?, ?, ?)", {user, conv, seq});
    }
    db.commit();
    // Pushed after the commit, so a client that reloads on the notice can already find the new
    // rows. Without "both" the caller alone is notified.
    for (const QString& user : affected)
        msgs.im().pushBusinessNotice(user, QStringLiteral("renka.delete"), QJsonObject{{"conversationID", conv}, {"seqs", done}});
    return {{"conversationID", conv}, {"seqs", done}, {"both", both}};
}

// Moves the caller's read mark to the newest message; the request cannot name a seq of its own.
// The reply reads the mark back from the store instead of repeating the value just set.
QJsonObject markRead(MsgsModule& msgs, const QString& me, const QHttpServerRequest& r)
{
    const QJsonObject b = body(r);
    const QString conv = msgs.memberConversation(text(b, "conversationID", 200), me);
    const qint64 seq = msgs.im().store().maxSeq(conv);
    msgs.im().store().setHasReadSeq(me, conv, seq);
    return {{"conversationID", conv}, {"hasReadSeq", msgs.im().store().hasReadSeq(me, conv)}};
}

// Per seq, how many of the other members have read that far.
QJsonObject readCounts(MsgsModule& msgs, const QString& me, const QHttpServerRequest& r)
{
    const QJsonObject b = body(r);
    const QString conv = msgs.memberConversation(text(b, "conversationID", 200), me);
    const QList<qint64> seqs = seqList(b);
    // Each member's mark is fetched once here and then compared with all the seqs, which avoids a
    // query per member and seq.
    QList<qint64> reads;
    for (const QString& member : msgs.members(conv)) {
        if (member != me)
            reads << msgs.im().store().hasReadSeq(member, conv);
    }
    QJsonObject counts;
    // With marks 3, 7 and 7, seq 5 counts 2 readers and seq 3 counts 3, out of a total of 3. A seq
    // given twice yields one entry, since the seq is the key.
    for (qint64 seq : seqs)
        counts.insert(QString::number(seq), qint64(std::count_if(reads.begin(), reads.end(), [seq](qint64 read) {
                          return read >= seq;
                      })));
    return {{"total", qint64(reads.size())}, {"counts", counts}};
}

} // namespace

void installEditRoutes(MsgsModule& msgs)
{
    QSqlQuery q(msgs.server().db());
    // If the table cannot be made, the error is logged and none of the routes below is registered,
    // not even those that do not use it.
    if (!q.exec("CREATE TABLE IF NOT EXISTS msgs_edits (conversation_id TEXT NOT NULL, client_msg_id TEXT NOT NULL,"
                " seq INTEGER NOT NULL, text TEXT NOT NULL, edited_at INTEGER NOT NULL,"
                " PRIMARY KEY (conversation_id, client_msg_id))")) {
        msgs.server().log("msgs: edit schema: " + q.lastError().text());
        return;
    }
    using M = QHttpServerRequest::Method;
    // Adapts a plain function to the module's handler type. The function pointer is copied but
    // msgs is held by reference, so the module must outlive its routes.
    auto on = [&msgs](QJsonObject (*f)(MsgsModule&, const QString&, const QHttpServerRequest&)) {
        return MsgsModule::Handler([&msgs, f](const QString& me, const QHttpServerRequest& r) { return f(msgs, me, r); });
    };
    msgs.route("/biz/msgs/edit", M::Post, on(edit));
    msgs.route("/biz/msgs/edits", M::Post, on(edits));
    msgs.route("/biz/msgs/delete", M::Post, on(remove));
    msgs.route("/biz/msgs/read", M::Post, on(markRead));
    msgs.route("/biz/msgs/read-counts", M::Post, on(readCounts));
}

} // namespace devserver
