/*
 * Runs the dev server inside the test process and checks its home-related answers over HTTPS.
 * SetUp creates the users, their tokens, a group and one message, and the tests use these through
 * tokens_, sg_ and seq_. The im() helper posts to the chat API and biz() calls paths under /biz,
 * both looking up the caller's token by user name. Chat API calls are judged by errCode in the
 * JSON answer, while the /biz tests mostly look at the HTTP status.
 */
#include "tests/devserver/http_client.h"
#include "tests/support/dev_server_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSqlQuery>

namespace kesh::test {
namespace {

// A group of amy (who writes), ben and cal, on the in-process server.
class HomeServerTest : public ::testing::Test {
protected:
    // Users and tokens come first, because im() and biz() read tokens_. dan gets an account but
    // stays out of the group, which gives the tests an outsider. A failed ASSERT here keeps the
    // test body from running on half-built data.
    void SetUp() override
    {
        ASSERT_TRUE(fixture_.ok());
        for (const char* id : {"amy", "ben", "cal", "dan"}) {
            fixture_.server().createUser(id, QString::fromLatin1(id).toUpper());
            tokens_[id] = fixture_.server().issueToken(id, devserver::TokenKind::Im);
        }
        const HttpAnswer created = im("amy", "group/create", {{"groupInfo", QJsonObject{{"groupName", "G"}}},
                                                               {"memberUserIDs", QJsonArray{"ben", "cal"}}});
        ASSERT_EQ(created.json().value("errCode").toInt(), 0);
        // A group's conversation ID is "sg_" plus its group ID, so mid(3) below gets the bare
        // group ID back by dropping those three characters.
        sg_ = "sg_" + created.json().value("data").toObject().value("groupID").toString();
        const QJsonObject text{{"clientMsgID", "a1"}, {"contentType", 101}, {"sessionType", 3},
                               {"groupID", sg_.mid(3)}, {"textElem", QJsonObject{{"content", "hello"}}}};
        const HttpAnswer sent = im("amy", "msg/send_msg", {{"message", text}});
        ASSERT_EQ(sent.json().value("errCode").toInt(), 0);
        seq_ = sent.json().value("data").toObject().value("seq").toInteger();
    }
    HttpAnswer im(const QString& user, const QString& path, const QJsonObject& body)
    {
        return http_.im(fixture_.httpsBase(), path, body, tokens_.value(user));
    }
    HttpAnswer biz(const QString& user, const QByteArray& verb, const QString& path, const QJsonValue& body = {})
    {
        // Anything but a JSON object, the default null included, is sent as an empty body.
        const QByteArray data = body.isObject() ? QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact)
                                                : QByteArray();
        return http_.request(verb, fixture_.httpsBase() + "/biz" + path, data,
                             {{"Authorization", "Bearer " + tokens_.value(user).toUtf8()}});
    }
    QJsonObject reads(const QString& user, const QJsonArray& items)
    {
        // A missing "reads" also comes out as an empty object, so an empty result alone does not
        // tell a refused request from one with nothing to report.
        return biz(user, "POST", "/msgs/read-latest", QJsonObject{{"items", items}}).json().value("reads").toObject();
    }

    DevServerFixture fixture_;
    HttpClient http_{fixture_.caCertPath()};
    QHash<QString, QString> tokens_;
    QString sg_;
    qint64 seq_ = 0;
};

TEST_F(HomeServerTest, TabPrefsAreTheAccountsAcrossSignIns)
{
    // isNull() is false for a missing key, so the answer must hold "prefs" with an explicit null.
    EXPECT_TRUE(biz("amy", "GET", "/tab-prefs").json().value("prefs").isNull());
    const QJsonObject prefs{{"order", QJsonArray{"square", "chats", "us", "contacts", "settings"}},
                            {"hidden", QJsonArray{"contacts"}},
                            {"open", "last"}};
    ASSERT_EQ(biz("amy", "PUT", "/tab-prefs", prefs).status, 200);
    // A second sign-in of the same account reads the same copy; others do not.
    const QString second = fixture_.server().issueToken("amy", devserver::TokenKind::Im);
    const HttpAnswer again = http_.request("GET", fixture_.httpsBase() + "/biz/tab-prefs", {},
                                           {{"Authorization", "Bearer " + second.toUtf8()}});
    EXPECT_EQ(again.json().value("prefs").toObject(), prefs);
    EXPECT_TRUE(biz("ben", "GET", "/tab-prefs").json().value("prefs").isNull());

    // In turn: an order that is no array, an order holding a number, a missing "open", and a null
    // that biz() sends as an empty body.
    const struct {
        QJsonValue body;
    } bad[] = {{QJsonObject{{"order", "chats"}, {"hidden", QJsonArray{}}, {"open", "chats"}}},
               {QJsonObject{{"order", QJsonArray{1}}, {"hidden", QJsonArray{}}, {"open", "chats"}}},
               {QJsonObject{{"order", QJsonArray{}}, {"hidden", QJsonArray{}}}},
               {QJsonValue()}};
    for (const auto& b : bad)
        EXPECT_EQ(biz("amy", "PUT", "/tab-prefs", b.body).status, 400);
    // The refused writes must leave the earlier copy whole.
    EXPECT_EQ(biz("amy", "GET", "/tab-prefs").json().value("prefs").toObject(), prefs);
    EXPECT_EQ(http_.request("GET", fixture_.httpsBase() + "/biz/tab-prefs").status, 401);
}

TEST_F(HomeServerTest, ReadCountsFollowMembersReading)
{
    const QJsonArray items{QJsonObject{{"conversationID", sg_}, {"seq", seq_}}};
    // The total leaves out the sender: three members less amy makes 2.
    QJsonObject r = reads("amy", items).value(sg_).toObject();
    EXPECT_EQ(r.value("read").toInteger(), 0);
    EXPECT_EQ(r.value("total").toInteger(), 2);
    EXPECT_EQ(r.value("seq").toInteger(), seq_);

    ASSERT_EQ(im("ben", "msg/mark_as_read", {{"conversationID", sg_}, {"hasReadSeq", seq_}})
                  .json().value("errCode").toInt(), 0);
    EXPECT_EQ(reads("amy", items).value(sg_).toObject().value("read").toInteger(), 1);

    // Only the caller's own message, only in the caller's groups.
    EXPECT_TRUE(reads("ben", items).isEmpty());
    EXPECT_TRUE(reads("dan", items).isEmpty());
    // seq_ + 5 lies past the one message sent, so there is nothing to count.
    EXPECT_TRUE(reads("amy", {QJsonObject{{"conversationID", sg_}, {"seq", seq_ + 5}}}).isEmpty());

    QJsonArray tooMany;
    // 51 items are refused as a whole, even though each repeats a valid one.
    for (int i = 0; i < 51; ++i)
        tooMany.append(QJsonObject{{"conversationID", sg_}, {"seq", seq_}});
    EXPECT_EQ(biz("amy", "POST", "/msgs/read-latest", QJsonObject{{"items", tooMany}}).status, 400);
    EXPECT_EQ(biz("amy", "POST", "/msgs/read-latest", QJsonObject{{"items", QJsonArray{"x"}}}).status, 400);
}

TEST_F(HomeServerTest, LookupByExactAddressWithTheCallersChatToken)
{
    // The account row goes straight into the server's database, which gives cal an email and a
    // phone to be found by.
    QSqlQuery q(fixture_.server().db());
    q.prepare("INSERT INTO accounts (user_id, email, area_code, phone, password_hash) VALUES (?, ?, ?, ?, 'x')");
    q.addBindValue("cal");
    q.addBindValue("cal@example.com");
    q.addBindValue("+86");
    q.addBindValue("13800138000");
    ASSERT_TRUE(q.exec());
    const QByteArray chat = fixture_.server().issueToken("amy", devserver::TokenKind::Chat).toUtf8();
    const QByteArray otherChat = fixture_.server().issueToken("ben", devserver::TokenKind::Chat).toUtf8();
    const auto lookup = [&](const QString& query, const QByteArray& chatToken) {
        // Encoding turns "+" into %2B and a space into %20; a bare "+" in a query may be read as a
        // space and spoil "+86".
        return http_.request("GET", fixture_.httpsBase() + "/biz/users/lookup?q=" + QUrl::toPercentEncoding(query),
                             {}, {{"Authorization", "Bearer " + tokens_.value("amy").toUtf8()},
                                  {"X-Chat-Token", chatToken}});
    };
    // Email letter case, phone separators and a left-out area code make no difference, but part of
    // an address finds nobody. A chat token must belong to the account of the bearer token: ben's
    // beside amy's gives 401, as does an empty one.
    const struct {
        const char* query;
        QByteArray chatToken;
        int status;
    } cases[] = {
        {"cal@example.com", chat, 200},
        {"CAL@example.com", chat, 200},
        {"+86 138-0013-8000", chat, 200},
        {"13800138000", chat, 200},
        {"cal@example", chat, 404},
        {"cal@example.com", otherChat, 401},
        {"cal@example.com", "", 401},
        {"", chat, 400},
    };
    for (const auto& c : cases) {
        const HttpAnswer a = lookup(QString::fromUtf8(c.query), c.chatToken);
        EXPECT_EQ(a.status, c.status) << c.query;
        if (c.status == 200) {
            EXPECT_EQ(a.json().value("userID").toString(), "cal") << c.query;
        }
    }
}

TEST_F(HomeServerTest, UpdateFilesFromTheDataFolder)
{
    const QString base = fixture_.httpsBase();
    // The same path gives 404 now and 200 once the file exists, so the running server must notice
    // files added after it started.
    EXPECT_EQ(http_.request("GET", base + "/linux/latest.json").status, 404);
    QDir().mkpath(fixture_.server().dataDir() + "/updates");
    QFile manifest(fixture_.server().dataDir() + "/updates/latest.json");
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write(R"({"version":"9.9.9"})");
    // Closing flushes the buffered text, so that the server reads the whole manifest.
    manifest.close();
    const HttpAnswer a = http_.request("GET", base + "/linux/latest.json");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.json().value("version").toString(), "9.9.9");
    // Decoded, the first two are "../devserver.sqlite" and "..", names that lead out of the
    // updates folder.
    for (const char* bad : {"..%2Fdevserver.sqlite", "%2E%2E", ".hidden"})
        EXPECT_EQ(http_.request("GET", base + "/linux/" + bad).status, 404) << bad;
}

TEST_F(HomeServerTest, NoAnnouncementWithoutOne)
{
    // Having no announcement is a normal answer: status 200 and a body without "id", not a 404.
    const HttpAnswer a = biz("amy", "GET", "/announcements/current");
    EXPECT_EQ(a.status, 200);
    EXPECT_FALSE(a.json().contains("id"));
}

TEST_F(HomeServerTest, ResolveByIdentifier)
{
    const HttpAnswer found = biz("amy", "GET", "/users/resolve/cal");
    EXPECT_EQ(found.json().value("userID").toString(), "cal");
    // SetUp made the nickname by upper-casing the ID, so "cal" resolves to "CAL".
    EXPECT_EQ(found.json().value("nickname").toString(), "CAL");
    EXPECT_EQ(biz("amy", "GET", "/users/resolve/nobody").status, 404);
    EXPECT_EQ(biz("amy", "POST", "/presence/active").status, 200);
}

} // namespace
} // namespace kesh::test
