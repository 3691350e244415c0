// The business API client speaks the reaction, readers, report, direct-message
// rule and link preview routes of the development server.
#include "src/api/biz_api.h"
#include "src/api/biz_exception.h"
#include "src/api/channel_records.h"
#include "tests/server_msgs/msgs_fixture.h"
#include "tests/support/await.h"

namespace kesh::test {
namespace {

using namespace kesh::api;

class ReactionsClientTest : public MsgsServerTest {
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

TEST_F(ReactionsClientTest, ReactionsRoundTripThroughTheClient)
{
    BizApi alice = apiFor("alice");
    BizApi bob = apiFor("bob");
    const QString c = conv("alice", "bob");
    const QJsonObject m = sendText("alice", "bob", "hello");
    const QString id = m.value("clientMsgID").toString();
    const QString like = QStringLiteral("\U0001F44D"), heart = QStringLiteral("\u2764\uFE0F");

    const Reactions mine = Reactions::fromJson(await(alice.reactToMessage(c, id, 1, like)));
    EXPECT_EQ(mine.mine, like);
    EXPECT_EQ(mine.shown(), (QList<std::pair<QString, qint64>>{{like, 1}}));
    await(bob.reactToMessage(c, id, 1, heart));

    const QJsonObject full = await(alice.queryMsgReactions(c, {id}, true, QString()));
    const Reactions seen = Reactions::fromJson(
        QJsonObject{{"reactions", full.value("reactions").toObject().value(id)}, {"mine", full.value("mine").toObject().value(id)}});
    EXPECT_EQ(seen.shown(), (QList<std::pair<QString, qint64>>{{like, 1}, {heart, 1}}));
    EXPECT_EQ(seen.mine, like);
    const QJsonObject same = await(alice.queryMsgReactions(c, {id}, false, full.value("version").toString()));
    EXPECT_EQ(same.value("same"), QJsonValue(true));

    // Taking mine back (an empty emoji) and a refused emoji.
    EXPECT_EQ(Reactions::fromJson(await(alice.reactToMessage(c, id, 1, QString()))).mine, QString());
    try {
        await(alice.reactToMessage(c, id, 1, QStringLiteral("\U0001F355")));
        ADD_FAILURE() << "an emoji outside the set was taken";
    } catch (const BizException& e) {
        EXPECT_EQ(e.status(), 400);
    }
}

TEST_F(ReactionsClientTest, ReadersReportsRulesAndPreviews)
{
    BizApi alice = apiFor("alice");
    BizApi bob = apiFor("bob");
    const QString c = conv("alice", "bob");
    sendText("alice", "bob", "hello");
    EXPECT_TRUE(await(alice.readers(c, 1)).read.isEmpty());
    await(bob.reportRead(c));
    const Readers after = await(alice.readers(c, 1));
    ASSERT_EQ(after.read.size(), 1);
    EXPECT_EQ(after.read.first().userID, "bob");
    EXPECT_EQ(after.read.first().nickname, "BOB");

    await(alice.report(QJsonObject{{"type", "user"}, {"targetID", "bob"}, {"reason", "spam"}}));

    await(bob.putPrefs(QJsonObject{{"friendsOnlyDM", true}}));
    const DmRule rule = await(alice.dmRule("bob"));
    EXPECT_TRUE(rule.friendsOnly);
    EXPECT_FALSE(rule.hidden);

    const std::optional<LinkPreview> own = await(alice.linkPreview(fixture.httpsBase() + "/u/carol"));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->title, "CAROL");
    EXPECT_FALSE(await(alice.linkPreview(QStringLiteral("https://example.invalid/u/carol"))));
}

} // namespace
} // namespace kesh::test
