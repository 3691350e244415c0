// The business API client against these routes: what it sends is accepted and
// what it reads is what the routes answer.
#include "src/api/biz_api.h"
#include "src/api/biz_exception.h"
#include "tests/server_msgs/msgs_fixture.h"
#include "tests/support/await.h"

namespace kesh::test {
namespace {

using namespace kesh::api;

class ClientPeerTest : public MsgsServerTest {
protected:
    void SetUp() override
    {
        MsgsServerTest::SetUp();
        fixture.exportEnvironment();
    }
    BizApi apiFor(const QString& user)
    {
        const QString token = tokens.value(user);
        return BizApi([token] { return token; }, {});
    }
};

TEST_F(ClientPeerTest, MessageCallsRoundTrip)
{
    BizApi alice = apiFor("alice");
    BizApi bob = apiFor("bob");
    const QString c = conv("alice", "bob");
    QList<QJsonObject> sent;
    for (int i = 1; i <= 6; ++i)
        sent << sendText("alice", "bob", QStringLiteral("hello %1").arg(i));

    const MsgPage page = await(bob.searchMessages(c, 0, QString(), 4, QStringLiteral("hello")));
    ASSERT_EQ(page.messages.size(), 4);
    EXPECT_EQ(page.messages.first().value("seq").toInteger(), 6);
    EXPECT_EQ(page.next, 3);
    EXPECT_EQ(await(bob.searchMessages(c, page.next, QString(), 4, QStringLiteral("hello"))).messages.size(), 2);

    await(alice.editMessage(c, 1, QStringLiteral("hello again")));
    const auto edits = await(bob.fetchEdits(c, {sent[0].value("clientMsgID").toString()}));
    EXPECT_EQ(edits.value(sent[0].value("clientMsgID").toString()), "hello again");

    for (int i = 0; i < 5; ++i)
        await(alice.pinMessage(c, sent[i].value("clientMsgID").toString(), i + 1, true));
    try {
        await(alice.pinMessage(c, sent[5].value("clientMsgID").toString(), 6, true));
        ADD_FAILURE() << "a sixth pin for everyone was taken";
    } catch (const PinLimitException& e) {
        EXPECT_EQ(e.max(), 5);
    }
    const QJsonObject pins = await(bob.queryMsgPins(c, QString()));
    EXPECT_EQ(pins.value("pins").toArray().size(), 5);
    EXPECT_EQ(await(bob.queryMsgPins(c, pins.value("version").toString())).value("same"), QJsonValue(true));
    await(bob.unpinMessage(c, QStringLiteral("all"), true, QString()));
    EXPECT_TRUE(await(bob.queryMsgPins(c, QString())).value("pins").toArray().isEmpty());

    const ReadCounts before = await(alice.readCounts(c, {1, 6}));
    await(bob.reportRead(c));
    const ReadCounts after = await(alice.readCounts(c, {1, 6}));
    EXPECT_EQ(before.counts.value("6"), 0);
    EXPECT_EQ(after.total, 1);
    EXPECT_EQ(after.counts.value("6"), 1);

    await(bob.deleteMessages(c, {2}, true));
    EXPECT_TRUE(im().store().messagesBySeq(c, "alice", 2, 2).isEmpty());

    const QList<QJsonObject> translated =
        await(bob.translateMessages(c, QStringLiteral("de"), QStringLiteral("manual"), {{sent[2].value("clientMsgID").toString(), 3}}));
    ASSERT_EQ(translated.size(), 1);
    EXPECT_EQ(translated.first().value("text").toString(), "[de] hello 3");
    await(bob.putTranslateAuto(c, true));
    EXPECT_EQ(await(bob.getTranslate()).value("auto").toArray(), QJsonArray{c});
}

TEST_F(ClientPeerTest, ScheduledFavoritesAndPrefsRoundTrip)
{
    BizApi alice = apiFor("alice");
    const QString c = conv("alice", "bob");
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(now + 3600000);
    const ScheduledMsg added = await(alice.addScheduledMsg(c, at, ScheduledContent{101, {{"content", "later"}}, QString()}));
    EXPECT_FALSE(added.id.isEmpty());
    ASSERT_TRUE(added.at);
    EXPECT_EQ(added.at->toMSecsSinceEpoch(), at.toMSecsSinceEpoch());
    await(alice.rescheduleMsg(added.id, at.addSecs(60)));
    const QList<ScheduledMsg> listed = await(alice.scheduledMsgs(c));
    ASSERT_EQ(listed.size(), 1);
    ASSERT_TRUE(listed.first().at);
    EXPECT_EQ(listed.first().at->toMSecsSinceEpoch(), at.addSecs(60).toMSecsSinceEpoch());
    EXPECT_EQ(listed.first().status, "pending");
    await(alice.sendScheduledNow(added.id));
    EXPECT_TRUE(im().store().messageByClientId(c, added.id));
    EXPECT_TRUE(await(alice.scheduledMsgs(c)).isEmpty());

    await(alice.addFavorite({{"kind", "text"}, {"summary", "keep me"}, {"payload", QJsonObject{{"message", QJsonObject()}, {"from", "Bob"}}}, {"sourceID", "m1"}}));
    const QList<Favorite> favorites = await(alice.favorites(QStringLiteral("text"), QStringLiteral("keep")));
    ASSERT_EQ(favorites.size(), 1);
    EXPECT_EQ(favorites.first().summary, "keep me");
    EXPECT_EQ(favorites.first().from, "Bob");
    ASSERT_TRUE(favorites.first().createdAt);
    EXPECT_EQ(favorites.first().createdAt->toMSecsSinceEpoch(), now);
    await(alice.deleteFavorite(favorites.first().id));
    EXPECT_TRUE(await(alice.favorites(QString(), QString())).isEmpty());

    await(alice.putPrefs({{"theme", "dark"}, {"size", 2}}));
    await(alice.putPrefs({{"size", QJsonValue::Null}}));
    EXPECT_EQ(await(alice.getPrefs()), (QVariantMap{{"theme", "dark"}}));
}

} // namespace
} // namespace kesh::test
