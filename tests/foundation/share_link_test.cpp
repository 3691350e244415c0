/*
 * Checks how share links are read and built, together with the email check and the reading of
 * logout notices. The fixture pins the server and web origins before each test and clears them
 * afterwards, so the literal URLs hold whatever origins the application normally uses. What
 * parseScanned returns feeds opensInApp, while the link builders go the opposite way, from a name
 * to a web URL.
 */
#include <gtest/gtest.h>

#include <QJsonObject>

#include "src/util/share_link.h"

using namespace kesh;

namespace {

// The origins are set through a free function and would outlast a test, so TearDown passes nullopt
// for both.
struct ShareLinkTest : ::testing::Test {
    void SetUp() override { setShareOriginsForTesting(QString("https://srv.test"), QString("https://web.test")); }
    void TearDown() override { setShareOriginsForTesting(std::nullopt, std::nullopt); }
};

} // namespace

TEST_F(ShareLinkTest, ParsesTheApplicationsOwnLinks)
{
    const QString note(24, 'a');
    const QString login(48, 'f');
    const struct {
        QString text;
        std::optional<ParsedLink> parsed;
    } cases[] = {
        {"https://web.test/group-invites", ParsedLink{"groupInvites", ""}},
        {"  https://web.test/group-invites/  ", ParsedLink{"groupInvites", ""}},
        {"https://www.web.test/my-bots", ParsedLink{"myBots", ""}},
        {"https://web.test/my-bots/new", ParsedLink{"myBotsNew", ""}},
        {"https://web.test/my-bots/new/x", std::nullopt},
        {"https://web.test/my-bots/abc", std::nullopt},
        {"https://web.test/my-bots/helper_bot", ParsedLink{"myBot", "helper_bot"}},
        {"https://web.test/bot-square", ParsedLink{"botSquare", ""}},
        {"https://web.test/u/abc", std::nullopt},
        {"https://web.test/u/alice?startgroup=x", ParsedLink{"user", "alice"}},
        {"https://web.test/join/abcd-123_x", ParsedLink{"group", "abcd-123_x"}},
        {"https://web.test/join/short", std::nullopt},
        {"https://web.test/c/news_room/extra?q=1", ParsedLink{"channel", "news_room"}},
        {"https://web.test/ql/" + login, ParsedLink{"login", login}},
        {"https://web.test/note/" + note, ParsedLink{"note", note}},
        {"https://web.test/note/" + note.toUpper(), std::nullopt},
        {"https://srv.test/u/alice", ParsedLink{"user", "alice"}},
        {"https://srv.test:443/u/alice", ParsedLink{"user", "alice"}},
        {"https://srv.test:8443/u/alice", std::nullopt},
        {"https://web.test:443/u/alice", std::nullopt},
        {"http://web.test/u/alice", std::nullopt},
        {"https://evil.test/u/alice", std::nullopt},
        {"https://web.test.evil/u/alice", std::nullopt},
        {"not a link", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseScanned(c.text), c.parsed) << c.text.toStdString();
}

TEST_F(ShareLinkTest, OpensInAppAndStartGroup)
{
    EXPECT_TRUE(opensInApp(parseScanned("https://web.test/c/news_room")));
    EXPECT_FALSE(opensInApp(parseScanned("https://web.test/u/alice")));
    EXPECT_FALSE(opensInApp(std::nullopt));

    EXPECT_EQ(startGroupParam("https://web.test/u/alice?startgroup=abc_1234"), "abc_1234");
    // A value of 65 characters is dropped whole, not cut to length.
    EXPECT_EQ(startGroupParam("https://web.test/u/alice?startgroup=" + QString(65, 'a')), "");
    EXPECT_EQ(startGroupParam("https://web.test/u/alice"), "");
    // The parameter counts on a user link only; the same query on a channel link gives an empty
    // string.
    EXPECT_EQ(startGroupParam("https://web.test/c/news_room?startgroup=abc"), "");
}

TEST_F(ShareLinkTest, BuildersEncodeTheirPart)
{
    // An empty first argument makes the second one the path part. Its slash must become %2F, or
    // the part would split into two path segments.
    EXPECT_EQ(profileLink("", "u 1/2"), "https://web.test/u/u%201%2F2");
    EXPECT_EQ(profileLink("alice", "u1"), "https://web.test/u/alice");
    EXPECT_EQ(channelLink("新闻"), "https://web.test/c/%E6%96%B0%E9%97%BB");
}

TEST_F(ShareLinkTest, IsEmail)
{
    EXPECT_TRUE(isEmail("  a.b@c.de "));
    // The part after the @ needs a dot, so cde alone fails.
    EXPECT_FALSE(isEmail("a@cde"));
    EXPECT_FALSE(isEmail("a b@c.de"));
    EXPECT_FALSE(isEmail("a@@c.de"));
}

TEST_F(ShareLinkTest, LogoutTargets)
{
    // The number 2 among the device IDs is skipped, and the strings around it keep their order.
    const QString inner = R"({"key":"renka.session","data":{"deviceIDs":["d1",2,"d2"]}})";
    EXPECT_EQ(logoutTargets(QJsonObject{{"detail", inner}}), QStringList({"d1", "d2"}));
    EXPECT_EQ(logoutTargets(QJsonValue(inner)), QStringList({"d1", "d2"}));
    // Here data is itself a string holding JSON, so it takes a second parse to reach the IDs.
    EXPECT_EQ(logoutTargets(QJsonValue(R"({"key":"renka.session","data":"{\"deviceIDs\":[\"x\"]}"})")),
              QStringList({"x"}));
    EXPECT_TRUE(logoutTargets(QJsonValue("{broken")).isEmpty());
    EXPECT_TRUE(logoutTargets(QJsonValue(R"({"key":"other","data":{"deviceIDs":["d1"]}})")).isEmpty());
    EXPECT_TRUE(logoutTargets(QJsonValue(R"({"key":"renka.session","data":{}})")).isEmpty());
    // A "detail" object is not unwrapped.
    EXPECT_TRUE(logoutTargets(QJsonObject{{"detail", QJsonObject{{"key", "renka.session"}}}}).isEmpty());
}
