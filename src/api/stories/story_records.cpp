/*
 * Reads stories, groups and the whole feed from JSON, and writes the body that publishes a story.
 * Reading is lenient: fields of the wrong type fall back to defaults, and overlay positions and
 * scales are clamped into range. The feed is built from the inside out: stories are read and
 * sorted oldest first within a group, which newest and startIndex rely on, and only then are the
 * groups put in order. The copyWith methods return a changed copy and leave the original alone.
 */
#include "src/api/stories/story_records.h"

#include "src/util/json_values.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace kesh::api {

using namespace kesh::json;

namespace {

// A finite number as a real, else the default.
double num(const QJsonValue& v, double fallback)
{
    // Numbers sent as text are not parsed: "0.7" gives the fallback.
    if (!v.isDouble())
        return fallback;
    const double d = v.toDouble();
    // std::clamp must not be given NaN, so non-finite values are replaced here before the clamps
    // see them.
    return std::isfinite(d) ? d : fallback;
}

double unitClamp(double v) { return std::clamp(v, 0.0, 1.0); }
double scaleClamp(double v) { return std::clamp(v, 0.2, 5.0); }

void sortOldestFirst(QList<Story>& stories)
{
    // Stable, so stories with the same time keep the order they came in.
    std::stable_sort(stories.begin(), stories.end(), [](const Story& a, const Story& b) { return a.at < b.at; });
}

bool anyUnseen(const QList<Story>& stories)
{
    return std::any_of(stories.begin(), stories.end(), [](const Story& s) { return !s.seen; });
}

} // namespace

StoryMedia StoryMedia::fromJson(const QJsonObject& o)
{
    StoryMedia m;
    // Any other word, or none, leaves the default "img", so type is one of two words after
    // reading.
    if (o.value("type") == QJsonValue(QStringLiteral("video")))
        m.type = QStringLiteral("video");
    m.url = textOnly(o.value("url"));
    m.thumb = textOnly(o.value("thumb"));
    m.w = whole(o.value("w"));
    m.h = whole(o.value("h"));
    m.dur = whole(o.value("dur"));
    return m;
}

OrderedJsonObject StoryMedia::toJson() const
{
    OrderedJsonObject o{{"type", type}, {"url", url}};
    if (!thumb.isEmpty())
        o.insert("thumb", thumb);
    o.insert("w", w);
    o.insert("h", h);
    if (isVideo())
        o.insert("dur", dur);
    return o;
}

StoryOverlay StoryOverlay::fromJson(const QJsonObject& o)
{
    StoryOverlay v;
    if (o.value("kind") == QJsonValue(QStringLiteral("emoji")))
        v.kind = QStringLiteral("emoji");
    v.text = textOnly(o.value("text"));
    // A missing x lands in the middle at 0.5, while 1.4 is pulled back to the edge at 1.0.
    v.x = unitClamp(num(o.value("x"), 0.5));
    v.y = unitClamp(num(o.value("y"), 0.5));
    v.scale = scaleClamp(num(o.value("scale"), 1.0));
    // A scale of 0 becomes 0.2, so a layer cannot shrink to nothing; rot below has no range and is
    // only kept finite.
    v.rot = num(o.value("rot"), 0.0);
    v.color = textOnly(o.value("color"));
    return v;
}

OrderedJsonObject StoryOverlay::toJson() const
{
    OrderedJsonObject o{{"kind", kind}, {"text", text}, {"x", x}, {"y", y}, {"scale", scale}, {"rot", rot}};
    if (kind != QLatin1String("emoji") && !color.isEmpty())
        o.insert("color", color);
    return o;
}

StoryOverlay StoryOverlay::copyWith(std::optional<QString> text, std::optional<double> x, std::optional<double> y,
                                    std::optional<double> scale, std::optional<double> rot,
                                    std::optional<QString> color) const
{
    StoryOverlay c = *this;
    // An absent argument keeps the field, but an empty text that is passed does replace it, which
    // is how a colour is reset to white.
    if (text)
        c.text = *text;
    if (x)
        c.x = unitClamp(*x);
    if (y)
        c.y = unitClamp(*y);
    if (scale)
        c.scale = scaleClamp(*scale);
    if (rot)
        c.rot = *rot;
    if (color)
        c.color = *color;
    return c;
}

StoryVisibility StoryVisibility::fromJson(const QJsonObject& o)
{
    StoryVisibility v;
    const QString mode = textOnly(o.value("mode"));
    // Unknown words are kept, so a mode this code does not know is written back unchanged by
    // toJson.
    if (!mode.isEmpty())
        v.mode = mode;
    for (const QJsonValue& u : o.value("users").toArray()) {
        if (u.isString())
            v.users.append(u.toString());
    }
    return v;
}

OrderedJsonObject StoryVisibility::toJson() const
{
    OrderedJsonObject o{{"mode", mode}};
    // Users may remain in the record after a switch to another mode; they are not sent unless the
    // mode uses them.
    if (restricted() && !users.isEmpty())
        o.insert("users", QJsonArray::fromStringList(users));
    return o;
}

bool StoryVisibility::restricted() const
{
    return mode == QLatin1String("include") || mode == QLatin1String("exclude");
}

bool StoryVisibility::complete() const
{
    // An empty "exclude" is complete, as it shuts nobody out, whereas an empty "include" would
    // show the story to nobody.
    return !(mode == QLatin1String("include") && users.isEmpty());
}

Story Story::fromJson(const QJsonObject& o)
{
    Story s;
    s.id = textOnly(o.value("id"));
    s.owner = textOnly(o.value("owner"));
    s.filter = textOnly(o.value("filter"));
    // Anything but an object leaves music unset, which also decides how long showFor keeps a
    // picture up.
    if (const QJsonValue music = o.value("music"); music.isObject())
        s.music = NoteMusic::fromJson(music.toObject());
    s.views = whole(o.value("views"));
    s.likes = whole(o.value("likes"));
    s.comments = whole(o.value("comments"));
    s.media = StoryMedia::fromJson(object(o.value("media")));
    s.overlays = listOf<StoryOverlay>(o.value("overlays"), &StoryOverlay::fromJson);
    s.visibility = StoryVisibility::fromJson(object(o.value("visibility")));
    s.at = whole(o.value("at"));
    s.expires = whole(o.value("expires"));
    s.seen = isTrue(o.value("seen"));
    return s;
}

Story Story::copyWith(std::optional<bool> seen, std::optional<qint64> likes, std::optional<qint64> comments) const
{
    Story c = *this;
    if (seen)
        c.seen = *seen;
    if (likes)
        c.likes = *likes;
    if (comments)
        c.comments = *comments;
    return c;
}

std::chrono::seconds Story::showFor() const
{
    using std::chrono::seconds;
    // A picture stays for 5 seconds, or 15 with music.
    if (!media.isVideo())
        return seconds(music ? 15 : 5);
    // A video of unknown length gets the full minute; otherwise its own length counts up to that
    // cap, so 12 stays 12 and 90 becomes 60.
    if (media.dur <= 0)
        return seconds(60);
    return seconds(std::min<qint64>(media.dur, 60));
}

StoryGroup StoryGroup::fromJson(const QJsonObject& o)
{
    StoryGroup g;
    g.user = textOnly(o.value("user"));
    g.stories = listOf<Story>(o.value("stories"), &Story::fromJson);
    sortOldestFirst(g.stories);
    // Either source is enough, so the group can be unseen though all its listed stories are seen;
    // startIndex then gives 0.
    g.unseen = isTrue(o.value("unseen")) || anyUnseen(g.stories);
    g.latest = whole(o.value("latest"));
    return g;
}

qint64 StoryGroup::newest() const
{
    // last() is the newest story only while the list is oldest first. With latest 100 and a last
    // story at 120 the result is 120.
    return stories.isEmpty() ? latest : std::max(latest, stories.last().at);
}

qsizetype StoryGroup::startIndex() const
{
    for (qsizetype i = 0; i < stories.size(); ++i) {
        if (!stories.at(i).seen)
            return i;
    }
    return 0;
}

StoryGroup StoryGroup::copyWith(QList<Story> list) const
{
    StoryGroup g;
    g.user = user;
    // The list is read here and below before it is moved into the group; moving it earlier would
    // leave nothing to compute from.
    g.unseen = anyUnseen(list);
    g.latest = latest;
    // The maximum is searched for because the list is not sorted here; callers should pass it
    // oldest first, as newest and startIndex expect. An empty list keeps the old latest.
    if (!list.isEmpty()) {
        g.latest = std::max_element(list.begin(), list.end(), [](const Story& a, const Story& b) { return a.at < b.at; })->at;
    }
    g.stories = std::move(list);
    return g;
}

StoryFeed StoryFeed::fromJson(const QJsonObject& o)
{
    StoryFeed feed;
    feed.mine = listOf<Story>(o.value("mine"), &Story::fromJson);
    sortOldestFirst(feed.mine);
    QList<StoryGroup> groups;
    for (StoryGroup& g : listOf<StoryGroup>(o.value("friends"), &StoryGroup::fromJson)) {
        // Groups without a user or without stories are dropped, so a group in friends has at least
        // one story to open.
        if (!g.user.isEmpty() && !g.stories.isEmpty())
            groups.append(std::move(g));
    }
    feed.friends = sortStoryGroups(std::move(groups));
    return feed;
}

const StoryFeed& StoryFeed::empty()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const StoryFeed none;
    return none;
}

QList<StoryGroup> sortStoryGroups(QList<StoryGroup> groups)
{
    std::stable_sort(groups.begin(), groups.end(), [](const StoryGroup& a, const StoryGroup& b) {
        // An unseen group whose newest story is at 10 goes before a seen one at 50; times are
        // compared only when both flags agree. Full ties keep their order.
        if (a.unseen != b.unseen)
            return a.unseen;
        return a.newest() > b.newest();
    });
    return groups;
}

OrderedJsonObject storyBody(const StoryMedia& media, const QString& filter, const QList<StoryOverlay>& overlays,
                            const StoryVisibility& visibility, const std::optional<NoteMusic>& music)
{
    OrderedJsonArray layers;
    for (const StoryOverlay& overlay : overlays)
        layers.append(overlay.toJson());
    // The filter is written even when empty, unlike music, whose key is left out when none is
    // chosen.
    OrderedJsonObject body{{"media", media.toJson()}, {"filter", filter}, {"overlays", layers}, {"visibility", visibility.toJson()}};
    if (music)
        body.insert("music", music->toOrderedJson());
    return body;
}

QList<StoryViewer> StoryViewer::listFrom(const QJsonValue& v)
{
    QList<StoryViewer> out;
    for (const QJsonValue& e : v.toArray()) {
        const QJsonObject o = e.toObject();
        // Only a bad "user" drops the entry; a reaction that is not a text just reads as empty.
        if (o.value("user").isString())
            out.append({whole(o.value("at")), textOnly(o.value("reaction")), o.value("user").toString()});
    }
    return out;
}

} // namespace kesh::api
