/*
 * Table tests for the square and stories clients, checking requests, reply parsing and the
 * profiles picked up along the way. The dump overloads flatten each result type into a short
 * string, which described() or learnt() then supplies as a row's outcome. learnt() also appends
 * what squareProfiles() holds for chosen users, because some calls record names and faces there as
 * a side effect. That store is shared by the rows, so the user ids checked through it are kept
 * distinct from row to row.
 */
#include "tests/api/endpoint_table.h"

#include "src/api/square/feed_events.h"
#include "src/api/square/square_client.h"
#include "src/api/stories/stories_client.h"

#include <gtest/gtest.h>

using namespace kesh::api;
using namespace kesh::test;

// Found by argument-dependent lookup from the table runner.
namespace kesh::api {
using kesh::test::dump;
// The time comes first, so a block by u1 at 5 prints as "5|u1"; a time that was not a number shows
// as 0.
QString dump(const SquareBlock& b) { return dump(b.at) + "|" + b.user; }
// An absent reaction leaves an empty middle field, as in "0||u1", so the number of separators
// stays the same.
QString dump(const StoryViewer& v) { return QStringList{dump(v.at), v.reaction, v.user}.join('|'); }
QString dump(const Story& s)
{
    // Music is optional and must be tested before its id is read. The "-" keeps a story without
    // music distinct from one whose track has an empty id. A bare story such as
    // {"id":"m1","at":10} prints as "m1||10|false|img|-", which also shows that img is the media
    // type when none is given.
    return QStringList{s.id, s.owner, dump(s.at), dump(s.seen), s.media.type, s.music ? s.music->id : "-"}.join('|');
}
// Prints unseen and latest ahead of the stories, since those two values explain the order of the
// groups in a feed.
QString dump(const StoryGroup& g) { return g.user + ":" + dump(g.unseen) + ":" + dump(g.latest) + ":" + dump(g.stories); }
QString dump(const StoryFeed& f) { return "mine=" + dump(f.mine) + " friends=" + dump(f.friends); }
// The name alone is printed, so the count of 3 in the hotTopics reply has no place in the expected
// text.
QString dump(const TopicCount& t) { return t.name; }
// The owner is not printed; an entry with nothing usable comes out as "|||0".
QString dump(const CollSummary& c) { return QStringList{c.id, c.name, c.cover, dump(c.count)}.join('|'); }
QString dump(const Track& t) { return QStringList{t.id, t.title, t.category, t.url, dump(t.dur)}.join('|'); }
// Covers the two flags; bannedUntil in a reply does not reach the text.
QString dump(const SquareMe& m) { return "enabled=" + dump(m.enabled) + " banned=" + dump(m.banned); }
// The author's name and face are left out here because they are checked through the profile store
// instead.
QString dump(const StoryComment& c) { return QStringList{c.id, c.user, c.text, dump(c.at)}.join('|'); }
QString dump(const SquareItem& i) { return i.user + ":" + i.latest.id + ":" + dump(i.unseen); }
// Reduces a page to its items, so the next cursor in a reply is not part of the comparison.
QString dump(const SquarePage& p) { return dump(p.items); }
} // namespace kesh::api

namespace {
using J = QJsonObject;
using A = QJsonArray;

// "none" means no profile was recorded, which differs from a profile without a face: the latter
// keeps its slash, as in "Dee/".
QString profileText(const QString& user)
{
    // The store outlives a single row. A "none" expectation holds only if no earlier row recorded
    // that user, so a new row that uses learnt() needs ids of its own, like the fl, cu, sq and su
    // ones.
    const auto& profiles = kesh::api::squareProfiles();
    const auto it = profiles.constFind(user);
    return it == profiles.constEnd() ? QStringLiteral("none") : it->name + "/" + it->face;
}

// The result, then the square profile recorded for each of the users.
template <typename T>
QCoro::Task<QString> learnt(QCoro::Task<T> task, QStringList users)
{
    // The call has to finish before the profiles are read, since parsing its reply is what records
    // them. Both parameters are taken by value, so the coroutine frame owns them; a reference to
    // the temporary user list could dangle once the coroutine suspends.
    const T value = co_await std::move(task);
    QStringList parts{dump(value)};
    // Profiles follow in the order the caller lists the users, not in the order of the reply,
    // which keeps the text predictable.
    for (const QString& user : users)
        parts << user + "=" + profileText(user);
    co_return parts.join(' ');
}

QList<kesh::OrderedJsonObject> sampleEvents()
{
    // The dereferences rely on feedEvent producing an event for these inputs. The first sets just
    // pos, and its expected body has no ms or pct; the second shows that a pos of 0 is still sent.
    return {*kesh::api::feedEvent("imp", "n1", "discover", {.pos = 3}),
            *kesh::api::feedEvent("view", "n2", "video", {.pos = 0, .ms = 1500, .pct = 95})};
}

kesh::OrderedJsonObject samplePicture()
{
    // With the last two arguments empty, the postStory row expects an img media object, the
    // filter, an empty overlays list and a public visibility.
    return kesh::api::storyBody({.url = "https://m/p.jpg", .w = 10, .h = 20}, "warm", {}, {});
}

// An empty body is not an error in the rows that use it. Each method falls back to its own neutral
// result: "{}" for notesDiscover, "null" for removing a saved note, "false" for setFollow, but
// "true" for feedPersonalized.
const CannedReply kEmpty = ok("");
// A text body separates strict methods from lenient ones: notesDiscover, squareMe and
// squareStoriesBy raise ReplyShapeError, while followingList, squareBlocks, storyViewers and
// squareUser return an empty list.
const CannedReply kText{200, "text/plain", "hello"};

} // namespace

// One flag selects the HTTP method for saveNote and setFollow: true sends POST, false sends DELETE
// to the same path. The follow state is true only for a JSON true, so the text "true" counts as
// false. followingList drops ids that are not strings, but reads profiles separately from the
// users list: fl4 is recorded though it is not followed, while fl2 (not an object) and fl3 (empty
// nickname) are not.
TEST(Endpoints, SquareNotesFollowingAndSaving)
{
    // Paging parameters are not uniform, and the expected URLs fix the differences. notesDiscover
    // and notesVideos send cursor even when empty, and notesDiscover writes a space as %20.
    // notesFriends, notesTopic and savedNotes omit an empty before but keep the trailing "?", and
    // write a space as +. notesSearch drops an empty cursor. In hotTopics a null name stays as an
    // empty entry and 5 becomes "5", while a bare string is skipped, giving "[cats,,5]".
    const QList<EndpointCase> cases{
        {"notesDiscover cursor", [](BizApi& a) { return described(a.square().notesDiscover("a b")); }, "GET /biz/moments/notes/discover?cursor=a%20b&limit=20", {},
         ok(R"({"posts":[{"id":"p"}],"next":"n"})"), R"({"next":"n","posts":[{"id":"p"}]})"},
        {"notesDiscover first page", [](BizApi& a) { return described(a.square().notesDiscover("")); }, "GET /biz/moments/notes/discover?cursor=&limit=20", {}, kEmpty, "{}"},
        {"notesDiscover text reply", [](BizApi& a) { return described(a.square().notesDiscover("")); }, "GET /biz/moments/notes/discover?cursor=&limit=20", {}, kText, "ReplyShapeError"},
        {"notesFriends first page", [](BizApi& a) { return described(a.square().notesFriends()); }, "GET /biz/moments/notes/friends?", {}, ok("{}"), "{}"},
        {"notesFriends before", [](BizApi& a) { return described(a.square().notesFriends("a b")); }, "GET /biz/moments/notes/friends?before=a+b", {}, ok("{}"), "{}"},
        {"notesVideos first page", [](BizApi& a) { return described(a.square().notesVideos()); }, "GET /biz/moments/notes/videos?cursor=&limit=20", {}, ok("{}"), "{}"},
        {"notesVideos cursor", [](BizApi& a) { return described(a.square().notesVideos("x/y&z")); }, "GET /biz/moments/notes/videos?cursor=x%2Fy%26z&limit=20", {}, ok("{}"), "{}"},
        {"notesVideos array reply", [](BizApi& a) { return described(a.square().notesVideos()); }, "GET /biz/moments/notes/videos?cursor=&limit=20", {}, ok("[]"), "ReplyShapeError"},
        {"notesTopic", [](BizApi& a) { return described(a.square().notesTopic("cats & dogs/#1")); }, "GET /biz/moments/notes/topic/cats%20%26%20dogs%2F%231?", {}, ok("{}"), "{}"},
        {"notesTopic before", [](BizApi& a) { return described(a.square().notesTopic("cats", "c 1")); }, "GET /biz/moments/notes/topic/cats?before=c+1", {}, ok("{}"), "{}"},
        {"savedNotes first page", [](BizApi& a) { return described(a.square().savedNotes()); }, "GET /biz/moments/notes/saves?", {}, ok("{}"), "{}"},
        {"savedNotes before", [](BizApi& a) { return described(a.square().savedNotes("k&x")); }, "GET /biz/moments/notes/saves?before=k%26x", {}, ok("{}"), "{}"},
        {"notesSearch first page", [](BizApi& a) { return described(a.square().notesSearch("users", "a b&c=d")); }, "GET /biz/moments/notes/search?type=users&q=a+b%26c%3Dd", {},
         ok(R"({"users":[{"id":"u"}],"next":""})"), R"({"next":"","users":[{"id":"u"}]})"},
        {"notesSearch empty cursor", [](BizApi& a) { return described(a.square().notesSearch("notes", "x", "")); }, "GET /biz/moments/notes/search?type=notes&q=x", {}, ok("{}"), "{}"},
        {"notesSearch cursor", [](BizApi& a) { return described(a.square().notesSearch("topics", "x", "a b")); }, "GET /biz/moments/notes/search?type=topics&q=x&cursor=a+b", {}, ok("{}"), "{}"},
        {"notesSearch 404", [](BizApi& a) { return described(a.square().notesSearch("notes", "x")); }, "GET /biz/moments/notes/search?type=notes&q=x", {},
         {404, "application/json", R"({"error":"no"})"}, "BizException 404"},
        {"hotTopics", [](BizApi& a) { return described(a.square().hotTopics()); }, "GET /biz/moments/notes/hot-topics", {},
         ok(R"({"topics":[{"name":"cats","count":3},{"name":null},{"name":5},"x"]})"), "[cats,,5]"},
        {"hotTopics not an object", [](BizApi& a) { return described(a.square().hotTopics()); }, "GET /biz/moments/notes/hot-topics", {}, ok(R"([{"name":"x"}])"), "[]"},
        {"hotTopics topics not a list", [](BizApi& a) { return described(a.square().hotTopics()); }, "GET /biz/moments/notes/hot-topics", {}, ok(R"({"topics":{"name":"x"}})"), "[]"},
        {"saveNote", [](BizApi& a) { return described(a.square().saveNote("n/1", true)); }, "POST /biz/moments/notes/saves/n%2F1", {}, ok("{}"), "{}"},
        {"saveNote remove", [](BizApi& a) { return described(a.square().saveNote("n/1", false)); }, "DELETE /biz/moments/notes/saves/n%2F1", {}, kEmpty, "null"},
        {"followState", [](BizApi& a) { return described(a.square().followState("u 1")); }, "GET /biz/moments/notes/follow/u%201", {}, ok(R"({"following":true})"), "true"},
        {"followState not exactly true", [](BizApi& a) { return described(a.square().followState("u")); }, "GET /biz/moments/notes/follow/u", {}, ok(R"({"following":"true"})"), "false"},
        {"setFollow", [](BizApi& a) { return described(a.square().setFollow("u?x", true)); }, "POST /biz/moments/notes/follow/u%3Fx", {}, ok(R"({"following":true})"), "true"},
        {"setFollow off, empty reply", [](BizApi& a) { return described(a.square().setFollow("u", false)); }, "DELETE /biz/moments/notes/follow/u", {}, kEmpty, "false"},
        {"setFollow 403", [](BizApi& a) { return described(a.square().setFollow("u", true)); }, "POST /biz/moments/notes/follow/u", {}, {403, "application/json", "{}"}, "BizException 403"},
        {"followingList learns profiles", [](BizApi& a) { return learnt(a.square().followingList(), {"fl1", "fl2", "fl3", "fl4"}); }, "GET /biz/moments/notes/following", {},
         ok(R"({"users":["fl1",7,"fl2",null],"profiles":{"fl1":{"nickname":"Ann","face":"f1"},"fl2":"Bob","fl3":{"nickname":"","face":"f3"},"fl4":{"nickname":"Dee"}}})"),
         R"(["fl1","fl2"] fl1=Ann/f1 fl2=none fl3=none fl4=Dee/)"},
        {"followingList not an object", [](BizApi& a) { return described(a.square().followingList()); }, "GET /biz/moments/notes/following", {}, kText, "[]"},
    };
    runEndpointCases(cases);
}

// putCollection separates "not given" from "empty". Passing no items and no name sends an empty
// object, whereas an empty list and an empty string are both sent, as items [] and name "". The
// order of items is preserved, so "n2","n1" must not be sorted.
TEST(Endpoints, SquareCollections)
{
    // A collection with an empty id is kept and prints as "|||0"; only the entry that is not an
    // object is dropped. removeFromCollection encodes its two ids separately, so the slash inside
    // "c/1" cannot be taken for a path separator.
    const QList<EndpointCase> cases{
        {"myCollections", [](BizApi& a) { return described(a.square().myCollections()); }, "GET /biz/moments/notes/collections", {},
         ok(R"({"collections":[{"id":1,"name":"N","cover":"c","count":2,"owner":"o"},{"id":""},3]})"), "[1|N|c|2,|||0]"},
        {"myCollections not an object", [](BizApi& a) { return described(a.square().myCollections()); }, "GET /biz/moments/notes/collections", {}, ok("[]"), "[]"},
        {"userCollections", [](BizApi& a) { return described(a.square().userCollections("u/1")); }, "GET /biz/moments/notes/collections/user/u%2F1", {},
         ok(R"({"collections":"x"})"), "[]"},
        {"collection", [](BizApi& a) { return described(a.square().collection("c 1")); }, "GET /biz/moments/notes/collections/c%201", {},
         ok(R"({"posts":[],"owner":{"id":"o"}})"), R"({"owner":{"id":"o"},"posts":[]})"},
        {"collection empty", [](BizApi& a) { return described(a.square().collection("c")); }, "GET /biz/moments/notes/collections/c", {}, kEmpty, "{}"},
        {"putCollection items only", [](BizApi& a) { return described(a.square().putCollection("c/1", QStringList{"n2", "n1"})); }, "PUT /biz/moments/notes/collections/c%2F1",
         J{{"items", A{"n2", "n1"}}}, ok(R"({"id":"c/1"})"), R"({"id":"c/1"})"},
        {"putCollection name only", [](BizApi& a) { return described(a.square().putCollection("c", std::nullopt, QString("Trips"))); }, "PUT /biz/moments/notes/collections/c",
         J{{"name", "Trips"}}, kEmpty, "{}"},
        {"putCollection both", [](BizApi& a) { return described(a.square().putCollection("c", QStringList{}, QString(""))); }, "PUT /biz/moments/notes/collections/c",
         J{{"name", ""}, {"items", A{}}}, ok("{}"), "{}"},
        {"putCollection number reply", [](BizApi& a) { return described(a.square().putCollection("c")); }, "PUT /biz/moments/notes/collections/c", J{}, ok("5"), "ReplyShapeError"},
        {"deleteCollection", [](BizApi& a) { return described(a.square().deleteCollection("c#1")); }, "DELETE /biz/moments/notes/collections/c%231", {}, ok("{}"), "{}"},
        {"removeFromCollection", [](BizApi& a) { return described(a.square().removeFromCollection("c/1", "n 2")); }, "DELETE /biz/moments/notes/collections/c%2F1/items/n%202", {},
         ok("{}"), "{}"},
    };
    runEndpointCases(cases);
}

// Flags lean towards their defaults. Only a JSON false turns enabled off, so 0 still gives true,
// and only a JSON true sets banned, so the text "true" gives false. feedPersonalized likewise
// stays true for null and for an empty body.
TEST(Endpoints, SquareProfileBlocksFeedAndMusic)
{
    // Numbers are handled per field: a track id of 1 becomes "1" and a dur of 61.7 is cut to 61,
    // but a numeric user in squareBlocks causes that entry to be dropped. A track holding nothing
    // but a dur is still kept.
    const QList<EndpointCase> cases{
        {"squareMe", [](BizApi& a) { return described(a.square().squareMe()); }, "GET /biz/square/me", {},
         ok(R"({"enabled":0,"banned":"true","bannedUntil":5})"), "enabled=true banned=false"},
        {"squareMe banned", [](BizApi& a) { return described(a.square().squareMe()); }, "GET /biz/square/me", {}, ok(R"({"enabled":false,"banned":true})"), "enabled=false banned=true"},
        {"squareMe empty", [](BizApi& a) { return described(a.square().squareMe()); }, "GET /biz/square/me", {}, kEmpty, "enabled=true banned=false"},
        {"squareMe text", [](BizApi& a) { return described(a.square().squareMe()); }, "GET /biz/square/me", {}, kText, "ReplyShapeError"},
        {"squareBlocks", [](BizApi& a) { return described(a.square().squareBlocks()); }, "GET /biz/square/blocks", {},
         ok(R"({"blocks":[{"user":"u1","at":5},{"user":7,"at":1},{"user":"u2","at":"x"},"u3"]})"), "[5|u1,0|u2]"},
        {"squareBlocks text", [](BizApi& a) { return described(a.square().squareBlocks()); }, "GET /biz/square/blocks", {}, kText, "[]"},
        {"squareBlock", [](BizApi& a) { return described(a.square().squareBlock("u/1")); }, "POST /biz/square/blocks", J{{"user", "u/1"}}, ok("{}"), "{}"},
        {"squareUnblock", [](BizApi& a) { return described(a.square().squareUnblock("u/1")); }, "DELETE /biz/square/blocks/u%2F1", {}, ok("{}"), "{}"},
        {"feedPersonalized null", [](BizApi& a) { return described(a.square().feedPersonalized()); }, "GET /biz/moments/feed/settings", {}, ok(R"({"personalized":null})"), "true"},
        {"feedPersonalized off", [](BizApi& a) { return described(a.square().feedPersonalized()); }, "GET /biz/moments/feed/settings", {}, ok(R"({"personalized":false})"), "false"},
        {"feedPersonalized empty", [](BizApi& a) { return described(a.square().feedPersonalized()); }, "GET /biz/moments/feed/settings", {}, kEmpty, "true"},
        {"setFeedPersonalized", [](BizApi& a) { return described(a.square().setFeedPersonalized(false)); }, "PUT /biz/moments/feed/settings", J{{"personalized", false}}, ok("{}"), "{}"},
        {"feedEvents", [](BizApi& a) { return described(a.square().feedEvents(sampleEvents())); }, "POST /biz/moments/feed/events",
         J{{"events", A{J{{"t", "imp"}, {"p", "n1"}, {"page", "discover"}, {"pos", 3}},
                        J{{"t", "view"}, {"p", "n2"}, {"page", "video"}, {"pos", 0}, {"ms", 1500}, {"pct", 95}}}}},
         ok("{}"), "{}"},
        {"feedEvents 500", [](BizApi& a) { return described(a.square().feedEvents({})); }, "POST /biz/moments/feed/events", J{{"events", A{}}},
         {500, "text/plain", "down"}, "BizException 500"},
        {"musicTracks", [](BizApi& a) { return described(a.square().musicTracks()); }, "GET /biz/music", {},
         ok(R"({"tracks":[{"id":1,"title":"T","category":"pop","url":null,"dur":"x","artist":"a"},{"dur":61.7},"x"]})"), "[1|T|pop||0,||||61]"},
        {"musicTracks empty", [](BizApi& a) { return described(a.square().musicTracks()); }, "GET /biz/music", {}, kEmpty, "[]"},
    };
    runEndpointCases(cases);
}

// The feed is reordered after parsing. Stories run oldest first, so m2 at 20 and m1 at 10 come out
// as m1, m2. Friends with something unseen come first, then the larger latest: fresh leads with
// latest 0, followed by new (9) and old (5). Unseen is worked out from the stories, as f1 is not
// seen although the reply says false. Groups with no user or no stories are dropped.
TEST(Endpoints, Stories)
{
    // Recording a profile and keeping an item are separate decisions. In squareStoriesBy, sq2 has
    // no latest id and is left off the page, yet its name is recorded as "Bob/"; sq3 stays on the
    // page but has no name, so its profile is "none". squareUser records under the user in the
    // reply, su1, not the requested "u 1". A comment whose id is the number 5 is kept with an
    // empty id, while a viewer whose user is the number 7 is dropped.
    const QList<EndpointCase> cases{
        {"stories", [](BizApi& a) { return described(a.stories().stories()); }, "GET /biz/stories", {},
         ok(R"({"mine":[{"id":"m2","at":20},"x",{"id":"m1","at":10}],"friends":[
                {"user":"old","stories":[{"id":"o1","at":5,"seen":true}],"latest":5},
                {"user":"","stories":[{"id":"e1"}]},
                {"user":"none","stories":[]},
                {"user":"new","stories":[{"id":"n1","at":9,"seen":true}],"latest":9},
                {"user":"fresh","stories":[{"id":"f2","at":3,"seen":true},{"id":"f1","at":1}],"unseen":false}]})"),
         "mine=[m1||10|false|img|-,m2||20|false|img|-] friends=[fresh:true:0:[f1||1|false|img|-,f2||3|true|img|-],"
         "new:false:9:[n1||9|true|img|-],old:false:5:[o1||5|true|img|-]]"},
        {"stories empty", [](BizApi& a) { return described(a.stories().stories()); }, "GET /biz/stories", {}, kEmpty, "mine=[] friends=[]"},
        {"stories 401", [](BizApi& a) { return described(a.stories().stories()); }, "GET /biz/stories", {}, {401, "application/json", R"({"error":"x"})"}, "BizException 401"},
        {"story", [](BizApi& a) { return described(a.stories().story("s/1")); }, "GET /biz/stories/s%2F1", {},
         ok(R"({"id":"s/1","owner":"u","at":12.9,"seen":1,"media":{"type":"video"},"music":{"id":"t1"}})"), "s/1|u|12|false|video|t1"},
        {"story array reply", [](BizApi& a) { return described(a.stories().story("s")); }, "GET /biz/stories/s", {}, ok("[]"), "ReplyShapeError"},
        {"postStory", [](BizApi& a) { return described(a.stories().postStory(samplePicture())); }, "POST /biz/stories",
         J{{"media", J{{"type", "img"}, {"url", "https://m/p.jpg"}, {"w", 10}, {"h", 20}}}, {"filter", "warm"}, {"overlays", A{}},
           {"visibility", J{{"mode", "public"}}}},
         ok(R"({"id":"s9","owner":"me","at":7})"), "s9|me|7|false|img|-"},
        {"deleteStory", [](BizApi& a) { return described(a.stories().deleteStory("s 1")); }, "DELETE /biz/stories/s%201", {}, ok("{}"), "{}"},
        {"viewStory without reaction", [](BizApi& a) { return described(a.stories().viewStory("s")); }, "POST /biz/stories/s/view", J{}, ok("{}"), "{}"},
        {"viewStory reaction", [](BizApi& a) { return described(a.stories().viewStory("s/1", "❤️")); }, "POST /biz/stories/s%2F1/view", J{{"reaction", "❤️"}}, ok("{}"), "{}"},
        {"storyViewers", [](BizApi& a) { return described(a.stories().storyViewers("s")); }, "GET /biz/stories/s/viewers", {},
         ok(R"({"viewers":[{"user":7,"at":1},{"user":"u1"},{"user":"u2","at":3,"reaction":"👍"},{"user":"u3","reaction":5},[]]})"), "[0||u1,3|👍|u2,0||u3]"},
        {"storyViewers text", [](BizApi& a) { return described(a.stories().storyViewers("s")); }, "GET /biz/stories/s/viewers", {}, kText, "[]"},
        {"storyComments learns authors", [](BizApi& a) { return learnt(a.stories().storyComments("s#1"), {"cu1", "cu2"}); }, "GET /biz/stories/s%231/comments", {},
         ok(R"({"comments":[{"id":"k","user":"cu1","name":"Cat","face":"cf","text":"hi","at":12.9},{"id":5,"user":"cu2","face":"f"},"x"]})"),
         "[k|cu1|hi|12,|cu2||0] cu1=Cat/cf cu2=none"},
        {"addStoryComment learns author", [](BizApi& a) { return learnt(a.stories().addStoryComment("s", "hi"), {"cu3"}); }, "POST /biz/stories/s/comments", J{{"text", "hi"}},
         ok(R"({"id":"k2","user":"cu3","name":"Dee","text":"hi","at":4})"), "k2|cu3|hi|4 cu3=Dee/"},
        {"addStoryComment empty", [](BizApi& a) { return described(a.stories().addStoryComment("s", "")); }, "POST /biz/stories/s/comments", J{{"text", ""}}, kEmpty, "|||0"},
        {"deleteStoryComment", [](BizApi& a) { return described(a.stories().deleteStoryComment("s/1", "k/2")); }, "DELETE /biz/stories/s%2F1/comments/k%2F2", {}, ok("{}"), "{}"},
        {"squareStoriesBy", [](BizApi& a) { return learnt(a.stories().squareStoriesBy(30), {"sq1", "sq2", "sq3"}); }, "GET /biz/stories/square?sort=fresh&limit=30", {},
         ok(R"({"items":[{"user":"sq1","name":"Ann","face":"a","latest":{"id":"l1"},"unseen":true,"count":2},
                         {"user":"sq2","name":"Bob","latest":{"at":5}},
                         {"name":"Nobody","latest":{"id":"l3"}},
                         {"user":"sq3","face":"c","latest":{"id":"l4"},"unseen":"yes"},
                         7],"next":"n"})"),
         "[sq1:l1:true,sq3:l4:false] sq1=Ann/a sq2=Bob/ sq3=none"},
        {"squareStoriesBy following", [](BizApi& a) { return described(a.stories().squareStoriesBy(60, true)); }, "GET /biz/stories/square?sort=fresh&limit=60&following=1", {},
         ok(R"({"items":"x"})"), "[]"},
        {"squareStoriesBy text", [](BizApi& a) { return described(a.stories().squareStoriesBy(30)); }, "GET /biz/stories/square?sort=fresh&limit=30", {}, kText, "ReplyShapeError"},
        {"squareUser learns the reply", [](BizApi& a) { return learnt(a.stories().squareUser("u 1"), {"su1"}); }, "GET /biz/stories/square/user/u%201", {},
         ok(R"({"user":"su1","name":"Sue","face":"sf","stories":[{"id":"a","owner":"su1"},5]})"), "[a|su1|0|false|img|-] su1=Sue/sf"},
        {"squareUser text", [](BizApi& a) { return described(a.stories().squareUser("u")); }, "GET /biz/stories/square/user/u", {}, kText, "[]"},
    };
    runEndpointCases(cases);
}
