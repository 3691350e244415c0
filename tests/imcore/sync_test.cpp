/*
 * Checks that a core ends up with the full conversation, in order and without repeats, after time
 * offline, a server restart or a move to an empty data folder. Two helpers do the groundwork: one
 * sends numbered texts and returns their ids, the other signs bob out while alice sends. The tests
 * then compare those ids with two things: how often each arrived as an event, and what the stored
 * history lists. Events are cleared at chosen points so that the counts cover one phase alone.
 */
#include "tests/imcore/imcore_fixture.h"

#include "openim/core/listener_events.h"

namespace ev = openim::events;

namespace kesh::test {
namespace {

class SyncTest : public ImCoreTest {
protected:
    // One test stops the server, starts it again and expects the conversation to carry on, so the
    // fixture is asked for persistence.
    SyncTest() : ImCoreTest(/*persistent=*/true) {}

    // Sends one at a time, taking each result before the next, so the returned ids are in sending
    // order and can be compared directly with a history. With prefix "m" and n = 120 the texts are
    // m0 to m119. Failures use EXPECT because ASSERT needs a function returning void.
    QStringList sendTexts(User& from, const QString& to, int n, const char* prefix)
    {
        QStringList out;
        for (int i = 0; i < n; ++i) {
            const QByteArray text = QByteArray(prefix) + QByteArray::number(i);
            const QJsonObject m = from.core->create("create_text_message", text.constData());
            const CoreResult r = from.core->send(m, to, {});
            EXPECT_TRUE(r.ok()) << r.code << " " << r.message.toStdString();
            out << m.value("clientMsgID").toString();
        }
        return out;
    }

    // Bob signs out, Alice sends n texts, Bob signs in again with his events cleared.
    QStringList missWhileAway(int n, const char* prefix)
    {
        EXPECT_TRUE(bob.core->call("im_logout").ok());
        QStringList missed = sendTexts(alice, bob.id, n, prefix);
        // Cleared after the logout and before the login, so events counted later belong to the
        // catch-up.
        bob.core->clearEvents();
        EXPECT_TRUE(bob.core->login(bob.id, bob.token).ok());
        return missed;
    }
};

TEST_F(SyncTest, CatchesUpAfterBeingOffline)
{
    signIn(alice);
    signIn(bob);
    const QStringList before = sendTexts(alice, bob.id, 3, "before");
    ASSERT_TRUE(bob.core->waitEvent(ev::RecvNewMessage, withClientMsgId(before.last())));

    const QStringList missed = missWhileAway(5, "missed");
    for (const QString& id : missed)
        ASSERT_TRUE(bob.core->waitEvent(ev::RecvNewMessage, withClientMsgId(id)));
    ASSERT_TRUE(bob.core->waitEvent(ev::SyncFinish));
    // Counted after the sync has finished; the loop above shows that each id arrived, this one
    // that it did not arrive twice.
    for (const QString& id : missed)
        EXPECT_EQ(bob.core->countEvents(ev::RecvNewMessage, withClientMsgId(id)), 1);
    for (const QString& id : before)
        EXPECT_EQ(bob.core->countEvents(ev::RecvNewMessage, withClientMsgId(id)), 0);
    EXPECT_EQ(ids(bob.core->history(single(alice.id, bob.id))), before + missed);
}

TEST_F(SyncTest, CatchUpOverSeveralPagesDeliversEachMessageOnce)
{
    signIn(alice);
    signIn(bob);
    const QString cid = single(alice.id, bob.id);
    const QStringList first = sendTexts(alice, bob.id, 1, "first");
    ASSERT_TRUE(bob.core->waitEvent(ev::RecvNewMessage, withClientMsgId(first.last())));

    // Two full pages and part of a third, then a later, shorter catch-up.
    const QStringList missed = missWhileAway(450, "p");
    // Allows 30 seconds, as 450 messages have to be fetched; the empty braces stand for no
    // condition on the event's data.
    ASSERT_TRUE(bob.core->waitEvent(ev::SyncFinish, {}, 30000));
    EXPECT_EQ(bob.core->countEvents(ev::RecvNewMessage), missed.size());
    for (const QString& id : missed)
        ASSERT_EQ(bob.core->countEvents(ev::RecvNewMessage, withClientMsgId(id)), 1) << id.toStdString();
    // The limit of 1000 is well above the 451 messages here and the 454 at the end, so the whole
    // conversation is compared.
    EXPECT_EQ(ids(bob.core->history(cid, 1000)), first + missed);

    const QStringList later = missWhileAway(3, "later");
    ASSERT_TRUE(bob.core->waitEvent(ev::SyncFinish, {}, 30000));
    EXPECT_EQ(bob.core->countEvents(ev::RecvNewMessage), later.size());
    EXPECT_EQ(ids(bob.core->history(cid, 1000)), first + missed + later);
}

TEST_F(SyncTest, ServerRestartLosesNothingAndDuplicatesNothing)
{
    signIn(alice);
    signIn(bob);
    const QString cid = single(alice.id, bob.id);
    QStringList all = sendTexts(alice, bob.id, 3, "first");
    all += sendTexts(bob, alice.id, 2, "reply");
    ASSERT_TRUE(alice.core->waitEvent(ev::RecvNewMessage, withClientMsgId(all.last())));

    // The sign-in events must go first; otherwise the old ConnectSuccess would satisfy the wait
    // after the restart.
    alice.core->clearEvents();
    bob.core->clearEvents();
    server_.stop();
    ASSERT_TRUE(alice.core->waitEvent(ev::ConnectFailed));
    ASSERT_TRUE(bob.core->waitEvent(ev::ConnectFailed));
    // A send while the server is away fails with a network error and is kept as failed.
    const QJsonObject offline = alice.core->create("create_text_message", "lost?");
    EXPECT_EQ(alice.core->send(offline, bob.id, {}).code, 10000);

    server_.restart();
    ASSERT_TRUE(server_.ok());
    // Leaves room for several retries: the first waits of 2, 4 and 8 seconds add up to 14.
    ASSERT_TRUE(alice.core->waitEvent(ev::ConnectSuccess, {}, 30000));
    // Bob may not be connected again yet, so these texts can reach him live or by catch-up. Either
    // way each must be reported once.
    const QStringList after = sendTexts(alice, bob.id, 4, "after");
    all += after;
    ASSERT_TRUE(bob.core->waitEvent(ev::ConnectSuccess, {}, 30000));
    for (const QString& id : after)
        ASSERT_TRUE(bob.core->waitEvent(ev::RecvNewMessage, withClientMsgId(id)));
    for (const QString& id : after)
        EXPECT_EQ(bob.core->countEvents(ev::RecvNewMessage, withClientMsgId(id)), 1) << id.toStdString();

    QStringList bobSees = ids(bob.core->history(cid));
    EXPECT_EQ(bobSees, all);
    QStringList aliceSees = ids(alice.core->history(cid));
    // The failed message stays in alice's own history, so it is taken out before comparing; bob
    // must not have it at all.
    aliceSees.removeAll(offline.value("clientMsgID").toString());
    EXPECT_EQ(aliceSees, all);
}

TEST_F(SyncTest, NewDeviceGetsRecentMessagesAndPagesOlderFromTheServer)
{
    signIn(alice);
    signIn(bob);
    const QStringList sent = sendTexts(alice, bob.id, 120, "m");
    ASSERT_TRUE(bob.core->waitEvent(ev::RecvNewMessage, withClientMsgId(sent.last())));
    const QString cid = single(alice.id, bob.id);

    // Bob on a new device: empty data folder.
    bob.core->uninit();
    QTemporaryDir fresh;
    ASSERT_TRUE(bob.core->init(server_.httpsBase() + "/im-api", server_.wssBase() + "/im-ws", fresh.path()));
    bob.core->clearEvents();
    ASSERT_TRUE(bob.core->login(bob.id, bob.token).ok());
    const auto start = bob.core->waitEvent(ev::SyncStart);
    ASSERT_TRUE(start);
    // The empty folder has no earlier sync state, and the core reports this sign-in as a
    // reinstall.
    EXPECT_TRUE(start->json().toObject().value("reinstalled").toBool());
    ASSERT_TRUE(bob.core->waitEvent(ev::SyncFinish));

    // Of the 120 texts the newest 100 are read, m20 to m119, which is sent.mid(20).
    const QJsonArray recent = bob.core->history(cid, 100);
    EXPECT_EQ(ids(recent), sent.mid(20));
    // Pages back from m20, the oldest message read above. 50 are asked for but only m0 to m19
    // remain, so 20 come back, without the start message itself, and isEnd is true.
    const QByteArray req = QJsonDocument(QJsonObject{{"conversationID", cid}, {"startClientMsgID", sent[20]}, {"count", 50}})
                               .toJson(QJsonDocument::Compact);
    const QJsonObject older = bob.core->call("get_advanced_history_message_list", req.constData()).json().toObject();
    EXPECT_EQ(ids(older.value("messageList").toArray()), sent.mid(0, 20));
    EXPECT_TRUE(older.value("isEnd").toBool());
}

} // namespace
} // namespace kesh::test
