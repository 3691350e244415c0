// Posts of a channel: statistics, comments with quote chains, one reaction per
// user per item, views counted per viewer, and scheduled posts.
#include "server/channels/channels_module.h"

#include "server/im/im_module.h"

#include <QDateTime>
#include <QJsonArray>
#include <QUuid>

namespace devserver {

using namespace bizroute;

namespace {

constexpr int kCommentPage = 50;
constexpr int kLatestComments = 3;
// Bounds the walk up a quote chain, which costs one query per step. A longer chain loses its
// oldest quotes, not the nearest ones.
constexpr int kMaxChain = 50;
// Each post number in a stats request costs several queries, and more for its latest comments, so
// the list is capped.
constexpr int kMaxStatSeqs = 100;
constexpr qsizetype kMaxCommentText = 2000;
constexpr qsizetype kMaxEmoji = 16;
constexpr int kMaxScheduled = 100;

// Times are stored as milliseconds since the epoch and sent as UTC text: 0 becomes
// "1970-01-01T00:00:00.000Z".
QString isoTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

// Posts and comments share one reactions table. The item key tells them apart: "p:" with the post
// number or "c:" with the comment id. The answer holds a count per emoji and the reader's own
// emoji, empty if there is none.
QJsonObject reactionsOf(ChannelsModule& ch, const QString& groupId, const QString& item, const QString& me)
{
    QSqlQuery q = ch.run("SELECT emoji, count(*), min(created) FROM ch_reactions WHERE group_id = ? AND item = ?"
                         " GROUP BY emoji ORDER BY min(created), emoji",
                         {groupId, item});
    QJsonObject counts;
    while (q.next())
        counts.insert(q.value(0).toString(), q.value(1).toInt());
    // One next() is enough, because react keeps a single row per user and item.
    QSqlQuery mine = ch.run("SELECT emoji FROM ch_reactions WHERE group_id = ? AND item = ? AND user_id = ?",
                            {groupId, item, me});
    return {{"reactions", counts}, {"mine", mine.next() ? mine.value(0).toString() : QString()}};
}

// Reads by position, so the row must come from a select of kCommentColumns. A deleted comment
// keeps its author and floor but loses its text, which lets a chain run through it without showing
// what it said. If the user is not found, name and face are empty and the id remains.
QJsonObject quoted(ChannelsModule& ch, const QSqlQuery& q)
{
    const auto user = ch.server().user(q.value(4).toString());
    const bool deleted = q.value(8).toInt() != 0;
    return {{"id", q.value(0).toString()},
            {"userID", q.value(4).toString()},
            {"name", user ? user->nickname : QString()},
            {"face", user ? user->faceUrl : QString()},
            {"text", deleted ? QString() : q.value(5).toString()},
            {"floor", q.value(3).toLongLong()},
            {"deleted", deleted}};
}

// quoted and commentJson read these by index, for example 3 for floor, 6 for reply_to and 8 for
// deleted. A new column belongs at the end, or those indexes shift.
const char* kCommentColumns = "id, group_id, seq, floor, user_id, text, reply_to, created, deleted";

// Extends the short form from quoted with post number, time, quote chain and reactions. The
// parents in the chain stay in the short form, so they carry no chains or reactions of their own.
QJsonObject commentJson(ChannelsModule& ch, const QSqlQuery& q, const QString& me)
{
    const QString groupId = q.value(1).toString();
    QJsonObject o = quoted(ch, q);
    // The listing queries already leave out deleted comments, so the flag matters only for the
    // entries of the chain.
    o.remove("deleted");
    o.insert("seq", q.value(2).toLongLong());
    o.insert("at", isoTime(q.value(7).toLongLong()));
    // The quote chain from its start down to the comment answered.
    QJsonArray chain;
    // An empty reply_to marks a comment that answers nothing; the loop then does not run and the
    // chain is an empty array.
    QString next = q.value(6).toString();
    for (int i = 0; i < kMaxChain && !next.isEmpty(); ++i) {
        // The lookup does not filter on deleted: a removed parent appears as a blank quote and the
        // walk goes on above it. The group id keeps the chain inside this channel.
        QSqlQuery parent = ch.run(QStringLiteral("SELECT %1 FROM ch_comments WHERE id = ? AND group_id = ?")
                                      .arg(QLatin1String(kCommentColumns)),
                                  {next, groupId});
        if (!parent.next())
            break;
        // The walk goes from the nearest parent upwards, so prepending restores reading order. If
        // C answers B and B answers A, the loop reads B, then A, and the chain becomes A, B.
        chain.prepend(quoted(ch, parent));
        next = parent.value(6).toString();
    }
    o.insert("chain", chain);
    const QJsonObject reactions = reactionsOf(ch, groupId, "c:" + q.value(0).toString(), me);
    o.insert("reactions", reactions.value("reactions"));
    o.insert("mine", reactions.value("mine"));
    return o;
}

// Descending order with a limit picks the highest floors, and prepending turns them back to
// ascending. Of floors 1 to 7 the query yields 7, 6, 5 and the result is 5, 6, 7.
QJsonArray latestComments(ChannelsModule& ch, const QString& groupId, qint64 seq, const QString& me)
{
    QSqlQuery q = ch.run(QStringLiteral("SELECT %1 FROM ch_comments WHERE group_id = ? AND seq = ? AND deleted = 0"
                                        " ORDER BY floor DESC LIMIT %2")
                             .arg(QLatin1String(kCommentColumns))
                             .arg(kLatestComments),
                         {groupId, seq});
    QJsonArray out;
    while (q.next())
        out.prepend(commentJson(ch, q, me));
    return out;
}

QJsonObject stats(ChannelsModule& ch, const QString& me, const QString& groupId, const QHttpServerRequest& r)
{
    const QJsonObject channel = ch.readable(groupId, me);
    // Empty parts are dropped, so "5,,7," asks for posts 5 and 7.
    const QStringList numbers = query(r, "seqs").split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (numbers.size() > kMaxStatSeqs)
        fail(Status::BadRequest, QStringLiteral("too many posts"));
    QJsonObject out;
    for (const QString& n : numbers) {
        const qint64 seq = number(n, 1, std::numeric_limits<qint32>::max(), "post number");
        // Posts up to convertedSeq are left out of the answer instead of being reported with
        // zeros. With convertedSeq 10, a request for 10 and 11 returns only 11. A missing value
        // reads as 0 and skips nothing.
        if (seq <= channel.value("convertedSeq").toInteger())
            continue;
        // A viewer reports the newest post seen; it stands for every post up to it.
        QSqlQuery views = ch.run("SELECT count(DISTINCT user_id) FROM ch_views WHERE group_id = ? AND seq >= ?",
                                 {groupId, seq});
        QSqlQuery comments = ch.run("SELECT count(*) FROM ch_comments WHERE group_id = ? AND seq = ? AND deleted = 0",
                                    {groupId, seq});
        QJsonObject stat = reactionsOf(ch, groupId, "p:" + QString::number(seq), me);
        stat.insert("views", views.next() ? views.value(0).toInt() : 0);
        stat.insert("comments", comments.next() ? comments.value(0).toInt() : 0);
        stat.insert("latest", latestComments(ch, groupId, seq, me));
        // Keyed by the number as text, so a post asked for twice still gives one entry.
        out.insert(QString::number(seq), stat);
    }
    return {{"stats", out}};
}

// Returns one page of a post's comments, with the floor as cursor. Because the cursor is a floor
// and not an offset, comments added between two requests do not shift the later pages.
QJsonObject comments(ChannelsModule& ch, const QString& me, const QString& groupId, const QString& post,
                     const QHttpServerRequest& r)
{
    const QJsonObject channel = ch.readable(groupId, me);
    const qint64 seq = ch.post(channel, post);
    const QString beforeText = query(r, "before");
    // Floors start at 1, which leaves 0 free to mean the first page.
    const qint64 before = beforeText.isEmpty() ? 0 : number(beforeText, 0, std::numeric_limits<qint32>::max(), "floor");
    // The cursor is bound twice, once for the test against 0 and once as the limit. With floors 1
    // to 120 and none deleted, the first page is 120 to 71, before=71 gives 70 to 21, and
    // before=21 gives 20 to 1.
    QSqlQuery q = ch.run(QStringLiteral("SELECT %1 FROM ch_comments WHERE group_id = ? AND seq = ? AND deleted = 0"
                                        " AND (? = 0 OR floor < ?) ORDER BY floor DESC LIMIT %2")
                             .arg(QLatin1String(kCommentColumns))
                             .arg(kCommentPage),
                         {groupId, seq, before, before});
    // Newest first: the reader pages on with the floor of the last one.
    QJsonArray list;
    while (q.next())
        list.append(commentJson(ch, q, me));
    const int role = channel.value("role").toInt();
    const bool banned = ch.run("SELECT 1 FROM ch_comment_bans WHERE group_id = ? AND user_id = ?", {groupId, me}).next();
    // "open" covers the channel's setting and the ban, but not the role. addComment also refuses
    // role 0, so a client has to look at both fields to know whether the user may write.
    return {{"comments", list}, {"open", channel.value("comments").toBool() && !banned}, {"role", role}};
}

// The right to comment is checked before the body is read, and the text and the answered comment
// before anything is written.
QJsonObject addComment(ChannelsModule& ch, const QString& me, const QString& groupId, const QString& post,
                       const QHttpServerRequest& r)
{
    const QJsonObject channel = ch.readable(groupId, me);
    const qint64 seq = ch.post(channel, post);
    // Role 0 is a reader who has not subscribed: such a user can list comments but not add one.
    if (!channel.value("comments").toBool() || channel.value("role").toInt() == 0)
        fail(Status::Forbidden, QStringLiteral("comments are closed"));
    if (ch.run("SELECT 1 FROM ch_comment_bans WHERE group_id = ? AND user_id = ?", {groupId, me}).next())
        fail(Status::Forbidden, QStringLiteral("you may not comment in this channel"));
    const QJsonObject b = body(r);
    // The qualifier is needed: the new variable hides the function of the same name from its own
    // initializer onwards. Trimming comes before the empty check, so a comment of blanks only is
    // refused.
    const QString text = bizroute::text(b, "text", kMaxCommentText).trimmed();
    const QString replyTo = bizroute::text(b, "replyTo", 64, QString());
    if (text.isEmpty())
        fail(Status::BadRequest, QStringLiteral("empty comment"));
    // The answered comment must belong to the same post, which keeps quote chains within one post.
    // A deleted one is still accepted and shows up as a blank quote.
    if (!replyTo.isEmpty()
        && !ch.run("SELECT 1 FROM ch_comments WHERE id = ? AND group_id = ? AND seq = ?", {replyTo, groupId, seq}).next())
        fail(Status::NotFound, QStringLiteral("no such comment"));
    // Deleted comments count towards the maximum, so a floor is not handed out again: with floors
    // 1 to 3 and 3 deleted, the next is 4. Without any comments coalesce gives 0 and the first
    // floor is 1.
    QSqlQuery top = ch.run("SELECT coalesce(max(floor), 0) FROM ch_comments WHERE group_id = ? AND seq = ?", {groupId, seq});
    const qint64 floor = (top.next() ? top.value(0).toLongLong() : 0) + 1;
    // Id128 gives 32 hex digits without braces or dashes, well inside the 64 characters allowed
    // for replyTo.
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    ch.run("INSERT INTO ch_comments (id, group_id, seq, floor, user_id, text, reply_to, created) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
           {id, groupId, seq, floor, me, text, replyTo, ch.server().nowMs()});
    // The row is read back so that the answer has the same shape as an entry of the list, quote
    // chain included.
    QSqlQuery q = ch.run(QStringLiteral("SELECT %1 FROM ch_comments WHERE id = ?").arg(QLatin1String(kCommentColumns)), {id});
    q.next();
    return commentJson(ch, q, me);
}

// Deletion only sets a flag. The row has to stay, because later floors are counted from it and
// answers quote it through their chains. Deleting the same comment again reports that there is no
// such comment.
QJsonObject deleteComment(ChannelsModule& ch, const QString& me, const QString& groupId, const QString& commentId)
{
    const QJsonObject channel = ch.readable(groupId, me);
    QSqlQuery q = ch.run("SELECT user_id FROM ch_comments WHERE id = ? AND group_id = ? AND deleted = 0",
                         {commentId.left(64), groupId});
    if (!q.next())
        fail(Status::NotFound, QStringLiteral("no such comment"));
    // Authors may remove their own comments; for those of others a role of at least 60 is needed.
    if (q.value(0).toString() != me && channel.value("role").toInt() < 60)
        fail(Status::Forbidden, QStringLiteral("not your comment"));
    ch.run("UPDATE ch_comments SET deleted = 1 WHERE id = ?", {commentId});
    return {{"ok", true}};
}

// Sets, replaces or, with an empty emoji, removes the user's reaction, then returns the fresh
// counts. It checks neither role nor item, so the callers must do both first.
QJsonObject react(ChannelsModule& ch, const QString& me, const QString& groupId, const QString& item,
                  const QHttpServerRequest& r)
{
    const QString emoji = text(body(r), "emoji", kMaxEmoji);
    if (emoji.isEmpty())
        ch.run("DELETE FROM ch_reactions WHERE group_id = ? AND item = ? AND user_id = ?", {groupId, item, me});
    else
        ch.run("INSERT INTO ch_reactions (group_id, item, user_id, emoji, created) VALUES (?, ?, ?, ?, ?)"
               " ON CONFLICT (group_id, item, user_id) DO UPDATE SET emoji = excluded.emoji, created = excluded.created",
               {groupId, item, me, emoji, ch.server().nowMs()});
    return reactionsOf(ch, groupId, item, me);
}

// The key is built from the number that post() returns, not from the text in the path, so it
// matches the key under which stats looks reactions up.
QJsonObject reactPost(ChannelsModule& ch, const QString& me, const QString& groupId, const QString& post,
                      const QHttpServerRequest& r)
{
    const QJsonObject channel = ch.readable(groupId, me);
    if (channel.value("role").toInt() == 0)
        fail(Status::Forbidden, QStringLiteral("subscribe first"));
    return react(ch, me, groupId, "p:" + QString::number(ch.post(channel, post)), r);
}

// Needs a role like reactPost, and a deleted comment takes no new reactions.
QJsonObject reactComment(ChannelsModule& ch, const QString& me, const QString& groupId, const QString& commentId,
                         const QHttpServerRequest& r)
{
    const QJsonObject channel = ch.readable(groupId, me);
    if (channel.value("role").toInt() == 0)
        fail(Status::Forbidden, QStringLiteral("subscribe first"));
    if (!ch.run("SELECT 1 FROM ch_comments WHERE id = ? AND group_id = ? AND deleted = 0", {commentId.left(64), groupId}).next())
        fail(Status::NotFound, QStringLiteral("no such comment"));
    return react(ch, me, groupId, "c:" + commentId, r);
}

// Stores the newest post the user has seen, not one row for each post passed. A user with rows for
// 10 and 12 counts for post 11 through the second row, and only once for post 9, because stats
// counts distinct users.
QJsonObject view(ChannelsModule& ch, const QString& me, const QString& groupId, const QHttpServerRequest& r)
{
    const QJsonObject channel = ch.readable(groupId, me);
    const qint64 seq = integer(body(r), "seq", 1, std::numeric_limits<qint32>::max());
    // The returned number is dropped; the call puts the reported post through the same lookup as
    // the other post routes before a row is written.
    ch.post(channel, QString::number(seq));
    // A report that clashes with a stored row is ignored without an error, so clients may repeat
    // themselves.
    ch.run("INSERT OR IGNORE INTO ch_views (group_id, seq, user_id) VALUES (?, ?, ?)", {groupId, seq, me});
    return {{"ok", true}};
}

// Reads by position from a select of id, group_id, at, content_type, content, status and err; both
// queries that feed it must keep that order. Stored content that does not parse comes out as an
// empty object.
QJsonObject scheduledJson(const QSqlQuery& q)
{
    return {{"id", q.value(0).toString()},
            {"status", q.value(5).toString()},
            {"err", q.value(6).toString()},
            {"at", isoTime(q.value(2).toLongLong())},
            {"contentType", q.value(3).toInt()},
            {"content", QJsonDocument::fromJson(q.value(4).toString().toUtf8()).object()}};
}

// Lists posts of every status, earliest first, so an administrator also sees what was sent and why
// a post failed.
QJsonObject scheduled(ChannelsModule& ch, const QString& me, const QString& groupId)
{
    ch.administered(groupId, me);
    QSqlQuery q = ch.run("SELECT id, group_id, at, content_type, content, status, err FROM ch_scheduled"
                         " WHERE group_id = ? ORDER BY at LIMIT 200",
                         {groupId});
    QJsonArray list;
    while (q.next())
        list.append(scheduledJson(q));
    return {{"scheduled", list}};
}

// Names the message field that holds the content of each supported type. A null result means
// unsupported: 103 passes the range check in addScheduled and is turned away by this.
const char* elemKey(int contentType)
{
    switch (contentType) {
    case 101:
        return "textElem";
    case 102:
        return "pictureElem";
    case 104:
        return "videoElem";
    case 105:
        return "fileElem";
    default:
        return nullptr;
    }
}

// Checks the post in full before storing it, since sendDue later builds the message from the row
// without looking at its form again. A time already past is accepted and falls due at the next
// sendDue.
QJsonObject addScheduled(ChannelsModule& ch, const QString& me, const QString& groupId, const QHttpServerRequest& r)
{
    ch.administered(groupId, me);
    const QJsonObject b = body(r);
    // Text that does not parse gives an invalid time, which is refused below. Qt takes a time
    // without an offset as the server's local time, so clients should send "Z" or an offset.
    const QDateTime at = QDateTime::fromString(text(b, "at", 64), Qt::ISODateWithMs);
    const int contentType = int(integer(b, "contentType", 101, 105));
    const QJsonValue content = b.value("content");
    const QString pushText = text(b, "pushText", 256, QString());
    if (!at.isValid())
        fail(Status::BadRequest, QStringLiteral("\"at\" must be an ISO 8601 time"));
    if (!elemKey(contentType) || !content.isObject())
        fail(Status::BadRequest, QStringLiteral("unsupported post content"));
    // Only text posts are tested for being empty; for the other types it is enough that the
    // content is an object.
    if (contentType == 101 && content.toObject().value("content").toString().trimmed().isEmpty())
        fail(Status::BadRequest, QStringLiteral("empty post"));
    // Sent and failed posts do not use up the limit, only those still waiting.
    QSqlQuery count = ch.run("SELECT count(*) FROM ch_scheduled WHERE group_id = ? AND status = 'pending'", {groupId});
    if (count.next() && count.value(0).toInt() >= kMaxScheduled)
        fail(Status::Forbidden, QStringLiteral("too many scheduled posts"));
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    // The content is stored as JSON text, which sendDue parses again. Status is not given here, so
    // the table's default applies, and sendDue picks up only rows marked 'pending'.
    ch.run("INSERT INTO ch_scheduled (id, group_id, author, at, content_type, content, push_text) VALUES (?, ?, ?, ?, ?, ?, ?)",
           {id, groupId, me, at.toMSecsSinceEpoch(), contentType, compact(content.toObject()), pushText});
    // Reading the row back brings in the columns the insert left to their defaults, such as the
    // status.
    QSqlQuery q = ch.run("SELECT id, group_id, at, content_type, content, status, err FROM ch_scheduled WHERE id = ?", {id});
    q.next();
    return scheduledJson(q);
}

// Only a waiting post can be withdrawn; the record of a sent or failed one stays. The answer is ok
// even when nothing matched.
QJsonObject deleteScheduled(ChannelsModule& ch, const QString& me, const QString& groupId, const QString& id)
{
    ch.administered(groupId, me);
    ch.run("DELETE FROM ch_scheduled WHERE id = ? AND group_id = ? AND status = 'pending'", {id.left(64), groupId});
    return {{"ok", true}};
}

} // namespace

// Sends the scheduled posts whose time has come, oldest first and at most 20 per call. The rest
// wait for later calls: 45 due posts take three, with 20, 20 and 5.
void ChannelsModule::sendDue()
{
    // Without the messaging module nothing is marked, so the posts stay pending until a call that
    // finds it.
    ImModule* imModule = ImModule::of(server_);
    if (!imModule)
        return;
    try {
        QSqlQuery q = run("SELECT id, group_id, author, content_type, content FROM ch_scheduled"
                          " WHERE status = 'pending' AND at <= ? ORDER BY at LIMIT 20",
                          {server_.nowMs()});
        struct Due {
            QString id, groupId, author;
            int contentType;
            QString content;
        };
        // The rows are copied out first, so that the loop does not step through a result while
        // delivering messages and updating the same table.
        QList<Due> due;
        while (q.next())
            due.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toInt(),
                        q.value(4).toString()});
        for (const Due& d : due) {
            QString err;
            // The role is checked again at sending time, because the author may have lost it since
            // the post was scheduled.
            if (imModule->store().roleOf(d.groupId, d.author) < 60) {
                err = QStringLiteral("the author may no longer post");
            } else {
                // elemKey cannot give null for rows written by addScheduled, which refuses types
                // without a key. A type 101 post puts its content under "textElem".
                const QJsonObject message{{"clientMsgID", QUuid::createUuid().toString(QUuid::Id128)},
                                          {"contentType", d.contentType},
                                          {"sessionType", 3},
                                          {"groupID", d.groupId},
                                          {QLatin1String(elemKey(d.contentType)),
                                           QJsonDocument::fromJson(d.content.toUtf8()).object()}};
                // A refused delivery is caught per post: its message is recorded and the loop
                // moves on. A BizError is caught outside the loop instead and ends the pass,
                // leaving the posts not yet reached pending.
                try {
                    imModule->deliver(message, d.author);
                } catch (const ImError& e) {
                    err = e.message;
                }
            }
            // An empty err means sent. Either status takes the row out of the pending select, so a
            // failed post is not tried again.
            run("UPDATE ch_scheduled SET status = ?, err = ? WHERE id = ?",
                {err.isEmpty() ? QStringLiteral("sent") : QStringLiteral("failed"), err, d.id});
        }
    } catch (const BizError& e) {
        server_.log("channels: scheduled posts: " + e.message);
    }
}

// Binds the paths to the functions above; handle() supplies the user id that each of them receives
// as me. The handlers keep a reference to the server and a pointer to the module, so both must
// live as long as the routes.
void installChannelPostRoutes(ChannelsModule& channels)
{
    using M = QHttpServerRequest::Method;
    DevServer& server = channels.server();
    ChannelsModule* ch = &channels;
    auto& http = server.http();
    http.route("/biz/channels/<arg>/stats", M::Get, [&server, ch](const QString& gid, const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return stats(*ch, me, gid, r); });
    });
    http.route("/biz/channels/<arg>/posts/<arg>/comments", M::Get,
               [&server, ch](const QString& gid, const QString& seq, const QHttpServerRequest& r) {
                   return handle(server, r, [&](const QString& me) { return comments(*ch, me, gid, seq, r); });
               });
    // Shares its path with the listing above; only the HTTP method tells them apart.
    http.route("/biz/channels/<arg>/posts/<arg>/comments", M::Post,
               [&server, ch](const QString& gid, const QString& seq, const QHttpServerRequest& r) {
                   return handle(server, r, [&](const QString& me) { return addComment(*ch, me, gid, seq, r); });
               });
    http.route("/biz/channels/<arg>/posts/<arg>/reaction", M::Post,
               [&server, ch](const QString& gid, const QString& seq, const QHttpServerRequest& r) {
                   return handle(server, r, [&](const QString& me) { return reactPost(*ch, me, gid, seq, r); });
               });
    http.route("/biz/channels/<arg>/comments/<arg>/reaction", M::Post,
               [&server, ch](const QString& gid, const QString& cid, const QHttpServerRequest& r) {
                   return handle(server, r, [&](const QString& me) { return reactComment(*ch, me, gid, cid, r); });
               });
    http.route("/biz/channels/<arg>/comments/<arg>", M::Delete,
               [&server, ch](const QString& gid, const QString& cid, const QHttpServerRequest& r) {
                   return handle(server, r, [&](const QString& me) { return deleteComment(*ch, me, gid, cid); });
               });
    http.route("/biz/channels/<arg>/views", M::Post, [&server, ch](const QString& gid, const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return view(*ch, me, gid, r); });
    });
    http.route("/biz/channels/<arg>/scheduled", M::Get, [&server, ch](const QString& gid, const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return scheduled(*ch, me, gid); });
    });
    http.route("/biz/channels/<arg>/scheduled", M::Post, [&server, ch](const QString& gid, const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return addScheduled(*ch, me, gid, r); });
    });
    http.route("/biz/channels/<arg>/scheduled/<arg>", M::Delete,
               [&server, ch](const QString& gid, const QString& id, const QHttpServerRequest& r) {
                   return handle(server, r, [&](const QString& me) { return deleteScheduled(*ch, me, gid, id); });
               });
}

} // namespace devserver
