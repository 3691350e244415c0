// A sender's core that dies after the server took a message but before the
// answer reached it: the message exists once, and sending it again is refused.
#include "tests/fullstack/fullstack_fixture.h"

#include <QJsonDocument>

#include "server/im/im_module.h"

namespace kesh::test {
namespace {

using FullStackSendCrash = FullStackTest;

TEST_F(FullStackSendCrash, CoreKilledBeforeTheAnswerResendIsRefusedAndTheMessageExistsOnce)
{
    signInAlice();
    QTemporaryDir bobData;
    const QString cid = single(alice, bob);
    auto first = std::make_unique<PeerClient>(bob);
    ASSERT_TRUE(first->start());
    ASSERT_TRUE(first->signIn(server_.httpsBase(), server_.wssBase(), bobData.path(), bob, tokens_[bob]));
    const QJsonObject m = first->create("create_text_message", {"sent as the core died"});
    const QString id = m.value("clientMsgID").toString();

    // The server has stored and pushed the message; bob's core dies before its answer leaves.
    bool killed = false;
    PeerClient* victim = first.get();
    // (A send is answered after its batch is committed and pushed: the delivery is the last step before the answer.)
    devserver::ImModule* im = devserver::ImModule::of(server_.server());
    ASSERT_NE(im, nullptr);
    QObject::connect(im, &devserver::ImModule::delivered, im, [&killed, victim, id](const QJsonObject& message) {
        if (!killed && message.value("clientMsgID").toString() == id) {
            killed = true;
            victim->kill();
        }
    });
    const PeerResult lost = first->send(m, alice);
    EXPECT_FALSE(lost.ok());
    ASSERT_TRUE(killed);
    ASSERT_TRUE(aliceReceives(id));
    first.reset();

    // The same data folder again: the catch-up finds the message on the server.
    PeerClient second(bob);
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(second.signIn(server_.httpsBase(), server_.wssBase(), bobData.path(), bob, tokens_[bob]));
    const PeerResult again = second.send(m, alice);
    EXPECT_EQ(again.code, 10204) << again.message.toStdString();

    // Both go on; bob's next message marks that nothing else is on its way.
    const QString next = second.sendText("and on", alice);
    ASSERT_TRUE(aliceReceives(next));
    EXPECT_EQ(msgs_.count(id), 1);

    const QJsonArray bobSees = second.history(cid);
    ASSERT_EQ(bobSees.size(), 2);
    const QJsonObject kept = bobSees[0].toObject();
    EXPECT_EQ(kept.value("clientMsgID").toString(), id);
    EXPECT_EQ(kept.value("status").toInt(), 2); // confirmed, not failed by the refused resend
    EXPECT_GT(kept.value("seq").toInteger(), 0);
    EXPECT_EQ(bobSees[1].toObject().value("clientMsgID").toString(), next);

    const QList<openim::Message> aliceSees = aliceHistory(cid);
    ASSERT_EQ(aliceSees.size(), 2);
    EXPECT_EQ(aliceSees[0].clientMsgID, id);
    EXPECT_EQ(aliceSees[0].seq, kept.value("seq").toInteger());
    EXPECT_EQ(aliceSees[1].clientMsgID, next);
}

} // namespace
} // namespace kesh::test
