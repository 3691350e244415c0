// Reactions on chat messages. Each member of a conversation holds at most one
// of the ten reaction emojis on a message; every change raises the
// conversation's version so that pollers can ask "anything new?" cheaply.
#include "server/msgs/msgs_module.h"

#include <QJsonArray>
#include <QSet>
#include <QSqlError>

namespace devserver {

using namespace bizroute;

namespace {

constexpr qsizetype kMaxEmoji = 16;
constexpr qsizetype kMaxIds = 200;
constexpr qsizetype kMaxIdLength = 128;

// The heart is two code points, U+2764 and the variation selector U+FE0F. react compares whole
// texts, so a heart sent without the selector is refused.
const QStringList& reactionSet()
{
    static const QStringList set{QStringLiteral("\U0001F44D"), QStringLiteral("\u2764\uFE0F"), QStringLiteral("\U0001F602"),
                                 QStringLiteral("\U0001F62E"), QStringLiteral("\U0001F622"), QStringLiteral("\U0001F525"),
                                 QStringLiteral("\U0001F389"), QStringLiteral("\U0001F44F"), QStringLiteral("\U0001F44E"),
                                 QStringLiteral("\U0001F64F")};
    return set;
}

// Given as text because clients send it back and query compares it as text. A conversation where
// nobody has reacted yet has version "0".
QString versionOf(MsgsModule& msgs, const QString& conv)
{
    QSqlQuery q = msgs.run("SELECT version FROM msg_reaction_versions WHERE conversation_id = ?", {conv});
    return QString::number(q.next() ? q.value(0).toLongLong() : 0);
}

// The first change inserts 1, which already differs from the "0" that versionOf reports without a
// row; later ones add 1. The version belongs to the conversation, so a change on one message makes
// all of its pollers read again.
void bumpVersion(MsgsModule& msgs, const QString& conv)
{
    msgs.run("INSERT INTO msg_reaction_versions (conversation_id, version) VALUES (?, 1)"
             " ON CONFLICT (conversation_id) DO UPDATE SET version = version + 1",
             {conv});
}

// {emoji: count} of one message, in the order the emojis were first used.
QJsonObject countsOf(MsgsModule& msgs, const QString& conv, const QString& clientMsgId)
{
    QSqlQuery q = msgs.run("SELECT emoji, count(*), min(at) AS first FROM msg_reactions"
                           " WHERE conversation_id = ? AND client_msg_id = ? GROUP BY emoji ORDER BY first",
                           {conv, clientMsgId});
    QJsonObject out;
    while (q.next())
        out.insert(q.value(0).toString(), q.value(1).toLongLong());
    return out;
}

// The table's primary key allows one row per member and message, so the first row is the only one.
// Without a row the result is empty, the same value with which react takes a reaction away.
QString mineOf(MsgsModule& msgs, const QString& conv, const QString& clientMsgId, const QString& me)
{
    QSqlQuery q = msgs.run("SELECT emoji FROM msg_reactions WHERE conversation_id = ? AND client_msg_id = ? AND user_id = ?",
                           {conv, clientMsgId, me});
    return q.next() ? q.value(0).toString() : QString();
}

// Sets, replaces or, with an empty emoji, removes the caller's reaction. The message is checked
// before anything is written.
QJsonObject react(MsgsModule& msgs, const QString& me, const QHttpServerRequest& r)
{
    const QJsonObject b = body(r);
    const QString conv = msgs.memberConversation(text(b, "conversationID", 200), me);
    const QString clientMsgId = text(b, "clientMsgID", kMaxIdLength);
    const qint64 seq = integer(b, "seq", 1, std::numeric_limits<qint32>::max());
    const QString emoji = text(b, "emoji", kMaxEmoji);
    if (!emoji.isEmpty() && !reactionSet().contains(emoji))
        fail(Status::BadRequest, QStringLiteral("not a reaction emoji"));
    const auto message = msgs.visibleMessage(conv, clientMsgId, me);
    // Revoked messages and those with a contentType of 1000 or more are answered like messages
    // that do not exist.
    if (!message || isRevoked(*message) || message->value("contentType").toInt() >= 1000)
        fail(Status::NotFound, QStringLiteral("no such message"));
    if (message->value("seq").toInteger() != seq)
        fail(Status::BadRequest, QStringLiteral("\"seq\" does not match the message"));

    // Comparing first keeps repeats from counting as changes. Sending the same emoji twice, or
    // removing a reaction that is not there, writes nothing and leaves the version alone, so
    // pollers still get "same".
    const QString old = mineOf(msgs, conv, clientMsgId, me);
    if (old != emoji) {
        if (emoji.isEmpty())
            msgs.run("DELETE FROM msg_reactions WHERE conversation_id = ? AND client_msg_id = ? AND user_id = ?",
                     {conv, clientMsgId, me});
        else
            msgs.run("INSERT INTO msg_reactions (conversation_id, client_msg_id, user_id, emoji, at) VALUES (?, ?, ?, ?, ?)"
                     " ON CONFLICT (conversation_id, client_msg_id, user_id)"
                     " DO UPDATE SET emoji = excluded.emoji, at = excluded.at",
                     {conv, clientMsgId, me, emoji, msgs.server().nowMs()});
        bumpVersion(msgs, conv);
    }
    // Counts and version are read after the write, so the reply includes the caller's own change.
    return {{"reactions", countsOf(msgs, conv, clientMsgId)}, {"mine", emoji}, {"version", versionOf(msgs, conv)}};
}

QJsonObject query(MsgsModule& msgs, const QString& me, const QHttpServerRequest& r)
{
    const QJsonObject b = body(r);
    const QString conv = msgs.memberConversation(text(b, "conversationID", 200), me);
    const QJsonValue idsValue = b.value("clientMsgIDs");
    if (!idsValue.isArray())
        fail(Status::BadRequest, QStringLiteral("\"clientMsgIDs\" must be a list"));
    const QJsonArray idsArray = idsValue.toArray();
    if (idsArray.size() > kMaxIds)
        fail(Status::BadRequest, QStringLiteral("too many ids"));
    QStringList ids;
    for (const QJsonValue& v : idsArray) {
        if (!v.isString() || v.toString().isEmpty() || v.toString().size() > kMaxIdLength)
            fail(Status::BadRequest, QStringLiteral("bad message id"));
        // Each id costs at least one query below, so duplicates are dropped. The search is linear,
        // which the limit of 200 ids keeps small.
        if (!ids.contains(v.toString()))
            ids << v.toString();
    }
    const QString asked = text(b, "version", 64, QString());
    const bool withMine = flag(b, "mine").value_or(false);

    // Read before the counts. A change that came in between would then leave the reply with an
    // older version, and the next poll would fetch again; read afterwards, the version could hide
    // that change.
    const QString current = versionOf(msgs, conv);
    // The version says nothing about which ids were asked for. A client that adds messages it has
    // no counts for must leave the version out, or it gets "same" without them.
    if (!asked.isEmpty() && asked == current)
        return {{"version", current}, {"same", true}};
    QJsonObject reactions, mine;
    for (const QString& id : ids) {
        const QJsonObject counts = countsOf(msgs, conv, id);
        // Messages without reactions are left out, so a client that gets "same": false must clear
        // the counts of every id it asked for and did not get back.
        if (counts.isEmpty())
            continue;
        reactions.insert(id, counts);
        if (withMine) {
            const QString own = mineOf(msgs, conv, id, me);
            if (!own.isEmpty())
                mine.insert(id, own);
        }
    }
    QJsonObject out{{"version", current}, {"same", false}, {"reactions", reactions}};
    // Present whenever it was asked for, even if empty, so a client can tell "no reactions of
    // mine" from "not asked".
    if (withMine)
        out.insert("mine", mine);
    return out;
}

} // namespace

void installReactionsModule(DevServer& server)
{
    MsgsModule* msgs = MsgsModule::of(server);
    // The module is looked up once, here, so the message routes have to be installed before this
    // runs. Otherwise it logs the fact and adds no routes.
    if (!msgs) {
        server.log(QStringLiteral("reactions: the message routes are missing"));
        return;
    }
    static constexpr const char* kSchema[] = {
        "CREATE TABLE IF NOT EXISTS msg_reactions (conversation_id TEXT NOT NULL, client_msg_id TEXT NOT NULL,"
        " user_id TEXT NOT NULL, emoji TEXT NOT NULL, at INTEGER NOT NULL,"
        " PRIMARY KEY (conversation_id, client_msg_id, user_id))",
        "CREATE TABLE IF NOT EXISTS msg_reaction_versions (conversation_id TEXT PRIMARY KEY, version INTEGER NOT NULL)",
    };
    if (!server.execAll(kSchema, QStringLiteral("reactions")))
        return;
    using M = QHttpServerRequest::Method;
    // The handlers keep the msgs pointer found above, so that module must live as long as its
    // routes.
    msgs->route("/biz/msgs/reaction", M::Post,
                MsgsModule::Handler([msgs](const QString& me, const QHttpServerRequest& r) { return react(*msgs, me, r); }));
    msgs->route("/biz/msgs/reactions/query", M::Post,
                MsgsModule::Handler([msgs](const QString& me, const QHttpServerRequest& r) { return query(*msgs, me, r); }));
}

} // namespace devserver
