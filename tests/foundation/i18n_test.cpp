/*
 * Tests text lookup, the translation of server messages, the server packs and the short number
 * format. A text comes from the cached or freshly fetched server pack first, then from the
 * built-in pack, and finally is the key itself. Choosing a language also starts a refresh from the
 * loopback server, which answers 404 unless a test adds a route. The language and the cached packs
 * live in the preferences, so the fixture clears the packs before each test.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "src/api/http_client.h"
#include "src/i18n/i18n.h"
#include "src/i18n/language.h"
#include "src/platform/preferences.h"
#include "tests/support/loopback_http.h"
#include "tests/support/await.h"

using namespace kesh;
using kesh::test::await;
using kesh::test::CannedReply;
using kesh::test::LoopbackHttp;
using kesh::test::SeenRequest;

namespace {

struct I18nTest : ::testing::Test {
    LoopbackHttp server;
    void SetUp() override
    {
        server.reply(CannedReply{.status = 404});
        setI18nServer({}, &api::fetchFresh);
        setI18nServerBaseForTesting(server.base());
        // Each test starts without the server packs an earlier test cached.
        for (const QString& code : langCodes())
            Preferences::I().remove("i18n." + code);
    }
    // The server goes away with the fixture, so the global address and fetch function pointing at
    // it are taken back first.
    void TearDown() override
    {
        setI18nServerBaseForTesting(std::nullopt);
        setI18nServer({}, {});
    }

    // The language in effect becomes code, with an optional cached server pack.
    void use(const QString& code, const QString& cached = {})
    {
        // The pack must be stored before setLang, which loads it from there.
        if (!cached.isEmpty())
            Preferences::I().setString("i18n." + code, cached);
        await(setLang(code));
    }
};

TEST_F(I18nTest, LookupFallsBackAndFillsPlaceholders)
{
    use("en", R"({"x.status": "请求失败 {status}", "x.two": "{a}-{a}-{b}"})");
    EXPECT_EQ(t("no.such.key"), "no.such.key");
    EXPECT_EQ(t("x.status", {{"status", 3}}), "请求失败 3");
    // Each occurrence of a placeholder is filled, and one without a value stays as written.
    EXPECT_EQ(t("x.two", {{"a", "A"}}), "A-A-{b}");
    // en ships its own text; a key only the built-in pack has falls back to it.
    EXPECT_EQ(t("common.cancel"), "Cancel");
    EXPECT_EQ(t("_name"), "English");
}

TEST_F(I18nTest, ServerMessagesTranslateExactlyOrByPattern)
{
    use("zh-CN");
    // The server's messages are already in Simplified Chinese, so they pass through unchanged.
    EXPECT_EQ(tServer("发送太频繁，请 5 秒后再试"), "发送太频繁，请 5 秒后再试");
    EXPECT_EQ(tServer("验证码错误"), "验证码错误");

    // Keys are "srv:" followed by the message, with {n} or {m} where a part varies. The key {a}{b}
    // has no fixed text and would match any message if it were used as a pattern.
    use("en", R"({"srv:发送太频繁，请 {n} 秒后再试": "Too many messages, wait {n} s",
                  "srv:个人 ID 每 {m} 天只能修改一次，{n} 天后可以再改": "Every {m} days; again in {n} days",
                  "srv:{昵称}": "nickname", "srv:{a}{b}": "blank literals", "srv:验证码错误": "Wrong code"})");
    EXPECT_EQ(tServer("发送太频繁，请 5 秒后再试"), "Too many messages, wait 5 s");
    // Values are carried over by name: {m} takes 30 and {n} takes 12.
    EXPECT_EQ(tServer("个人 ID 每 30 天只能修改一次，12 天后可以再改"), "Every 30 days; again in 12 days");
    EXPECT_EQ(tServer("验证码错误"), "Wrong code");
    // Non-ASCII placeholders and patterns without literal text match nothing else.
    EXPECT_EQ(tServer("Bob"), "Bob");
    EXPECT_EQ(tServer("{昵称}"), "nickname");
    // The shipped pack carries the other server messages; an unknown message stays as it is.
    EXPECT_EQ(tServer("二维码无效"), "Invalid QR code");
    EXPECT_EQ(tServer("群人数已达上限 300"), "The group has reached its limit of 300 members");
    EXPECT_EQ(tServer("没有这条消息的翻译"), "没有这条消息的翻译");
}

TEST_F(I18nTest, BrokenCachedPackLeavesTheBuiltInPackInEffectUntilTheRefreshRepairsIt)
{
    const QByteArray fresh(R"({"common.cancel":"やめる"})");
    server.route("/i18n/ja.json", [fresh](const SeenRequest&) { return CannedReply{.body = fresh}; });
    use("ja", "{broken");
    EXPECT_EQ(t("common.cancel"), "取消");
    // The refresh still runs, applies the fresh pack and replaces the broken cache.
    ASSERT_TRUE(QTest::qWaitFor([] { return t("common.cancel") == "やめる"; }, 10000));
    EXPECT_EQ(Preferences::I().getString("i18n.ja"), QString::fromUtf8(fresh));
    EXPECT_EQ(server.requests().size(), 1);
    // Loads the repaired pack from the cache. It holds only common.cancel, so common.send below
    // still comes from the built-in text.
    await(initI18n());
    EXPECT_EQ(t("common.cancel"), "やめる");
    EXPECT_EQ(t("common.send"), "送信");
    // Switching language must drop the previous server pack, or the Japanese text would show here.
    use("ko");
    EXPECT_EQ(t("common.cancel"), "취소");
}

TEST_F(I18nTest, RefreshCachesTheServerPackAndAppliesIt)
{
    server.route("/i18n/vi.json", [](const SeenRequest&) { return CannedReply{.body = R"({"common.cancel":"Thôi","n":5})"}; });
    use("vi");
    ASSERT_TRUE(QTest::qWaitFor([] { return t("common.cancel") == "Thôi"; }, 10000));
    // A number in the pack reads as text, while the cache keeps the JSON exactly as received.
    EXPECT_EQ(t("n"), "5");
    EXPECT_EQ(Preferences::I().getString("i18n.vi"), QString(R"({"common.cancel":"Thôi","n":5})"));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].header("Cache-Control"), "no-cache");

    // Applied before the next refresh at the following start.
    await(initI18n());
    // Read straight after initI18n with no waiting, so the text comes from the cached pack.
    EXPECT_EQ(t("common.cancel"), "Thôi");
}

TEST_F(I18nTest, FailedOrEmptyRefreshChangesNothing)
{
    server.route("/i18n/th.json", [](const SeenRequest&) { return CannedReply{.status = 404}; });
    use("th");
    await(refreshServerPack("th"));
    // One request from choosing the language and one from the explicit refresh. Neither 404 is
    // cached.
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_FALSE(Preferences::I().contains("i18n.th"));
    EXPECT_EQ(t("common.cancel"), "ยกเลิก");
    // Simplified Chinese is never fetched.
    use("zh-CN");
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(I18nTest, SetLangStoresTheChoiceAndBumpsLangChanged)
{
    // The counter is shared by the whole process, so only its growth is checked: one step for "en"
    // and one for the empty code.
    const int before = langChanged().value();
    use("en");
    EXPECT_EQ(Preferences::I().getString("lang"), QString("en"));
    EXPECT_EQ(langTitle(), "Language · 语言");
    // An empty code removes the stored choice instead of storing an empty one.
    await(setLang(""));
    EXPECT_FALSE(Preferences::I().contains("lang"));
    EXPECT_EQ(langChanged().value(), before + 2);
    use("zh-TW");
    EXPECT_EQ(langTitle(), "語言");
}

TEST(CompactCount, FollowsTheCustomsOfEachLanguage)
{
    // Below ten units one decimal is kept, from ten on none: 12345 gives 1.2万 and 123456 gives
    // 12万. Halves round up, so 1250000 becomes 1.3M, and a zero decimal is dropped, so 99999
    // becomes 10万. The unit is picked before rounding, which is why 999999 is 1000K and not 1M.
    // Negative counts show as 0, and Vietnamese uses a decimal comma.
    const struct {
        const char* lang;
        qint64 n;
        const char* expected;
    } cases[] = {
        {"zh-CN", -5, "0"},       {"zh-CN", 9999, "9999"},   {"zh-CN", 10000, "1万"},
        {"zh-CN", 12345, "1.2万"}, {"zh-CN", 99999, "10万"},  {"zh-CN", 123456, "12万"},
        {"zh-CN", 150000000, "1.5亿"}, {"zh-TW", 20000, "2萬"}, {"ja", 300000000, "3億"},
        {"ko", 15000, "1.5만"},   {"en", 10000, "10K"},      {"en", 1250000, "1.3M"},
        {"en", 999999, "1000K"},  {"en", 2500000000, "2.5B"}, {"vi", 1250000, "1,3 Tr"},
        {"vi", 15000, "15K"},     {"vi", 1500000000, "1,5 T"}, {"fr", 10500, "11K"},
    };
    for (const auto& c : cases) {
        Preferences::I().setString("lang", c.lang);
        // Puts the language just stored into effect without awaiting setLang, so the table can run
        // without the fixture's server.
        settleLangChoice();
        EXPECT_EQ(compactCount(c.n), QString::fromUtf8(c.expected)) << c.lang << " " << c.n;
    }
}

} // namespace
