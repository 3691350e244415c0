/*
 * Checks the message, translation, favorites, article, account and support calls of BizApi against
 * scripted replies, then the caching of link previews. A table row holds one call, the request it
 * must send, the reply to serve and the text its result must become. The dump overloads build that
 * text, so dropped entries and defaults show up as plain strings. The preview test drives a
 * LoopbackHttp itself, because it counts requests. The sticker matcher and the preview cache are
 * shared state, so both are reset after use.
 */
#include "src/api/messages/link_preview_cache.h"
#include "src/api/server_address.h"
#include "tests/api/endpoint_table.h"
#include "tests/support/await.h"
#include "src/api/account/account_client.h"
#include "src/api/articles/articles_client.h"
#include "src/api/favorites/favorites_client.h"
#include "src/api/messages/messages_client.h"
#include "src/api/support/support_client.h"
#include "src/api/translation/translation_client.h"

#include <gtest/gtest.h>

using namespace kesh::api;
using namespace kesh::test;

// Found by argument-dependent lookup from the table runner.
namespace kesh::api {
using kesh::test::dump;
// An entry whose count is not a number is left out: total 3 with counts {"7":2,"8":"x"} must print
// as 3|{7=2}.
QString dump(const ReadCounts& r) { return dump(r.total) + "|" + dump(r.counts); }
// A reader may arrive as a bare id or as an object. "u1" prints as u1//, and
// {"userID":2,"nickname":"n"} as 2/n/ with the numeric id turned into text.
QString dump(const Reader& r) { return r.userID + "/" + r.nickname + "/" + r.faceURL; }
// The three parts stay apart when empty, so a reply of {} prints as []|[]|{}. In the readers row
// the object without a userID and the bare 5 are dropped, and of the times 1700.9, 0 and -1 only
// the first survives, cut to 1700.
QString dump(const Readers& r) { return dump(r.read) + "|" + dump(r.unread) + "|" + dump(r.readAt); }
QString dump(const GroupRead& g) { return QStringLiteral("%1/%2/%3").arg(g.seq).arg(g.read).arg(g.total); }
QString dump(const MsgPage& p) { return dump(p.messages.size()) + "|" + dump(p.next); }
// An absent time prints as none and a present one as a quoted UTC string. An empty or absent
// status is expected as pending, while a status of sent is kept.
QString dump(const ScheduledMsg& m)
{
    return QStringList{m.id, dump(m.at), dump(m.contentType), dump(m.content), m.ex, m.status, m.err}.join('|');
}
// The parts from and message are read from inside payload, id, kind and createdAt from the item
// itself. The absent summary leaves an empty place between two bars, as in 1|k||f.
QString dump(const Favorite& f) { return QStringList{f.id, f.kind, f.summary, f.from, dump(f.message), dump(f.createdAt)}.join('|'); }
QString dump(const LinkPreview& p) { return QStringList{p.title, p.description, p.image, p.site}.join('|'); }
QString dump(const Article& a)
{
    QStringList blocks;
    // Text and url are joined without a mark between them, which works because a block in the rows
    // carries one or the other. The reply blocks p with hi, h1 with nothing, img with u and a bare
    // 3 come out as p:hi,img:u, so the empty h1 and the number are dropped.
    for (const auto& b : a.blocks)
        blocks << b.type + ":" + b.text + b.url;
    return QStringList{a.author, a.title, blocks.join(','), dump(a.createdAt)}.join('|');
}
QString dump(const ArticleCardInfo& c) { return QStringList{c.id, c.title, c.summary, c.cover}.join('|'); }
// A null or absent id gives no announcement at all, which the rows expect as none; a numeric id of
// 4 prints as text.
QString dump(const Announcement& a) { return QStringList{a.id, a.title, a.body}.join('|'); }
} // namespace kesh::api

namespace {
using J = QJsonObject;
using A = QJsonArray;
// Fixed in UTC, so the request body must carry 2024-06-01T08:30:00.000Z whatever the time zone of
// the machine.
const QDateTime kAt(QDate(2024, 6, 1), QTime(8, 30), Qt::UTC);
} // namespace

// Query values write a space as + and a slash as %2F, so si_a b becomes si_a+b; path parts write a
// space as %20, so f 1 becomes f%201. Some members depend on the arguments: unpinMessage with all
// set leaves out clientMsgID although m is passed, and createArticle leaves out an empty text or
// url.
TEST(Endpoints, Messages)
{
    // The matcher is static on MessagesClient and has to be in place before the table runs, as the
    // row with the query yay relies on it.
    MessagesClient::setStickerMatcher([](const QString& q) {
        // The first list becomes st and the second qr, joined by commas: yay sends
        // st=great&qr=great,yay. Other queries get two empty lists, and the row with an empty
        // query expects neither parameter.
        return q == "yay" ? std::pair<QStringList, QStringList>{{"great"}, {"great", "yay"}} : std::pair<QStringList, QStringList>{};
    });
    // The columns are name, call, method and target, JSON body, reply and expected text. Errors
    // are expected by type name: a 400 on pinMessage with max 5.5 gives PinLimitException 5, and
    // without max BizException 400. Tolerance differs by call: [] is a ReplyShapeError for
    // queryMsgReactions but an empty list for scheduledMsgs. A stray number among the favorites is
    // skipped, while a payload that is not an object fails the whole call.
    const QList<EndpointCase> cases{
        {"deleteMessages", [](BizApi& a) { return described(a.messages().deleteMessages("c", {1, 2}, true)); }, "POST /biz/msgs/delete", J{{"conversationID", "c"}, {"seqs", A{1, 2}}, {"both", true}}, ok("{}"), "{}"},
        {"editMessage", [](BizApi& a) { return described(a.messages().editMessage("c", 3, "t")); }, "POST /biz/msgs/edit", J{{"conversationID", "c"}, {"seq", 3}, {"text", "t"}}, ok("{}"), "{}"},
        {"fetchEdits", [](BizApi& a) { return described(a.messages().fetchEdits("c", {"m"})); }, "POST /biz/msgs/edits", J{{"conversationID", "c"}, {"clientMsgIDs", A{"m"}}}, ok(R"({"edits":{"m":"new"}})"), "{m=\"new\"}"},
        {"pinMessage", [](BizApi& a) { return describedVoid(a.messages().pinMessage("c", "m", 4, true)); }, "POST /biz/msgs/pin", J{{"conversationID", "c"}, {"clientMsgID", "m"}, {"seq", 4}, {"forAll", true}}, ok("{}"), "done"},
        {"pinMessage limit", [](BizApi& a) { return describedVoid(a.messages().pinMessage("c", "m", 4, false)); }, "POST /biz/msgs/pin", J{{"conversationID", "c"}, {"clientMsgID", "m"}, {"seq", 4}, {"forAll", false}}, {400, "application/json", R"({"error":"x","max":5.5})"}, "PinLimitException 5"},
        {"pinMessage 400 without max", [](BizApi& a) { return describedVoid(a.messages().pinMessage("c", "m", 4, false)); }, "POST /biz/msgs/pin", J{{"conversationID", "c"}, {"clientMsgID", "m"}, {"seq", 4}, {"forAll", false}}, {400, "application/json", R"({"error":"x"})"}, "BizException 400"},
        {"unpinMessage one", [](BizApi& a) { return described(a.messages().unpinMessage("c", "self", false, "m")); }, "POST /biz/msgs/unpin", J{{"conversationID", "c"}, {"clientMsgID", "m"}, {"scope", "self"}}, ok("{}"), "{}"},
        {"unpinMessage all", [](BizApi& a) { return described(a.messages().unpinMessage("c", "all", true, "m")); }, "POST /biz/msgs/unpin", J{{"conversationID", "c"}, {"all", true}, {"scope", "all"}}, ok("{}"), "{}"},
        {"queryMsgPins", [](BizApi& a) { return described(a.messages().queryMsgPins("c", "v1")); }, "POST /biz/msgs/pins/query", J{{"conversationID", "c"}, {"version", "v1"}, {"self", true}}, ok(R"({"pins":[]})"), R"({"pins":[]})"},
        {"reactToMessage", [](BizApi& a) { return described(a.messages().reactToMessage("c", "m", 1, "+1")); }, "POST /biz/msgs/reaction", J{{"conversationID", "c"}, {"clientMsgID", "m"}, {"seq", 1}, {"emoji", "+1"}}, ok("{}"), "{}"},
        {"queryMsgReactions", [](BizApi& a) { return described(a.messages().queryMsgReactions("c", {"m"}, true, "")); }, "POST /biz/msgs/reactions/query", J{{"conversationID", "c"}, {"clientMsgIDs", A{"m"}}, {"version", ""}, {"mine", true}}, ok("[]"), "ReplyShapeError"},
        {"reportRead", [](BizApi& a) { return described(a.messages().reportRead("c")); }, "POST /biz/msgs/read", J{{"conversationID", "c"}}, ok("{}"), "{}"},
        {"readCounts", [](BizApi& a) { return described(a.messages().readCounts("c", {7})); }, "POST /biz/msgs/read-counts", J{{"conversationID", "c"}, {"seqs", A{7}}}, ok(R"({"total":3,"counts":{"7":2,"8":"x"}})"), "3|{7=2}"},
        {"readers", [](BizApi& a) { return described(a.messages().readers("si_a b", 9)); }, "GET /biz/msgs/readers?conversationID=si_a+b&seq=9", {},
         ok(R"({"read":["u1",{"nickname":"x"},5,{"userID":2,"nickname":"n"}],"readAt":{"u1":1700.9,"u2":0,"u3":-1}})"), "[u1//,2/n/]|[]|{u1=1700}"},
        {"readers encoded slash", [](BizApi& a) { return described(a.messages().readers("si_a/b", 9)); }, "GET /biz/msgs/readers?conversationID=si_a%2Fb&seq=9", {},
         ok("{}"), "[]|[]|{}"},
        {"latestReads", [](BizApi& a) { return described(a.messages().latestReads({{"g1", 5}})); }, "POST /biz/msgs/read-latest", J{{"items", A{J{{"conversationID", "g1"}, {"seq", 5}}}}},
         ok(R"({"reads":{"g1":{"seq":5,"read":2,"total":9},"g2":3}})"), "{g1=5/2/9}"},
        {"searchMessages plain", [](BizApi& a) { return described(a.messages().searchMessages("c 1", 100)); }, "GET /biz/msgs/search?conv=c+1&q=&before=100&limit=30", {}, ok(R"({"messages":[{},1],"next":4})"), "1|4"},
        {"searchMessages stickers", [](BizApi& a) { return described(a.messages().searchMessages("c", 0, "image", 60, "yay")); }, "GET /biz/msgs/search?conv=c&q=yay&st=great&qr=great,yay&kind=image&before=0&limit=60", {}, ok("null"), "0|0"},
        {"scheduledMsgs", [](BizApi& a) { return described(a.messages().scheduledMsgs("c")); }, "GET /biz/msgs/scheduled?conv=c", {},
         ok(R"({"scheduled":[{"id":"b"},{"id":"a","at":"2024-01-02T00:00:00Z","contentType":101,"status":""},7]})"),
         "[a|\"2024-01-02T00:00:00.000Z\"|101|{}||pending|,b|none|0|{}||pending|]"},
        {"scheduledMsgs odd reply", [](BizApi& a) { return described(a.messages().scheduledMsgs("c")); }, "GET /biz/msgs/scheduled?conv=c", {}, ok("[]"), "[]"},
        {"addScheduledMsg", [](BizApi& a) { return described(a.messages().addScheduledMsg("c", kAt, ScheduledContent{101, J{{"text", "hi"}}, "e"})); }, "POST /biz/msgs/scheduled",
         J{{"conversationID", "c"}, {"at", "2024-06-01T08:30:00.000Z"}, {"contentType", 101}, {"content", J{{"text", "hi"}}}, {"ex", "e"}}, ok(R"({"id":"s","status":"sent"})"), "s|none|0|{}||sent|"},
        {"rescheduleMsg", [](BizApi& a) { return described(a.messages().rescheduleMsg("s/1", kAt)); }, "PUT /biz/msgs/scheduled/s%2F1", J{{"at", "2024-06-01T08:30:00.000Z"}}, ok("{}"), "{}"},
        {"deleteScheduledMsg", [](BizApi& a) { return described(a.messages().deleteScheduledMsg("s")); }, "DELETE /biz/msgs/scheduled/s", {}, ok("{}"), "{}"},
        {"sendScheduledNow", [](BizApi& a) { return described(a.messages().sendScheduledNow("s")); }, "POST /biz/msgs/scheduled/s/send", {}, ok("{}"), "{}"},
        {"setBurn", [](BizApi& a) { return described(a.messages().setBurn("u", 30)); }, "PUT /biz/burn/u", J{{"seconds", 30}}, ok("{}"), "{}"},
        {"burnSeconds", [](BizApi& a) { return described(a.messages().burnSeconds("u")); }, "GET /biz/burn/u", {}, ok(R"({"seconds":30.5})"), "30"},
        {"burnSeconds text", [](BizApi& a) { return described(a.messages().burnSeconds("u")); }, "GET /biz/burn/u", {}, ok(R"({"seconds":"30"})"), "0"},
        {"getTranslate", [](BizApi& a) { return described(a.translation().getTranslate()); }, "GET /biz/me/translate", {}, ok(R"({"to":"en"})"), R"({"to":"en"})"},
        {"putTranslate", [](BizApi& a) { return described(a.translation().putTranslate(J{{"to", "ja"}})); }, "PUT /biz/me/translate", J{{"to", "ja"}}, ok("{}"), "{}"},
        {"putTranslateAuto", [](BizApi& a) { return described(a.translation().putTranslateAuto("c", true)); }, "PUT /biz/me/translate/auto", J{{"conversationID", "c"}, {"on", true}}, ok("{}"), "{}"},
        {"translateMessages", [](BizApi& a) { return described(a.translation().translateMessages("c", "en", "auto", {{"m", 2}})); }, "POST /biz/msgs/translate",
         J{{"conversationID", "c"}, {"target", "en"}, {"trigger", "auto"}, {"items", A{J{{"clientMsgID", "m"}, {"seq", 2}}}}}, ok(R"({"items":[{"t":"x"}]})"), R"([{"t":"x"}])"},
        {"translateMessages bad item", [](BizApi& a) { return described(a.translation().translateMessages("c", "en", "manual", {})); }, "POST /biz/msgs/translate",
         J{{"conversationID", "c"}, {"target", "en"}, {"trigger", "manual"}, {"items", A{}}}, ok(R"({"items":[1]})"), "ReplyShapeError"},
        {"translateDraft", [](BizApi& a) { return described(a.translation().translateDraft("t", "ja")); }, "POST /biz/msgs/translate/draft", J{{"text", "t"}, {"target", "ja"}}, ok(R"({"text":"u"})"), R"({"text":"u"})"},
        {"correctTranslation", [](BizApi& a) { return described(a.translation().correctTranslation("c", "m", 1, "en", "f")); }, "POST /biz/msgs/translate/correct",
         J{{"conversationID", "c"}, {"clientMsgID", "m"}, {"seq", 1}, {"target", "en"}, {"fix", "f"}}, ok("{}"), "{}"},
        {"favorites", [](BizApi& a) { return described(a.favorites().favorites("image", "a b")); }, "GET /biz/favorites?q=a+b&kind=image&offset=0", {},
         ok(R"({"items":[{"id":1,"kind":"k","payload":{"from":"f","message":{"m":1}},"createdAt":"2024-01-01T00:00:00Z"},2]})"), R"([1|k||f|{"m":1}|"2024-01-01T00:00:00.000Z"])"},
        {"favorites empty reply", [](BizApi& a) { return described(a.favorites().favorites("", "")); }, "GET /biz/favorites?q=&kind=&offset=0", {}, ok(""), "[]"},
        {"favorites bad payload", [](BizApi& a) { return described(a.favorites().favorites("", "")); }, "GET /biz/favorites?q=&kind=&offset=0", {}, ok(R"({"items":[{"payload":"x"}]})"), "ReplyShapeError"},
        {"addFavorite", [](BizApi& a) { return described(a.favorites().addFavorite(J{{"kind", "k"}})); }, "POST /biz/favorites", J{{"kind", "k"}}, ok("{}"), "{}"},
        {"deleteFavorite", [](BizApi& a) { return described(a.favorites().deleteFavorite("f 1")); }, "DELETE /biz/favorites/f%201", {}, ok("{}"), "{}"},
        {"getArticle", [](BizApi& a) { return described(a.articles().getArticle("x")); }, "GET /biz/articles/x", {},
         ok(R"({"author":"au","title":"t","blocks":[{"type":"p","text":"hi"},{"type":"h1"},{"type":"img","url":"u"},3]})"), "au|t|p:hi,img:u|none"},
        {"createArticle", [](BizApi& a) { return described(a.articles().createArticle("t", {{"p", "hi", ""}, {"img", "", "u"}})); }, "POST /biz/articles",
         J{{"title", "t"}, {"blocks", A{J{{"type", "p"}, {"text", "hi"}}, J{{"type", "img"}, {"url", "u"}}}}}, ok(R"({"id":"a","cover":"c"})"), "a|||c"},
        {"deleteArticle", [](BizApi& a) { return described(a.articles().deleteArticle("x")); }, "DELETE /biz/articles/x", {}, ok("{}"), "{}"},
        {"folders", [](BizApi& a) { return described(a.account().folders()); }, "GET /biz/folders", {}, ok(R"({"folders":[{"id":1}]})"), R"([{"id":1}])"},
        {"folders missing", [](BizApi& a) { return described(a.account().folders()); }, "GET /biz/folders", {}, ok(""), "[]"},
        {"saveFolders", [](BizApi& a) { return described(a.account().saveFolders(A{J{{"id", 1}}})); }, "PUT /biz/folders", J{{"folders", A{J{{"id", 1}}}}}, ok("{}"), "[]"},
        {"report", [](BizApi& a) { return described(a.support().report(J{{"reason", "spam"}})); }, "POST /biz/reports", J{{"reason", "spam"}}, ok("{}"), "{}"},
        {"startSupport", [](BizApi& a) { return described(a.support().startSupport("billing", "macOS 1.2")); }, "POST /biz/support/start", J{{"topic", "billing"}, {"client", "macOS 1.2"}}, ok("{}"), "{}"},
        {"currentAnnouncement", [](BizApi& a) { return described(a.support().currentAnnouncement()); }, "GET /biz/announcements/current", {}, ok(R"({"id":4,"title":"t","body":"b"})"), "4|t|b"},
        {"currentAnnouncement null id", [](BizApi& a) { return described(a.support().currentAnnouncement()); }, "GET /biz/announcements/current", {}, ok(R"({"id":null})"), "none"},
        {"currentAnnouncement empty", [](BizApi& a) { return described(a.support().currentAnnouncement()); }, "GET /biz/announcements/current", {}, ok("{}"), "none"},
    };
    // Reply order is not kept everywhere: scheduledMsgs is served b, then a, and must return a
    // first, where a has a time and b has none. JSON types matter too, so burnSeconds turns 30.5
    // into 30 but the string "30" into 0.
    runEndpointCases(cases);
    // Puts an empty matcher back, so that later tests in the same process don't search with the
    // yay rule.
    MessagesClient::setStickerMatcher({});
}

// Follows one cache through sharing, failure, image filtering and eviction. The steps build on
// each other: the request counts and the final size depend on the URLs asked for before, so a step
// can't be moved or removed alone.
TEST(LinkPreview, CachedSharedBoundedAndNeverFailing)
{
    LoopbackHttp server{LoopbackHttp::Https};
    // The cache is a single instance for the process, and an entry left by another test would
    // change the counts below.
    LinkPreviewCache::instance().clear();
    BizApi api({}, {});
    server.setHandler([](const SeenRequest& r) {
        if (r.target.contains("fail"))
            return CannedReply{500, "application/json", "{}"};
        return CannedReply{200, "application/json", R"({"title":"T","image":"/img/1.png","site":"s"})"};
    });
    // Two overlapping requests for one URL share one fetch.
    auto first = api.messages().linkPreview("https://x.test/a b");
    // Called before the first result is awaited, so it meets a fetch still under way instead of a
    // finished entry.
    auto second = api.messages().linkPreview("https://x.test/a b");
    const auto p1 = await(std::move(first));
    const auto p2 = await(std::move(second));
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].target, "/biz/link/preview?url=https%3A%2F%2Fx.test%2Fa+b");
    ASSERT_TRUE(p1.has_value());
    // A path on the server must be turned into a full address, by putting origin() in front of
    // /img/1.png.
    EXPECT_EQ(p1->image, origin() + "/img/1.png");
    EXPECT_EQ(dump(p1), dump(p2));

    EXPECT_FALSE(await(api.messages().linkPreview("https://x.test/fail")).has_value());
    EXPECT_FALSE(await(api.messages().linkPreview("https://x.test/fail")).has_value());
    // One request for the shared URL and one for the first failing call make 2; the second failing
    // call is answered from the cache.
    EXPECT_EQ(server.requests().size(), 2) << "a failed fetch is not retried while cached";

    server.setHandler([](const SeenRequest&) { return CannedReply{200, "application/json", R"({"image":"https://other.test/i.png"})"}; });
    const auto foreign = await(api.messages().linkPreview("https://x.test/foreign"));
    ASSERT_TRUE(foreign.has_value());
    // An image on another host is blanked, but the preview itself is kept.
    EXPECT_EQ(foreign->image, "");

    // Three URLs are cached by now (a b, fail and foreign), and 298 more make 301, one over the
    // limit of 300. The failed one counts too; without it nothing would be evicted and the last
    // check would break.
    for (int i = 0; i < 298; ++i)
        await(api.messages().linkPreview(QStringLiteral("https://x.test/%1").arg(i)));
    EXPECT_EQ(LinkPreviewCache::instance().size(), 300u);
    const qsizetype sent = server.requests().size();
    // This was the first URL stored and has not been asked for since, so it is the one pushed out,
    // and asking again must send a request.
    await(api.messages().linkPreview("https://x.test/a b"));
    EXPECT_EQ(server.requests().size(), sent + 1) << "the oldest entry was evicted";
    LinkPreviewCache::instance().clear();
}
