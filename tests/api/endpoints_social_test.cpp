/*
 * Four table tests pin down the requests that the moments, pairs, couple and live clients of
 * BizApi send and how they read the replies. A row holds a label, a lambda making one client call,
 * the expected request line, the expected JSON body, a canned reply and the text the outcome must
 * come to. described() turns the call's result or failure into that text, so rows compare plain
 * strings such as "[t|N|(u)]", "ReplyShapeError" or "BizException 404". Each test builds its list
 * of rows and hands it to runEndpointCases.
 */
#include "tests/api/endpoint_table.h"
#include "tests/social/social_dump.h"
#include "src/api/couple/couple_client.h"
#include "src/api/live/live_client.h"
#include "src/api/moments/moments_client.h"
#include "src/api/pairs/pairs_client.h"

#include <gtest/gtest.h>

using namespace kesh::api;
using namespace kesh::test;
using kesh::api::CircleGroup;
using kesh::api::LiveFix;
using kesh::api::MomentSettings;
using kesh::api::MomentTag;

namespace {
using J = QJsonObject;
using A = QJsonArray;

// Builds a successful reply whose body is not JSON, to separate a wrong shape from a wrong status.
// The result depends on the method called: moment, momentTags and pairs end in ReplyShapeError,
// while liveShares turns the same kind of reply into an empty list.
CannedReply plain(const QByteArray& text) { return {200, "text/plain", text}; }
} // namespace

// Methods differ in how much they demand of a reply. momentsFeed rejects an empty body and a JSON
// list, since it must hand back an object, whereas momentsInbox and momentTags treat a missing
// list as empty: {"x":1} gives "[]". A list key holding the wrong type is still an error, as with
// "notes":{} or "tags":"t1". deleteMoment accepts an empty body and yields "null". The two save
// calls return what the reply says, not what was sent: t1 and t2 go out, but a reply naming just
// t1 gives "[t1||()]".
TEST(Endpoints, Moments)
{
    // Ids and cursors are encoded differently: a space in a path id becomes %20 ("m 1" to m%201),
    // in the before parameter it becomes + ("a b" to a+b). An empty cursor leaves before out
    // altogether. Optional body keys follow the same idea: replyTo appears when a user is given
    // and cover when it is not empty, yet an empty range is still sent as "". In the notes row the
    // bare 3 is skipped and absent fields of the kept note print as empty text. Object results
    // list their keys alphabetically, so next precedes posts whatever the reply's order.
    const QList<EndpointCase> cases{
        {"momentsFeed first page", [](BizApi& a) { return described(a.moments().momentsFeed()); }, "GET /biz/moments/feed?limit=20", {},
         ok(R"({"posts":[{"id":"m"}],"next":"c1"})"), R"({"next":"c1","posts":[{"id":"m"}]})"},
        {"momentsFeed cursor", [](BizApi& a) { return described(a.moments().momentsFeed("a b")); }, "GET /biz/moments/feed?limit=20&before=a+b", {},
         ok("{}"), "{}"},
        {"momentsFeed empty reply", [](BizApi& a) { return described(a.moments().momentsFeed()); }, "GET /biz/moments/feed?limit=20", {}, ok(""),
         "ReplyShapeError"},
        {"momentsFeed list reply", [](BizApi& a) { return described(a.moments().momentsFeed()); }, "GET /biz/moments/feed?limit=20", {}, ok("[]"),
         "ReplyShapeError"},
        {"momentsOf", [](BizApi& a) { return described(a.moments().momentsOf("u/1", "", 10)); }, "GET /biz/moments/user/u%2F1?limit=10", {},
         ok(R"({"posts":[]})"), R"({"posts":[]})"},
        {"momentsOf cursor", [](BizApi& a) { return described(a.moments().momentsOf("u", "x&y=1")); }, "GET /biz/moments/user/u?limit=20&before=x%26y%3D1", {},
         ok("{}"), "{}"},
        {"moment", [](BizApi& a) { return described(a.moments().moment("m 1")); }, "GET /biz/moments/m%201", {}, ok(R"({"id":"m 1"})"), R"({"id":"m 1"})"},
        {"moment text reply", [](BizApi& a) { return described(a.moments().moment("m")); }, "GET /biz/moments/m", {}, plain("ok"), "ReplyShapeError"},
        {"moment 404", [](BizApi& a) { return described(a.moments().moment("m")); }, "GET /biz/moments/m", {}, {404, "application/json", R"({"error":"gone"})"},
         "BizException 404"},
        {"postMoment", [](BizApi& a) { return described(a.moments().postMoment(J{{"text", "hi"}, {"visibility", J{{"mode", "private"}}}})); }, "POST /biz/moments",
         J{{"text", "hi"}, {"visibility", J{{"mode", "private"}}}}, ok(R"({"id":"m"})"), R"({"id":"m"})"},
        {"deleteMoment", [](BizApi& a) { return described(a.moments().deleteMoment("m/1")); }, "DELETE /biz/moments/m%2F1", {}, ok(""), "null"},
        {"likeMoment", [](BizApi& a) { return described(a.moments().likeMoment("m", false)); }, "POST /biz/moments/m/like", J{{"on", false}},
         ok(R"({"id":"m","likes":[]})"), R"({"id":"m","likes":[]})"},
        {"commentMoment", [](BizApi& a) { return described(a.moments().commentMoment("m", "hi")); }, "POST /biz/moments/m/comments", J{{"text", "hi"}},
         ok(R"({"id":"c"})"), R"({"id":"c"})"},
        {"commentMoment reply", [](BizApi& a) { return described(a.moments().commentMoment("m", "hi", "u2")); }, "POST /biz/moments/m/comments",
         J{{"text", "hi"}, {"replyTo", "u2"}}, ok(R"({"id":"c"})"), R"({"id":"c"})"},
        {"deleteMomentComment", [](BizApi& a) { return described(a.moments().deleteMomentComment("m?1", "c#2")); }, "DELETE /biz/moments/m%3F1/comments/c%232", {},
         ok("{}"), "{}"},
        {"momentsInbox one", [](BizApi& a) { return described(a.moments().momentsInbox({}, 1)); }, "GET /biz/moments/inbox?limit=1", {}, ok("{}"), "[]"},
        {"momentsInbox notes", [](BizApi& a) { return described(a.moments().momentsInbox("c")); }, "GET /biz/moments/inbox?limit=20&before=c", {},
         ok(R"({"notes":[{"id":"n","actor":"u","at":"2024-05-01T10:00:00Z"},3]})"), "[n||u|||2024-05-01T10:00:00Z|false]"},
        {"momentsInbox empty reply", [](BizApi& a) { return described(a.moments().momentsInbox()); }, "GET /biz/moments/inbox?limit=20", {}, ok(""), "[]"},
        {"momentsInbox notes not a list", [](BizApi& a) { return described(a.moments().momentsInbox()); }, "GET /biz/moments/inbox?limit=20", {},
         ok(R"({"notes":{}})"), "ReplyShapeError"},
        {"readMomentsInbox", [](BizApi& a) { return described(a.moments().readMomentsInbox()); }, "POST /biz/moments/inbox/read", {}, ok("{}"), "{}"},
        {"momentsBadge", [](BizApi& a) { return described(a.moments().momentsBadge()); }, "GET /biz/moments/badge", {}, ok(R"({"unread":2})"), "2|none|none"},
        {"momentTags", [](BizApi& a) { return described(a.moments().momentTags()); }, "GET /biz/moments/tags", {},
         ok(R"({"tags":[{"id":"t","name":"N","members":["u"]}]})"), "[t|N|(u)]"},
        {"momentTags missing", [](BizApi& a) { return described(a.moments().momentTags()); }, "GET /biz/moments/tags", {}, ok(R"({"x":1})"), "[]"},
        {"momentTags text reply", [](BizApi& a) { return described(a.moments().momentTags()); }, "GET /biz/moments/tags", {}, plain("x"), "ReplyShapeError"},
        {"saveMomentTags", [](BizApi& a) { return described(a.moments().saveMomentTags({MomentTag{"t1", "Family", {"u1", "u2"}}, MomentTag{"t2", "", {}}})); },
         "PUT /biz/moments/tags",
         J{{"tags", A{J{{"id", "t1"}, {"name", "Family"}, {"members", A{"u1", "u2"}}}, J{{"id", "t2"}, {"name", ""}, {"members", A{}}}}}},
         ok(R"({"tags":[{"id":"t1"}]})"), "[t1||()]"},
        {"saveMomentTags tags not a list", [](BizApi& a) { return described(a.moments().saveMomentTags({})); }, "PUT /biz/moments/tags", J{{"tags", A{}}},
         ok(R"({"tags":"t1"})"), "ReplyShapeError"},
        {"momentSettings", [](BizApi& a) { return described(a.moments().momentSettings()); }, "GET /biz/moments/settings", {}, ok(R"({"range":"3d"})"),
         "()|()|3d|false|"},
        {"saveMomentSettings no cover", [](BizApi& a) { return described(a.moments().saveMomentSettings(MomentSettings{{"u1"}, {}, "1m", true, ""})); },
         "PUT /biz/moments/settings", J{{"hideFrom", A{"u1"}}, {"hideThem", A{}}, {"range", "1m"}, {"strangerTen", true}}, ok("{}"), "()|()||false|"},
        {"saveMomentSettings cover", [](BizApi& a) { return described(a.moments().saveMomentSettings(MomentSettings{{}, {"u2"}, "", false, "c.jpg"})); },
         "PUT /biz/moments/settings", J{{"hideFrom", A{}}, {"hideThem", A{"u2"}}, {"range", ""}, {"strangerTen", false}, {"cover", "c.jpg"}},
         ok(R"({"cover":"c.jpg"})"), "()|()||false|c.jpg"},
    };
    // The lambdas capture nothing and take the BizApi as a parameter, so no client call starts
    // until the runner invokes them.
    runEndpointCases(cases);
}

// Entries that cannot be tied to a partner are dropped without failing the call: in pairs, an
// empty peer, the number 5 and a bare string all vanish, as does an incoming entry with no from.
// In the history, an active entry needs a peer, an ended one is dropped without an id even though
// it names u8, and a milestone without a type is left out. An empty body gives empty lists, or a
// blank record for pairTimeline. A text body makes pairs fail, while publicPairs reads a JSON list
// as "[]".
TEST(Endpoints, PairsAndStreaks)
{
    // Streaks are keyed by peer, so a repeated peer keeps its last entry: u1 arrives with 3 and
    // then 4, and "u1=4@2000" remains. Here the number 42 is accepted as a peer and becomes "42",
    // 7.9 is cut to 7, and a missing expires reads as 0. A count given as the text "3" fails the
    // whole call, yet a photos value of "3" in the history just counts as 0, giving "12/0". In
    // requests, empty kind and since values are omitted, whereas tz is sent even when it is 0, and
    // with its sign when negative.
    const QList<EndpointCase> cases{
        {"pairs", [](BizApi& a) { return described(a.pairs().pairs()); }, "GET /biz/pairs", {},
         ok(R"({"pairs":[{"peer":"u1","kind":"couple","since":"2024-02-14","at":17.9,"public":true,"pending":{"by":"me","kind":"bestie"}},{"peer":""},{"peer":5},"x"],
               "incoming":[{"from":"u2","kind":"bro","public":"true"},{"to":"u3"}],"outgoing":[{"to":"u4","public":true}]})"),
         "[u1|couple|2024-02-14|17|true|false|false|me:bestie:];[u2|bro|false];[u4||true]"},
        {"pairs empty reply", [](BizApi& a) { return described(a.pairs().pairs()); }, "GET /biz/pairs", {}, ok(""), "[];[];[]"},
        {"pairs text reply", [](BizApi& a) { return described(a.pairs().pairs()); }, "GET /biz/pairs", {}, plain("busy"), "ReplyShapeError"},
        {"pairs 500", [](BizApi& a) { return described(a.pairs().pairs()); }, "GET /biz/pairs", {}, {500, "application/json", "{}"}, "BizException 500"},
        {"invitePair without date", [](BizApi& a) { return described(a.pairs().invitePair("u1", "couple", true)); }, "POST /biz/pairs/invite",
         J{{"to", "u1"}, {"kind", "couple"}, {"public", true}}, ok("{}"), "{}"},
        {"invitePair with date", [](BizApi& a) { return described(a.pairs().invitePair("u1", "bro", false, "2024-05-20")); }, "POST /biz/pairs/invite",
         J{{"to", "u1"}, {"kind", "bro"}, {"since", "2024-05-20"}, {"public", false}}, ok("{}"), "{}"},
        {"cancelPair", [](BizApi& a) { return described(a.pairs().cancelPair("u1")); }, "POST /biz/pairs/cancel", J{{"to", "u1"}}, ok("{}"), "{}"},
        {"acceptPair", [](BizApi& a) { return described(a.pairs().acceptPair("u2", true)); }, "POST /biz/pairs/accept", J{{"from", "u2"}, {"public", true}},
         ok("{}"), "{}"},
        {"declinePair", [](BizApi& a) { return described(a.pairs().declinePair("u2")); }, "POST /biz/pairs/decline", J{{"from", "u2"}}, ok("{}"), "{}"},
        {"agreePair", [](BizApi& a) { return described(a.pairs().agreePair("u/1")); }, "POST /biz/pairs/u%2F1/agree", J{}, ok("{}"), "{}"},
        {"rejectPair", [](BizApi& a) { return described(a.pairs().rejectPair("u1")); }, "POST /biz/pairs/u1/reject", J{}, ok("{}"), "{}"},
        {"proposePair nothing", [](BizApi& a) { return described(a.pairs().proposePair("u1", "", "")); }, "POST /biz/pairs/u1/propose", J{}, ok("{}"), "{}"},
        {"proposePair date", [](BizApi& a) { return described(a.pairs().proposePair("u1", "", "2023-01-01")); }, "POST /biz/pairs/u1/propose",
         J{{"since", "2023-01-01"}}, ok("{}"), "{}"},
        {"proposePair both", [](BizApi& a) { return described(a.pairs().proposePair("u1", "family", "2023-01-01")); }, "POST /biz/pairs/u1/propose",
         J{{"kind", "family"}, {"since", "2023-01-01"}}, ok("{}"), "{}"},
        {"setPairPublic", [](BizApi& a) { return described(a.pairs().setPairPublic("u1", false)); }, "PUT /biz/pairs/u1/public", J{{"public", false}},
         ok("{}"), "{}"},
        {"endPair", [](BizApi& a) { return described(a.pairs().endPair("u 1")); }, "DELETE /biz/pairs/u%201", {}, ok("{}"), "{}"},
        {"pairHistory east", [](BizApi& a) { return described(a.pairs().pairHistory(330)); }, "GET /biz/pairs/history?tz=330", {},
         ok(R"({"active":[{"peer":"u1","kind":"couple","days":40,"milestones":[{"type":"start","date":"2024-01-01","by":"me"},{"date":"x"}],"stats":{"messages":12,"photos":"3"}},{"kind":"bro"}],
               "ended":[{"id":"r1","peer":"u9","endDate":"2023-05-01","endedBy":"peer","hidden":true},{"peer":"u8"}]})"),
         "active=[u1|couple||40|false|false|[start:2024-01-01::me:0]|12/0|false||||||false|false] "
         "ended=[u9|||0|false|false|[]|none|true|r1|||2023-05-01|peer|false|true]"},
        {"pairHistory west", [](BizApi& a) { return described(a.pairs().pairHistory(-300)); }, "GET /biz/pairs/history?tz=-300", {}, ok("{}"),
         "active=[] ended=[]"},
        {"pairHistory empty reply", [](BizApi& a) { return described(a.pairs().pairHistory(0)); }, "GET /biz/pairs/history?tz=0", {}, ok(""),
         "active=[] ended=[]"},
        {"pairTimeline", [](BizApi& a) { return described(a.pairs().pairTimeline("u/1", 60)); }, "GET /biz/pairs/timeline/u%2F1?tz=60", {},
         ok(R"({"peer":"u/1","kind":"bestie","canShowPeer":true,"public":true,"milestones":[{"type":"today","n":12}],"stats":{"messages":5}})"),
         "u/1|bestie||0|true|true|[today::::12]|5/0|false||||||false|false"},
        {"pairTimeline empty reply", [](BizApi& a) { return described(a.pairs().pairTimeline("u1", 0)); }, "GET /biz/pairs/timeline/u1?tz=0", {}, ok(""),
         "|||0|false|false|[]|none|false||||||false|false"},
        {"hidePairHistory", [](BizApi& a) { return described(a.pairs().hidePairHistory("r1", true)); }, "POST /biz/pairs/history/hide",
         J{{"id", "r1"}, {"hidden", true}}, ok("{}"), "{}"},
        {"deletePairHistory", [](BizApi& a) { return described(a.pairs().deletePairHistory("r1")); }, "POST /biz/pairs/history/delete", J{{"id", "r1"}},
         ok("{}"), "{}"},
        {"publicPairs", [](BizApi& a) { return described(a.pairs().publicPairs("u#1")); }, "GET /biz/pairs/public/u%231", {},
         ok(R"({"pairs":[{"peer":"u2","kind":"bro","since":"2020-01-01"},{"peer":""},{"kind":"x"}]})"), "[u2|bro|2020-01-01]"},
        {"publicPairs list reply", [](BizApi& a) { return described(a.pairs().publicPairs("u")); }, "GET /biz/pairs/public/u", {}, ok("[]"), "[]"},
        {"streaks", [](BizApi& a) { return described(a.pairs().streaks()); }, "GET /biz/streaks", {},
         ok(R"({"streaks":[{"peer":"u1","count":3,"expires":1000},{"peer":42,"count":7.9},{"peer":"u1","count":4,"expires":2000},{"peer":""},1]})"),
         "{42=7@0,u1=4@2000}"},
        {"streaks count as text", [](BizApi& a) { return described(a.pairs().streaks()); }, "GET /biz/streaks", {},
         ok(R"({"streaks":[{"peer":"u1","count":"3"}]})"), "ReplyShapeError"},
        {"streaks not an object", [](BizApi& a) { return described(a.pairs().streaks()); }, "GET /biz/streaks", {}, ok(""), "{}"},
    };
    runEndpointCases(cases);
}

// These calls share two paths, /biz/circle and /biz/circle/lock, where the HTTP method alone tells
// several of them apart: on the lock, GET reads, POST sets a pin, PUT updates and DELETE turns it
// off. Both circleMoveOut and usPinOff send a JSON body with DELETE, so the transport must not
// strip it. The circle calls return the groups found in the reply, and "{}" therefore gives "[]".
// The lock calls hand back the reply object itself, or "null" when verifyUsPin succeeds with no
// body.
TEST(Endpoints, CoupleSpace)
{
    // For updateUsLock an absent value and a zero are different: two nullopts send an empty
    // object, while 0 and true send autoLock 0 along with hidden. Testing the number for truth
    // instead of presence would lose that 0. setUsPin likewise sends current only when an old pin
    // is passed. circleMoveIn, by contrast, sends name even when it was not given, as "". Pins
    // travel as text, which keeps the zeros of "0000". When reading groups, an entry without an id
    // and an empty chat are both discarded. Error rows show the status alone, so the left and wait
    // values do not appear.
    const QList<EndpointCase> cases{
        {"circle", [](BizApi& a) { return described(a.couple().circle()); }, "GET /biz/circle", {}, ok(R"({"groups":[{"id":"g1","name":"Us","chats":["si_a_b",""]},{"name":"no id"}]})"), "[g1|Us|(si_a_b)]"},
        {"saveCircle", [](BizApi& a) { return described(a.couple().saveCircle({CircleGroup{"g1", "Home", {"si_a_b"}}, CircleGroup{"g2", "", {}}})); },
         "PUT /biz/circle",
         J{{"groups", A{J{{"id", "g1"}, {"name", "Home"}, {"chats", A{"si_a_b"}}}, J{{"id", "g2"}, {"name", ""}, {"chats", A{}}}}}},
         ok(R"({"groups":[{"id":"g1"}]})"), "[g1||()]"},
        {"circleMoveIn", [](BizApi& a) { return described(a.couple().circleMoveIn("si_a_b", "main")); }, "POST /biz/circle/chats",
         J{{"chat", "si_a_b"}, {"group", "main"}, {"name", ""}}, ok("{}"), "[]"},
        {"circleMoveIn named", [](BizApi& a) { return described(a.couple().circleMoveIn("sg_x", "gk1", "Friends")); }, "POST /biz/circle/chats",
         J{{"chat", "sg_x"}, {"group", "gk1"}, {"name", "Friends"}}, ok("{}"), "[]"},
        {"circleMoveOut", [](BizApi& a) { return described(a.couple().circleMoveOut("si_a_b")); }, "DELETE /biz/circle/chats", J{{"chat", "si_a_b"}},
         ok("{}"), "[]"},
        {"usLock", [](BizApi& a) { return described(a.couple().usLock()); }, "GET /biz/circle/lock", {}, ok(R"({"on":true,"autoLock":60})"),
         R"({"autoLock":60,"on":true})"},
        {"setUsPin first", [](BizApi& a) { return described(a.couple().setUsPin("1234")); }, "POST /biz/circle/lock", J{{"pin", "1234"}}, ok("{}"), "{}"},
        {"setUsPin change", [](BizApi& a) { return described(a.couple().setUsPin("5678", QString("1234"))); }, "POST /biz/circle/lock",
         J{{"pin", "5678"}, {"current", "1234"}}, ok("{}"), "{}"},
        {"setUsPin wrong", [](BizApi& a) { return described(a.couple().setUsPin("5678", QString("0000"))); }, "POST /biz/circle/lock",
         J{{"pin", "5678"}, {"current", "0000"}}, {403, "application/json", R"({"error":"wrong pin","left":2})"}, "BizException 403"},
        {"usPinOff", [](BizApi& a) { return described(a.couple().usPinOff("1234")); }, "DELETE /biz/circle/lock", J{{"pin", "1234"}}, ok("{}"), "{}"},
        {"updateUsLock nothing", [](BizApi& a) { return described(a.couple().updateUsLock(std::nullopt, std::nullopt)); }, "PUT /biz/circle/lock", J{},
         ok("{}"), "{}"},
        {"updateUsLock autoLock", [](BizApi& a) { return described(a.couple().updateUsLock(300, std::nullopt)); }, "PUT /biz/circle/lock",
         J{{"autoLock", 300}}, ok("{}"), "{}"},
        {"updateUsLock both", [](BizApi& a) { return described(a.couple().updateUsLock(0, true)); }, "PUT /biz/circle/lock",
         J{{"hidden", true}, {"autoLock", 0}}, ok("{}"), "{}"},
        {"verifyUsPin", [](BizApi& a) { return described(a.couple().verifyUsPin("1234")); }, "POST /biz/circle/lock/verify", J{{"pin", "1234"}}, ok(""),
         "null"},
        {"verifyUsPin wait", [](BizApi& a) { return described(a.couple().verifyUsPin("1234")); }, "POST /biz/circle/lock/verify", J{{"pin", "1234"}},
         {429, "application/json", R"({"error":"slow down","wait":30})"}, "BizException 429"},
        {"resetUsPin", [](BizApi& a) { return described(a.couple().resetUsPin("e14fcd72fc01736928c70c08a0328de5", "4321")); }, "POST /biz/circle/lock/reset",
         J{{"password", "e14fcd72fc01736928c70c08a0328de5"}, {"pin", "4321"}}, ok("{}"), "{}"},
    };
    runEndpointCases(cases);
}

// A share needs a peer to count as one. {"id":"s2"} disappears from the list, and inviteLive
// answers "none" when the reply carries an id but no peer, so callers must handle a successful
// request that yields no share. Single-share replies have two independent parts, printed either
// side of "#": the share and the other person's position. An empty body leaves both unset, giving
// "none#none". A text reply to liveShares is read as an empty list rather than an error.
TEST(Endpoints, LiveLocation)
{
    // Numeric ids are turned into text (7 to "7"), and an until of 0 means no end time, printed as
    // "none". A battery of 101 is out of range and is discarded while the rest of the position
    // survives. When sending a point, 0 is a real battery level and must go out; with no battery
    // passed the key is left out. The liveOp word is encoded as one path segment: "../stop"
    // becomes ..%2Fstop, so its slash cannot change which path is addressed. inviteLive passes
    // minutes through even when it is 0.
    const QList<EndpointCase> cases{
        {"liveShares", [](BizApi& a) { return described(a.live().liveShares()); }, "GET /biz/live-shares", {},
         ok(R"({"shares":[{"id":"s1","peer":"u2","from":"u1","status":"active","until":1700000000000,"pausedMe":true,"minutes":60},
                          {"id":"s2"},{"id":7,"peer":"u3","status":"pending","until":0},"x"]})"),
         "[s1|u2|u1|active|1700000000000|true|false,7|u3||pending|none|false|false]"},
        {"liveShares not an object", [](BizApi& a) { return described(a.live().liveShares()); }, "GET /biz/live-shares", {}, plain("x"), "[]"},
        {"liveShare", [](BizApi& a) { return described(a.live().liveShare("s/1")); }, "GET /biz/live-shares/s%2F1", {},
         ok(R"({"share":{"id":"s1","peer":"u2","status":"active"},"peer":{"lat":52.5,"lng":13.25,"acc":8,"battery":101,"at":1700000000000}})"),
         "s1|u2||active|none|false|false#52.5|13.25|none|1700000000000"},
        {"liveShare empty reply", [](BizApi& a) { return described(a.live().liveShare("s1")); }, "GET /biz/live-shares/s1", {}, ok(""), "none#none"},
        {"inviteLive", [](BizApi& a) { return described(a.live().inviteLive("u2", 60)); }, "POST /biz/live-shares", J{{"peer", "u2"}, {"minutes", 60}},
         ok(R"({"id":"s1","peer":"u2","from":"u1","status":"pending"})"), "s1|u2|u1|pending|none|false|false"},
        {"inviteLive without peer", [](BizApi& a) { return described(a.live().inviteLive("u2", 0)); }, "POST /biz/live-shares", J{{"peer", "u2"}, {"minutes", 0}},
         ok(R"({"id":"s1"})"), "none"},
        {"liveOp pause", [](BizApi& a) { return described(a.live().liveOp("s 1", "pause")); }, "POST /biz/live-shares/s%201/pause", {}, ok("{}"), "{}"},
        {"liveOp word is encoded", [](BizApi& a) { return described(a.live().liveOp("s1", "../stop")); }, "POST /biz/live-shares/s1/..%2Fstop", {}, ok("{}"),
         "{}"},
        {"putLivePoint without battery", [](BizApi& a) { return described(a.live().putLivePoint(LiveFix{52.52, 13.405, 12.5})); }, "PUT /biz/live-point",
         J{{"lat", 52.52}, {"lng", 13.405}, {"acc", 12.5}}, ok("{}"), "{}"},
        {"putLivePoint with battery", [](BizApi& a) { return described(a.live().putLivePoint(LiveFix{-33.9, 151.2, 5}, 0)); }, "PUT /biz/live-point",
         J{{"lat", -33.9}, {"lng", 151.2}, {"acc", 5}, {"battery", 0}}, ok("{}"), "{}"},
    };
    runEndpointCases(cases);
}
