// A one-to-one send carries the chat's burn time: one the burn store does not
// know yet is learnt before the send, and a message whose burn time cannot be
// learnt now waits in the queue until it can. Nothing leaves unstamped.
#include <gtest/gtest.h>

#include "src/im/burn/burn.h"
#include "src/im/burn/burn_messages.h"
#include "tests/im_outbox/fake_core.h"
#include "tests/support/await.h"
#include "tests/support/listener_events.h"

namespace kesh::test {
namespace {

using im::Burn;
using im::Outbox;

// Joins a real Burn store and a real Outbox over the fake core, signed in as alice. The outbox
// first awaits learnBurn, which fills the store, and then calls tag, which stamps the message from
// it.
class BurnStamping : public ::testing::Test {
protected:
    bool serverDown = false;
    // Carol's 0 is an answer, meaning no burn time, and differs from a look-up that fails.
    QHash<QString, qint64> serverSeconds{{"bob", 30}, {"carol", 0}};
    int fetches = 0;
    FakeCore core;
    std::unique_ptr<Burn> burn;
    // Declared after burn and core, so it is destroyed before them; its hooks use both.
    std::unique_ptr<Outbox> box;

    void SetUp() override
    {
        Burn::Deps d;
        d.currentUserID = [] { return std::optional<QString>(QStringLiteral("alice")); };
        d.fetchSeconds = [this](QString peer) { return fetch(this, std::move(peer)); };
        burn = std::make_unique<Burn>(std::move(d));
        burn->attach(QStringLiteral("alice"));

        Outbox::Hooks h = core.hooks();
        h.learnBurn = [this](openim::Message m, QString peer) { return learn(this, std::move(m), std::move(peer)); };
        // A target that is not set reaches the store as an empty string.
        h.tag = [this](openim::Message& m, const Outbox::Target& peer, const Outbox::Target& group) {
            burn->tag(m, peer.value_or(QString()), group.value_or(QString()));
        };
        box = std::make_unique<Outbox>(std::move(h));
    }

    // Static, with the fixture as a pointer argument, so the coroutine does not depend on the
    // captures of the lambda that started it.
    static QCoro::Task<qint64> fetch(BurnStamping* t, QString peer)
    {
        if (t->serverDown)
            throw std::runtime_error("no route to the server");
        // Counted after the failure check, so fetches holds answered requests only.
        ++t->fetches;
        co_return t->serverSeconds.value(peer);
    }
    static QCoro::Task<> learn(BurnStamping* t, openim::Message m, QString peer)
    {
        // A burn tip is sent without a burn time, so it must not wait for the server.
        if (im::isBurnTip(m))
            co_return;
        // The seconds themselves are dropped, since the store remembers them for tag. An error
        // passes through the co_await to the outbox, which then keeps the message queued.
        QCoro::Task<qint64> learning = t->burn->secondsForSend(peer);
        co_await std::move(learning);
    }

    std::optional<openim::Message> submit(const QString& id, std::optional<QString> peer,
                                          std::optional<QString> group = std::nullopt)
    {
        return await(box->submit(message(id), std::move(peer), std::move(group)));
    }

    // The index must lie within the deliveries so far, failed ones included. A message without the
    // field gives 0.
    qint64 burnOf(int delivery) const { return im::burnSecondsOf(core.delivered[delivery].message); }
};

TEST_F(BurnStamping, AnUnknownBurnTimeIsLearntBeforeTheSend)
{
    const auto sent = submit("b1", QStringLiteral("bob"));
    ASSERT_TRUE(sent);
    ASSERT_EQ(core.delivered.size(), 1);
    EXPECT_EQ(burnOf(0), 30);
    EXPECT_EQ(fetches, 1);

    // Known now: the next send asks nobody.
    submit("b2", QStringLiteral("bob"));
    EXPECT_EQ(burnOf(1), 30);
    EXPECT_EQ(fetches, 1);
}

// The group message needs no burn time itself, yet it stays behind b1 so that the order of sending
// is kept.
TEST_F(BurnStamping, AMessageWhoseBurnTimeCannotBeLearntWaitsQueuedUntilItCan)
{
    serverDown = true;
    EXPECT_EQ(submit("b1", QStringLiteral("bob")), std::nullopt);
    EXPECT_TRUE(box->has("b1"));
    EXPECT_TRUE(core.delivered.isEmpty()) << "never sent unstamped, though the connection is up";

    // A later message queues behind it; a run while the server is still away sends neither.
    EXPECT_EQ(submit("g1", std::nullopt, QStringLiteral("team")), std::nullopt);
    await(box->flush());
    EXPECT_TRUE(core.delivered.isEmpty());
    EXPECT_EQ(box->queued(), 2);

    serverDown = false;
    await(box->flush());
    ASSERT_EQ(core.deliveredIDs(), (QStringList{"b1", "g1"}));
    EXPECT_EQ(burnOf(0), 30);
    EXPECT_EQ(burnOf(1), 0) << "group messages carry no burn time";
    EXPECT_EQ(box->queued(), 0);
}

TEST_F(BurnStamping, TheConnectionsReturnStampsAndSendsTheWaitingMessage)
{
    core.online.set(false);
    serverDown = true;
    EXPECT_EQ(submit("b1", QStringLiteral("bob")), std::nullopt);
    serverDown = false;
    core.online.set(true);
    // No flush is called here: the change of online starts the run. Both conditions are needed,
    // because flushing() may still be false before the run has begun.
    ASSERT_TRUE(waitUntil([this] { return !box->flushing() && !core.delivered.isEmpty(); }, 5000));
    EXPECT_EQ(core.deliveredIDs(), QStringList{"b1"});
    EXPECT_EQ(burnOf(0), 30);
}

TEST_F(BurnStamping, AChatWithoutBurnAndGroupsAndBurnTipsNeedNoServer)
{
    // Learnt as 0: sent without the field.
    submit("c1", QStringLiteral("carol"));
    EXPECT_EQ(burnOf(0), 0);

    serverDown = true;
    EXPECT_TRUE(submit("g1", std::nullopt, QStringLiteral("team")));
    // Bob's burn time has not been learnt and the server is down, so an ordinary message to him
    // would be queued. This one goes out because it counts as a burn tip.
    openim::Message keep = message("k1");
    keep.contentType = 110;
    keep.customElem.emplace().data = im::burnKeepData(QStringLiteral("b0"), true);
    EXPECT_TRUE(await(box->submit(keep, QStringLiteral("bob"), std::nullopt)));
    EXPECT_EQ(core.deliveredIDs(), (QStringList{"c1", "g1", "k1"}));
    EXPECT_EQ(burnOf(2), 0);
}

} // namespace
} // namespace kesh::test
