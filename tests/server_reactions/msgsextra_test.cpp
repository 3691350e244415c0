/*
 * Checks four small routes of a development server: who has read a message, reports, the
 * direct-message rule and link previews. The tests share the fixture's users but build their own
 * state through ordinary requests, such as marking a chat read or storing a preference, and then
 * read the effect through the route under test. Refusals are checked next to the successful cases,
 * with the status telling a malformed request from an unknown target, a stranger or a missing
 * sign-in.
 */
#include "tests/server_msgs/msgs_fixture.h"

namespace kesh::test {
namespace {

using MsgsExtraTest = MsgsServerTest;

// Reduces a list of user objects to their ids and keeps the order, so comparisons check the order
// too. A value that is not an array gives an empty list.
QStringList userIds(const QJsonValue& list)
{
    QStringList out;
    for (const QJsonValue& v : list.toArray())
        out << v.toObject().value("userID").toString();
    return out;
}

TEST_F(MsgsExtraTest, ReadersSplitTheOtherMembersByWhatTheyRead)
{
    const QString group = makeGroup("g1", "alice", {{"bob", 20}, {"carol", 20}});
    const QJsonObject first = sendText("alice", group, "one");
    const QJsonObject second = sendText("alice", group, "two");
    // Bob reads the chat after the second message and before the third. That position decides the
    // expected lists below, so the sends and this call must keep their order.
    ASSERT_EQ(biz("bob", "POST", "/msgs/read", {{"conversationID", group}}).status, 200);
    const QJsonObject third = sendText("alice", group, "three");
    // Asks about one message by its seq, as a given user, and returns the full answer so that
    // status and body can both be checked.
    auto readers = [&](const QString& user, const QJsonObject& m) {
        return biz(user, "GET",
                   QStringLiteral("/msgs/readers?conversationID=%1&seq=%2").arg(group).arg(m.value("seq").toInteger()));
    };
    // Bob's one read covers the first and second messages but not the third, where he joins Carol
    // among the unread. Alice, the sender, appears in neither list.
    const QJsonObject onSecond = readers("alice", second).json();
    EXPECT_EQ(userIds(onSecond.value("read")), QStringList{"bob"});
    EXPECT_EQ(userIds(onSecond.value("unread")), QStringList{"carol"});
    EXPECT_EQ(onSecond.value("read").toArray().at(0).toObject().value("nickname").toString(), "BOB");
    EXPECT_EQ(userIds(readers("alice", first).json().value("read")), QStringList{"bob"});
    const QJsonObject onThird = readers("alice", third).json();
    EXPECT_TRUE(onThird.value("read").toArray().isEmpty());
    EXPECT_EQ(userIds(onThird.value("unread")), (QStringList{"bob", "carol"}));

    // An outsider gets 403, a seq with no message behind it 404, and a seq that is not a number
    // 400.
    EXPECT_EQ(readers("dave", second).status, 403);
    EXPECT_EQ(biz("alice", "GET", QStringLiteral("/msgs/readers?conversationID=%1&seq=99").arg(group)).status, 404);
    EXPECT_EQ(biz("alice", "GET", QStringLiteral("/msgs/readers?conversationID=%1&seq=x").arg(group)).status, 400);
}

TEST_F(MsgsExtraTest, ReportsNeedTheirFieldsAndASignedInUser)
{
    const HttpAnswer ok = biz("alice", "POST", "/reports", {{"type", "message"}, {"targetID", "m1"}, {"reason", "spam"}, {"seq", 3}});
    EXPECT_EQ(ok.status, 200);
    EXPECT_FALSE(ok.json().value("id").toString().isEmpty());
    // A missing reason, an empty target, a numeric type and a 40-character reason are malformed
    // and give 400. A summary of 9000 characters is answered with 413 instead, so the two limits
    // are reported differently.
    const QList<QPair<QJsonObject, int>> refused{
        {{{"type", "message"}, {"targetID", "m1"}}, 400},
        {{{"type", "message"}, {"targetID", ""}, {"reason", "spam"}}, 400},
        {{{"type", 3}, {"targetID", "m1"}, {"reason", "spam"}}, 400},
        {{{"type", "message"}, {"targetID", "m1"}, {"reason", QString(40, 'x')}}, 400},
        {{{"type", "message"}, {"targetID", "m1"}, {"reason", "spam"}, {"summary", QString(9000, 'x')}}, 413},
    };
    // The printed body is cut to 80 characters to keep the 9000-character row readable on failure.
    for (const auto& [body, status] : refused)
        EXPECT_EQ(biz("alice", "POST", "/reports", body).status, status) << QJsonDocument(body).toJson().left(80).toStdString();
    EXPECT_EQ(biz("", "POST", "/reports", {{"type", "message"}, {"targetID", "m1"}, {"reason", "spam"}}).status, 401);
}

// Bob's preferences drive the rule Alice sees: friendsOnlyDM turns on "friendsOnly" and
// hidePresence turns on "hidden". Both are false while nothing is stored.
TEST_F(MsgsExtraTest, DmRuleFollowsTheUsersPreferences)
{
    EXPECT_EQ(biz("alice", "GET", "/users/dm-rule?id=bob").json(), (QJsonObject{{"friendsOnly", false}, {"hidden", false}}));
    ASSERT_EQ(biz("bob", "PUT", "/me/prefs", {{"friendsOnlyDM", true}}).status, 200);
    ASSERT_EQ(biz("bob", "PUT", "/me/prefs", {{"hidePresence", "yes"}}).status, 400); // switches are booleans
    // "hidden" is still false here, so the refused string value was not stored, while the switch
    // accepted before it stays on.
    EXPECT_EQ(biz("alice", "GET", "/users/dm-rule?id=bob").json(), (QJsonObject{{"friendsOnly", true}, {"hidden", false}}));
    ASSERT_EQ(biz("bob", "PUT", "/me/prefs", {{"hidePresence", true}}).status, 200);
    EXPECT_EQ(biz("alice", "GET", "/users/dm-rule?id=bob").json(), (QJsonObject{{"friendsOnly", true}, {"hidden", true}}));
    // A well-formed id without a user is 404. "%27" is an encoded apostrophe, which makes the id
    // itself malformed and gives 400.
    EXPECT_EQ(biz("alice", "GET", "/users/dm-rule?id=nobody").status, 404);
    EXPECT_EQ(biz("alice", "GET", "/users/dm-rule?id=a%27b").status, 400);
}

TEST_F(MsgsExtraTest, LinkPreviewsAnswerOnlyForTheServersOwnProfilePages)
{
    const QString own = fixture.httpsBase();
    // The address is percent-encoded as a whole, so its own colons and slashes arrive as part of a
    // single "url" value.
    auto preview = [&](const QString& address) {
        return biz("alice", "GET", "/link/preview?url=" + QString::fromUtf8(QUrl::toPercentEncoding(address)));
    };
    const HttpAnswer bob = preview(own + "/u/bob");
    ASSERT_EQ(bob.status, 200);
    EXPECT_EQ(bob.json().value("title").toString(), "BOB");
    EXPECT_EQ(bob.json().value("site").toString(), QUrl(own).host());
    // The rows change one thing each: the host, the scheme, the user, the kind of page, an extra
    // path segment, and a text that is no address. They all give 404, meaning no preview; a
    // request without the parameter gives 400.
    for (const QString& address : {QString("https://example.invalid/u/bob"), QString(own).replace("https:", "http:") + "/u/bob",
                                   own + "/u/nobody", own + "/c/news", own + "/u/bob/more", QString("not a url")})
        EXPECT_EQ(preview(address).status, 404) << address.toStdString();
    EXPECT_EQ(biz("alice", "GET", "/link/preview").status, 400);
}

} // namespace
} // namespace kesh::test
