// The business API client against these routes: what it sends is accepted and
// what it reads is what the routes answer.
#include "src/api/account/account_client.h"
#include "src/api/favorites/favorites_client.h"
#include "src/api/messages/messages_client.h"
#include "src/api/translation/translation_client.h"
#include "src/api/biz_exception.h"
#include "tests/server_msgs/msgs_fixture.h"
#include "tests/support/await.h"

namespace kesh::test {
namespace {

using namespace kesh::api;

// Lets two users' clients work on one conversation, and looks into the server's store where the
// client alone can't show the effect.
class ClientPeerTest : public MsgsServerTest {
protected:
    void SetUp() override
    {
        MsgsServerTest::SetUp();
        fixture.exportEnvironment();
    }
    BizApi apiFor(const QString& user)
    {
        // The closure owns its copy of the token, so the client does not depend on this function's
        // locals.
        const QString token = tokens.value(user);
        return BizApi([token] { return token; }, {});
    }
};

TEST_F(ClientPeerTest, MessageCallsRoundTrip)
{
    BizApi alice = apiFor("alice");
    BizApi bob = apiFor("bob");
    const QString c = conv("alice", "bob");
    // sent[i] is the message with seq i + 1; the calls below use both the client id and the seq.
    QList<QJsonObject> sent;
    for (int i = 1; i <= 6; ++i)
        sent << sendText("alice", "bob", QStringLiteral("hello %1").arg(i));

    // Starting from 0 gives the newest first: of six matches the page holds seq 6, 5, 4 and 3.
    // next is the last seq delivered, and the following page begins below it, with 2 and 1 left.
    const MsgPage page = await(bob.messages().searchMessages(c, 0, QString(), 4, QStringLiteral("hello")));
    ASSERT_EQ(page.messages.size(), 4);
    EXPECT_EQ(page.messages.first().value("seq").toInteger(), 6);
    EXPECT_EQ(page.next, 3);
    EXPECT_EQ(await(bob.messages().searchMessages(c, page.next, QString(), 4, QStringLiteral("hello"))).messages.size(), 2);

    await(alice.messages().editMessage(c, 1, QStringLiteral("hello again")));
    // Edits are looked up by client id, while the edit itself was addressed by seq.
    const auto edits = await(bob.messages().fetchEdits(c, {sent[0].value("clientMsgID").toString()}));
    EXPECT_EQ(edits.value(sent[0].value("clientMsgID").toString()), "hello again");

    // Fills the conversation to its limit of five pins for everyone, so that the sixth must fail.
    for (int i = 0; i < 5; ++i)
        await(alice.messages().pinMessage(c, sent[i].value("clientMsgID").toString(), i + 1, true));
    try {
        await(alice.messages().pinMessage(c, sent[5].value("clientMsgID").toString(), 6, true));
        // Records the failure but lets the rest of the test run.
        ADD_FAILURE() << "a sixth pin for everyone was taken";
    } catch (const PinLimitException& e) {
        EXPECT_EQ(e.max(), 5);
    }
    const QJsonObject pins = await(bob.messages().queryMsgPins(c, QString()));
    EXPECT_EQ(pins.value("pins").toArray().size(), 5);
    // Sending back the version just received is answered with "same", so the client can keep the
    // list it has.
    EXPECT_EQ(await(bob.messages().queryMsgPins(c, pins.value("version").toString())).value("same"), QJsonValue(true));
    // Bob clears all pins at once although Alice set them.
    await(bob.messages().unpinMessage(c, QStringLiteral("all"), true, QString()));
    EXPECT_TRUE(await(bob.messages().queryMsgPins(c, QString())).value("pins").toArray().isEmpty());

    // Taken before Bob reports his reading, so the change from 0 to 1 for seq 6 comes from that
    // call. The total is 1 because Bob is the only other member.
    const ReadCounts before = await(alice.messages().readCounts(c, {1, 6}));
    await(bob.messages().reportRead(c));
    const ReadCounts after = await(alice.messages().readCounts(c, {1, 6}));
    EXPECT_EQ(before.counts.value("6"), 0);
    EXPECT_EQ(after.total, 1);
    EXPECT_EQ(after.counts.value("6"), 1);

    await(bob.messages().deleteMessages(c, {2}, true));
    // Bob deleted the message, yet it is gone from Alice's view as well.
    EXPECT_TRUE(im().store().messagesBySeq(c, "alice", 2, 2).isEmpty());

    const QList<QJsonObject> translated =
        await(bob.translation().translateMessages(c, QStringLiteral("de"), QStringLiteral("manual"), {{sent[2].value("clientMsgID").toString(), 3}}));
    ASSERT_EQ(translated.size(), 1);
    // The test server translates by putting the language in front, which makes the result
    // predictable: sent[2] is "hello 3".
    EXPECT_EQ(translated.first().value("text").toString(), "[de] hello 3");
    await(bob.translation().putTranslateAuto(c, true));
    EXPECT_EQ(await(bob.translation().getTranslate()).value("auto").toArray(), QJsonArray{c});
}

TEST_F(ClientPeerTest, ScheduledFavoritesAndPrefsRoundTrip)
{
    BizApi alice = apiFor("alice");
    const QString c = conv("alice", "bob");
    // One hour, in milliseconds, after the fixture's clock.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(now + 3600000);
    const ScheduledMsg added = await(alice.messages().addScheduledMsg(c, at, ScheduledContent{101, {{"content", "later"}}, QString()}));
    EXPECT_FALSE(added.id.isEmpty());
    ASSERT_TRUE(added.at);
    EXPECT_EQ(added.at->toMSecsSinceEpoch(), at.toMSecsSinceEpoch());
    await(alice.messages().rescheduleMsg(added.id, at.addSecs(60)));
    const QList<ScheduledMsg> listed = await(alice.messages().scheduledMsgs(c));
    ASSERT_EQ(listed.size(), 1);
    ASSERT_TRUE(listed.first().at);
    // Moved by 60 seconds; the list must show the new time, not the one it was added with.
    EXPECT_EQ(listed.first().at->toMSecsSinceEpoch(), at.addSecs(60).toMSecsSinceEpoch());
    EXPECT_EQ(listed.first().status, "pending");
    await(alice.messages().sendScheduledNow(added.id));
    // The message sent keeps the scheduled entry's id as its client id, so it can be found by it.
    // The entry itself then leaves the list.
    EXPECT_TRUE(im().store().messageByClientId(c, added.id));
    EXPECT_TRUE(await(alice.messages().scheduledMsgs(c)).isEmpty());

    await(alice.favorites().addFavorite({{"kind", "text"}, {"summary", "keep me"}, {"payload", QJsonObject{{"message", QJsonObject()}, {"from", "Bob"}}}, {"sourceID", "m1"}}));
    const QList<Favorite> favorites = await(alice.favorites().favorites(QStringLiteral("text"), QStringLiteral("keep")));
    ASSERT_EQ(favorites.size(), 1);
    EXPECT_EQ(favorites.first().summary, "keep me");
    // The sender's name comes from inside the payload, not from a field of its own.
    EXPECT_EQ(favorites.first().from, "Bob");
    ASSERT_TRUE(favorites.first().createdAt);
    // Exactly equal, without tolerance, because the server takes its time from the fixture's
    // clock.
    EXPECT_EQ(favorites.first().createdAt->toMSecsSinceEpoch(), now);
    await(alice.favorites().deleteFavorite(favorites.first().id));
    EXPECT_TRUE(await(alice.favorites().favorites(QString(), QString())).isEmpty());

    await(alice.account().putPrefs({{"theme", "dark"}, {"size", 2}}));
    // Preferences are merged key by key: null removes size, and theme, which is not mentioned,
    // stays.
    await(alice.account().putPrefs({{"size", QJsonValue::Null}}));
    EXPECT_EQ(await(alice.account().getPrefs()), (QVariantMap{{"theme", "dark"}}));
}

} // namespace
} // namespace kesh::test
