/*
 * Drives the server's JSON API over HTTPS as several users and checks what each may do: send,
 * read, clear, upload, run a group and change settings. Refusals are read from errCode in the
 * body, because the API reports them with HTTP status 200; media downloads instead answer with
 * statuses such as 206, 404 and 416. Steps within a test build on each other, since sequence
 * numbers, read marks and group state carry over between calls. ImApiTest gives each test a server
 * of its own with three users, while the last test makes its own fixture and restarts it halfway.
 */
#include "tests/devserver/http_client.h"
#include "tests/support/dev_server_fixture.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>

namespace kesh::test {
namespace {

class ImApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fixture_.ok());
        for (const char* id : {"amy", "ben", "cal"}) {
            fixture_.server().createUser(id, QString::fromLatin1(id).toUpper());
            tokens_[id] = fixture_.server().issueToken(id, devserver::TokenKind::Im);
        }
    }

    HttpAnswer im(const char* user, const QString& path, const QJsonObject& body)
    {
        return http_.im(fixture_.httpsBase(), path, body, tokens_.value(user));
    }

    QJsonObject text(const QString& id, const QString& to, const QString& content)
    {
        return QJsonObject{{"clientMsgID", id}, {"contentType", 101}, {"sessionType", 1}, {"recvID", to},
                           {"textElem", QJsonObject{{"content", content}}}};
    }

    // Must stay declared above http_, whose initialiser asks the fixture for the certificate path;
    // members are built in order of declaration.
    DevServerFixture fixture_;
    HttpClient http_{fixture_.caCertPath()};
    QHash<QString, QString> tokens_;
};

TEST_F(ImApiTest, RefusesBadTokensAndMalformedBodies)
{
    struct Case {
        const char* name;
        QByteArray token;
        QByteArray body;
        int errCode;
    };
    const QString chatToken = fixture_.server().issueToken("amy", devserver::TokenKind::Chat);
    // Each row has one thing wrong: the token rows send a valid empty object, and the body rows
    // use amy's valid token. In the last one userIDs is a text, which is refused as a wrong type.
    const Case cases[] = {
        {"no token", "", "{}", 1503},
        {"unknown token", "abc", "{}", 1503},
        {"chat token on the IM side", chatToken.toUtf8(), "{}", 1503},
        {"not JSON", tokens_["amy"].toUtf8(), "{nope", 1001},
        {"JSON but not an object", tokens_["amy"].toUtf8(), "[1]", 1001},
        {"wrong member type", tokens_["amy"].toUtf8(), R"({"userIDs":"amy"})", 1001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpAnswer a = http_.request("POST", fixture_.httpsBase() + "/im-api/user/get_users_info", c.body,
                                           {{"token", c.token}});
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.json().value("errCode").toInt(), c.errCode);
        EXPECT_FALSE(a.json().value("errMsg").toString().isEmpty());
    }
}

TEST_F(ImApiTest, SenderComesFromTheTokenAndOutsidersCannotRead)
{
    QJsonObject forged = text("m1", "ben", "hi");
    forged["sendID"] = "cal"; // ignored: the token says amy
    const HttpAnswer sent = im("amy", "msg/send_msg", {{"message", forged}});
    ASSERT_EQ(sent.json().value("errCode").toInt(), 0);
    const QJsonObject stored = sent.json().value("data").toObject();
    EXPECT_EQ(stored.value("sendID").toString(), "amy");
    EXPECT_EQ(stored.value("senderNickname").toString(), "AMY");
    EXPECT_EQ(stored.value("seq").toInt(), 1);

    const QJsonObject pull{{"conversationID", "si_amy_ben"}, {"begin", 1}, {"end", 10}};
    EXPECT_EQ(im("ben", "msg/pull_msg_by_seq", pull).json().value("data").toObject().value("messages").toArray().size(), 1);
    EXPECT_EQ(im("cal", "msg/pull_msg_by_seq", pull).json().value("errCode").toInt(), 1002);
    EXPECT_EQ(im("cal", "msg/revoke_msg", {{"conversationID", "si_amy_ben"}, {"clientMsgID", "m1"}}).json().value("errCode").toInt(), 1002);

    // The same client id again is refused; seqs stay gapless per conversation.
    EXPECT_EQ(im("amy", "msg/send_msg", {{"message", text("m1", "ben", "again")}}).json().value("errCode").toInt(), 10204);
    // The refused duplicate used up no number: ben's answer gets 2, directly after amy's 1.
    const HttpAnswer second = im("ben", "msg/send_msg", {{"message", text("m2", "amy", "yo")}});
    EXPECT_EQ(second.json().value("data").toObject().value("seq").toInt(), 2);
    // A range larger than a page is refused rather than served.
    EXPECT_EQ(im("ben", "msg/pull_msg_by_seq", {{"conversationID", "si_amy_ben"}, {"begin", 1}, {"end", 100000}})
                  .json().value("errCode").toInt(), 1001);
}

TEST_F(ImApiTest, DirectPostsForReadStateAndClearing)
{
    ASSERT_EQ(im("amy", "msg/send_msg", {{"message", text("a1", "ben", "1")}}).json().value("errCode").toInt(), 0);
    ASSERT_EQ(im("amy", "msg/send_msg", {{"message", text("a2", "ben", "2")}}).json().value("errCode").toInt(), 0);

    // Ben has exchanged messages with amy only. The second id, with no messages behind it, is left
    // out of the answer, and the request as a whole still succeeds.
    const QJsonObject ask{{"userID", "ben"}, {"conversationIDs", QJsonArray{"si_amy_ben", "si_ben_cal"}}};
    const HttpAnswer before = im("ben", "msg/get_conversations_has_read_and_max_seq", ask);
    EXPECT_EQ(before.json().value("errCode").toInt(), 0);
    const QJsonObject seqs = before.json().value("data").toObject().value("seqs").toObject();
    EXPECT_EQ(seqs.value("si_amy_ben").toObject().value("maxSeq").toInt(), 2);
    EXPECT_EQ(seqs.value("si_amy_ben").toObject().value("hasReadSeq").toInt(), 0);
    EXPECT_FALSE(seqs.contains("si_ben_cal")); // not a conversation of ben's
    // Asking on behalf of someone else is refused.
    EXPECT_EQ(im("cal", "msg/get_conversations_has_read_and_max_seq", ask).json().value("errCode").toInt(), 1002);

    // The highest number is 2, so 99 is accepted and stored as 2. Storing it as given would count
    // the next 97 messages as read.
    ASSERT_EQ(im("ben", "msg/mark_as_read", {{"conversationID", "si_amy_ben"}, {"hasReadSeq", 99}}).json().value("errCode").toInt(), 0);
    const QJsonObject after = im("ben", "msg/get_conversations_has_read_and_max_seq", ask).json().value("data").toObject();
    EXPECT_EQ(after.value("seqs").toObject().value("si_amy_ben").toObject().value("hasReadSeq").toInt(), 2); // capped at max

    // With isSyncOther false only ben's view is cleared: he then gets no messages for the range,
    // while amy still gets both.
    const QJsonObject clear{{"userID", "ben"},
                            {"conversationIDs", QJsonArray{"si_amy_ben"}},
                            {"deleteSyncOpt", QJsonObject{{"isSyncSelf", true}, {"isSyncOther", false}}}};
    EXPECT_EQ(im("ben", "msg/clear_conversation_msg", clear).json().value("errCode").toInt(), 0);
    const QJsonObject pull{{"conversationID", "si_amy_ben"}, {"begin", 1}, {"end", 10}};
    EXPECT_TRUE(im("ben", "msg/pull_msg_by_seq", pull).json().value("data").toObject().value("messages").toArray().isEmpty());
    EXPECT_EQ(im("amy", "msg/pull_msg_by_seq", pull).json().value("data").toObject().value("messages").toArray().size(), 2);
}

TEST_F(ImApiTest, MediaUploadAndRangeDownloads)
{
    // The letters repeat every 26 bytes, so a slice taken from the wrong offset shows: the first
    // ten are a to j, the last five h to l.
    QByteArray content;
    for (int i = 0; i < 1000; ++i)
        content.append(char('a' + i % 26));
    const HttpAnswer noAuth = http_.request("POST", fixture_.httpsBase() + "/im-api/object/upload", content, {{"X-File-Name", "x.txt"}});
    EXPECT_EQ(noAuth.json().value("errCode").toInt(), 1503);

    // A hostile name is reduced to our own name with its extension.
    const HttpAnswer up = http_.request("POST", fixture_.httpsBase() + "/im-api/object/upload", content,
                                        {{"token", tokens_["amy"].toUtf8()}, {"X-File-Name", QUrl::toPercentEncoding("../../evil.TXT")}});
    ASSERT_EQ(up.json().value("errCode").toInt(), 0);
    const QString url = up.json().value("data").toObject().value("url").toString();
    // The anchors matter: with ^ and $ no folder part can remain, and TXT has to come back as
    // lower-case txt. The 32 hex digits replace the rest of the name that was sent.
    EXPECT_TRUE(QUrl(url).path().contains(QRegularExpression("^/im-api/object/[0-9a-f]{32}\\.txt$"))) << url.toStdString();

    struct Case {
        const char* name;
        QByteArray range;
        int status;
        QByteArray contentRange;
        QByteArray body;
    };
    // Both ends of a range count, so 0-9 is ten bytes, and -5 means the last five. An end past the
    // size is cut to 999, but a start at 1000 is one past the last byte and gets 416. A backwards
    // range, another unit or several ranges bring the whole file with status 200.
    const Case cases[] = {
        {"whole", "", 200, "", content},
        {"first bytes", "bytes=0-9", 206, "bytes 0-9/1000", content.left(10)},
        {"open end", "bytes=990-", 206, "bytes 990-999/1000", content.mid(990)},
        {"suffix", "bytes=-5", 206, "bytes 995-999/1000", content.right(5)},
        {"end past the size", "bytes=995-5000", 206, "bytes 995-999/1000", content.mid(995)},
        {"start past the size", "bytes=1000-", 416, "bytes */1000", ""},
        {"invalid is ignored", "bytes=9-2", 200, "", content},
        {"other unit is ignored", "items=0-1", 200, "", content},
        {"several ranges: whole", "bytes=0-1,5-6", 200, "", content},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!c.range.isEmpty())
            headers.append({"Range", c.range});
        const HttpAnswer a = http_.request("GET", url, {}, headers);
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.header("Content-Range"), c.contentRange);
        if (c.status != 416) {
            EXPECT_EQ(a.body, c.body);
        }
    }

    // Three names that must not be served: an encoded path out of the folder, a name of the wrong
    // shape, and a name of the right shape that was never uploaded. All get the same 404.
    for (const char* path : {"/im-api/object/..%2F..%2Fserver.log", "/im-api/object/server.log",
                             "/im-api/object/0123456789abcdef0123456789abcdef.txt"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(http_.request("GET", fixture_.httpsBase() + path).status, 404);
    }
}

TEST_F(ImApiTest, GroupRulesAreKept)
{
    const HttpAnswer created = im("amy", "group/create", {{"groupInfo", QJsonObject{{"groupName", "G"}}},
                                                           {"memberUserIDs", QJsonArray{"ben"}}});
    ASSERT_EQ(created.json().value("errCode").toInt(), 0);
    const QString gid = created.json().value("data").toObject().value("groupID").toString();
    // Each attempt below gets a new clientMsgID. With a repeated one the refusal of duplicates
    // could answer in place of the group rule under test.
    QJsonObject msg{{"clientMsgID", "g1"}, {"contentType", 101}, {"sessionType", 3}, {"groupID", gid}};
    EXPECT_EQ(im("cal", "msg/send_msg", {{"message", msg}}).json().value("errCode").toInt(), 1402);
    EXPECT_EQ(im("ben", "group/mute", {{"groupID", gid}, {"mute", true}}).json().value("errCode").toInt(), 1002);
    ASSERT_EQ(im("amy", "group/mute", {{"groupID", gid}, {"mute", true}}).json().value("errCode").toInt(), 0);
    msg["clientMsgID"] = "g2";
    EXPECT_EQ(im("ben", "msg/send_msg", {{"message", msg}}).json().value("errCode").toInt(), 1403);
    msg["clientMsgID"] = "g3";
    EXPECT_EQ(im("amy", "msg/send_msg", {{"message", msg}}).json().value("errCode").toInt(), 0); // the owner still may
    // Has to stay the last change: once the group is dismissed, even amy is refused, now with
    // 1401.
    ASSERT_EQ(im("amy", "group/dismiss", {{"groupID", gid}}).json().value("errCode").toInt(), 0);
    msg["clientMsgID"] = "g4";
    EXPECT_EQ(im("amy", "msg/send_msg", {{"message", msg}}).json().value("errCode").toInt(), 1401);
}

TEST_F(ImApiTest, SettingsAndSubscriptionsAreCheckedAndBounded)
{
    // The 1001 entries and the error code 1001 only look alike. These users do not exist, yet
    // unknown ids are skipped without an error further down, so it is the count that gets refused.
    QJsonArray tooMany;
    for (int i = 0; i < 1001; ++i)
        tooMany.append(QStringLiteral("u%1").arg(i));
    struct Case {
        const char* name;
        const char* path;
        QJsonObject body;
        int errCode;
    };
    // The accepted row comes last and carries a key the server does not know, which is dropped and
    // not refused. No message has passed between amy and ben here, so settings may come before the
    // first one; si_amy_zed is refused because zed is not a user.
    const Case cases[] = {
        {"subscribe: too many at once", "user/subscribe_status", {{"userIDs", tooMany}}, 1001},
        {"subscribe: not texts", "user/subscribe_status", {{"userIDs", QJsonArray{1}}}, 1001},
        {"settings: not an object", "conversation/set", {{"conversationID", "si_amy_ben"}, {"settings", "x"}}, 1001},
        {"settings: wrong type", "conversation/set",
         {{"conversationID", "si_amy_ben"}, {"settings", QJsonObject{{"recvMsgOpt", "2"}}}}, 1001},
        {"settings: a stranger's chat", "conversation/set",
         {{"conversationID", "si_ben_cal"}, {"settings", QJsonObject{{"isPinned", true}}}}, 1002},
        {"settings: a chat with nobody", "conversation/set",
         {{"conversationID", "si_amy_zed"}, {"settings", QJsonObject{{"isPinned", true}}}}, 1002},
        {"settings: own chat", "conversation/set",
         {{"conversationID", "si_amy_ben"}, {"settings", QJsonObject{{"isPinned", true}, {"unknown", 1}}}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(im("amy", c.path, c.body).json().value("errCode").toInt(), c.errCode);
    }
    // Only known keys are kept, and only for their owner.
    const QJsonObject newest = im("amy", "msg/newest_seq", {}).json().value("data").toObject();
    // The whole object is compared, so the unknown key or anything from the refused rows would
    // fail the test.
    EXPECT_EQ(newest.value("conversations").toObject().value("si_amy_ben").toObject().value("settings").toObject(),
              (QJsonObject{{"isPinned", true}}));
    const QJsonObject bens = im("ben", "msg/newest_seq", {}).json().value("data").toObject();
    EXPECT_FALSE(bens.value("conversations").toObject().value("si_amy_ben").toObject().contains("settings"));

    // Three ids, one entry: ben counts once although named twice, and zed is no user. The second
    // call names nobody and reads back what was stored.
    const HttpAnswer sub = im("amy", "user/subscribe_status", {{"userIDs", QJsonArray{"ben", "zed", "ben"}}});
    ASSERT_EQ(sub.json().value("errCode").toInt(), 0);
    EXPECT_EQ(sub.json().value("data").toObject().value("statusList").toArray().size(), 1);
    EXPECT_EQ(im("amy", "user/subscribed_status", {}).json().value("data").toObject().value("statusList").toArray().size(), 1);
}


TEST(ImServerStop, AnOpenJoinWindowIsWrittenOutWhenTheServerStops)
{
    DevServerFixture fixture(true);
    ASSERT_TRUE(fixture.ok());
    HttpClient http(fixture.caCertPath());
    QHash<QString, QString> tokens;
    for (const char* id : {"amy", "ben"}) {
        fixture.server().createUser(id, QString::fromLatin1(id).toUpper());
        tokens[id] = fixture.server().issueToken(id, devserver::TokenKind::Im);
    }
    // httpsBase() is asked on every call, so requests after the restart go to the address the
    // server has then. The tokens stay the ones from before it.
    const auto im = [&](const char* user, const QString& path, const QJsonObject& body) {
        return http.im(fixture.httpsBase(), path, body, tokens.value(user));
    };
    const HttpAnswer created =
        im("amy", "group/create", {{"groupInfo", QJsonObject{{"groupName", "G"}, {"needVerification", 2}}}});
    const QString gid = created.json().value("data").toObject().value("groupID").toString();
    ASSERT_FALSE(gid.isEmpty());
    ASSERT_EQ(im("ben", "group/join", {{"groupID", gid}}).json().value("errCode").toInt(), 0);

    // The join's notice is held back for a short time, and no wait separates the join from the
    // restart. The notice can therefore be found afterwards only if stopping the server writes it
    // out.
    fixture.restart(); // well within the join window
    ASSERT_TRUE(fixture.ok());
    const QJsonObject pull{{"conversationID", "sg_" + gid}, {"begin", 1}, {"end", 100}};
    // The conversation may hold other notices as well, so the check looks for this kind among all
    // of them and not at a fixed position.
    QList<int> kinds;
    for (const QJsonValue& m : im("amy", "msg/pull_msg_by_seq", pull).json().value("data").toObject().value("messages").toArray())
        kinds << m.toObject().value("contentType").toInt();
    EXPECT_TRUE(kinds.contains(1510)) << "member-entered notice lost at shutdown";
}

} // namespace
} // namespace kesh::test
