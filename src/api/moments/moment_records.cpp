/*
 * Converts moments JSON into value records and back, and derives changed copies of a post for
 * likes and comments. MomentPost::fromJson builds the whole tree, handing media, likes, comments,
 * visibility, music and collection to the readers of those records. The with... functions take the
 * post by const reference and return a new one, so a caller holding the old post can still go back
 * to it. No state is kept between calls.
 */
#include "src/api/moments/moment_records.h"

#include "src/util/json_strict.h"
#include "src/util/json_values.h"

#include <QJsonArray>

#include <algorithm>

namespace kesh::api {

MomentMedia MomentMedia::fromJson(const QJsonObject& o)
{
    MomentMedia m;
    // A missing or null type keeps the default "img". Any other value replaces it, with no check
    // against the two known types.
    const QJsonValue type = o.value("type");
    if (!type.isUndefined() && !type.isNull())
        m.type = json::textForm(type);
    m.url = json::textForm(o, "url");
    m.thumb = json::textForm(o, "thumb");
    m.w = json::whole(o.value("w"));
    m.h = json::whole(o.value("h"));
    m.dur = json::whole(o.value("dur"));
    return m;
}

QJsonObject MomentMedia::toJson() const
{
    QJsonObject o{{"type", type}, {"url", url}};
    if (!thumb.isEmpty())
        o.insert("thumb", thumb);
    // Sizes and duration are written only when positive, so a picture of 800 by 600 with dur 0
    // gives type, url, w and h but no dur.
    if (w > 0)
        o.insert("w", w);
    if (h > 0)
        o.insert("h", h);
    if (dur > 0)
        o.insert("dur", dur);
    return o;
}

bool MomentVisibility::restricted() const
{
    return mode == QLatin1String("include") || mode == QLatin1String("exclude");
}

bool MomentVisibility::complete() const
{
    // A mode that is not restricted needs no names and is complete at once. For example, "include"
    // with both lists empty gives false, while one tag or one user is enough for true.
    return !restricted() || !tags.isEmpty() || !users.isEmpty();
}

MomentVisibility MomentVisibility::fromJson(const QJsonObject& o)
{
    MomentVisibility v;
    // Empty text leaves the default "public" in place. Any other text is taken as it is, and
    // restricted() is false for a mode it does not know.
    const QString mode = json::textForm(o, "mode");
    if (!mode.isEmpty())
        v.mode = mode;
    v.tags = json::texts(o.value("tags"));
    v.users = json::texts(o.value("users"));
    return v;
}

QJsonObject MomentVisibility::toJson() const
{
    QJsonObject o{{"mode", mode}};
    // The lists may still hold names after the mode has changed, for instance from "include" to
    // "public". They stay in the record but are left out of the JSON.
    if (restricted() && !tags.isEmpty())
        o.insert("tags", QJsonArray::fromStringList(tags));
    if (restricted() && !users.isEmpty())
        o.insert("users", QJsonArray::fromStringList(users));
    return o;
}

MomentComment MomentComment::fromJson(const QJsonObject& o)
{
    // The values fill the members by position. As the first four are all texts, reordering the
    // struct's fields would compile and mix them up.
    return {json::textForm(o, "id"), json::textForm(o, "user"), json::textForm(o, "text"), json::textForm(o, "replyTo"),
            json::timeOrEpoch(o.value("at"))};
}

bool MomentPost::likedBy(const QString& user) const
{
    return std::any_of(likes.begin(), likes.end(), [&user](const MomentLike& l) { return l.user == user; });
}

MomentPost MomentPost::fromJson(const QJsonObject& o)
{
    MomentPost p;
    p.id = json::textForm(o, "id");
    p.author = json::textForm(o, "author");
    p.text = json::textForm(o, "text");
    p.media = json::listOf<MomentMedia>(o.value("media"));
    // Without a visibility object the optional stays unset, which differs from a default "public"
    // one. In both cases isPublic() is false, since it asks for "square".
    if (o.value("visibility").isObject())
        p.visibility = MomentVisibility::fromJson(o.value("visibility").toObject());
    p.mentions = json::texts(o.value("mentions"));
    p.likes = json::listOf<MomentLike>(o.value("likes"));
    p.comments = json::listOf<MomentComment>(o.value("comments"));
    p.createdAt = json::timeOrEpoch(o.value("createdAt"));
    p.title = json::textForm(o, "title");
    p.topics = json::texts(o.value("topics"));
    if (o.value("music").isObject())
        p.music = NoteMusic::fromJson(o.value("music").toObject());
    p.saves = json::whole(o.value("saves"));
    p.saved = json::isTrue(o.value("saved"));
    p.authorName = json::textForm(o, "authorName");
    p.authorFace = json::textForm(o, "authorFace");
    p.collection = json::textForm(o, "collection");
    if (o.value("coll").isObject())
        p.coll = CollRef::fromJson(o.value("coll").toObject());
    return p;
}

MomentPost withLike(const MomentPost& post, const QString& user, bool on)
{
    // An existing like keeps its place in the list, because the post is returned before anything
    // is removed.
    if (on && post.likedBy(user))
        return post;
    MomentPost changed = post;
    // removeIf drops every like by this user, so duplicates go too: likes of a, b, a with a
    // switched off leave only b. When on is true there is nothing to remove here, because of the
    // return above.
    changed.likes.removeIf([&user](const MomentLike& l) { return l.user == user; });
    if (on)
        changed.likes.append(MomentLike{user});
    return changed;
}

MomentPost withComment(const MomentPost& post, const MomentComment& comment)
{
    // Removing first keeps a comment id unique in the list. A replaced comment moves to the end:
    // c1, c2 with a new c1 becomes c2, c1.
    MomentPost changed = withoutComment(post, comment.id);
    changed.comments.append(comment);
    return changed;
}

MomentPost withoutComment(const MomentPost& post, const QString& commentID)
{
    MomentPost changed = post;
    // An unknown id removes nothing and gives back an equal copy.
    changed.comments.removeIf([&commentID](const MomentComment& c) { return c.id == commentID; });
    return changed;
}

bool canDeleteComment(const MomentPost& post, const MomentComment& comment, const std::optional<QString>& me)
{
    // Without a known user nothing may be deleted, and the check must come before *me is read.
    if (!me)
        return false;
    return comment.user == *me || post.author == *me;
}

MomentLike MomentLike::fromJson(const QJsonObject& o)
{
    return {json::textForm(o, "user")};
}

MomentSettings MomentSettings::fromJson(const QJsonObject& o)
{
    return {json::texts(o.value("hideFrom")), json::texts(o.value("hideThem")), json::textForm(o, "range"),
            json::isTrue(o.value("strangerTen")), json::textForm(o, "cover")};
}

QJsonObject MomentSettings::toJson() const
{
    QJsonObject o{{"hideFrom", QJsonArray::fromStringList(hideFrom)},
                  {"hideThem", QJsonArray::fromStringList(hideThem)},
                  {"range", range},
                  {"strangerTen", strangerTen}};
    if (!cover.isEmpty())
        o.insert("cover", cover);
    return o;
}

MomentTag MomentTag::fromJson(const QJsonObject& o)
{
    return {json::textForm(o, "id"), json::textForm(o, "name"), json::texts(o.value("members"))};
}

QJsonObject MomentTag::toJson() const
{
    return {{"id", id}, {"name", name}, {"members", QJsonArray::fromStringList(members)}};
}

MomentBadge MomentBadge::fromJson(const QJsonObject& o)
{
    MomentBadge b;
    b.unread = json::whole(o.value("unread"));
    const QJsonValue latest = o.value("latest");
    // When "latest" is missing or not an object, both optionals stay unset and only unread is
    // filled.
    if (latest.isObject()) {
        const QJsonObject l = latest.toObject();
        b.latestAuthor = json::textForm(l, "author");
        b.latestAt = json::time(l.value("at"));
    }
    return b;
}

MomentNote MomentNote::fromJson(const QJsonObject& o)
{
    return {json::textForm(o, "id"),      json::textForm(o, "postID"), json::textForm(o, "actor"),
            json::textForm(o, "kind"),    json::textForm(o, "text"),   json::timeOrEpoch(o.value("at")),
            json::isTrue(o.value("read"))};
}

} // namespace kesh::api
