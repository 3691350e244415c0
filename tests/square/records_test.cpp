// Tolerance of the square and story record readers, and the forms they write.
#include "src/api/square/feed_events.h"
#include "src/api/square/feed_records.h"
#include "src/api/square/square_records.h"
#include "src/api/stories/story_records.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <functional>

using namespace kesh::api;
using namespace kesh::api;

namespace {

// Malformed JSON turns into an empty object, so a typo in a case looks like a record full of
// defaults.
QJsonObject squareRecordObj(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// QJsonObject keeps its keys sorted, so texts expected from this overload list them
// alphabetically, whatever order the writer used.
QString text(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Publish forms keep their keys in the order written.
QString text(const kesh::OrderedJsonObject& o)
{
    return o.toJsonString();
}

QString b(bool v) { return v ? "true" : "false"; }

// Joins ten fields in a fixed order, so one expected string checks the whole record. An empty
// story begins with three bars because id, owner and filter are empty, and "no music" sets a
// missing track apart from one with an empty id.
QString storyLine(const Story& s)
{
    return QStringList{s.id, s.owner, s.filter, QString::number(s.at), QString::number(s.views), b(s.seen), s.media.type,
                       QString::number(s.overlays.size()), s.visibility.mode, s.music ? s.music->id : "no music"}
        .join('|');
}

// Gives "user:unseen:ids" with the stories in stored order, so sorting shows up in the result as
// well.
QString groupLine(const StoryGroup& g)
{
    QStringList ids;
    for (const Story& s : g.stories)
        ids << s.id;
    return g.user + ":" + b(g.unseen) + ":" + ids.join(',');
}

// An empty text leaves two spaces after the kind, as the expected "emoji  x=0.5" shows.
QString overlayLine(const StoryOverlay& o)
{
    return QStringLiteral("%1 %2 x=%3 y=%4 scale=%5 rot=%6").arg(o.kind, o.text).arg(o.x).arg(o.y).arg(o.scale).arg(o.rot);
}

// Reads the profile table that the record readers fill. It is shared by the whole process, so each
// check uses user names of its own. "none" means never learned, while "Ann/" is a known person
// without a face.
QString profileOf(const QString& user)
{
    const auto it = squareProfiles().constFind(user);
    return it == squareProfiles().constEnd() ? "none" : it->name + "/" + it->face;
}

// The work sits in a function, not in a ready string, so it runs under the trace that names the
// case.
struct RecordCase {
    const char* name;
    std::function<QString()> run;
    QString expected;
};

void runCases(const QList<RecordCase>& cases)
{
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as std::string because gtest prints that as readable text when a case fails.
        EXPECT_EQ(c.run().toStdString(), c.expected.toStdString());
    }
}

} // namespace

TEST(SquareRecords, ReadersTolerateMistypedValues)
{
    // A missing or mistyped "enabled" reads as true and only a real false turns it off, whereas
    // "banned" needs a real true. At the other end, 1e300 becomes the largest 64-bit number
    // instead of overflowing.
    runCases({
        {"empty square status", [] { const auto m = SquareMe::fromJson({}); return b(m.enabled) + b(m.banned); }, "truefalse"},
        {"enabled 0 and banned text", [] { const auto m = SquareMe::fromJson(squareRecordObj(R"({"enabled":0,"banned":"true"})")); return b(m.enabled) + b(m.banned); }, "truefalse"},
        {"enabled false", [] { return b(SquareMe::fromJson(squareRecordObj(R"({"enabled":false})")).enabled); }, "false"},
        {"track text forms", [] {
             // Text fields accept numbers and booleans (12 becomes "12") and read null as empty.
             // Number fields do not accept text, so "30" gives 0.
             const auto t = Track::fromJson(squareRecordObj(R"({"id":12,"title":true,"category":null,"url":"u","dur":"30"})"));
             return QStringList{t.id, t.title, t.category, t.url, QString::number(t.dur)}.join('|');
         }, "12|true||u|0"},
        {"music reads and writes without title", [] {
             // The title is read but not written back. The start is cut from 1500.9 to 1500, and
             // the mistyped volume becomes 0.
             return text(NoteMusic::fromJson(squareRecordObj(R"({"id":"t","title":"Song","start":1500.9,"vol":"x","mvol":80})")).toJson());
         }, R"({"id":"t","mvol":80,"start":1500,"vol":0})"},
        {"topics from a non-list", [] { return QString::number(TopicCount::listFrom(squareRecordObj(R"({"name":"x"})")).size()); }, "0"},
        {"found users", [] {
             // The 5 is no object and is skipped, which leaves two users. The text "true" is not
             // an exact match, the boolean is.
             const auto users = FoundUser::listFrom(QJsonDocument::fromJson(R"([{"id":1,"nickname":"N","exact":"true"},5,{"exact":true}])").array());
             return QString::number(users.size()) + users[0].id + users[0].nickname + b(users[0].exact) + b(users[1].exact);
         }, "21Nfalsetrue"},
        {"collection ref", [] {
             const auto r = CollRef::fromJson(squareRecordObj(R"({"id":3,"name":"Trips","index":2.5,"total":null})"));
             return QStringList{r.id, r.name, QString::number(r.index), QString::number(r.total)}.join('|');
         }, "3|Trips|2|0"},
        {"collection summary", [] {
             // The number 7 becomes a text cover, but the text "3" does not become a count.
             const auto c = CollSummary::fromJson(squareRecordObj(R"({"id":"c","cover":7,"count":"3"})"));
             return QStringList{c.id, c.name, c.cover, QString::number(c.count)}.join('|');
         }, "c||7|0"},
        {"comment reads texts only", [] {
             // Stricter than the track reader: an id of 5 is dropped, not turned into "5", and the
             // text "9" is no time.
             const auto c = StoryComment::read(squareRecordObj(R"({"id":5,"user":"u","text":null,"at":"9"})"));
             return QStringList{c.id, c.user, c.text, QString::number(c.at)}.join('|');
         }, "|u||0"},
        {"huge number saturates", [] { return QString::number(Story::fromJson(squareRecordObj(R"({"at":1e300})")).at); }, "9223372036854775807"},
    });
}

TEST(SquareRecords, LearnsProfilesOnlyWithUserAndName)
{
    learnSquareProfile(squareRecordObj(R"({"user":"lp1","face":"f"})"));
    learnSquareProfile(squareRecordObj(R"({"user":"lp2","name":"Ann"})"));
    learnSquareProfile(squareRecordObj(R"({"user":"lp3","name":"Old","face":"o"})"));
    // A later record replaces the profile as a whole: it has no face, so the earlier "o" is gone
    // and the result is "New/".
    learnSquareProfile(squareRecordObj(R"({"user":"lp3","name":"New"})"));
    // The user must be a real text; the number 5 is not learned as "5".
    learnSquareProfile(squareRecordObj(R"({"user":5,"name":"Num"})"));
    learnSquareProfile(squareRecordObj(R"({"user":"lp4","name":7,"face":"f"})"));
    EXPECT_EQ(profileOf("lp1"), "none");
    EXPECT_EQ(profileOf("lp2"), "Ann/");
    EXPECT_EQ(profileOf("lp3"), "New/");
    EXPECT_EQ(profileOf("5"), "none");
    EXPECT_EQ(profileOf("lp4"), "none");

    // A dropped item still teaches its person; the comment reader learns, read() does not.
    const SquarePage page = SquarePage::fromJson(squareRecordObj(R"({"items":[{"user":"lp5","name":"Eve","latest":{"at":1}},
        {"user":"lp6","latest":{"id":"s6"}},{"latest":{"id":"s7"},"user":""},"x"]})"));
    // One of four items is left. The first has a story without an id, the third an empty user, and
    // the last is no object.
    ASSERT_EQ(page.items.size(), 1);
    EXPECT_EQ(page.items[0].user, "lp6");
    EXPECT_EQ(profileOf("lp5"), "Eve/");
    // Only fromJson() teaches the profile table; read() parses the same record without that side
    // effect.
    StoryComment::read(squareRecordObj(R"({"user":"lp7","name":"Quiet"})"));
    EXPECT_EQ(profileOf("lp7"), "none");
    EXPECT_EQ(StoryComment::fromJson(squareRecordObj(R"({"user":"lp8","name":"Loud","text":"t"})")).text, "t");
    EXPECT_EQ(profileOf("lp8"), "Loud/");
}

TEST(StoryRecords, ReadersTolerateMistypedValues)
{
    // Mistyped fields fall back to defaults one by one, and numbers out of range are pulled to the
    // nearest bound. copyWith() applies the same bounds again: x -1 becomes 0, y 2 becomes 1 and
    // scale 0 becomes 0.2, while the rotation is left as given.
    runCases({
        {"empty story", [] { return storyLine(Story::fromJson({})); }, "|||0|0|false|img|0|public|no music"},
        {"seen as text or number", [] {
             return b(Story::fromJson(squareRecordObj(R"({"seen":"true"})")).seen) + b(Story::fromJson(squareRecordObj(R"({"seen":1})")).seen);
         }, "falsefalse"},
        {"fraction truncated, text count 0, texts only", [] {
             // The number 7 is no id and the text "3" no view count, while 12.9 is cut to 12. Of
             // the overlays {} counts and 5 does not, which gives 1. Music and media that are no
             // objects are treated as missing.
             return storyLine(Story::fromJson(squareRecordObj(R"({"id":7,"owner":"u","at":12.9,"views":"3","overlays":[{},5],"music":"x","media":"y"})")));
         }, "|u||12|0|false|img|1|public|no music"},
        {"music object", [] { return storyLine(Story::fromJson(squareRecordObj(R"({"id":"s","music":{"id":3}})"))); }, "s|||0|0|false|img|0|public|3"},
        {"overlay clamped", [] {
             // The unknown kind "sticker" becomes "text". x and y are held within 0 to 1 and the
             // scale at no more than 5, so 9 becomes 5.
             return overlayLine(StoryOverlay::fromJson(squareRecordObj(R"({"kind":"sticker","text":"hi","x":1.7,"y":-3,"scale":9,"rot":7})")));
         }, "text hi x=1 y=0 scale=5 rot=7"},
        {"overlay defaults", [] { return overlayLine(StoryOverlay::fromJson(squareRecordObj(R"({"kind":"emoji","x":"1","scale":0.01})"))); }, "emoji  x=0.5 y=0.5 scale=0.2 rot=0"},
        {"overlay copy clamps again", [] { return overlayLine(StoryOverlay{}.copyWith(std::nullopt, -1.0, 2.0, 0.0, -9.0)); }, "text  x=0 y=1 scale=0.2 rot=-9"},
        {"capital VIDEO is a picture", [] {
             // The type is matched with its case, so "VIDEO" falls back to a picture. A picture
             // previews its own url, a video its thumb, even when that is empty.
             const auto m = StoryMedia::fromJson(squareRecordObj(R"({"type":"VIDEO","url":"u","thumb":"t"})"));
             return m.type + " " + m.preview();
         }, "img u"},
        {"video preview is the poster", [] { return StoryMedia::fromJson(squareRecordObj(R"({"type":"video","url":"u"})")).preview(); }, ""},
        {"empty mode is public", [] { return StoryVisibility::fromJson(squareRecordObj(R"({"mode":"","users":["a"]})")).mode; }, "public"},
        {"include nobody", [] {
             // Neither 5 nor null is a user name, so the list ends up empty: the story is
             // restricted but the choice is not complete, and "users" is left out of the JSON.
             const auto v = StoryVisibility::fromJson(squareRecordObj(R"({"mode":"include","users":[5,null]})"));
             return b(v.restricted()) + b(v.complete()) + text(v.toJson());
         }, R"(truefalse{"mode":"include"})"},
        {"exclude listed", [] { return text(StoryVisibility::fromJson(squareRecordObj(R"({"mode":"exclude","users":["a",1]})")).toJson()); },
         R"({"mode":"exclude","users":["a"]})"},
        {"square with users sends none", [] { return text(StoryVisibility{"square", {"a"}}.toJson()); }, R"({"mode":"square"})"},
    });
}

TEST(StoryRecords, PublishForms)
{
    // Keys without meaning for a kind are left out even when the field is set: dur for a picture,
    // colour for an emoji. An empty thumb is dropped, but width and height are written even at 0.
    runCases({
        {"picture has no dur", [] { return text(StoryMedia{"img", "u", "t", 4, 3, 9}.toJson()); }, R"({"type":"img","url":"u","thumb":"t","w":4,"h":3})"},
        {"video without poster has no thumb", [] { return text(StoryMedia{"video", "u", "", 0, 0, 8}.toJson()); }, R"({"type":"video","url":"u","w":0,"h":0,"dur":8})"},
        {"emoji has no colour", [] { return text(StoryOverlay{"emoji", "x", 0.5, 0.5, 1, 0, "#ff0000"}.toJson()); },
         R"({"kind":"emoji","text":"x","x":0.5,"y":0.5,"scale":1,"rot":0})"},
        {"coloured text", [] { return text(StoryOverlay{"text", "x", 0.5, 0.5, 1, 0, "#ff0000"}.toJson()).contains(R"("color":"#ff0000")") ? "yes" : "no"; }, "yes"},
        {"body with music", [] {
             // The body is compared as text, so the key order counts too. The song's title does
             // not go out, only its id, start and volumes.
             return text(storyBody({}, "", {StoryOverlay{}}, {}, NoteMusic{"t", "Song", 1, 2, 3}));
         }, R"({"media":{"type":"img","url":"","w":0,"h":0},"filter":"","overlays":[{"kind":"text","text":"","x":0.5,"y":0.5,"scale":1,"rot":0}],)"
            R"("visibility":{"mode":"public"},"music":{"id":"t","start":1,"vol":2,"mvol":3}})"},
        {"body without music", [] { return storyBody({}, "mono", {}, {}).contains("music") ? "music" : "none"; }, "none"},
    });
}

TEST(StoryRecords, GroupsAndFeed)
{
    // Groups without a user or without stories are dropped. An unseen story outweighs the server's
    // false flag (unseenOld), and a true flag holds even if the stories are seen (flagged).
    // seenOld comes before seenNew because its latest of 60 beats 50.
    const StoryFeed feed = StoryFeed::fromJson(squareRecordObj(R"({"mine":[{"id":"m2","at":2},"x",{"id":"m1","at":1}],"friends":[
        {"user":"seenNew","stories":[{"id":"a","at":50,"seen":true}]},
        {"user":"","stories":[{"id":"b"}]},
        {"user":"empty","stories":[]},
        {"user":"unseenOld","stories":[{"id":"c2","at":2,"seen":true},{"id":"c1","at":1}],"unseen":false},
        {"user":"seenOld","stories":[{"id":"d","at":5,"seen":true}],"latest":60},
        {"user":"flagged","stories":[{"id":"e","at":1,"seen":true}],"unseen":true}]})"));
    QStringList mine;
    for (const Story& s : feed.mine)
        mine << s.id;
    // Stories are put oldest first, though the server sent m2 before m1, and the "x" is dropped.
    EXPECT_EQ(mine.join(','), "m1,m2");
    QStringList groups;
    for (const StoryGroup& g : feed.friends)
        groups << groupLine(g);
    // Unseen first, then the newest (the larger of "latest" and the last story).
    EXPECT_EQ(groups.join(' '), "unseenOld:true:c1,c2 flagged:true:e seenOld:false:d seenNew:false:a");
    EXPECT_EQ(feed.friends[2].newest(), 60);
    // c1 was sent after c2 but is older, so sorting puts this unseen story at index 0.
    EXPECT_EQ(feed.friends[0].startIndex(), 0);

    const StoryGroup g = StoryGroup::fromJson(squareRecordObj(R"({"user":"u","latest":9,"unseen":true,"stories":[{"id":"x","at":3,"seen":true},{"id":"y","at":4}]})"));
    EXPECT_EQ(g.startIndex(), 1);
    // The copy works out its values from the stories it is given: one seen story at 3 gives unseen
    // false and latest 3. With no stories there is nothing to derive from, and the old 9 is kept.
    const StoryGroup seen = g.copyWith({g.stories[0]});
    EXPECT_FALSE(seen.unseen) << "the server flag is not carried over";
    EXPECT_EQ(seen.latest, 3);
    EXPECT_EQ(g.copyWith({}).latest, 9);
    EXPECT_EQ(StoryGroup{}.newest(), 0);
    EXPECT_TRUE(StoryFeed::empty().mine.isEmpty() && StoryFeed::empty().friends.isEmpty());
}

TEST(StoryRecords, ShowFor)
{
    runCases({
        {"video dur 0", [] { return QString::number(Story::fromJson(squareRecordObj(R"({"media":{"type":"video","dur":0}})")).showFor().count()); }, "60"},
        {"video dur 200", [] { return QString::number(Story::fromJson(squareRecordObj(R"({"media":{"type":"video","dur":200}})")).showFor().count()); }, "60"},
        {"video dur 8", [] { return QString::number(Story::fromJson(squareRecordObj(R"({"media":{"type":"video","dur":8}})")).showFor().count()); }, "8"},
        {"picture with music", [] { return QString::number(Story::fromJson(squareRecordObj(R"({"music":{}})")).showFor().count()); }, "15"},
        {"picture", [] { return QString::number(Story::fromJson({}).showFor().count()); }, "5"},
    });
}

TEST(FeedEvents, BuildsAndSlices)
{
    // A measure that is not set leaves its key out, while one set to 0 is sent. An empty post ID
    // yields no event, whatever its kind.
    runCases({
        {"all measures", [] { return text(*feedEvent("view", "p", "video", {.pos = 1, .ms = 1500, .pct = 95})); },
         R"({"t":"view","p":"p","page":"video","pos":1,"ms":1500,"pct":95})"},
        {"no measures", [] { return text(*feedEvent("open", "p", "discover")); }, R"({"t":"open","p":"p","page":"discover"})"},
        {"zero measure is sent", [] { return text(*feedEvent("imp", "p", "discover", {.pos = 0})); }, R"({"t":"imp","p":"p","page":"discover","pos":0})"},
        {"empty post dropped", [] { return b(feedEvent("nope", "", "discover").has_value()); }, "false"},
        {"feed off drops all but nope", [] {
             // With the feed switched off, the five other kinds yield nothing and appear as
             // dashes; only "nope" still goes out.
             QString kept;
             for (const char* t : {"imp", "open", "skip", "view", "done", "nope"})
                 kept += feedEvent(t, "p", "discover", {}, false) ? QString(t) : QString("-");
             return kept;
         }, "-----nope"},
    });

    QList<kesh::OrderedJsonObject> events;
    // The result can be dereferenced unchecked because the post ID is never empty and the feed is
    // on by default.
    for (int i = 0; i < 120; ++i)
        events.append(*feedEvent("imp", QString::number(i), "discover"));
    // At most 50 events go into a slice, so 120 split into 50, 50 and 20. The order is kept: the
    // second slice starts with post 50 and the third ends with 119.
    const QList<QList<kesh::OrderedJsonObject>> slices = feedEventSlices(events);
    ASSERT_EQ(slices.size(), 3);
    EXPECT_EQ(slices[0].size(), 50);
    EXPECT_EQ(slices[1].size(), 50);
    EXPECT_EQ(slices[2].size(), 20);
    EXPECT_EQ(slices[1].first().toObject().value("p").toString(), "50");
    EXPECT_EQ(slices[2].last().toObject().value("p").toString(), "119");
    EXPECT_EQ(QString::fromUtf8(feedEventsBody({slices[0].first()})), R"({"events":[{"t":"imp","p":"0","page":"discover"}]})");
    // No events give no slices, not one empty slice, so a loop over them has nothing to send.
    EXPECT_TRUE(feedEventSlices({}).isEmpty());
}
