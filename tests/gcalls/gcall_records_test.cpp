// The group-call records and their readers, the refusal codes and texts, the
// SDP helpers and the request routine of the "/gcalls" client.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "src/api/biz_exception.h"
#include "src/gcalls/gcall_api.h"
#include "src/gcalls/gcall_errors.h"
#include "src/gcalls/gcall_records.h"
#include "src/i18n/i18n.h"
#include "tests/gcalls/fake_gcall_send.h"
#include "tests/support/await.h"

namespace kesh::test {
namespace {

using namespace kesh::gcalls;

// The text is wrapped in an array because QJsonDocument takes only an object or array at the top:
// 42 is parsed as [42] and taken out again. Text that does not parse gives an undefined value.
QJsonValue parsed(const char* json)
{
    return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0);
}

TEST(GcallReaders, ReadNumbersTextsAndTimesLeniently)
{
    struct Case {
        const char* json;
        const char* str;
        qint64 integer;
        qint64 ms;
    };
    // The last column shows the rule for times: positive values below 100000000000 count as
    // seconds and are multiplied by 1000, from there on they are milliseconds already, and the
    // negative one stays as it is. A fraction is cut first, so 5.9 gives 5 and then 5000. Booleans
    // and arrays have a text form but read as 0.
    const Case cases[] = {
        {"null", "", 0, 0},
        {"42", "42", 42, 42000},
        {"5.9", "5.9", 5, 5000},
        {"\"17\"", "17", 17, 17000},
        {"\"-30\"", "-30", -30, -30},
        {"\"x1\"", "x1", 0, 0},
        {"99999999999", "99999999999", 99999999999LL, 99999999999000LL},
        {"100000000000", "100000000000", 100000000000LL, 100000000000LL},
        {"true", "true", 0, 0},
        {"[1]", "[1]", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const QJsonValue v = parsed(c.json);
        EXPECT_EQ(readStr(v), QString::fromUtf8(c.str));
        EXPECT_EQ(readInt(v), c.integer);
        EXPECT_EQ(readMs(v), c.ms);
    }
    EXPECT_TRUE(readObj(parsed(R"("{\"a\":1}")")).has_value());
    EXPECT_FALSE(readObj(parsed(R"("[1]")")).has_value());
    EXPECT_FALSE(readObj(parsed("3")).has_value());
}

TEST(GcallReaders, ViewKeepsOnlyUsableParticipants)
{
    // Of the six participants three remain: those without a uid, with an empty one, or that are no
    // object are dropped. A numeric uid becomes text.
    const auto view = GcallView::fromJson(parsed(R"({"callID": 0, "groupID": "g", "media": "video",
        "createdAt": 5, "max": "8", "count": 3, "participants": [
          {"uid": 42, "kinds": ["audio", 7], "joinedAt": 1700000000},
          {"uid": "b", "mic": null, "cam": true, "screen": "yes"},
          {"uid": "c", "mic": false, "screen": true},
          {"mic": true}, {"uid": ""}, "d"]})"));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->callID, "0");
    EXPECT_EQ(view->media, "video");
    EXPECT_EQ(view->createdAt, 5000);
    EXPECT_EQ(view->max, 8);
    EXPECT_EQ(view->uids(), (QStringList{"42", "b", "c"}));
    EXPECT_EQ(view->participants[0].kinds, (QStringList{"audio", "7"}));
    EXPECT_EQ(view->participants[0].joinedAt, 1700000000000LL);
    // The microphone counts as on unless it is explicitly false: the first entry has no mic and
    // the second has null, yet both are on. screen needs a real true, so b's "yes" does not make b
    // the sharer.
    EXPECT_TRUE(view->participants[0].mic);
    EXPECT_TRUE(view->participants[1].mic);
    EXPECT_TRUE(view->participants[1].cam);
    EXPECT_FALSE(view->participants[1].screen);
    EXPECT_FALSE(view->participants[2].mic);
    ASSERT_TRUE(view->sharer());
    EXPECT_EQ(view->sharer()->uid, "c");
    EXPECT_EQ(view->people(), 3);
    EXPECT_EQ(view->peer("b")->uid, "b");
    EXPECT_EQ(view->peer("zz"), nullptr);

    EXPECT_FALSE(GcallView::fromJson(parsed(R"({"groupID": "g"})")));
    EXPECT_FALSE(GcallView::fromJson(parsed(R"("not json")")));
    const auto fromText = GcallView::fromJson(parsed(R"("{\"callID\":\"c\",\"media\":\"VIDEO\"}")"));
    ASSERT_TRUE(fromText);
    // The media name is matched by case, so "VIDEO" falls back to voice.
    EXPECT_EQ(fromText->media, "voice");
    EXPECT_EQ(fromText->people(), 0);
}

TEST(GcallReaders, NoticesUnwrapDetailAndDataText)
{
    // data is JSON text inside JSON text. The loop passes this notice once wrapped in detail and
    // once bare, and both must read the same.
    const QString inner = QStringLiteral(
        R"({"key":"kesh.gcall","data":"{\"kind\":\"ring\",\"callID\":\"c1\",\"groupID\":\"g\",\"from\":\"amy\",)"
        R"(\"media\":\"video\",\"for\":\"ben\",\"ringSeconds\":\"30\",\"call\":{\"callID\":\"c1\"}}"})");
    const QJsonObject wrapped{{"detail", inner}};
    for (const QJsonValue& notice : {QJsonValue(wrapped), QJsonValue(inner)}) {
        const auto e = parseGcallNotice(notice);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->kind, "ring");
        EXPECT_EQ(e->callID, "c1");
        EXPECT_EQ(e->from, "amy");
        EXPECT_EQ(e->media, "video");
        EXPECT_EQ(e->forUser, "ben");
        EXPECT_EQ(e->ringSeconds, 30);
        ASSERT_TRUE(e->call);
    }
    // Refused are a notice under another key, one whose data lacks the callID, and one with no
    // data at all.
    EXPECT_FALSE(parseGcallNotice(QJsonObject{{"key", "kesh.call"}, {"data", QJsonObject{{"callID", "c"}}}}));
    EXPECT_FALSE(parseGcallNotice(QJsonObject{{"key", "kesh.gcall"}, {"data", QJsonObject{{"kind", "ring"}}}}));
    EXPECT_FALSE(parseGcallNotice(QJsonObject{{"key", "kesh.gcall"}}));
}

TEST(GcallReaders, GroupFacts)
{
    const GcallGroup g = GcallGroup::fromJson(
        parsed(R"({"call": {"callID": "c"}, "adminOnly": 1, "maxPeople": 8, "maxVideo": "4"})").toObject());
    ASSERT_TRUE(g.call);
    EXPECT_FALSE(g.adminOnly);
    EXPECT_EQ(g.maxPeople, 8);
    EXPECT_EQ(g.maxVideo, 4);
}

TEST(GcallSdp, FindsTheDescriptionOfAReply)
{
    struct Case {
        const char* reply;
        std::optional<QString> sdp;
    };
    // An empty description is passed over for the next candidate, which may be a text or an object
    // with its own sdp. In the third row answer wins over offer; a number is no description.
    const Case cases[] = {
        {R"({"sdp": "v=0 a"})", "v=0 a"},
        {R"({"sdp": "", "answer": "v=0 b"})", "v=0 b"},
        {R"({"answer": {"sdp": "v=0 c", "type": "answer"}, "offer": "v=0 d"})", "v=0 c"},
        {R"({"sessionDescription": "v=0 e", "sdp": {"sdp": ""}})", "v=0 e"},
        {R"({"offer": {"sdp": ""}, "tracks": []})", std::nullopt},
        {R"({"sdp": 5})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(sdpIn(parsed(c.reply).toObject()), c.sdp);
    }
}

TEST(GcallSdp, MapsTracksToMids)
{
    // The result is keyed by the second word of a=msid and holds the mid of the same m= section,
    // in whichever order the two lines come. Lines before the first section and an msid of one
    // word are ignored, lines may end in a bare line feed, and "a=mid: 1 " is trimmed to 1. trackA
    // occurs in two sections and the later one wins, hence 3 and only two entries.
    const QString sdp = QStringLiteral(
        "v=0\r\na=msid:ignored before-sections\r\n"
        "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\na=msid:s1 trackA\r\n"
        "m=video 9 UDP/TLS/RTP/SAVPF 96\na=msid:s1 trackB\na=mid: 1 \n"
        "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:2\r\na=msid:oneword\r\n"
        "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:3\r\na=msid:s2 trackA\r\n");
    const QHash<QString, QString> mids = midsFromSdp(sdp);
    EXPECT_EQ(mids.size(), 2);
    EXPECT_EQ(mids.value("trackA"), "3");
    EXPECT_EQ(mids.value("trackB"), "1");
    EXPECT_TRUE(midsFromSdp(QStringLiteral("v=0\r\n")).isEmpty());
}

api::BizException refusal(int status, const char* data)
{
    return api::BizException(status, QStringLiteral("refused"),
                             data ? std::optional<QJsonObject>(parsed(data).toObject()) : std::nullopt);
}

TEST(GcallErrors, CodesFromDataOrStatus)
{
    struct Case {
        int status;
        const char* data;
        const char* code;
    };
    // Names in code, error and reason are tried until a known one turns up: in the second row two
    // unknown ones are passed over for cam_full, and further down the number 5 is skipped. Without
    // a known name the status decides, 410 giving ended and 503 unavailable; 400 gives nothing.
    const Case cases[] = {
        {403, R"({"code": "not_member"})", "not_member"},
        {403, R"({"code": "weird", "error": "also weird", "reason": "cam_full"})", "cam_full"},
        {409, R"({"error": "other_device"})", "other_device"},
        {403, R"({"code": 5, "error": "full"})", "full"},
        {410, nullptr, "ended"},
        {410, R"({"code": "nope"})", "ended"},
        {503, R"({})", "unavailable"},
        {400, R"({"code": "bad"})", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data ? c.data : "no data");
        EXPECT_EQ(gcallErrCode(refusal(c.status, c.data)), QString::fromLatin1(c.code));
    }
    EXPECT_EQ(gcallErrCode(std::runtime_error("offline")), "");
}

TEST(GcallErrors, TextsTakeTheFailuresOwnLimits)
{
    // A limit in the failure's data beats the one passed in, so 8 is shown and not 5. -1 is
    // unusable and gives way to the caller's 5, no limit at all selects the text without a number,
    // and 4.7 is cut to 4.
    EXPECT_EQ(gcallErrText(refusal(403, R"({"error": "full", "max": 8})"), 5),
              t("gcall.err.full", {{"n", 8}}));
    EXPECT_EQ(gcallErrText(refusal(403, R"({"error": "full", "max": -1})"), 5), t("gcall.err.full", {{"n", 5}}));
    EXPECT_EQ(gcallErrText(refusal(403, R"({"error": "full"})")), t("gcall.err.fullNoN"));
    EXPECT_EQ(gcallErrText(refusal(409, R"({"code": "cam_full", "maxVideo": 4.7})"), 0, 2),
              t("gcall.err.cam_full", {{"n", 4}}));
    EXPECT_EQ(gcallErrText(refusal(409, R"({"code": "other_device"})")), t("gcall.otherDevice"));
    EXPECT_EQ(gcallErrText(refusal(409, R"({"code": "screen_busy"})")), t("gcall.err.screen_busy"));
    // No code: the server's message, then the general failure.
    EXPECT_EQ(gcallErrText(refusal(400, R"({"code": "strange"})")), tServer("refused"));
    EXPECT_EQ(gcallErrText(api::BizException(400, QString())), t("gcall.err.failed"));
    EXPECT_EQ(gcallErrText(std::runtime_error("x")), t("gcall.err.failed"));
    EXPECT_EQ(gcallCodeText("sfu", 0), t("gcall.err.sfu"));
    EXPECT_EQ(gcallCodeText("unknown", 0), t("gcall.err.failed"));
    // Every code has its own text in the packs.
    for (const char* code : {"disabled", "not_member", "admin_only", "channel", "self_busy", "full", "cam_full",
                             "screen_busy", "rate", "ended", "sfu", "unavailable", "failed"}) {
        SCOPED_TRACE(code);
        // A text equal to the key itself would mean that the pack has none. other_device is not in
        // the list, as its text has a key outside gcall.err.
        EXPECT_NE(gcallCodeText(QString::fromLatin1(code), 3, 3), QString::fromLatin1("gcall.err.") + code);
    }
}

TEST(GcallApiRequests, PathsBodiesAndTheDeviceHeader)
{
    FakeGcallSend fake;
    QString device = QStringLiteral("dev-1");
    // The device is asked for again for each request, so clearing the variable later takes the
    // header off the last one.
    GcallApi api(fake.send(), [&device] { return device; });
    fake.replies.insert("state", QJsonObject{{"callID", "c 1"}});
    fake.replies.insert("mine", QJsonObject{{"call", QJsonObject{{"callID", "c"}}}, {"device", "dev-9"}});

    await(api.start("g/1", "video"));
    await(api.join("c 1", true));
    await(api.join("c 1"));
    const auto view = await(api.state("c 1", false, {}, {}, true));
    await(api.pull("c 1", {{"amy", "video"}}));
    const GcallApi::Mine mine = await(api.mine());
    device.clear();
    await(api.op("c 1", "leave"));

    ASSERT_EQ(fake.requests.size(), 7);
    EXPECT_EQ(fake.requests[0].method, "POST");
    // The group ID travels in the body as it is; a call ID goes into the path, where "c 1" becomes
    // "c%201".
    EXPECT_EQ(fake.requests[0].path, "");
    EXPECT_EQ(fake.requests[0].object(), (QJsonObject{{"groupID", "g/1"}, {"media", "video"}}));
    EXPECT_EQ(fake.requests[0].headers, (api::HeaderList{{"X-Kesh-Device", "dev-1"}}));
    EXPECT_EQ(fake.requests[1].path, "/c%201/join");
    EXPECT_EQ(fake.requests[1].object(), (QJsonObject{{"rejoin", true}}));
    // A join without rejoin sends no body at all, not a false.
    EXPECT_FALSE(fake.requests[2].body.has_value());
    EXPECT_EQ(fake.requests[3].object(), (QJsonObject{{"mic", false}, {"live", true}}));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->callID, "c 1");
    EXPECT_EQ(fake.requests[4].object().value("tracks").toArray().at(0).toObject(),
              (QJsonObject{{"uid", "amy"}, {"kind", "video"}}));
    EXPECT_EQ(fake.requests[5].method, "GET");
    ASSERT_TRUE(mine.call);
    EXPECT_EQ(mine.device, "dev-9");
    EXPECT_TRUE(fake.requests[6].headers.isEmpty());
}

TEST(GcallApiRequests, OtherDeviceIsReportedAndPassedOn)
{
    FakeGcallSend fake;
    GcallApi api(fake.send(), [] { return QString(); });
    int reports = 0;
    // The callback reports the other_device refusal only: ping raises the count to 1, and push
    // with full leaves it there. Both calls still throw, so the caller has to handle the failure
    // either way.
    api.onOtherDevice = [&reports] { ++reports; };
    fake.refuse("ping", 409, QJsonObject{{"code", "other_device"}});
    fake.refuse("push", 403, QJsonObject{{"code", "full"}});
    EXPECT_THROW(await(api.op("c", "ping")), api::BizException);
    EXPECT_EQ(reports, 1);
    EXPECT_THROW(await(api.push("c", "v=0", {})), api::BizException);
    EXPECT_EQ(reports, 1);
}

} // namespace
} // namespace kesh::test
