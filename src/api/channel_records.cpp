#include "src/api/channel_records.h"

#include "src/api/biz_values.h"

#include <QJsonArray>

namespace kesh::api {

namespace {
QString textOf(const QJsonObject& o, const char* key)
{
    return json::textOnly(o.value(QLatin1String(key)));
}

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
        if (it.value().isDouble())
            r.counts.insert(it.key(), val::integer(it.value()));
    }
    r.mine = textOf(o, "mine");
    return r;
}

ChannelComment ChannelComment::fromJson(const QJsonObject& o)
{
    ChannelComment c{textOf(o, "id"), textOf(o, "userID"), textOf(o, "name"), textOf(o, "face"), textOf(o, "text"),
                     numberOr0(o, "seq"), numberOr0(o, "floor"), val::time(o.value("at")), {}, Reactions::fromJson(o)};
    for (const QJsonObject& q : json::objects(o.value("chain")))
        c.chain.append({textOf(q, "name"), textOf(q, "text"), json::isTrue(q.value("deleted"))});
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
    return {textOf(o, "username"), json::isTrue(o.value("public")), json::isTrue(o.value("sign")),
            json::isTrue(o.value("comments")), json::isTrue(o.value("commentFold")), numberOr0(o, "convertedSeq"),
            numberOr0(o, "role")};
}

ChannelCard ChannelCard::fromJson(const QJsonObject& o)
{
    return {textOf(o, "id"), textOf(o, "name"), textOf(o, "faceURL"), textOf(o, "intro"), textOf(o, "username"),
            numberOr0(o, "members"), json::isTrue(o.value("subscribed"))};
}

QList<ChannelCard> ChannelCard::listFrom(const QJsonValue& reply)
{
    QList<ChannelCard> out;
    for (const QJsonObject& o : json::objects(reply.toObject().value("channels"))) {
        if (!textOf(o, "id").isEmpty())
            out.append(fromJson(o));
    }
    return out;
}

QList<ChannelMember> ChannelMember::listFrom(const QJsonValue& reply, const QString& channelID)
{
    QList<ChannelMember> out;
    for (const QJsonObject& o : json::objects(reply.toObject().value("members"))) {
        if (!textOf(o, "userID").isEmpty())
            out.append({channelID, textOf(o, "userID"), textOf(o, "nickname"), textOf(o, "faceURL"),
                        numberOr0(o, "roleLevel"), numberOr0(o, "joinTime")});
    }
    return out;
}

QMap<qint64, ChannelStat> ChannelStat::mapFrom(const QJsonValue& reply)
{
    QMap<qint64, ChannelStat> out;
    const QJsonObject stats = reply.toObject().value("stats").toObject();
    for (auto it = stats.begin(); it != stats.end(); ++it) {
        bool ok = false;
        const qint64 seq = it.key().toLongLong(&ok);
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
    QList<ChannelInviteRequest> out;
    for (const QJsonObject& o : json::objects(reply.toObject().value("requests")))
        out.append({textOf(o, "id"), textOf(o, "inviterName"), textOf(o, "inviteeName"), textOf(o, "invitee")});
    return out;
}

QList<ScheduledPost> ScheduledPost::listFrom(const QJsonValue& reply)
{
    QList<ScheduledPost> out;
    for (const QJsonObject& o : json::objects(reply.toObject().value("scheduled")))
        out.append({textOf(o, "id"), textOf(o, "status"), textOf(o, "err"), val::time(o.value("at")),
                    numberOr0(o, "contentType"), o.value("content").toObject()});
    return out;
}

} // namespace kesh::api
