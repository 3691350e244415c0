/*
 * Drives the channels client through one table of calls covering channels, posts, comments,
 * invites and scheduled posts. Each row compares the outgoing request with the expected one and
 * the parsed reply with a text built by dump. The overloads below build that text and call one
 * another, so a record nested in another needs its overload declared first. The using declaration
 * above them keeps the shared overloads visible, which those declared in this namespace would
 * otherwise hide.
 */
#include "tests/api/endpoint_table.h"
#include "src/api/channels/channels_client.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace kesh::api;
using namespace kesh::test;

// Found by argument-dependent lookup from the table runner.
namespace kesh::api {
using kesh::test::dump;
// Gives the counts in braces, then the caller's own emoji after a slash, so an empty record is
// "{}/". A count that is not a number is gone by then: {"+1":2,"x":"y"} with mine "+1" gives
// "{+1=2}/+1".
QString dump(const Reactions& r)
{
    QStringList parts;
    // Nothing is sorted here, so the text follows the order of the container. No row has more than
    // one usable count; one that does must expect that order.
    for (const auto& [emoji, n] : r.counts)
        parts << emoji + "=" + dump(n);
    return "{" + parts.join(",") + "}/" + r.mine;
}
// The quoted chain becomes name:text:deleted, with commas between entries, so it stays inside one
// bar-separated part. A comment with floor 2 and one deleted quote reads
// "k|t|0|2|none|a:b:true|{}/", where 0 is the absent seq and none the absent time.
QString dump(const ChannelComment& c)
{
    QStringList chain;
    for (const auto& q : c.chain)
        chain << q.name + ":" + q.text + ":" + dump(q.deleted);
    return QStringList{c.id, c.text, dump(c.seq), dump(c.floor), dump(c.at), chain.join(','), dump(c.reactions)}.join('|');
}
// Uses # between its parts because the comments already contain bars and commas; an empty object
// as reply gives "[]#false#0".
QString dump(const CommentPage& p) { return dump(p.comments) + "#" + dump(p.open) + "#" + dump(p.role); }
QString dump(const ChannelInfo& i)
{
    // Values of the wrong kind fall back instead of failing: comments "yes" reads false and role
    // "x" reads 0, while convertedSeq 12.0 reads 12.
    return QStringList{i.username, dump(i.isPublic), dump(i.sign), dump(i.comments), dump(i.commentFold), dump(i.convertedSeq), dump(i.role)}.join('|');
}
QString dump(const ChannelCard& c) { return QStringList{c.id, c.name, c.username, dump(c.members), dump(c.subscribed)}.join('|'); }
// The group ID comes from the call's argument, as the members in the reply carry none: asking for
// c yields "c|u|n|60".
QString dump(const ChannelMember& m) { return QStringList{m.groupID, m.userID, m.nickname, dump(m.roleLevel)}.join('|'); }
// Only the number of latest entries is shown, so a row does not check what they contain.
QString dump(const ChannelStat& s) { return QStringList{dump(s.views), dump(s.comments), dump(s.reactions), dump(s.latest.size())}.join('|'); }
// The shared templates cover QHash and QList but not QMap, hence this overload. It is found
// through the map's value type, which lives in this namespace. Entries whose key is not a number
// or whose value is not an object are dropped while parsing: of the keys "12", "x" and "15", just
// 12 remains.
QString dump(const QMap<qint64, ChannelStat>& m)
{
    QStringList parts;
    // Iterators are needed for the keys, since a range-based loop over a QMap yields values alone.
    // They come in ascending numeric order.
    for (auto it = m.begin(); it != m.end(); ++it)
        parts << QString::number(it.key()) + "=" + dump(it.value());
    return "{" + parts.join(',') + "}";
}
// An invitee sent as the number 5 is not turned into text and leaves the last part empty.
QString dump(const ChannelInviteRequest& r) { return QStringList{r.id, r.inviterName, r.inviteeName, r.invitee}.join('|'); }
// Joined may arrive as a list, of which the length counts: two IDs, pending 1 and waiting "x" give
// "2/1/0".
QString dump(const ChannelInviteCounts& c) { return QStringLiteral("%1/%2/%3").arg(c.joined).arg(c.pending).arg(c.waiting); }
// Content that is not an object is shown as {}, so the reply's plain "x" does not fail the record.
QString dump(const ScheduledPost& p) { return QStringList{p.id, p.status, dump(p.at), dump(p.contentType), dump(p.content)}.join('|'); }
} // namespace kesh::api

namespace {
using J = QJsonObject;
using A = QJsonArray;
} // namespace

// The same status can mean different things by method: a 404 gives "none" from channelByName but
// an exception from channelPreview. An empty reply is an error for channelInfo. In the channel and
// member lists, entries with an empty ID are skipped, and publicChannels also skips an element
// that is not an object.
TEST(Endpoints, Channels)
{
    // Several rows guard what is left out of a request. updateChannel sends just the fields that
    // were given, a before of 0 adds no query, and an empty reply target omits replyTo. By
    // contrast createChannel sends an empty username and reactChannelPost an empty emoji. The
    // commas in seqs stay unescaped.
    const QList<EndpointCase> cases{
        {"channelInfo", [](BizApi& a) { return described(a.channels().channelInfo("c/1")); }, "GET /biz/channels/c%2F1", {},
         ok(R"({"username":"news","public":true,"comments":"yes","convertedSeq":12.0,"role":"x"})"), "news|true|false|false|false|12|0"},
        {"channelInfo empty", [](BizApi& a) { return described(a.channels().channelInfo("c")); }, "GET /biz/channels/c", {}, ok(""), "ReplyShapeError"},
        {"updateChannel public", [](BizApi& a) { return described(a.channels().updateChannel("c", std::nullopt, std::nullopt, true, std::nullopt, QString("news"))); }, "PUT /biz/channels/c",
         J{{"public", true}, {"username", "news"}}, ok("{}"), "{}"},
        {"updateChannel fold", [](BizApi& a) { return described(a.channels().updateChannel("c", false)); }, "PUT /biz/channels/c", J{{"commentFold", false}}, ok("{}"), "{}"},
        {"createChannel", [](BizApi& a) { return described(a.channels().createChannel("f", "i", "N", false, "")); }, "POST /biz/channels",
         J{{"name", "N"}, {"faceURL", "f"}, {"intro", "i"}, {"username", ""}, {"public", false}}, ok(R"({"id":42})"), "\"42\""},
        {"dissolveChannel", [](BizApi& a) { return described(a.channels().dissolveChannel("c")); }, "POST /biz/channels/c/dissolve", J{}, ok("{}"), "{}"},
        {"publicChannels", [](BizApi& a) { return described(a.channels().publicChannels("a b", 20)); }, "GET /biz/channels/public?q=a+b&offset=20", {},
         ok(R"({"channels":[{"id":"c","name":"N","members":3,"subscribed":true},{"id":""},5]})"), "[c|N||3|true]"},
        {"publicChannels encoded slash", [](BizApi& a) { return described(a.channels().publicChannels("a/b", 20)); }, "GET /biz/channels/public?q=a%2Fb&offset=20", {},
         ok("{}"), "[]"},
        {"channelByName", [](BizApi& a) { return described(a.channels().channelByName("news/x")); }, "GET /biz/channel-names/news%2Fx", {}, ok(R"({"id":"c"})"), "c|||0|false"},
        {"channelByName 404", [](BizApi& a) { return described(a.channels().channelByName("n")); }, "GET /biz/channel-names/n", {}, {404, "application/json", "{}"}, "none"},
        {"channelByName 500", [](BizApi& a) { return described(a.channels().channelByName("n")); }, "GET /biz/channel-names/n", {}, {500, "application/json", "{}"}, "BizException 500"},
        {"channelPreview", [](BizApi& a) { return described(a.channels().channelPreview("n")); }, "GET /biz/channel-names/n/preview", {}, ok(R"({"messages":[{"seq":1}]})"), R"([{"seq":1}])"},
        {"channelPreview 404", [](BizApi& a) { return described(a.channels().channelPreview("n")); }, "GET /biz/channel-names/n/preview", {}, {404, "application/json", "{}"}, "BizException 404"},
        {"subscribeChannel", [](BizApi& a) { return described(a.channels().subscribeChannel("c")); }, "POST /biz/channels/c/subscribe", {}, ok("{}"), "{}"},
        {"channelMembers", [](BizApi& a) { return described(a.channels().channelMembers("c", 100, "a b")); }, "GET /biz/channels/c/members?q=a+b&offset=100&limit=100", {},
         ok(R"({"members":[{"userID":"u","nickname":"n","roleLevel":60},{"userID":""}]})"), "[c|u|n|60]"},
        {"channelMembers encoded slash", [](BizApi& a) { return described(a.channels().channelMembers("c", 0, "a/b")); }, "GET /biz/channels/c/members?q=a%2Fb&offset=0&limit=100", {},
         ok("{}"), "[]"},
        {"channelStats", [](BizApi& a) { return described(a.channels().channelStats("c", {12, 15, 20})); }, "GET /biz/channels/c/stats?seqs=12,15,20", {},
         ok(R"({"stats":{"12":{"views":5,"reactions":{"+1":2,"x":"y"},"mine":"+1","latest":[{"id":"k"}]},"x":{},"15":3}})"), "{12=5|0|{+1=2}/+1|1}"},
        {"channelStats none", [](BizApi& a) { return described(a.channels().channelStats("c", {})); }, "GET /biz/channels/c/stats?seqs=", {}, ok("{}"), "{}"},
        {"reportChannelView", [](BizApi& a) { return described(a.channels().reportChannelView("c", 3)); }, "POST /biz/channels/c/views", J{{"seq", 3}}, ok("{}"), "{}"},
        {"reactChannelPost", [](BizApi& a) { return described(a.channels().reactChannelPost("c", 3, "")); }, "POST /biz/channels/c/posts/3/reaction", J{{"emoji", ""}}, ok(R"({"reactions":{}})"), "{}/"},
        {"channelComments newest", [](BizApi& a) { return described(a.channels().channelComments("c", 3, 0)); }, "GET /biz/channels/c/posts/3/comments", {},
         ok(R"({"comments":[{"id":"k","text":"t","floor":2,"chain":[{"name":"a","text":"b","deleted":true}]}],"open":true,"role":1})"), "[k|t|0|2|none|a:b:true|{}/]#true#1"},
        {"channelComments before", [](BizApi& a) { return described(a.channels().channelComments("c", 3, 340)); }, "GET /biz/channels/c/posts/3/comments?before=340", {}, ok("{}"), "[]#false#0"},
        {"addChannelComment", [](BizApi& a) { return described(a.channels().addChannelComment("c", 3, "hi", "")); }, "POST /biz/channels/c/posts/3/comments", J{{"text", "hi"}}, ok(R"({"id":"k"})"), "k||0|0|none||{}/"},
        {"addChannelComment reply", [](BizApi& a) { return described(a.channels().addChannelComment("c", 3, "hi", "k0")); }, "POST /biz/channels/c/posts/3/comments", J{{"text", "hi"}, {"replyTo", "k0"}}, ok("{}"), "||0|0|none||{}/"},
        {"reactChannelComment", [](BizApi& a) { return described(a.channels().reactChannelComment("c", "k 1", "+1")); }, "POST /biz/channels/c/comments/k%201/reaction", J{{"emoji", "+1"}}, ok(R"({"mine":"+1"})"), "{}/+1"},
        {"deleteChannelComment", [](BizApi& a) { return described(a.channels().deleteChannelComment("c", "k")); }, "DELETE /biz/channels/c/comments/k", {}, ok("{}"), "{}"},
        {"setChannelCommentBan", [](BizApi& a) { return described(a.channels().setChannelCommentBan("c", "u")); }, "POST /biz/channels/c/comment-bans/u", {}, ok("{}"), "{}"},
        {"channelInvite", [](BizApi& a) { return described(a.channels().channelInvite("c", {"u1", "u2"})); }, "POST /biz/channels/c/invite", J{{"userIDs", A{"u1", "u2"}}},
         ok(R"({"joined":["u1","u2"],"pending":1,"waiting":"x"})"), "2/1/0"},
        {"channelInviteRequests", [](BizApi& a) { return described(a.channels().channelInviteRequests("c")); }, "GET /biz/channels/c/invite-requests", {},
         ok(R"({"requests":[{"id":"r","inviterName":"a","invitee":5}]})"), "[r|a||]"},
        {"resolveChannelInvite decline", [](BizApi& a) { return described(a.channels().resolveChannelInvite("r/1", false)); }, "POST /biz/channel-invite-requests/r%2F1/decline", {}, ok("{}"), "{}"},
        {"resolveChannelInvite approve", [](BizApi& a) { return described(a.channels().resolveChannelInvite("r", true)); }, "POST /biz/channel-invite-requests/r/approve", {}, ok("{}"), "{}"},
        {"addChannelBot", [](BizApi& a) { return described(a.channels().addChannelBot("c", "bot")); }, "POST /biz/channels/c/bots", J{{"username", "bot"}}, ok("{}"), "{}"},
        {"channelScheduled", [](BizApi& a) { return described(a.channels().channelScheduled("c")); }, "GET /biz/channels/c/scheduled", {},
         ok(R"({"scheduled":[{"id":"s","status":"pending","at":"2025-03-01T08:30:00Z","contentType":101,"content":"x"}]})"), "[s|pending|\"2025-03-01T08:30:00.000Z\"|101|{}]"},
        {"addChannelScheduled", [](BizApi& a) {
             // A fixed offset of 3600 seconds makes the case independent of the machine's time
             // zone: 09:30 at one hour ahead of UTC must be sent as 08:30:00.000Z.
             const QDateTime local(QDate(2025, 3, 1), QTime(9, 30), QTimeZone(3600));
             // The content object is nested whole under the body's own content key, so that name
             // appears at two levels.
             return described(a.channels().addChannelScheduled("c", local, J{{"content", "hi"}}, 101, "p"));
         }, "POST /biz/channels/c/scheduled",
         J{{"at", "2025-03-01T08:30:00.000Z"}, {"contentType", 101}, {"content", J{{"content", "hi"}}}, {"pushText", "p"}}, ok("{}"), "{}"},
        {"deleteChannelScheduled", [](BizApi& a) { return described(a.channels().deleteChannelScheduled("c", "s")); }, "DELETE /biz/channels/c/scheduled/s", {}, ok("{}"), "{}"},
    };
    // The cases are only data until this call, which runs them and names the failing one.
    runEndpointCases(cases);
}
