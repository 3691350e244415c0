/*
 * Runs a development server, fills it with the demo data and looks at the result as a client
 * would, over HTTPS. The first test signs in with a password and uses the token from that reply
 * for friends, groups and history, then restarts the server to show that the data stays. The
 * second takes a token straight from the server and reads the moments feed. Both depend on
 * seedDemo running before the first request, since the accounts they use come from it.
 */
#include "server/demo/demo_data.h"
#include "tests/devserver/http_client.h"
#include "tests/support/dev_server_fixture.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QImage>
#include <QJsonArray>

namespace kesh::test {
namespace {

// The login body carries the password as the lowercase hex MD5 of its UTF-8 bytes, 32 characters,
// so signIn hashes the plain demo password before sending it.
QString md5Hex(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

TEST(DemoData, ANewcomerSignsInAndFindsFriendsAGroupAndHistoryThatLaterStartsKeep)
{
    // A persistent fixture, because the restart below has to find the data of the first run.
    DevServerFixture fixture(true);
    ASSERT_TRUE(fixture.ok());
    HttpClient http(fixture.caCertPath());
    ASSERT_TRUE(devserver::seedDemo(fixture.server()));

    const auto signIn = [&](const QString& identifier, const QString& password) {
        const QJsonObject body{{"identifier", identifier}, {"password", md5Hex(password)}};
        return http
            .request("POST", fixture.httpsBase() + "/chat-api/account/login",
                     QJsonDocument(body).toJson(QJsonDocument::Compact), {{"Content-Type", "application/json"}})
            .json();
    };
    const QJsonObject in = signIn("demo_ann", devserver::kDemoPassword);
    ASSERT_EQ(in.value("errCode").toInt(), 0) << in.value("errMsg").toString().toStdString();
    const QString token = in.value("data").toObject().value("imToken").toString();
    ASSERT_FALSE(token.isEmpty());
    // A wrong password must give a nonzero errCode, or the zero checks around it would prove
    // nothing. The identifier may be an account name or an email address.
    EXPECT_NE(signIn("demo_ann", "wrong").value("errCode").toInt(), 0);
    EXPECT_EQ(signIn("bob@demo.test", devserver::kDemoPassword).value("errCode").toInt(), 0);

    const QString base = fixture.httpsBase();
    const QJsonArray friends =
        http.im(base, "friend/list", {}, token).json().value("data").toObject().value("friends").toArray();
    EXPECT_EQ(friends.size(), 2);
    const QJsonArray groups =
        http.im(base, "group/joined", {}, token).json().value("data").toObject().value("groups").toArray();
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].toObject().value("groupID").toString(), devserver::kDemoGroupId);

    const auto history = [&](const QString& conversationId) {
        return http.im(base, "msg/pull_msg_by_seq", {{"conversationID", conversationId}}, token)
            .json()
            .value("data")
            .toObject()
            .value("messages")
            .toArray();
    };
    // A chat between two users is named si_ plus both user ids, a group's conversation sg_ plus
    // the group id.
    const QJsonArray chat = history("si_1000000001_1000000002");
    ASSERT_EQ(chat.size(), 3);
    EXPECT_EQ(chat[0].toObject().value("sendID").toString(), "1000000001");
    EXPECT_EQ(chat[0].toObject().value("textElem").toObject().value("content").toString(), "嗨，Bob！周末有空吗？");
    EXPECT_LT(chat[0].toObject().value("sendTime").toInteger(), chat[2].toObject().value("sendTime").toInteger());
    EXPECT_EQ(history(QStringLiteral("sg_") + devserver::kDemoGroupId).size(), 3);

    // A later start keeps the data and adds nothing.
    fixture.restart();
    ASSERT_TRUE(fixture.ok());
    EXPECT_FALSE(devserver::seedDemo(fixture.server()));
    const QJsonObject again = signIn("demo_ann", devserver::kDemoPassword);
    ASSERT_EQ(again.value("errCode").toInt(), 0);
    // history still holds the base address and token from before the restart, so this pull also
    // shows that both outlive it.
    EXPECT_EQ(history("si_1000000001_1000000002").size(), 3);
}

TEST(DemoData, DemoFriendsHaveMomentsWithPicturesLikesAndCommentsOnce)
{
    DevServerFixture fixture(true);
    ASSERT_TRUE(fixture.ok());
    HttpClient http(fixture.caCertPath());
    ASSERT_TRUE(devserver::seedDemo(fixture.server()));
    const QString ann = fixture.server().issueToken(QStringLiteral("1000000001"), devserver::TokenKind::Im);
    const auto feed = [&] {
        const HttpAnswer a = http.request("GET", fixture.httpsBase() + "/biz/moments/feed", {},
                                          {{"Authorization", "Bearer " + ann.toUtf8()}});
        EXPECT_EQ(a.status, 200) << a.body.toStdString();
        return a.json().value("posts").toArray();
    };
    const QJsonArray posts = feed();
    ASSERT_EQ(posts.size(), 3);
    // Counted over all posts, so the checks after the loop fix the totals but not which post holds
    // what.
    int pictures = 0;
    int comments = 0;
    for (const QJsonValue& v : posts) {
        const QJsonObject p = v.toObject();
        EXPECT_NE(p.value("author").toString(), QStringLiteral("1000000001"));
        EXPECT_EQ(p.value("likes").toArray().size(), 1);
        comments += int(p.value("comments").toArray().size());
        for (const QJsonValue& m : p.value("media").toArray()) {
            ++pictures;
            // The generated picture downloads from the server's own media.
            const HttpAnswer got = http.request("GET", m.toObject().value("url").toString());
            EXPECT_EQ(got.status, 200);
            // Data that does not decode gives a null image of size 0 x 0, so this comparison
            // checks the format as well as the size.
            EXPECT_EQ(QImage::fromData(got.body).size(), QSize(720, 1280));
        }
    }
    EXPECT_EQ(pictures, 3);
    EXPECT_EQ(comments, 2);
    EXPECT_EQ(feed().size(), 3); // made once
}

} // namespace
} // namespace kesh::test
