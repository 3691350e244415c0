// Bot and channel management routes of the development server through the
// real business client: rights, refusals and what each change leaves behind.
#include "server/im/im_module.h"
#include "src/api/bots/bots_client.h"
#include "src/api/channels/channels_client.h"
#include "src/api/biz_exception.h"
#include "tests/support/await.h"
#include "tests/support/dev_server_fixture.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>

using namespace kesh::api;
using kesh::test::await;

namespace {

// Runs a development server inside the test process with four users, so a test can act through
// real clients and then look straight into the server's store and database. Refusals are compared
// as HTTP status numbers.
class BotsChannelsServer : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, which could do nothing without a
        // running server.
        ASSERT_TRUE(fixture.ok());
        fixture.exportEnvironment();
        for (const char* u : {"alice", "bob", "carol", "dave"})
            fixture.server().createUser(u, u);
    }

    BizApi apiFor(const QString& user)
    {
        // The token is issued once and captured by value, so the client stays usable after this
        // function has returned.
        const QString token = fixture.server().issueToken(user, devserver::TokenKind::Im);
        return BizApi([token] { return token; }, {});
    }

    // Reduces a call to its status: 200 stands for any success and the returned value is dropped.
    // Exceptions other than BizException are not caught and fail the test.
    static int statusOf(QCoro::Task<QJsonValue> task)
    {
        try {
            await(std::move(task));
            return 200;
        } catch (const BizException& e) {
            return e.status();
        }
    }

    devserver::ImStore& store() { return devserver::ImModule::of(fixture.server())->store(); }

    // A public channel of alice with bob and carol subscribed and one post.
    QString channelWithPost(qint64* seq)
    {
        BizApi alice = apiFor("alice");
        const QString id = await(alice.channels().createChannel({}, {}, "News", true, "news_room"));
        for (const char* u : {"bob", "carol"}) {
            BizApi api = apiFor(u);
            await(api.channels().subscribeChannel(id));
        }
        const QJsonObject post{{"contentType", 101}, {"sessionType", 3}, {"groupID", id},
                               {"textElem", QJsonObject{{"content", "hello"}}}};
        // The post goes directly into the server's module rather than through a client. Its number
        // is then read back as the highest in the conversation, which is right because nothing
        // else is delivered in between.
        devserver::ImModule::of(fixture.server())->deliver(post, "alice");
        *seq = store().maxSeq(devserver::groupConversationId(id));
        return id;
    }

    // An ordinary group of alice and bob.
    QString plainGroup()
    {
        // Written straight into the tables under the fixed id g1. Alice gets role level 100 as
        // owner and bob 20, the level that roleOf is later expected to report for an added bot.
        store().run("INSERT INTO im_groups (group_id, group_name, owner_id, creator_id, ex, create_time)"
                    " VALUES ('g1', 'Team', 'alice', 'alice', '', 1)",
                    {});
        for (const char* u : {"alice", "bob"})
            store().run("INSERT INTO im_group_members (group_id, user_id, role_level, join_time) VALUES ('g1', ?, ?, 1)",
                        {QString::fromLatin1(u), QString::fromLatin1(u) == "alice" ? 100 : 20});
        return QStringLiteral("g1");
    }

    QString storedDigest(const QString& botId)
    {
        QSqlQuery q(fixture.server().db());
        q.prepare("SELECT token_digest FROM biz_bots WHERE id = ?");
        q.addBindValue(botId);
        // A failed query and a missing row both give a null string, so a comparison with a real
        // digest fails in either case.
        return q.exec() && q.next() ? q.value(0).toString() : QString();
    }

    kesh::test::DevServerFixture fixture;
};

TEST_F(BotsChannelsServer, OnlyTheOwnerDissolvesAndTheChannelIsGoneAfterwards)
{
    qint64 seq = 0;
    const QString id = channelWithPost(&seq);
    // A subscriber and an outsider are refused alike, and the channel has to survive both attempts
    // for alice's own call below to answer 200.
    for (const char* who : {"bob", "dave"}) {
        BizApi api = apiFor(who);
        EXPECT_EQ(statusOf(api.channels().dissolveChannel(id)), 403) << who;
    }
    BizApi alice = apiFor("alice");
    BizApi bob = apiFor("bob");
    EXPECT_EQ(statusOf(alice.channels().dissolveChannel(id)), 200);
    // The row outlives the channel: the store still finds it, with status 2, while the routes
    // below answer as if the channel did not exist.
    EXPECT_EQ(store().group(id)->value("status").toInt(), 2);
    EXPECT_EQ(statusOf(alice.channels().dissolveChannel(id)), 404);
    EXPECT_THROW(await(bob.channels().channelInfo(id)), BizException);
    EXPECT_EQ(statusOf(bob.req("GET", "/channel-names/news_room")), 404);
    EXPECT_THROW(await(bob.channels().addChannelComment(id, seq, "late", {})), BizException);
    // The name is free again.
    EXPECT_FALSE(await(alice.channels().createChannel({}, {}, "News 2", true, "news_room")).isEmpty());
}

TEST_F(BotsChannelsServer, BannedSubscriberNoLongerComments)
{
    qint64 seq = 0;
    const QString id = channelWithPost(&seq);
    BizApi alice = apiFor("alice");
    BizApi bob = apiFor("bob");
    BizApi carol = apiFor("carol");
    // Written while bob may still comment; its id is compared at the end to show that a ban does
    // not remove earlier comments.
    const ChannelComment before = await(bob.channels().addChannelComment(id, seq, "first", {}));

    struct Case {
        const char* caller;
        const char* target;
        int status;
    };
    // The refusals come before the first success, so bob is still unbanned while they are checked.
    const Case cases[] = {
        {"carol", "bob", 403},   // a subscriber is no administrator
        {"dave", "bob", 403},    // nor is an outsider
        {"alice", "alice", 403}, // the owner cannot be banned
        {"alice", "dave", 404},  // not a subscriber
        {"alice", "b ob", 400},  // not an id
        {"alice", "bob", 200},
        {"alice", "bob", 200},   // twice is fine
    };
    for (const Case& c : cases) {
        BizApi api = apiFor(c.caller);
        EXPECT_EQ(statusOf(api.channels().setChannelCommentBan(id, c.target)), c.status) << c.caller << " bans " << c.target;
    }
    // Caught by hand because this call yields a ChannelComment, while statusOf takes tasks that
    // yield a QJsonValue.
    try {
        await(bob.channels().addChannelComment(id, seq, "second", {}));
        ADD_FAILURE() << "a banned subscriber commented";
    } catch (const BizException& e) {
        EXPECT_EQ(e.status(), 403);
    }
    // Whether comments are open is answered per reader: the same post is closed for the banned bob
    // and open for carol.
    EXPECT_FALSE(await(bob.channels().channelComments(id, seq, 0)).open);
    EXPECT_TRUE(await(carol.channels().channelComments(id, seq, 0)).open);
    // A reader of the public channel who is no subscriber learns that comments are open, but may not comment.
    BizApi dave = apiFor("dave");
    const CommentPage outside = await(dave.channels().channelComments(id, seq, 0));
    EXPECT_TRUE(outside.open);
    EXPECT_EQ(outside.role, 0);
    // The body is passed by address, so it needs a named variable that lives until the call has
    // finished.
    const QJsonValue driveBy = QJsonObject{{"text", "drive-by"}};
    EXPECT_EQ(statusOf(dave.req("POST", QStringLiteral("/channels/%1/posts/%2/comments").arg(id).arg(seq), true, &driveBy)), 403);
    await(carol.channels().addChannelComment(id, seq, "still here", {}));
    // The earlier comment stays listed, under the newer one.
    const CommentPage page = await(alice.channels().channelComments(id, seq, 0));
    // Two comments are left, bob's first and carol's; the refused ones from bob and dave must have
    // stored nothing. The fatal check protects the index below.
    ASSERT_EQ(page.comments.size(), 2);
    EXPECT_EQ(page.comments[1].id, before.id);
}

TEST_F(BotsChannelsServer, CommentsComeNewestFirstInPagesOfFiftyBeforeAFloor)
{
    qint64 seq = 0;
    const QString id = channelWithPost(&seq);
    BizApi bob = apiFor("bob");
    // Floors number the comments of a post from 1 in the order they were written, so comment 55
    // ends up on floor 55.
    for (int i = 1; i <= 55; ++i)
        await(bob.channels().addChannelComment(id, seq, QStringLiteral("comment %1").arg(i), {}));
    const auto floors = [](const CommentPage& p) {
        QList<qint64> out;
        for (const ChannelComment& c : p.comments)
            out << c.floor;
        return out;
    };
    // Floor 0 asks for the newest page. With 55 comments and 50 to a page it runs from floor 55
    // down to 6.
    const CommentPage first = await(bob.channels().channelComments(id, seq, 0));
    ASSERT_EQ(first.comments.size(), 50);
    EXPECT_EQ(first.comments.first().floor, 55);
    EXPECT_EQ(first.comments.last().floor, 6);
    EXPECT_EQ(first.comments.first().text, QStringLiteral("comment 55"));
    // The last floor of one page is the cursor for the next and is itself excluded: passing 6
    // gives 5 down to 1, with no comment repeated or skipped.
    const CommentPage rest = await(bob.channels().channelComments(id, seq, first.comments.last().floor));
    EXPECT_EQ(floors(rest), (QList<qint64>{5, 4, 3, 2, 1}));
}

TEST_F(BotsChannelsServer, TokenResetKeepsOnlyTheNewDigestAndDeletionIsTheOwners)
{
    BizApi alice = apiFor("alice");
    BizApi bob = apiFor("bob");
    // The creation result carries the first token in clear, which is kept to show that the reset
    // replaces it.
    const BotCreated made = await(alice.bots().createBot("Helper", "helper_bot"));
    const QString botId = made.bot.id;
    ASSERT_FALSE(botId.isEmpty());

    // Someone else's bot answers 404 and not 403, the same status alice gets below for a bot she
    // has already deleted.
    EXPECT_EQ(statusOf(bob.req("POST", "/bots/mine/" + botId + "/token")), 404);
    EXPECT_EQ(statusOf(bob.bots().deleteBot(botId)), 404);
    EXPECT_EQ(statusOf(alice.req("POST", "/bots/mine/demobot/token")), 404);

    const QString token = await(alice.bots().resetBotToken(botId));
    EXPECT_NE(token, made.token);
    EXPECT_TRUE(token.startsWith(botId + ":"));
    // The digest is the lowercase hex SHA-256 of the whole token, including the bot id and colon
    // in front.
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(storedDigest(botId), digest);
    // Looks for either token in clear text in the digest column; a count of 0 over all bots means
    // neither was stored as it is.
    QSqlQuery clear(fixture.server().db());
    clear.prepare("SELECT count(*) FROM biz_bots WHERE token_digest = ? OR token_digest = ?");
    clear.addBindValue(token);
    clear.addBindValue(made.token);
    ASSERT_TRUE(clear.exec() && clear.next());
    EXPECT_EQ(clear.value(0).toInt(), 0);

    EXPECT_EQ(statusOf(alice.bots().deleteBot(botId)), 200);
    // The list must be empty after the deletion, and the two calls below find nothing left to
    // delete or reset.
    EXPECT_TRUE(await(alice.bots().myBots()).bots.isEmpty());
    EXPECT_EQ(statusOf(alice.bots().deleteBot(botId)), 404);
    EXPECT_EQ(statusOf(alice.req("POST", "/bots/mine/" + botId + "/token")), 404);
}

TEST_F(BotsChannelsServer, BotsJoinGroupsAndChannelsOnlyThroughTheRightPeople)
{
    qint64 seq = 0;
    const QString channel = channelWithPost(&seq);
    const QString group = plainGroup();
    BizApi alice = apiFor("alice");
    const QString botId = await(alice.bots().createBot("Helper", "helper_bot")).bot.id;
    const QString shyId = await(alice.bots().createBot("Shy", "shy_bot")).bot.id;
    // Set before the cases run, because the 403 for shy_bot depends on it.
    await(alice.bots().updateBot(shyId, QJsonObject{{"noGroups", true}}));

    struct Case {
        const char* caller;
        QString path;
        QJsonObject body;
        int status;
    };
    const QString g = group;
    const QString c = "/channels/" + channel + "/bots";
    // Each row spoils one thing: the caller's rights, the bot, a type, a missing field or the kind
    // of chat. The raw requests below allow bodies the typed client methods would not produce,
    // such as a number for the bot.
    const Case cases[] = {
        {"dave", "/bots/add-to-chat", {{"bot", "helper_bot"}, {"groupID", g}}, 403},   // not in the group
        {"bob", "/bots/add-to-chat", {{"bot", "no_such_bot"}, {"groupID", g}}, 404},
        {"bob", "/bots/add-to-chat", {{"bot", "shy_bot"}, {"groupID", g}}, 403},       // the bot stays out of groups
        {"bob", "/bots/add-to-chat", {{"bot", 5}, {"groupID", g}}, 400},
        {"bob", "/bots/add-to-chat", {{"bot", "helper_bot"}}, 400},
        {"bob", "/bots/add-to-chat", {{"bot", "helper_bot"}, {"groupID", g}, {"start", QJsonArray()}}, 400},
        {"bob", "/bots/add-to-chat", {{"bot", "helper_bot"}, {"groupID", "nowhere"}}, 404},
        {"alice", "/bots/add-to-chat", {{"bot", "helper_bot"}, {"groupID", channel}}, 400}, // channels have their own route
        {"bob", c, {{"username", "helper_bot"}}, 403},                      // a subscriber is not the owner
        {"alice", c, {{"username", 7}}, 400},
    };
    for (const Case& k : cases) {
        BizApi api = apiFor(k.caller);
        const QJsonValue body = k.body;
        EXPECT_EQ(statusOf(api.req("POST", k.path, true, &body)), k.status)
            << k.caller << " " << k.path.toStdString() << " " << QJsonDocument(k.body).toJson().constData();
    }
    // Role 0 means no membership, so none of the refused requests may have added the bot on its
    // way to the error.
    EXPECT_EQ(store().roleOf(group, botId), 0);
    EXPECT_EQ(store().roleOf(channel, botId), 0);

    BizApi bob = apiFor("bob");
    // The upper-case spelling still finds helper_bot, so the lookup ignores case.
    EXPECT_EQ(statusOf(bob.bots().addBotToChat("HELPER_BOT", group, "ref1")), 200);
    EXPECT_EQ(store().roleOf(group, botId), 20);
    EXPECT_EQ(statusOf(bob.bots().addBotToChat("helper_bot", group, {})), 200); // already in
    EXPECT_EQ(statusOf(alice.channels().addChannelBot(channel, "helper_bot")), 200);
    EXPECT_EQ(store().roleOf(channel, botId), 20);
    // The refused bot is still outside the group after the successful additions.
    EXPECT_EQ(store().roleOf(group, shyId), 0);
}

} // namespace
