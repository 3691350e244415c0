/*
 * Turns JSON replies about channels into plain records. The list and map readers take the whole
 * reply, pick out its named member and build one record per entry, while the fromJson readers work
 * on a single object and nest: a stat reads its latest comments, and a comment reads its quoted
 * chain and its reactions. Nothing is cached, so every call builds fresh values. The records are
 * filled by position, so the order of the values here has to match the order of the fields in the
 * header.
 */
#include "src/api/channel_records.h"

#include "src/api/biz_values.h"

#include <QJsonArray>

namespace kesh::api {

namespace {
// Lets a missing field or one of another JSON type count as 0: {"seq": 7} goes on to val::integer,
// while {"seq": "7"} gives 0. A caller can't tell such a 0 from a real one.
qint64 numberOr0(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? val::integer(v) : 0;
}
} // namespace

Reactions Reactions::fromJson(const QJsonObject& o)
{
    Reactions r;
    const QJsonObject counts = o.value("reactions").toObject();
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        // A count that is no number drops its emoji altogether instead of storing it with 0.
        if (it.value().isDouble())
            r.counts.insert(it.key(), val::integer(it.value()));
    }
    r.mine = json::textOnly(o, "mine");
    return r;
}

ChannelComment ChannelComment::fromJson(const QJsonObject& o)
{
    // The empty braces stand for the chain, which is filled below. Reactions get the comment
    // object itself, because "reactions" and "mine" lie beside the comment's other fields.
    ChannelComment c{json::textOnly(o, "id"),   json::textOnly(o, "userID"), json::textOnly(o, "name"),
                     json::textOnly(o, "face"), json::textOnly(o, "text"),   numberOr0(o, "seq"),
                     numberOr0(o, "floor"),     val::time(o.value("at")),    {},
                     Reactions::fromJson(o)};
    for (const QJsonObject& q : json::objects(o.value("chain")))
        c.chain.append({json::textOnly(q, "name"), json::textOnly(q, "text"), json::isTrue(q.value("deleted"))});
    return c;
}

CommentPage CommentPage::fromJson(const QJsonObject& o)
{
    CommentPage p{{}, json::isTrue(o.value("open")), numberOr0(o, "role")};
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
            numberOr0(o, "convertedSeq"),
            numberOr0(o, "role")};
}

ChannelCard ChannelCard::fromJson(const QJsonObject& o)
{
    return {json::textOnly(o, "id"),
            json::textOnly(o, "name"),
            json::textOnly(o, "faceURL"),
            json::textOnly(o, "intro"),
            json::textOnly(o, "username"),
            numberOr0(o, "members"),
            json::isTrue(o.value("subscribed"))};
}

QList<ChannelCard> ChannelCard::listFrom(const QJsonValue& reply)
{
    QList<ChannelCard> out;
    for (const QJsonObject& o : json::objects(reply.toObject().value("channels"))) {
        // A card without an ID is left out of the list; fromJson on its own does not make this
        // check.
        if (!json::textOnly(o, "id").isEmpty())
            out.append(fromJson(o));
    }
    return out;
}

// The channel ID comes from the caller and is stamped on each member as groupID; the entries are
// not asked for it. Entries without a userID are skipped.
QList<ChannelMember> ChannelMember::listFrom(const QJsonValue& reply, const QString& channelID)
{
    QList<ChannelMember> out;
    for (const QJsonObject& o : json::objects(reply.toObject().value("members"))) {
        if (!json::textOnly(o, "userID").isEmpty())
            out.append({channelID, json::textOnly(o, "userID"), json::textOnly(o, "nickname"),
                        json::textOnly(o, "faceURL"), numberOr0(o, "roleLevel"), numberOr0(o, "joinTime")});
    }
    return out;
}

// Keys the result by post number. The JSON keys are text, so "10" sorts before "9" there, while
// the QMap runs 9, 10. A reply without a "stats" object gives an empty map.
QMap<qint64, ChannelStat> ChannelStat::mapFrom(const QJsonValue& reply)
{
    QMap<qint64, ChannelStat> out;
    const QJsonObject stats = reply.toObject().value("stats").toObject();
    for (auto it = stats.begin(); it != stats.end(); ++it) {
        bool ok = false;
        const qint64 seq = it.key().toLongLong(&ok);
        // One bad entry, such as the key "abc" or a value that is no object, is passed over and
        // the rest still count.
        if (!ok || !it.value().isObject())
            continue;
        const QJsonObject o = it.value().toObject();
        ChannelStat s{numberOr0(o, "views"), numberOr0(o, "comments"), Reactions::fromJson(o), {}};
        for (const QJsonObject& c : json::objects(o.value("latest")))
            s.latest.append(ChannelComment::fromJson(c));
        out.insert(seq, s);
    }
    return out;
}

QList<ChannelInviteRequest> ChannelInviteRequest::listFrom(const QJsonValue& reply)
{
    // Unlike cards and members, requests are not filtered, so one with an empty ID stays in the
    // list.
    QList<ChannelInviteRequest> out;
    for (const QJsonObject& o : json::objects(reply.toObject().value("requests")))
        out.append({json::textOnly(o, "id"), json::textOnly(o, "inviterName"), json::textOnly(o, "inviteeName"),
                    json::textOnly(o, "invitee")});
    return out;
}

QList<ScheduledPost> ScheduledPost::listFrom(const QJsonValue& reply)
{
    QList<ScheduledPost> out;
    // The post body is kept as a JSON object and not interpreted here; contentType travels beside
    // it for whoever reads it.
    for (const QJsonObject& o : json::objects(reply.toObject().value("scheduled")))
        out.append({json::textOnly(o, "id"), json::textOnly(o, "status"), json::textOnly(o, "err"),
                    val::time(o.value("at")), numberOr0(o, "contentType"), o.value("content").toObject()});
    return out;
}

} // namespace kesh::api
