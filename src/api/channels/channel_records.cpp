/*
 * Reads channel records from JSON and works out what a tap on a reaction changes. The readers
 * nest, from stat or comment page down to comment, quoted floor and reactions, and fill fields by
 * position in header order. Reactions separates the two halves of a tap: requestFor gives the
 * value to send, and tapped gives the state to show. The modifying helpers are const and return
 * changed copies, so the caller still has the earlier value if it needs to go back.
 */
#include "src/api/channels/channel_records.h"

#include "src/api/biz_values.h"
#include "src/util/json_strict.h"

#include <QJsonArray>

namespace kesh::api {

Reactions Reactions::fromJson(const QJsonObject& o)
{
    Reactions r;
    const QJsonObject counts = json::object(o.value("reactions"));
    // QJsonObject walks its keys in sorted order, so a freshly read list is in key order. Entries
    // whose count is no number are left out.
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        if (it.value().isDouble())
            r.counts.append({it.key(), json::whole(it.value())});
    }
    r.mine = json::textOnly(o, "mine");
    return r;
}

// Built once on the first call and shared afterwards, so the returned reference stays valid.
// Matching is by exact string: the heart includes the variation selector U+FE0F, and a count
// stored under a plain U+2764 would not be found.
const QStringList& Reactions::displaySet()
{
    static const QStringList set{QStringLiteral("\U0001F44D"), QStringLiteral("\u2764\uFE0F"), QStringLiteral("\U0001F602"),
                                 QStringLiteral("\U0001F62E"), QStringLiteral("\U0001F622"),   QStringLiteral("\U0001F525"),
                                 QStringLiteral("\U0001F389"), QStringLiteral("\U0001F44F"),   QStringLiteral("\U0001F44E"),
                                 QStringLiteral("\U0001F64F")};
    return set;
}

// Searches the list from the front; an emoji that nobody chose gives 0, the same as a stored 0.
qint64 Reactions::count(const QString& emoji) const
{
    for (const auto& [key, n] : counts) {
        if (key == emoji)
            return n;
    }
    return 0;
}

// Walks the display set and not the counts, which fixes the order whatever order the counts have.
// An emoji outside the set stays in counts but is never shown.
QList<std::pair<QString, qint64>> Reactions::shown() const
{
    QList<std::pair<QString, qint64>> out;
    for (const QString& emoji : displaySet()) {
        const qint64 n = count(emoji);
        if (n > 0)
            out.append({emoji, n});
    }
    return out;
}

QString Reactions::requestFor(const QString& emoji) const
{
    return emoji == mine ? QString() : emoji;
}

// Takes the user's old choice out, then puts the new one in. With counts A:3, B:1 and mine A, a
// tap on B gives A:2, B:2 and mine B; a tap on A gives A:2, B:1 and no choice.
Reactions Reactions::tapped(const QString& emoji) const
{
    // Starts with no choice of its own, so the early return for a tap on the current emoji already
    // has mine cleared.
    Reactions next{counts, {}};
    if (!mine.isEmpty()) {
        for (qsizetype i = 0; i < next.counts.size(); ++i) {
            if (next.counts[i].first != mine)
                continue;
            // The last vote removes the entry, so no emoji is left at 0. The loop has to stop
            // after that, since removeAt shifts the later entries.
            if (--next.counts[i].second <= 0)
                next.counts.removeAt(i);
            break;
        }
    }
    // Compares with the old choice in this object; next.mine is already empty.
    if (emoji == mine)
        return next;
    bool found = false;
    for (auto& [key, n] : next.counts) {
        if (key == emoji) {
            ++n;
            found = true;
            break;
        }
    }
    // A new emoji goes to the end of the list, which does not disturb the display, because shown()
    // orders by the display set.
    if (!found)
        next.counts.append({emoji, 1});
    next.mine = emoji;
    return next;
}

QuotedFloor QuotedFloor::fromJson(const QJsonObject& o)
{
    return {json::textOnly(o, "name"), json::textOnly(o, "text"), json::isTrue(o.value("deleted"))};
}

ChannelComment ChannelComment::fromJson(const QJsonObject& o)
{
    ChannelComment c{json::textOnly(o, "id"),   json::textOnly(o, "userID"), json::textOnly(o, "name"),
                     json::textOnly(o, "face"), json::textOnly(o, "text"),   json::whole(o, "seq"),
                     json::whole(o, "floor"),     json::time(o.value("at")),    {},
                     Reactions::fromJson(o)};
    // The chain was left empty above and is filled in the order of the reply.
    for (const QJsonObject& q : json::objects(o.value("chain")))
        c.chain.append(QuotedFloor::fromJson(q));
    return c;
}

// Replaces the reactions as a whole; pass the result of tapped() or a server reply, not a
// difference.
ChannelComment ChannelComment::withReactions(Reactions r) const
{
    ChannelComment c = *this;
    c.reactions = std::move(r);
    return c;
}

CommentPage CommentPage::fromJson(const QJsonObject& o)
{
    CommentPage p{{}, json::isTrue(o.value("open")), json::whole(o, "role")};
    for (const QJsonObject& c : json::objects(o.value("comments")))
        p.comments.append(ChannelComment::fromJson(c));
    return p;
}

ChannelInfo ChannelInfo::fromJson(const QJsonObject& o)
{
    return {json::textOnly(o, "username"),
            json::isTrue(o.value("public")),
            json::isTrue(o.value("sign")),
            json::isTrue(o.value("comments")),
            json::isTrue(o.value("commentFold")),
            json::whole(o, "convertedSeq"),
            json::whole(o, "role")};
}

ChannelCard ChannelCard::fromJson(const QJsonObject& o)
{
    return {json::textOnly(o, "id"),
            json::textOnly(o, "name"),
            json::textOnly(o, "faceURL"),
            json::textOnly(o, "intro"),
            json::textOnly(o, "username"),
            json::whole(o, "members"),
            json::isTrue(o.value("subscribed"))};
}

// Drops cards without an ID, so code that takes its cards from here can rely on one being present.
QList<ChannelCard> ChannelCard::listFrom(const QJsonValue& reply)
{
    QList<ChannelCard> out;
    for (const QJsonObject& o : json::objects(reply.toObject().value("channels"))) {
        if (!json::textOnly(o, "id").isEmpty())
            out.append(fromJson(o));
    }
    return out;
}

QList<ChannelMember> ChannelMember::listFrom(const QJsonValue& reply, const QString& channelID)
{
    QList<ChannelMember> out;
    // Entries without a userID are skipped. The groupID is the caller's channelID, as the entry's
    // own data is not consulted for it.
    for (const QJsonObject& o : json::objects(reply.toObject().value("members"))) {
        if (!json::textOnly(o, "userID").isEmpty())
            out.append({channelID, json::textOnly(o, "userID"), json::textOnly(o, "nickname"),
                        json::textOnly(o, "faceURL"), json::whole(o, "roleLevel"), json::whole(o, "joinTime")});
    }
    return out;
}

QMap<qint64, ChannelStat> ChannelStat::mapFrom(const QJsonValue& reply)
{
    QMap<qint64, ChannelStat> out;
    const QJsonObject stats = reply.toObject().value("stats").toObject();
    for (auto it = stats.begin(); it != stats.end(); ++it) {
        bool ok = false;
        // Keys arrive as text: "12" becomes 12, while "12a" fails the conversion and is skipped
        // without losing the other stats. The QMap then orders them by number.
        const qint64 seq = it.key().toLongLong(&ok);
        if (!ok || !it.value().isObject())
            continue;
        out.insert(seq, fromJson(it.value().toObject()));
    }
    return out;
}

ChannelStat ChannelStat::fromJson(const QJsonObject& o)
{
    ChannelStat s{json::whole(o, "views"), json::whole(o, "comments"), Reactions::fromJson(o), {}};
    for (const QJsonObject& c : json::objects(o.value("latest")))
        s.latest.append(ChannelComment::fromJson(c));
    return s;
}

// nullopt keeps the present value, while an empty list given as newLatest clears the comments. The
// numbers for views and comments stay as they were, even when the list of latest comments changes
// length.
ChannelStat ChannelStat::copyWith(std::optional<QList<ChannelComment>> newLatest,
                                  std::optional<Reactions> newReactions) const
{
    ChannelStat s = *this;
    if (newLatest)
        s.latest = std::move(*newLatest);
    if (newReactions)
        s.reactions = std::move(*newReactions);
    return s;
}

QList<ChannelInviteRequest> ChannelInviteRequest::listFrom(const QJsonValue& reply)
{
    QList<ChannelInviteRequest> out;
    for (const QJsonObject& o : json::objects(reply.toObject().value("requests")))
        out.append({json::textOnly(o, "id"), json::textOnly(o, "inviterName"), json::textOnly(o, "inviteeName"),
                    json::textOnly(o, "invitee")});
    return out;
}

ScheduledPost ScheduledPost::fromJson(const QJsonObject& o)
{
    return {json::textOnly(o, "id"),  json::textOnly(o, "status"),    json::textOnly(o, "err"),
            json::time(o.value("at")), json::whole(o, "contentType"), json::object(o.value("content"))};
}

// Keeps each request entry, even one with an empty ID or a failed status.
QList<ScheduledPost> ScheduledPost::listFrom(const QJsonValue& reply)
{
    QList<ScheduledPost> out;
    for (const QJsonObject& o : json::objects(reply.toObject().value("scheduled")))
        out.append(fromJson(o));
    return out;
}

// Looks inside the content object, whose text lies under a key that is again called "content".
// With contentType 105 and {"fileName": "a.pdf"} the result is a.pdf; for other types "fileName"
// is ignored.
QString ScheduledPost::text() const
{
    return json::textOnly(content, contentType == 105 ? "fileName" : "content");
}

} // namespace kesh::api
