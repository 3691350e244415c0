// Sign-in, tokens and connection events as alice's client API sees them, and
// catching up after the server or alice went away.
#include "tests/fullstack/fullstack_fixture.h"

#include "openim/core/listener_events.h"

#include <QJsonDocument>

#include <algorithm>

namespace ev = openim::events;

namespace kesh::test {
namespace {

using openim::Message;

using FullStackSession = FullStackTest;

// Sends n texts from the peer one after another, the prefix followed by a counter from 0, and
// returns their client message IDs in sending order. With n = 2 and "reply " it sends "reply 0"
// and "reply 1". The tests compare histories with these lists, so the order matters.
QStringList peerSendsTexts(PeerClient& peer, const QString& to, int n, const QString& prefix)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << peer.sendText(prefix + QString::number(i), to);
    return out;
}

// The core error code a call fails with, or 0.
template <typename T> int errorCodeOf(QCoro::Task<T> task)
{
    // Only OpenIMError is turned into a code; another exception passes through and fails the test.
    // The task's value is dropped.
    try {
        await(std::move(task));
    } catch (const openim::OpenIMError& e) {
        return int(e.code());
    }
    return 0;
}

TEST_F(FullStackSession, WrongTokenEndsInTokenInvalid)
{
    initAlice();
    try {
        await(im().login(alice, "not-a-token"));
        ADD_FAILURE() << "signed in with a wrong token";
    } catch (const openim::OpenIMError& e) {
        EXPECT_EQ(e.code(), 1503) << e.message().toStdString();
    }
    // The event is waited for separately, because the exception from login() does not prove that
    // the listener has been called yet.
    ASSERT_TRUE(waitFor([&] { return conn_.events.contains("invalid"); })) << conn_.events.join(' ').toStdString();
    EXPECT_FALSE(conn_.events.contains("success"));
    EXPECT_EQ(await(im().getLoginStatus()), 1);

    // Another user's valid token does not sign in as alice either.
    try {
        await(im().login(alice, tokens_[bob]));
        ADD_FAILURE() << "signed in as alice with bob's token";
    } catch (const openim::OpenIMError& e) {
        EXPECT_NE(e.code(), 0);
    }
    EXPECT_EQ(await(im().getLoginStatus()), 1);
}

TEST_F(FullStackSession, RevokedTokenEndsInTokenInvalid)
{
    signInAlice();
    EXPECT_EQ(await(im().getLoginStatus()), 3);
    // Drops the events of the sign-in, so that what is waited for below comes from the revocation.
    conn_.events.clear();
    server_.server().revokeTokens(alice);
    ASSERT_TRUE(waitFor([&] { return conn_.events.contains("invalid"); })) << conn_.events.join(' ').toStdString();
    // The reason is JSON text and is parsed for its errCode: 1505 for a revoked token, against the
    // 1503 that login() gives for a wrong one.
    EXPECT_EQ(QJsonDocument::fromJson(conn_.invalidReason.toUtf8()).object().value("errCode").toInt(), 1505)
        << conn_.invalidReason.toStdString();
    EXPECT_EQ(await(im().getLoginStatus()), 1);
    // Signed out: calls that need a session fail.
    EXPECT_EQ(errorCodeOf(im().conversationManager().getAllConversationList()), 10001);
}

TEST_F(FullStackSession, SigningInElsewhereOnTheSamePlatformKicksAliceOffline)
{
    signInAlice();
    conn_.events.clear();
    PeerClient& elsewhere = startPeer(alice); // alice again, in another process
    ASSERT_TRUE(waitFor([&] { return conn_.events.contains("kicked"); })) << conn_.events.join(' ').toStdString();
    EXPECT_EQ(await(im().getLoginStatus()), 1);
    // The kick must hit only the older session: the newer one sees no such event and still reports
    // status 3, compared as text because the peer's reply carries text.
    EXPECT_EQ(elsewhere.countEvents(ev::KickedOffline), 0);
    EXPECT_EQ(elsewhere.call("get_login_status").data, "3");
}

TEST_F(FullStackSession, ServerRestartMidConversationLosesNothingAndDuplicatesNothing)
{
    signInAlice();
    PeerClient& b = startPeer(bob);
    const QString cid = single(alice, bob);
    // The messages that must arrive, in sending order. It ends with 12 entries: "before" at 0 to
    // 2, "reply" at 3 and 4, "while away" at 5 to 8, "after" at 9 and 10, "last" at 11.
    QStringList all;
    for (int i = 0; i < 3; ++i)
        all << aliceSendsText("before " + QString::number(i), bob);
    all += peerSendsTexts(b, alice, 2, "reply ");
    ASSERT_TRUE(b.waitEvent(ev::RecvNewMessage, withClientMsgId(all[2])));
    ASSERT_TRUE(aliceReceives(all.last()));

    // Both recorders are emptied before the stop, so the failed, connecting and success events
    // checked below belong to this outage.
    conn_.events.clear();
    b.clearEvents();
    server_.stop();
    ASSERT_TRUE(waitFor([&] { return conn_.events.contains("failed"); })) << conn_.events.join(' ').toStdString();
    ASSERT_TRUE(b.waitEvent(ev::ConnectFailed));
    // A send while the server is away fails with a network error and stays in alice's history as failed.
    const Message offline = await(messages().createTextMessage("lost?"));
    try {
        await(messages().sendMessage(offline, openim::OfflinePushInfo(), bob));
        ADD_FAILURE() << "sent without a server";
    } catch (const openim::OpenIMError& e) {
        EXPECT_EQ(e.code(), 10000) << e.message().toStdString();
    }

    server_.restart();
    ASSERT_TRUE(server_.ok());
    // Bob writes at once, over HTTP, whether or not alice's push connection is back yet.
    const QStringList missed = peerSendsTexts(b, alice, 4, "while away ");
    all += missed;
    ASSERT_TRUE(waitFor([&] { return conn_.events.contains("success"); }, 60000)) << conn_.events.join(' ').toStdString();
    const qsizetype success = conn_.events.indexOf("success");
    EXPECT_EQ(conn_.events.mid(0, success).count("success"), 0);
    EXPECT_TRUE(conn_.events.mid(0, success).contains("connecting"));
    for (const QString& id : missed)
        ASSERT_TRUE(aliceReceives(id)) << id.toStdString();
    ASSERT_TRUE(b.waitEvent(ev::ConnectSuccess, {}, 60000));

    // Both go on; the last message of each side marks that everything before it arrived.
    for (int i = 0; i < 2; ++i)
        all << aliceSendsText("after " + QString::number(i), bob);
    all += peerSendsTexts(b, alice, 1, "last ");
    // all[all.size() - 2] is "after 1", index 10 of 12 and alice's last text; all.last() is bob's.
    ASSERT_TRUE(b.waitEvent(ev::RecvNewMessage, withClientMsgId(all[all.size() - 2])));
    ASSERT_TRUE(aliceReceives(all.last()));
    for (const QString& id : missed + QStringList{all.last()})
        EXPECT_EQ(msgs_.count(id), 1) << id.toStdString();
    // With 12 entries this covers indexes 9 and 10, the two texts alice sent after the restart.
    for (qsizetype i = all.size() - 3; i < all.size() - 1; ++i)
        EXPECT_EQ(b.countEvents(ev::RecvNewMessage, withClientMsgId(all[i])), 1) << all[i].toStdString();

    // Nothing lost, nothing twice, seqs rising across the restart, the same on both sides.
    QStringList aliceSees;
    QList<qint64> aliceSeqs;
    for (const Message& m : aliceHistory(cid)) {
        // The failed send shows up only in alice's own history, with status 3. Skipping it keeps
        // her list comparable with the expected one and with bob's.
        if (m.clientMsgID == offline.clientMsgID) {
            EXPECT_EQ(m.status, 3);
            continue;
        }
        aliceSees << *m.clientMsgID;
        aliceSeqs << m.seq.value_or(0);
    }
    EXPECT_EQ(aliceSees, all);
    // adjacent_find with greater_equal looks for a neighbour that does not rise: 4, 5, 5 would
    // stop at the first 5, while end() means strictly rising. A missing seq was read as 0 and so
    // breaks the rise anywhere but at the start.
    EXPECT_TRUE(std::adjacent_find(aliceSeqs.begin(), aliceSeqs.end(), std::greater_equal<qint64>()) == aliceSeqs.end());
    QStringList bobSees;
    QList<qint64> bobSeqs;
    for (const QJsonValue& v : b.history(cid)) {
        bobSees << v.toObject().value("clientMsgID").toString();
        bobSeqs << v.toObject().value("seq").toInteger();
    }
    EXPECT_EQ(bobSees, all);
    EXPECT_EQ(bobSeqs, aliceSeqs);
}

TEST_F(FullStackSession, SignedOutAliceCatchesUpOnSignInOnce)
{
    signInAlice();
    PeerClient& b = startPeer(bob);
    const QString cid = single(alice, bob);
    const QStringList before = peerSendsTexts(b, alice, 2, "before ");
    ASSERT_TRUE(aliceReceives(before.last()));

    await(im().logout());
    EXPECT_EQ(await(im().getLoginStatus()), 1);
    const QStringList missed = peerSendsTexts(b, alice, 5, "missed ");
    // Cleared between logout and login, so the counts below cover just what arrives from the
    // second sign-in on.
    msgs_.received.clear();
    conv_.syncFinished = 0;
    conv_.totals.clear();
    await(im().login(alice, tokens_[alice]));
    ASSERT_TRUE(waitFor([&] { return conv_.syncFinished > 0; }));
    for (const QString& id : missed)
        ASSERT_TRUE(aliceReceives(id)) << id.toStdString();
    // A marker sent after the catch-up: nothing of it repeats before or after.
    const QStringList marker = peerSendsTexts(b, alice, 1, "marker ");
    ASSERT_TRUE(aliceReceives(marker.first()));
    for (const QString& id : missed + marker)
        EXPECT_EQ(msgs_.count(id), 1) << id.toStdString();
    for (const QString& id : before)
        EXPECT_EQ(msgs_.count(id), 0) << id.toStdString();

    QStringList aliceSees;
    for (const Message& m : aliceHistory(cid))
        aliceSees << *m.clientMsgID;
    EXPECT_EQ(aliceSees, before + missed + marker);
    // 2 before, 5 missed and 1 marker make 8, as nothing in this test marks the chat as read.
    EXPECT_EQ(await(im().conversationManager().getOneConversation(bob, 1)).unreadCount, 8);
    // The total comes through the listener and may lag behind, so its last value is waited for.
    ASSERT_TRUE(waitFor([&] { return !conv_.totals.isEmpty() && conv_.totals.last() == 8; }));
}

} // namespace
} // namespace kesh::test
