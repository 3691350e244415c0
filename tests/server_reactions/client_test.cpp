// The business API client speaks the reaction, readers, report, direct-message
// rule and link preview routes of the development server.
#include "src/api/account/account_client.h"
#include "src/api/messages/messages_client.h"
#include "src/api/support/support_client.h"
#include "src/api/users/users_client.h"
#include "src/api/biz_exception.h"
#include "src/api/channels/channel_records.h"
#include "src/im/reactions/chat_reactions.h"
#include "tests/server_msgs/msgs_fixture.h"
#include "tests/support/await.h"

namespace kesh::test {
namespace {

using namespace kesh::api;

// Runs the application's own client classes against the fixture's server, so that request building
// and answer parsing are tested together with the routes.
class ReactionsClientTest : public MsgsServerTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the fixture whose environment is exported is
        // prepared there. Both steps are done before a test body creates its first client.
        MsgsServerTest::SetUp();
        fixture.exportEnvironment();
    }
    BizApi apiFor(const QString& user)
    {
        // The token is copied into the callback, so a client keeps the identity it was made with
        // even if the token table changes later. A name missing from the table gives an empty
        // token.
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

    // The call's JSON answer describes this one message and can be parsed directly. The count for
    // the emoji and Alice's own choice are both in it.
    const Reactions mine = Reactions::fromJson(await(alice.messages().reactToMessage(c, id, 1, like)));
    EXPECT_EQ(mine.mine, like);
    EXPECT_EQ(mine.shown(), (QList<std::pair<QString, qint64>>{{like, 1}}));
    await(bob.messages().reactToMessage(c, id, 1, heart));

    // A query answer is keyed by message id. The entry for this message is taken out of
    // "reactions" and "mine" and rebuilt into the single-message shape that fromJson reads.
    const QJsonObject full = await(alice.messages().queryMsgReactions(c, {id}, true, QString()));
    const Reactions seen = Reactions::fromJson(
        QJsonObject{{"reactions", full.value("reactions").toObject().value(id)}, {"mine", full.value("mine").toObject().value(id)}});
    EXPECT_EQ(seen.shown(), (QList<std::pair<QString, qint64>>{{like, 1}, {heart, 1}}));
    EXPECT_EQ(seen.mine, like);
    // Handing back the version just received, with nothing changed since, must be answered with
    // "same".
    const QJsonObject same = await(alice.messages().queryMsgReactions(c, {id}, false, full.value("version").toString()));
    EXPECT_EQ(same.value("same"), QJsonValue(true));

    // Taking mine back (an empty emoji) and a refused emoji.
    EXPECT_EQ(Reactions::fromJson(await(alice.messages().reactToMessage(c, id, 1, QString()))).mine, QString());
    // The exception is caught by hand because its status has to be checked. If nothing is thrown,
    // ADD_FAILURE makes the test fail instead of passing silently.
    try {
        await(alice.messages().reactToMessage(c, id, 1, QStringLiteral("\U0001F355")));
        ADD_FAILURE() << "an emoji outside the set was taken";
    } catch (const BizException& e) {
        EXPECT_EQ(e.status(), 400);
    }
}

// A chat's reactions against the server: two people polling and picking.
TEST_F(ReactionsClientTest, ChatReactionsPollAndPickAgainstTheServer)
{
    const QString c = conv("alice", "bob");
    QList<reactions::RxMessage> loaded;
    for (int i = 1; i <= 3; ++i) {
        // Odd numbers are sent by Alice and even ones by Bob, so the chat holds messages from both
        // sides.
        const QJsonObject m = sendText(i % 2 ? "alice" : "bob", i % 2 ? "bob" : "alice", QStringLiteral("m%1").arg(i));
        loaded << reactions::RxMessage{m.value("clientMsgID").toString(), m.value("seq").toInteger(), 2, 101};
    }
    // Both callbacks hold the client through a shared pointer captured by value. The local pointer
    // is gone once this function returns, and the captures keep the client alive while the
    // callbacks are in use.
    auto apiOf = [this](const QString& user) {
        auto biz = std::make_shared<BizApi>(apiFor(user));
        reactions::ChatReactions::Api api;
        api.query = [biz](QString conversation, QStringList ids, bool mine, QString version) {
            return biz->messages().queryMsgReactions(std::move(conversation), std::move(ids), mine, std::move(version));
        };
        api.react = [biz](QString conversation, QString id, qint64 seq, QString emoji) {
            return biz->messages().reactToMessage(std::move(conversation), std::move(id), seq, std::move(emoji));
        };
        return api;
    };
    reactions::ChatReactions alice(c, apiOf("alice"));
    reactions::ChatReactions bob(c, apiOf("bob"));
    const QString like = QStringLiteral("\U0001F44D"), heart = QStringLiteral("\u2764\uFE0F");
    const QString first = loaded[0].clientMsgID;

    // No one has reacted yet, but the refresh still yields a version, which is kept to show later
    // that it moved.
    await(alice.refresh(loaded));
    EXPECT_TRUE(alice.all().isEmpty());
    const QString emptyVersion = alice.version();

    // Bob's pick goes through his own object, so Alice's can learn of it from the server alone.
    // Her next refresh must show his like beside her heart.
    await(bob.pick(first, loaded[0].seq, like));
    await(alice.pick(first, loaded[0].seq, heart));
    await(alice.refresh(loaded)); // incremental: the version moved
    EXPECT_NE(alice.version(), emptyVersion);
    // The assertion stops the test before the pointer-like result is dereferenced below.
    ASSERT_TRUE(alice.of(first));
    EXPECT_EQ(alice.of(first)->shown(), (QList<std::pair<QString, qint64>>{{like, 1}, {heart, 1}}));
    EXPECT_EQ(alice.of(first)->mine, heart);

    await(bob.refresh(loaded)); // bob's first step is full and learns his own choice
    EXPECT_EQ(bob.of(first)->mine, like);

    // A pick the server refuses (the message is not in the chat) rolls back.
    const api::Reactions before = *alice.of(first);
    // The id is real but seq 999 is not its own. "before" is a copy, so a like left behind after
    // the failed pick would show up as a difference; Alice's heart must be in place again.
    EXPECT_THROW(await(alice.pick(first, 999, like)), BizException);
    EXPECT_EQ(*alice.of(first), before);
}

// Walks through the smaller client calls one after another. Most of them are made by Alice about
// something Bob did or set.
TEST_F(ReactionsClientTest, ReadersReportsRulesAndPreviews)
{
    BizApi alice = apiFor("alice");
    BizApi bob = apiFor("bob");
    const QString c = conv("alice", "bob");
    sendText("alice", "bob", "hello");
    // The list is empty until Bob reports the chat as read; then he is its one entry. The size is
    // asserted before first() is called, which must not be used on an empty list.
    EXPECT_TRUE(await(alice.messages().readers(c, 1)).read.isEmpty());
    await(bob.messages().reportRead(c));
    const Readers after = await(alice.messages().readers(c, 1));
    ASSERT_EQ(after.read.size(), 1);
    EXPECT_EQ(after.read.first().userID, "bob");
    EXPECT_EQ(after.read.first().nickname, "BOB");

    await(alice.support().report(QJsonObject{{"type", "user"}, {"targetID", "bob"}, {"reason", "spam"}}));

    // Bob sets the preference and Alice asks for the rule about him. He did not touch the presence
    // setting, so "hidden" stays false.
    await(bob.account().putPrefs(QJsonObject{{"friendsOnlyDM", true}}));
    const DmRule rule = await(alice.users().dmRule("bob"));
    EXPECT_TRUE(rule.friendsOnly);
    EXPECT_FALSE(rule.hidden);

    // A profile page on the server itself gives a preview titled with the user's nickname. The
    // same path on a foreign host gives an empty optional, so callers have to test the result
    // before using it.
    const std::optional<LinkPreview> own = await(alice.messages().linkPreview(fixture.httpsBase() + "/u/carol"));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->title, "CAROL");
    EXPECT_FALSE(await(alice.messages().linkPreview(QStringLiteral("https://example.invalid/u/carol"))));
}

} // namespace
} // namespace kesh::test
