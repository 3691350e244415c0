/*
 * Drives the account and user clients through a table of calls, each row pairing the request that
 * must go out with a canned reply and the text the parsed result must give. A row's lambda hands
 * the client's task to described, which awaits it and turns the result into text through dump. The
 * overloads below supply that text for the clients' record types and must be declared in the
 * namespace of the record, since described is a template that finds them by argument type when it
 * is instantiated. A second test leaves the table aside and checks the nudge records directly,
 * under a temporary text source that it clears before it ends.
 */
#include "src/api/api_text.h"
#include "tests/api/endpoint_table.h"
#include "src/api/account/account_client.h"
#include "src/api/users/users_client.h"

#include <gtest/gtest.h>

using namespace kesh::api;
using namespace kesh::test;

// Found by argument-dependent lookup from the table runner.
namespace kesh {
// Fields are joined raw, without the quotes that the shared string dump adds, so an absent field
// shows as nothing between two bars: a reply with just email e@x and username u gives "e@x|||u".
// These overloads are neither inline nor static, so a second definition for the same record in
// another source linked into the same program would be a duplicate symbol.
QString dump(const MyIdentity& i) { return QStringList{i.email, i.areaCode, i.phoneNumber, i.username}.join('|'); }
// The calls are qualified because an unqualified dump inside kesh would stop at the overloads
// declared here and not reach the shared ones for bool and integers. An empty reply body must give
// the defaults "false|false|0".
QString dump(const Presence& p) { return test::dump(p.online) + "|" + test::dump(p.hidden) + "|" + test::dump(p.lastSeen); }
} // namespace kesh

namespace kesh::api {
using kesh::test::dump;
// The two ID fields tell an absent value apart from an empty one: the devices row expects an empty
// element {} to read "null|null|none|false|false", with the word null as text. A numeric platform
// 4 becomes the text 4, while a current of 1 is not a boolean and reads as false.
QString dump(const DeviceInfo& d)
{
    // Passing all five strings to one arg call replaces the markers in a single pass, so a percent
    // sign followed by a digit inside a device ID is not taken for a marker.
    return QStringLiteral("%1|%2|%3|%4|%5").arg(d.deviceID, d.platform, dump(d.lastLogin), dump(d.online), dump(d.current));
}
QString dump(const QrCreated& q) { return q.token + "|" + q.url; }
// The last part is computed by confirmed(), not read from the reply. The rows pin its rule from
// both sides: status "confirmed" with an empty imToken and no chatToken ends in false, and the
// same status with both tokens filled ends in true.
QString dump(const QrPoll& q) { return QStringList{q.status, q.userID, q.imToken, q.chatToken, q.nickname, dump(q.confirmed())}.join('|'); }
QString dump(const QrScanned& q) { return q.platform + "|" + q.ip; }
// Shared by resolveUser and lookup, which fill it differently: lookup leaves username empty even
// when the reply carries one, so its row expects "u|n|f|" for a reply with username x.
QString dump(const PublicUser& u) { return QStringList{u.userID, u.nickname, u.faceURL, u.username}.join('|'); }
// A reply without nextChange ends in "none"; a present time is quoted and carries milliseconds,
// even when the reply had none.
QString dump(const UsernameInfo& u) { return u.username + "|" + dump(u.nextChange); }
// Both flags need a real JSON boolean: hidden sent as the string "true" dumps as false.
QString dump(const DmRule& r) { return dump(r.friendsOnly) + "|" + dump(r.hidden); }
// The mode shown is the one kept after parsing, so an unknown "everyone" appears here as
// "friends".
QString dump(const NudgePrefs& p) { return QStringList{p.mode, p.text, p.defaultText}.join('|'); }
// The wait is a whole number by now; 12.7 in the reply is cut to 12, not rounded to 13.
QString dump(const NudgeStatus& s) { return dump(s.ok) + "|" + s.reason + "|" + dump(s.wait); }
} // namespace kesh::api

namespace {
// Counterpart of ok for replies with another status code. The default body is valid JSON, so a row
// that expects "BizException 500" or "none" turns on the code and not on a body that fails to
// parse.
CannedReply status(int code, const QByteArray& json = R"({"error":"e"})") { return {code, "application/json", json}; }
using J = QJsonObject;
using A = QJsonArray;
} // namespace

// The rows fix how arguments reach the URL. A space becomes + in a query ("d 1" gives current=d+1)
// but %20 in a path ("u 1" gives u%201), and a slash in a path segment becomes %2F. resolveUser
// trims its input and drops one leading @, so " @@bob/x " ends as %40bob%2Fx; lookup trims and
// lowercases, so " Bob Smith " ends as bob+smith. They also fix which failures become results: a
// 404 from either of these two gives "none", while a 500 from resolveUser stays an exception.
TEST(Endpoints, AccountSecurityAndDevices)
{
    // In the body column {} and J{} mean different things: the first is an empty optional, so no
    // body may be sent, the second is a body holding an empty object. In the header column a
    // nullopt value demands that the header is absent, which is how the QR create and poll rows
    // prove they send no Authorization. Map results are dumped with sorted keys, so the expected
    // text does not depend on hash order. A JSON body sent as text/plain must still give
    // ReplyShapeError.
    const QList<EndpointCase> cases{
        {"identity", [](BizApi& a) { return described(a.account().identity()); }, "GET /biz/me/identity", {}, ok(R"({"email":"e@x","username":"u"})"), "e@x|||u"},
        {"identity empty", [](BizApi& a) { return described(a.account().identity()); }, "GET /biz/me/identity", {}, ok(""), "|||"},
        {"identity wrong kind", [](BizApi& a) { return described(a.account().identity()); }, "GET /biz/me/identity", {}, ok(R"({"email":5})"), "ReplyShapeError"},
        {"identity array", [](BizApi& a) { return described(a.account().identity()); }, "GET /biz/me/identity", {}, ok("[]"), "ReplyShapeError"},
        {"changeContact", [](BizApi& a) { return described(a.account().changeContact(J{{"email", "x@y.z"}})); }, "PUT /biz/me/contact", J{{"email", "x@y.z"}}, ok(R"({"areaCode":"+1","phoneNumber":"2"})"), "|+1|2|"},
        {"sendContactCode sent", [](BizApi& a) { return described(a.account().sendContactCode(J{{"email", "e"}})); }, "POST /biz/me/contact/code", J{{"email", "e"}}, ok(R"({"needCode":true,"sentTo":"e***"})"), "\"e***\""},
        {"sendContactCode default", [](BizApi& a) { return described(a.account().sendContactCode(J{})); }, "POST /biz/me/contact/code", J{}, ok(R"({"needCode":true})"), "\"api.bizApi.newNumber\""},
        {"sendContactCode none", [](BizApi& a) { return described(a.account().sendContactCode(J{})); }, "POST /biz/me/contact/code", J{}, ok(R"({"sentTo":"x"})"), "\"\""},
        {"changePassword", [](BizApi& a) { return described(a.account().changePassword("p1", "p2")); }, "PUT /biz/me/password", J{{"password", "p1"}, {"newPassword", "p2"}}, ok("null"), "null"},
        {"getTwoStep", [](BizApi& a) { return described(a.account().getTwoStep()); }, "GET /biz/me/twostep", {}, ok(R"({"on":true,"hint":"h"})"), R"({"hint":"h","on":true})"},
        {"putTwoStep on", [](BizApi& a) { return described(a.account().putTwoStep(true, "p", "h")); }, "PUT /biz/me/twostep", J{{"on", true}, {"hint", "h"}, {"password", "p"}}, ok("{}"), "{}"},
        {"putTwoStep off drops hint", [](BizApi& a) { return described(a.account().putTwoStep(false, "p", "h")); }, "PUT /biz/me/twostep", J{{"on", false}, {"password", "p"}}, ok("{}"), "{}"},
        {"devices", [](BizApi& a) { return described(a.account().devices("d 1")); }, "GET /biz/me/devices?current=d+1", {},
         ok(R"({"devices":[{"deviceID":"a","platform":4,"lastLogin":"2024-01-02T03:04:05Z","online":true,"current":1},{}]})"),
         "[a|4|\"2024-01-02T03:04:05.000Z\"|true|false,null|null|none|false|false]"},
        {"devices bad element", [](BizApi& a) { return described(a.account().devices("d")); }, "GET /biz/me/devices?current=d", {}, ok(R"({"devices":[1]})"), "ReplyShapeError"},
        {"devices missing", [](BizApi& a) { return described(a.account().devices("d")); }, "GET /biz/me/devices?current=d", {}, ok("{}"), "[]"},
        {"logoutDevice", [](BizApi& a) { return described(a.account().logoutDevice("x", "me")); }, "POST /biz/me/devices/logout", J{{"deviceID", "x"}, {"current", "me"}}, ok("{}"), "{}"},
        {"logoutOtherDevices", [](BizApi& a) { return described(a.account().logoutOtherDevices("me")); }, "POST /biz/me/devices/logout-others", J{{"current", "me"}, {"platformID", 4}}, ok("{}"), "{}"},
        {"sessionRevoked", [](BizApi& a) { return described(a.account().sessionRevoked("d&1")); }, "GET /biz/me/session?deviceID=d%261", {}, ok(R"({"revoked":true})"), "true"},
        {"qrCreate no auth", [](BizApi& a) { return described(a.account().qrCreate(4, "dev")); }, "POST /biz/qrlogin", J{{"platform", 4}, {"deviceID", "dev"}}, ok(R"({"token":"t","url":"u"})"), "t|u", {{"Authorization", std::nullopt}}},
        {"qrPoll no auth", [](BizApi& a) { return described(a.account().qrPoll("t/1")); }, "GET /biz/qrlogin/t%2F1", {}, ok(R"({"status":"confirmed","userID":"u","imToken":""})"), "confirmed|u||||false", {{"Authorization", std::nullopt}}},
        {"qrPoll confirmed", [](BizApi& a) { return described(a.account().qrPoll("t")); }, "GET /biz/qrlogin/t", {}, ok(R"({"status":"confirmed","userID":"u","imToken":"i","chatToken":"c","nickname":"n"})"), "confirmed|u|i|c|n|true"},
        {"qrScan", [](BizApi& a) { return described(a.account().qrScan("t")); }, "POST /biz/qrlogin/t/scan", {}, ok(R"({"platform":"macos","ip":"1.2.3.4"})"), "macos|1.2.3.4", {{"Authorization", "Bearer im-tok"}}},
        {"qrConfirm", [](BizApi& a) { return described(a.account().qrConfirm("t")); }, "POST /biz/qrlogin/t/confirm", {}, ok("{}"), "{}"},
        {"qrCancel", [](BizApi& a) { return described(a.account().qrCancel("t")); }, "POST /biz/qrlogin/t/cancel", {}, ok("{}"), "{}"},
        {"getUsername", [](BizApi& a) { return described(a.account().getUsername()); }, "GET /biz/me/username", {}, ok(R"({"username":null})"), "\"\""},
        {"usernameInfo", [](BizApi& a) { return described(a.account().usernameInfo()); }, "GET /biz/me/username", {}, ok(R"({"username":"bob","nextChange":"2024-05-01T00:00:00Z"})"), "bob|\"2024-05-01T00:00:00.000Z\""},
        {"usernameInfo no time", [](BizApi& a) { return described(a.account().usernameInfo()); }, "GET /biz/me/username", {}, ok(R"({"username":"bob"})"), "bob|none"},
        {"setUsername", [](BizApi& a) { return described(a.account().setUsername("bob")); }, "PUT /biz/me/username", J{{"username", "bob"}}, ok(R"({})"), "\"\""},
        {"usernamesOf", [](BizApi& a) { return described(a.users().usernamesOf({"1", "2"})); }, "POST /biz/users/usernames", J{{"userIDs", A{"1", "2"}}}, ok(R"({"usernames":{"1":"a","2":7}})"), "{1=\"a\",2=\"7\"}"},
        {"uidsOf", [](BizApi& a) { return described(a.users().uidsOf({"a b", "c,d"})); }, "GET /biz/uids?ids=a+b,c%2Cd", {}, ok(R"({"uids":{"a b":100.0,"x":7.9},"pretty":{"a b":true,"x":"yes"}})"), "{a b=100,x=7}"},
        {"uidsOf bad value", [](BizApi& a) { return described(a.users().uidsOf({"a"})); }, "GET /biz/uids?ids=a", {}, ok(R"({"uids":{"a":"1"}})"), "ReplyShapeError"},
        {"resolveUser", [](BizApi& a) { return described(a.users().resolveUser(" @@bob/x ")); }, "GET /biz/users/resolve/%40bob%2Fx", {}, ok(R"({"userID":"u","nickname":null,"username":"bob"})"), "u|||bob"},
        {"resolveUser 404", [](BizApi& a) { return described(a.users().resolveUser("x")); }, "GET /biz/users/resolve/x", {}, status(404), "none"},
        {"resolveUser 500", [](BizApi& a) { return described(a.users().resolveUser("x")); }, "GET /biz/users/resolve/x", {}, status(500), "BizException 500"},
        {"resolveUser no id", [](BizApi& a) { return described(a.users().resolveUser("x")); }, "GET /biz/users/resolve/x", {}, ok(R"({"userID":5})"), "ReplyShapeError"},
        {"lookup", [](BizApi& a) { return described(a.users().lookup(" Bob Smith ")); }, "GET /biz/users/lookup?q=bob+smith", {}, ok(R"({"userID":"u","nickname":"n","faceURL":"f","username":"x"})"), "u|n|f|",
         {{"X-Chat-Token", "chat-tok"}, {"Authorization", "Bearer im-tok"}}},
        {"lookup 404", [](BizApi& a) { return described(a.users().lookup("q")); }, "GET /biz/users/lookup?q=q", {}, status(404), "none"},
        {"presence", [](BizApi& a) { return described(a.users().presence("u 1")); }, "GET /biz/presence/u%201", {}, ok(""), "false|false|0"},
        {"reportActive", [](BizApi& a) { return described(a.users().reportActive()); }, "POST /biz/presence/active", {}, ok("{}"), "{}"},
        {"getPrefs", [](BizApi& a) { return described(a.account().getPrefs()); }, "GET /biz/me/prefs", {}, ok(R"({"a":1})"), R"({"a":1})"},
        {"getPrefs text", [](BizApi& a) { return described(a.account().getPrefs()); }, "GET /biz/me/prefs", {}, {200, "text/plain", "{}"}, "ReplyShapeError"},
        {"putPrefs", [](BizApi& a) { return described(a.account().putPrefs(J{{"a", 1}})); }, "PUT /biz/me/prefs", J{{"a", 1}}, ok("{}"), "{}"},
        {"tabPrefs", [](BizApi& a) { return described(a.account().tabPrefs()); }, "GET /biz/tab-prefs", {}, ok("[1]"), "[1]"},
        {"saveTabPrefs", [](BizApi& a) { return described(a.account().saveTabPrefs(J{{"t", A{}}})); }, "PUT /biz/tab-prefs", J{{"t", A{}}}, ok("{}"), "{}"},
        {"dmRule", [](BizApi& a) { return described(a.users().dmRule("u")); }, "GET /biz/users/dm-rule?id=u", {}, ok(R"({"friendsOnly":true,"hidden":"true"})"), "true|false"},
        {"forwardNameShown", [](BizApi& a) { return described(a.users().forwardNameShown("u")); }, "GET /biz/users/forward-name?id=u", {}, ok(R"({"show":true})"), "true"},
        {"nudgePrefs", [](BizApi& a) { return described(a.users().nudgePrefs()); }, "GET /biz/me/nudge", {}, ok(R"({"mode":"everyone","text":"hi","defaultText":"d"})"), "friends|hi|d"},
        {"nudgePrefs empty", [](BizApi& a) { return described(a.users().nudgePrefs()); }, "GET /biz/me/nudge", {}, ok(""), "friends||"},
        {"putNudgePrefs", [](BizApi& a) { return described(a.users().putNudgePrefs("off", "t")); }, "PUT /biz/me/nudge", J{{"mode", "off"}, {"text", "t"}}, ok("{}"), "{}"},
        {"nudgeStatus", [](BizApi& a) { return described(a.users().nudgeStatus("u")); }, "GET /biz/nudge/status?to=u", {}, ok(R"({"ok":false,"reason":"r","wait":12.7})"), "false|r|12"},
        {"sendNudge", [](BizApi& a) { return described(a.users().sendNudge("u")); }, "POST /biz/nudge", J{{"to", "u"}}, ok("{}"), "{}"},
    };
    runEndpointCases(cases);
}

// Covers rules that the table does not reach: the choice of refusal text and the strictness of
// parsing single fields.
TEST(Records, AccountRecordRules)
{
    // Echoes the key and two parameters, so an assertion can see which text was chosen and what
    // was passed to it. A parameter that is not given leaves an empty part.
    setApiTextSource([](const QString& key, const TextParams& p) { return key + "/" + p.value("reason") + "/" + p.value("w"); });
    EXPECT_EQ(NudgeStatus{}.refusal(), "userProfile.cantNudge//");
    // With no wait left, the reason itself is the refusal and no text is looked up; otherwise
    // slashes would follow it.
    EXPECT_EQ((NudgeStatus{false, "busy", 0}).refusal(), "busy");
    // A wait above zero takes precedence over the bare reason. The exact form of w is left open;
    // the checks below require just that it is not empty.
    const QString waiting = (NudgeStatus{false, "busy", 3600}).refusal();
    EXPECT_TRUE(waiting.startsWith("userProfile.waitMore/busy/")) << waiting.toStdString();
    EXPECT_FALSE(waiting.endsWith("/"));
    // Must run before the test ends, because the source outlives it. The "sendContactCode default"
    // row expects the bare key api.bizApi.newNumber and would get extra slashes if this echo were
    // still installed.
    setApiTextSource({});
    // These three modes must pass through unchanged; the next check shows the fallback.
    for (const char* mode : {"all", "friends", "off"})
        EXPECT_EQ(NudgePrefs::fromJson(QJsonObject{{"mode", mode}}).mode, mode);
    // A mode of the wrong kind falls back instead of throwing, unlike the numeric wait below.
    EXPECT_EQ(NudgePrefs::fromJson(QJsonObject{{"mode", 3}}).mode, "friends");
    // Numeric text is not converted: wait must be a JSON number, or the whole record is rejected.
    EXPECT_THROW(NudgeStatus::fromJson(QJsonObject{{"wait", "5"}}), ReplyShapeError);
}
