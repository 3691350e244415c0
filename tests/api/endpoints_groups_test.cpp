/*
 * Drives the call, group and bot clients through one shared table, then checks a static text test
 * of the groups client on its own. Each row sends one request, receives a canned reply and
 * compares the parsed result as text. The overloads below produce that text, the outer records
 * using those of the records they contain. Flags, lists and optional parts keep their place even
 * when empty, so a shifted or lost field changes the expected string.
 */
#include "tests/api/endpoint_table.h"
#include "src/api/bots/bots_client.h"
#include "src/api/calls/calls_client.h"
#include "src/api/groups/groups_client.h"

#include <gtest/gtest.h>

using namespace kesh::api;
using namespace kesh::test;

// Found by argument-dependent lookup from the table runner.
namespace kesh {
// Commas separate the IDs and the bar separates the two groups, so one joined a and one pending b
// give "a|b".
QString dump(const InviteResult& r) { return r.joined.join(',') + "|" + r.pending.join(','); }
// The groupInvites row answers with an empty list, so no expected text in the table shows this
// form.
QString dump(const GroupInvite& g) { return g.id + "|" + g.groupID; }
} // namespace kesh
namespace kesh::api {
using kesh::test::dump;
// Six digits without separators, in the order changeInfo, deleteMessages, banUsers, inviteUsers,
// addAdmins, pinMessages. With banUsers true and pinMessages sent as "yes", the result is 001000,
// because a string does not count as true.
QString dump(const AdminRights& r)
{
    // Each arg call fills the lowest marker still present and turns the flag into 1 or 0. Filling
    // from the left matters, as a digit placed directly after a marker such as %2 would be read as
    // part of its number.
    return QStringLiteral("%1%2%3%4%5%6").arg(r.changeInfo).arg(r.deleteMessages).arg(r.banUsers).arg(r.inviteUsers).arg(r.addAdmins).arg(r.pinMessages);
}
// An empty element is accepted and gives "|0|000000||", whereas a userID of 3 or an element that
// is not an object rejects the reply.
QString dump(const GroupAdmin& a) { return QStringList{a.userID, dump(a.roleLevel), dump(a.rights), a.title, a.promotedBy}.join('|'); }
// A null group name reads as empty and an absent count as 0, but a reply without groupID is a
// ReplyShapeError.
QString dump(const InviteInfo& i) { return QStringList{i.groupID, i.groupName, dump(i.memberCount), dump(i.needApply)}.join('|'); }
// A description that is not text is left empty, so {"command":"start","description":1} reads
// "start:".
QString dump(const BotCommand& c) { return c.command + ":" + c.description; }
// A numeric ID is accepted as text, so 7 reads "7". Commands with an empty name, or that are not
// objects, are dropped before they reach the list, which leaves "[start:]" out of three elements
// in the botPeer row.
QString dump(const BotProfile& p)
{
    return QStringList{p.id, p.username, p.name, p.face, p.description, p.about, dump(p.commands), dump(p.disabled), dump(p.manager)}.join('|');
}
// Slashes set the two extra values apart from the bars inside the profile. A square value of
// "weird" is not kept and leaves the end empty, while "listed" passes.
QString dump(const SquareBot& b) { return dump(b.profile) + "/" + dump(b.featured) + "/" + b.square; }
// The father part is optional and reads "none" when absent. The myBots row replies with a bare
// array instead of an object and still expects an empty list, "[]#none#".
QString dump(const BotList& l) { return dump(l.bots) + "#" + dump(l.father) + "#" + l.docs; }
// The four flags come last in the order noGroups, allMessages, isPublic, disabled; they look alike
// in the text, so count positions when adding a row. With allMessages alone set, they read
// false|true|false|false.
QString dump(const BotSettings& s)
{
    return QStringList{s.id, s.username, s.name, s.square, dump(s.commands), dump(s.noGroups), dump(s.allMessages), dump(s.isPublic), dump(s.disabled)}.join('|');
}
// The token follows the bot's settings after a #, giving "b||||[]|false|false|false|false#tk" for
// a bot with nothing but an ID.
QString dump(const BotCreated& c) { return dump(c.bot) + "#" + c.token; }
// A reply that is not an object, such as 7, gives the empty result "||false" and no exception.
QString dump(const BotCallbackResult& r) { return r.text + "|" + r.url + "|" + dump(r.showAlert); }
} // namespace kesh::api

namespace {
using J = QJsonObject;
using A = QJsonArray;
} // namespace

// Path handling differs by method. IDs are escaped as one segment, so "../x?y" becomes ..%2Fx%3Fy
// and cannot change the route, but gcall takes a ready path and keeps its slashes. Empty device
// names differ too: dialCall leaves the X-Kesh-Device header out, while acceptCall sends it with
// an empty value. A 409 on acceptCall comes through as an exception with that status.
TEST(Endpoints, CallsGroupsAndBots)
{
    // Rows with J{} check that an empty object is sent when the caller gives no body: callOp and a
    // gcall POST do so, a gcall GET sends none. Optional arguments are left out when unset, as in
    // putGroupAdmin without rights or addBotToChat with an empty start. String results appear in
    // JSON quotes, which separates an empty string from no text at all; a missing bot token is
    // expected as the quoted word null. Flags need real booleans, so hidden 1 reads false and a
    // bot value of "true" gives none.
    const QList<EndpointCase> cases{
        {"dialCall", [](BizApi& a) { return described(a.calls().dialCall("u", "video", "d1")); }, "POST /biz/calls", J{{"to", "u"}, {"kind", "video"}}, ok(R"({"callID":"c"})"), R"({"callID":"c"})", {{"X-Kesh-Device", "d1"}}},
        {"dialCall no device", [](BizApi& a) { return described(a.calls().dialCall("u", "audio", "")); }, "POST /biz/calls", J{{"to", "u"}, {"kind", "audio"}}, ok(""), "{}", {{"X-Kesh-Device", std::nullopt}}},
        {"acceptCall", [](BizApi& a) { return described(a.calls().acceptCall("c/1", "")); }, "POST /biz/calls/c%2F1/accept", J{}, ok("{}"), "{}", {{"X-Kesh-Device", ""}}},
        {"acceptCall taken", [](BizApi& a) { return described(a.calls().acceptCall("c", "d")); }, "POST /biz/calls/c/accept", J{}, {409, "application/json", R"({"error":"taken","reason":"other"})"}, "BizException 409"},
        {"callOp default body", [](BizApi& a) { return described(a.calls().callOp("c", "hangup")); }, "POST /biz/calls/c/hangup", J{}, ok("{}"), "{}"},
        {"callOp signal", [](BizApi& a) { return described(a.calls().callOp("c", "signal", J{{"type", "offer"}, {"data", "sdp"}})); }, "POST /biz/calls/c/signal", J{{"type", "offer"}, {"data", "sdp"}}, ok("{}"), "{}"},
        {"activeCall", [](BizApi& a) { return described(a.calls().activeCall()); }, "GET /biz/calls/active", {}, ok(R"({"call":{"id":"c"}})"), R"({"id":"c"})"},
        {"activeCall null", [](BizApi& a) { return described(a.calls().activeCall()); }, "GET /biz/calls/active", {}, ok(R"({"call":null})"), "none"},
        {"gcall GET", [](BizApi& a) { return described(a.calls().gcall("GET", "/room/1")); }, "GET /biz/gcalls/room/1", {}, ok("{}"), "{}"},
        {"gcall POST", [](BizApi& a) { return described(a.calls().gcall("POST", "/room/1/join", std::nullopt, {{"X-Kesh-Device", "d"}})); }, "POST /biz/gcalls/room/1/join", J{}, ok("{}"), "{}", {{"X-Kesh-Device", "d"}}},
        {"gcall body", [](BizApi& a) { return described(a.calls().gcall("PUT", "/x", QJsonValue(A{1}))); }, "PUT /biz/gcalls/x", A{1}, ok("{}"), "{}"},
        {"getGroupAdmins", [](BizApi& a) { return described(a.groups().getGroupAdmins("g/1")); }, "GET /biz/groups/g%2F1/admins", {},
         ok(R"({"admins":[{"userID":"u","roleLevel":60.0,"rights":{"banUsers":true,"pinMessages":"yes"},"title":"t"},{}]})"), "[u|60|001000|t|,|0|000000||]"},
        {"getGroupAdmins bad element", [](BizApi& a) { return described(a.groups().getGroupAdmins("g")); }, "GET /biz/groups/g/admins", {}, ok(R"({"admins":[1]})"), "ReplyShapeError"},
        {"getGroupAdmins wrong kind", [](BizApi& a) { return described(a.groups().getGroupAdmins("g")); }, "GET /biz/groups/g/admins", {}, ok(R"({"admins":[{"userID":3}]})"), "ReplyShapeError"},
        {"putGroupAdmin rights", [](BizApi& a) { return described(a.groups().putGroupAdmin("g", "u 1", AdminRights{true, false, false, false, false, true}, "t")); }, "PUT /biz/groups/g/admins/u%201",
         J{{"rights", J{{"changeInfo", true}, {"deleteMessages", false}, {"banUsers", false}, {"inviteUsers", false}, {"addAdmins", false}, {"pinMessages", true}}}, {"title", "t"}}, ok("{}"), "{}"},
        {"putGroupAdmin title only", [](BizApi& a) { return described(a.groups().putGroupAdmin("g", "u", std::nullopt, "t")); }, "PUT /biz/groups/g/admins/u", J{{"title", "t"}}, ok("{}"), "{}"},
        {"removeGroupAdmin", [](BizApi& a) { return described(a.groups().removeGroupAdmin("g", "u")); }, "DELETE /biz/groups/g/admins/u", {}, ok("{}"), "{}"},
        {"getGroupMembersPin", [](BizApi& a) { return described(a.groups().getGroupMembersPin("g")); }, "GET /biz/groups/g/pin-setting", {}, ok(R"({"membersPin":true})"), "true"},
        {"setGroupMembersPin", [](BizApi& a) { return described(a.groups().setGroupMembersPin("g", false)); }, "PUT /biz/groups/g/pin-setting", J{{"membersPin", false}}, ok("{}"), "{}"},
        {"getGroupHistoryHidden", [](BizApi& a) { return described(a.groups().getGroupHistoryHidden("g")); }, "GET /biz/groups/g/history", {}, ok(R"({"hidden":1})"), "false"},
        {"setGroupHistoryHidden", [](BizApi& a) { return described(a.groups().setGroupHistoryHidden("g", true)); }, "PUT /biz/groups/g/history", J{{"hidden", true}}, ok("{}"), "{}"},
        {"getGroupPublic encodes", [](BizApi& a) { return described(a.groups().getGroupPublic("../x?y")); }, "GET /biz/groups/..%2Fx%3Fy/public", {}, ok(R"({"public":true})"), "true"},
        {"setGroupPublic", [](BizApi& a) { return described(a.groups().setGroupPublic("g", true)); }, "PUT /biz/groups/g/public", J{{"public", true}}, ok("{}"), "{}"},
        {"convertToChannel", [](BizApi& a) { return described(a.groups().convertToChannel("g")); }, "POST /biz/channels/g/convert", {}, ok("{}"), "{}"},
        {"searchPublicGroups", [](BizApi& a) { return described(a.groups().searchPublicGroups("a&b")); }, "GET /biz/groups/public?q=a%26b&offset=0", {}, ok(R"({"groups":[{"id":1}]})"), R"([{"id":1}])"},
        {"searchPublicGroups bad", [](BizApi& a) { return described(a.groups().searchPublicGroups("")); }, "GET /biz/groups/public?q=&offset=0", {}, ok(R"({"groups":["x"]})"), "ReplyShapeError"},
        {"createInvite", [](BizApi& a) { return described(a.groups().createInvite("g", 24)); }, "POST /biz/groups/g/invites", J{{"expiresInHours", 24}, {"maxUses", 0}}, ok(R"({"token":"t"})"), R"({"token":"t"})"},
        {"getInvite", [](BizApi& a) { return described(a.groups().getInvite("t")); }, "GET /biz/invites/t", {}, ok(R"({"groupID":"g","groupName":null})"), "g||0|false"},
        {"getInvite no group", [](BizApi& a) { return described(a.groups().getInvite("t")); }, "GET /biz/invites/t", {}, ok(R"({"groupName":"n"})"), "ReplyShapeError"},
        {"joinByInvite", [](BizApi& a) { return described(a.groups().joinByInvite("t")); }, "POST /biz/invites/t/join", {}, ok(R"({"groupID":"g"})"), R"({"groupID":"g"})"},
        {"inviteToGroup", [](BizApi& a) { return described(a.groups().inviteToGroup("g", {"a", "b"})); }, "POST /biz/groups/g/members/invite", J{{"userIDs", A{"a", "b"}}}, ok(R"({"joined":["a"],"pending":["b"]})"), "a|b"},
        {"groupInvites", [](BizApi& a) { return described(a.groups().groupInvites()); }, "GET /biz/me/group-invites", {}, ok(R"({"invites":[]})"), "[]"},
        {"acceptGroupInvite", [](BizApi& a) { return described(a.groups().acceptGroupInvite("i")); }, "POST /biz/group-invites/i/accept", {}, ok(R"({"groupID":"g"})"), "\"g\""},
        {"acceptGroupInvite empty", [](BizApi& a) { return described(a.groups().acceptGroupInvite("i")); }, "POST /biz/group-invites/i/accept", {}, ok(""), "\"\""},
        {"declineGroupInvite", [](BizApi& a) { return described(a.groups().declineGroupInvite("i")); }, "POST /biz/group-invites/i/decline", {}, ok("{}"), "{}"},
        {"botPeer", [](BizApi& a) { return described(a.bots().botPeer("u")); }, "GET /biz/bots/peer?id=u", {},
         ok(R"({"bot":true,"profile":{"id":7,"name":"B","commands":[{"command":"start","description":1},{"command":""},"x"],"manager":true}})"), "7||B||||[start:]|false|true"},
        {"botPeer not a bot", [](BizApi& a) { return described(a.bots().botPeer("u")); }, "GET /biz/bots/peer?id=u", {}, ok(R"({"bot":"true"})"), "none"},
        {"botSquare", [](BizApi& a) { return described(a.bots().botSquare("a b")); }, "GET /biz/bots/square?q=a+b", {},
         ok(R"({"bots":[{"id":"b1","featured":true,"square":"listed"},{"id":""},{"id":"b2","square":"weird"}],"father":{"id":"f"},"docs":"d"})"),
         "[b1||||||[]|false|false/true/listed,b2||||||[]|false|false/false/]#f||||||[]|false|false#d"},
        {"myBots", [](BizApi& a) { return described(a.bots().myBots()); }, "GET /biz/bots/mine", {}, ok("[]"), "[]#none#"},
        {"botSettings", [](BizApi& a) { return described(a.bots().botSettings("b/1")); }, "GET /biz/bots/mine/b%2F1", {}, ok(R"({"id":"b","square":"listed","noGroups":true,"public":true})"), "b|||listed|[]|true|false|true|false"},
        {"createBot", [](BizApi& a) { return described(a.bots().createBot("N", "nbot")); }, "POST /biz/bots/mine", J{{"name", "N"}, {"username", "nbot"}}, ok(R"({"bot":{"id":"b"},"token":"tk"})"), "b||||[]|false|false|false|false#tk"},
        {"updateBot", [](BizApi& a) { return described(a.bots().updateBot("b", J{{"allMessages", true}})); }, "PUT /biz/bots/mine/b", J{{"allMessages", true}}, ok(R"({"id":"b","allMessages":true})"), "b||||[]|false|true|false|false"},
        {"deleteBot", [](BizApi& a) { return described(a.bots().deleteBot("b")); }, "DELETE /biz/bots/mine/b", {}, ok("{}"), "{}"},
        {"resetBotToken", [](BizApi& a) { return described(a.bots().resetBotToken("b")); }, "POST /biz/bots/mine/b/token", J{}, ok(R"({"token":"new"})"), "\"new\""},
        {"resetBotToken missing", [](BizApi& a) { return described(a.bots().resetBotToken("b")); }, "POST /biz/bots/mine/b/token", J{}, ok("{}"), "\"null\""},
        {"addBotToChat", [](BizApi& a) { return described(a.bots().addBotToChat("b", "g", "")); }, "POST /biz/bots/add-to-chat", J{{"bot", "b"}, {"groupID", "g"}}, ok("{}"), "{}"},
        {"addBotToChat start", [](BizApi& a) { return described(a.bots().addBotToChat("b", "g", "s")); }, "POST /biz/bots/add-to-chat", J{{"bot", "b"}, {"groupID", "g"}, {"start", "s"}}, ok("{}"), "{}"},
        {"botCallback", [](BizApi& a) { return described(a.bots().botCallback("c", "m", "d")); }, "POST /biz/bots/callback", J{{"conversationID", "c"}, {"clientMsgID", "m"}, {"data", "d"}}, ok(R"({"text":"t","showAlert":true})"), "t||true"},
        {"botCallback odd", [](BizApi& a) { return described(a.bots().botCallback("c", "m", "d")); }, "POST /biz/bots/callback", J{{"conversationID", "c"}, {"clientMsgID", "m"}, {"data", "d"}}, ok("7"), "||false"},
    };
    // Runs the whole table before the two direct checks below, which need neither a request nor a
    // reply.
    runEndpointCases(cases);
    // The phrase is recognised inside a longer message, with a prefix before it and a number after
    // it, so the test is not one for equality.
    EXPECT_TRUE(GroupsClient::needsInviteConsent(QStringLiteral("error: 进群需要我同意 (1)")));
    // Sharing just the first two characters of the phrase is not enough; otherwise an unrelated
    // failure to join would be taken for a request for consent.
    EXPECT_FALSE(GroupsClient::needsInviteConsent(QStringLiteral("进群 failed")));
}
