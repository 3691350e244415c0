/*
 * Checks how messages with a burn time or a view-once mark are timed, kept and deleted, and how
 * the tips about them are read. Reading, a receipt or opening starts a timer in Burn; sweep() then
 * takes the due ones, publishes their ids and calls the deletion callbacks. BurnTest supplies
 * those callbacks and records what reaches them, with time taken from `now`. Timers, kept ids and
 * burn times are stored per user, so detach() and attach() stand for switching users or
 * restarting. The remaining tests call the message helpers and the throttle directly.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorosignal.h>

#include <memory>
#include <stdexcept>

#include "src/i18n/i18n.h"
#include "src/im/burn/burn.h"
#include "src/im/burn/burn_messages.h"
#include "src/im/burn/burn_screen.h"
#include "src/im/msg/conversation_id.h"
#include "src/platform/preferences.h"
#include "tests/support/await.h"
#include "tests/support/log_lines.h"

using kesh::Preferences;
using kesh::im::Burn;
using kesh::test::await;

namespace {

const QString kMe = QStringLiteral("alice");
const QString kPeer = QStringLiteral("bob");
// Built from the two constants above, which must stay ahead of it: objects in one source file are
// initialized in the order they are declared.
const QString kCid = kesh::im::msg::singleConversationId(kMe, kPeer);

// The defaults describe a sent message (status 2) with server sequence number 7, the number that
// later shows up in deletedSeqs. A burn of 0 leaves `ex` unset, which is how a message without
// burn looks.
openim::Message message(const QString& id, const QString& from, qint64 burn, int status = 2, qint64 seq = 7)
{
    openim::Message m;
    m.clientMsgID = id;
    m.sendID = from;
    m.recvID = from == kMe ? kPeer : kMe;
    m.sessionType = 1;
    m.contentType = 101;
    m.status = status;
    m.seq = seq;
    if (burn > 0)
        m.ex = kesh::im::exWithBurn(QString(), burn);
    return m;
}

openim::Message tip(const QString& data, const QString& from = kPeer)
{
    openim::Message m = message(QStringLiteral("tip"), from, 0);
    m.contentType = 110;
    m.customElem.emplace().data = data;
    return m;
}

// Opens when the test emits changed().
using Gate = kesh::ObservableSignal;

// A burn store over a real preferences file, a settable clock and recorded
// server, local and media deletions.
class BurnTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("preferences.json")));
        burn = makeBurn();
        burn->attach(kMe);
    }

    // The callbacks only forward to static coroutines that take the fixture as a parameter, so no
    // coroutine depends on a lambda's captures. Calling this again gives a second store over the
    // same preferences file with nothing in memory.
    std::unique_ptr<Burn> makeBurn()
    {
        Burn::Deps d;
        d.prefs = [this] { return prefs.get(); };
        d.currentUserID = [this] { return user; };
        d.featureOn = [this] { return featureOn; };
        d.fetchSeconds = [this](QString peer) { return fetch(this, std::move(peer)); };
        d.putSeconds = [this](QString peer, qint64 s) { return put(this, std::move(peer), s); };
        d.deleteOnServer = [this](QString cid, QList<qint64> seqs) { return serverDelete(this, std::move(cid), std::move(seqs)); };
        d.deleteLocally = [this](QString, QString id) { return localDelete(this, std::move(id)); };
        d.findMessages = [this](QString, QStringList ids) { return find(this, std::move(ids)); };
        d.forgetMedia = [this](QStringList urls) { return forget(this, std::move(urls)); };
        d.clock = [this] { return now; };
        return std::make_unique<Burn>(std::move(d));
    }

    static QCoro::Task<qint64> fetch(BurnTest* t, QString)
    {
        // The offline case throws before the counter moves, so `fetches` counts only the requests
        // that were answered.
        if (t->offline)
            throw std::runtime_error("offline");
        ++t->fetches;
        co_return t->serverSeconds;
    }
    static QCoro::Task<> put(BurnTest* t, QString, qint64 s)
    {
        if (t->offline)
            throw std::runtime_error("offline");
        t->serverSeconds = s;
        co_return;
    }
    static QCoro::Task<> serverDelete(BurnTest* t, QString, QList<qint64> seqs)
    {
        // The wait needs an emission that comes after it began. The failure check follows the
        // wait, and a failed deletion leaves no entry in deletedSeqs.
        if (t->gate)
            co_await qCoro(t->gate.get(), &Gate::changed);
        if (t->failDeletes)
            throw std::runtime_error("server down");
        t->deletedSeqs += seqs;
    }
    static QCoro::Task<> localDelete(BurnTest* t, QString id)
    {
        t->deletedLocally << id;
        co_return;
    }
    static QCoro::Task<QList<openim::Message>> find(BurnTest* t, QStringList ids)
    {
        QList<openim::Message> out;
        // Ids that are not in `stored` are left out of the answer instead of failing, which lets a
        // test play a message that cannot be found.
        for (const auto& id : ids)
            if (t->stored.contains(id))
                out << t->stored.value(id);
        co_return out;
    }
    static QCoro::Task<> forget(BurnTest* t, QStringList urls)
    {
        t->forgotten += urls;
        co_return;
    }

    QStringList burnedIds()
    {
        QStringList out;
        for (const auto& [cid, id] : published)
            out << id;
        return out;
    }
    // `published` stays empty until a test calls this, so it has to come before the sweep whose
    // events are checked.
    void listen()
    {
        burn->burned.listen(burn.get(), [this](const std::pair<QString, QString>& e) { published << e; });
    }

    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    // Separate from the id given to attach(); a test that switches users in mid-flight has to
    // change both.
    std::optional<QString> user = kMe;
    bool featureOn = true;
    bool offline = false;
    bool failDeletes = false;
    int fetches = 0;
    qint64 serverSeconds = 10;
    qint64 now = 1'000'000;
    // While null, server deletions run straight through; once set, each waits for the next
    // changed().
    std::unique_ptr<Gate> gate;
    QList<qint64> deletedSeqs;
    QStringList deletedLocally;
    QStringList forgotten;
    QHash<QString, openim::Message> stored;
    QList<std::pair<QString, QString>> published;
    // Declared last so that it is destroyed first, before the preferences, gate and clock that its
    // callbacks reach through the fixture.
    std::unique_ptr<Burn> burn;
};

TEST_F(BurnTest, ReceiptStartsAnOutgoingTimerWithTheFullTime)
{
    const auto sent = message(QStringLiteral("m1"), kMe, 10);
    const auto sending = message(QStringLiteral("m2"), kMe, 10, 1);
    stored.insert(QStringLiteral("m1"), sent);
    stored.insert(QStringLiteral("m2"), sending);
    EXPECT_FALSE(burn->peerRead(sent));  // not read yet
    // remaining() returns an optional, so EXPECT_FALSE here means that no timer exists. A timer
    // that has run out still has a value, namely 0.
    EXPECT_FALSE(burn->remaining(QStringLiteral("m1")));

    now += 60'000;
    openim::ReadReceiptInfo r;
    r.userID = kPeer;
    r.msgIDList = QList<QString>{QStringLiteral("m1"), QStringLiteral("m2")};
    await(burn->onReceipts({r}));
    // A minute has passed since the message was built, yet the full 10 seconds are left: the time
    // runs from the receipt, not from sending.
    EXPECT_EQ(burn->remaining(QStringLiteral("m1")), 10);
    EXPECT_FALSE(burn->remaining(QStringLiteral("m2")));  // status not sent
}

TEST_F(BurnTest, SeenStartsIncomingAndRemainingRoundsUp)
{
    const auto in = message(QStringLiteral("m1"), kPeer, 5);
    // Own messages do not start on being seen here; they wait for the other side to read them.
    EXPECT_FALSE(burn->seen(message(QStringLiteral("mine"), kMe, 5)));
    ASSERT_TRUE(burn->seen(in));
    EXPECT_FALSE(burn->seen(in));  // once
    struct Case {
        qint64 at;
        qint64 left;
    };
    const qint64 deadline = now + 5000;
    // Partial seconds round up: 4001 ms left shows 5 and 1 ms shows 1. At the deadline and after
    // it the answer stays 0 and never turns negative.
    for (const Case c : {Case{deadline - 4001, 5}, Case{deadline - 1, 1}, Case{deadline, 0}, Case{deadline + 9, 0}}) {
        now = c.at;
        EXPECT_EQ(burn->remaining(QStringLiteral("m1")), c.left) << c.at;
    }
    EXPECT_TRUE(burn->isDue(QStringLiteral("m1")));
}

TEST_F(BurnTest, KeepSuspendsAndUnkeepRestartsFromTheFullTime)
{
    auto m = message(QStringLiteral("m1"), kPeer, 30);
    ASSERT_TRUE(burn->seen(m));
    now += 20'000;
    EXPECT_TRUE(burn->keep(m, true));
    // Keeping drops the timer altogether instead of pausing it, so the 10 seconds that were left
    // are forgotten.
    EXPECT_FALSE(burn->remaining(QStringLiteral("m1")));
    EXPECT_TRUE(burn->isKept(QStringLiteral("m1")));
    now += 3'600'000;
    m.isRead = true;
    EXPECT_TRUE(burn->keep(m, false));
    // The hour spent kept does not count, and unkeeping gives the full 30 seconds again.
    EXPECT_EQ(burn->remaining(QStringLiteral("m1")), 30);

    // A due message cannot be kept, nor can a message without burn.
    now += 30'000;
    // Exactly 30 seconds after the restart the message is due, and from then on keep() refuses it.
    EXPECT_FALSE(burn->keep(m, true));
    EXPECT_FALSE(burn->keep(message(QStringLiteral("plain"), kPeer, 0), true));
}

TEST_F(BurnTest, KeepTipsMirrorThePeersKeep)
{
    auto m = message(QStringLiteral("m1"), kMe, 30);
    // peerRead() starts a timer only for a message already marked as read; without this line it
    // would return false.
    m.isRead = true;
    stored.insert(QStringLiteral("m1"), m);
    ASSERT_TRUE(burn->peerRead(m));
    burn->noteMessage(tip(kesh::im::burnKeepData(QStringLiteral("m1"), true)));
    // noteMessage() gives nothing to await, so the test runs the event loop for up to a second
    // until the keep has taken effect.
    EXPECT_TRUE(QTest::qWaitFor([&] { return burn->isKept(QStringLiteral("m1")); }, 1000));
    EXPECT_TRUE(burn->isKept(QStringLiteral("m1")));
    EXPECT_FALSE(burn->remaining(QStringLiteral("m1")));
}

TEST_F(BurnTest, ViewOnceIsDueWhenOpenedAndOpenedOnlyOnce)
{
    auto m = message(QStringLiteral("v1"), kPeer, 0);
    m.ex = kesh::im::exWithOnce(QString());
    m.contentType = 102;
    m.pictureElem.emplace().sourcePicture.emplace().url = QStringLiteral("https://x/p.jpg");
    // Merely seeing a view-once message starts nothing; its time comes with the opening.
    EXPECT_FALSE(burn->seen(m));
    ASSERT_TRUE(burn->canOpenOnce(m));
    ASSERT_TRUE(burn->openedOnce(m));
    // The clock has not moved since the opening: the message is due at once, without any
    // countdown.
    EXPECT_TRUE(burn->isDue(QStringLiteral("v1")));
    EXPECT_FALSE(burn->canOpenOnce(m));
    EXPECT_FALSE(burn->openedOnce(m));
    listen();
    await(burn->sweep());
    EXPECT_EQ(burnedIds(), QStringList{QStringLiteral("v1")});
    // The picture's address goes to forgetMedia as well, so that a cached copy goes along with the
    // message.
    EXPECT_EQ(forgotten, QStringList{QStringLiteral("https://x/p.jpg")});
    EXPECT_EQ(deletedLocally, QStringList{QStringLiteral("v1")});
    EXPECT_FALSE(burn->remaining(QStringLiteral("v1")));
}

TEST_F(BurnTest, The1001stOpenedIdPushesTheOldestOut)
{
    // A thousand opened earlier, remembered in the file.
    QStringList earlier;
    for (int i = 0; i < 1000; ++i)
        earlier << QStringLiteral("v%1").arg(i);
    // The list is written while no user is attached, because attach() is what loads it. The
    // running store would not have picked up the change.
    burn->detach();
    prefs->setStringList(QStringLiteral("burn.opened.alice"), earlier);
    burn->attach(kMe);
    EXPECT_TRUE(burn->isOpened(QStringLiteral("v0")));

    auto m = message(QStringLiteral("v1000"), kPeer, 0);
    m.ex = kesh::im::exWithOnce(QString());
    ASSERT_TRUE(burn->openedOnce(m));
    // v0 to v999 fill the 1000 places, so adding v1000 drops v0 from the front. An id pushed out
    // reads as not opened again.
    EXPECT_FALSE(burn->isOpened(QStringLiteral("v0")));
    EXPECT_TRUE(burn->isOpened(QStringLiteral("v1")));
    EXPECT_TRUE(burn->isOpened(QStringLiteral("v1000")));
    const auto stored = prefs->getStringList(QStringLiteral("burn.opened.alice"));
    // The file is trimmed along with the memory, so a later attach() does not bring v0 back.
    EXPECT_EQ(stored->size(), 1000);
    EXPECT_EQ(stored->first(), QStringLiteral("v1"));
}

TEST_F(BurnTest, FailedDeletionsRetryEvery15Seconds)
{
    listen();
    failDeletes = true;
    ASSERT_TRUE(burn->seen(message(QStringLiteral("m1"), kPeer, 1)));
    now += 1000;
    {
        // A failure the sweep goes on from still leaves a line in the log.
        kesh::test::LogLines log;
        await(burn->sweep());
        EXPECT_TRUE(log.lines().contains(QStringLiteral("kesh.im: deleting a burned message on the server failed: server down")))
            << log.lines().join('\n').toStdString();
    }
    // The id is published although the server deletion failed, and the timer stays for another
    // try.
    EXPECT_EQ(published.size(), 1);
    // The wait between tries is 15,000 ms: at 14,999 the sweep passes the message by, and one
    // millisecond later it tries again.
    now += 14'999;
    await(burn->sweep());
    EXPECT_EQ(published.size(), 1);
    now += 1;
    await(burn->sweep());
    // Each try publishes the id anew, so whoever listens must cope with the same id arriving more
    // than once.
    EXPECT_EQ(published.size(), 2);
    failDeletes = false;
    now += 15'000;
    await(burn->sweep());
    EXPECT_EQ(published.size(), 3);
    EXPECT_EQ(deletedSeqs, QList<qint64>{7});
    EXPECT_FALSE(burn->remaining(QStringLiteral("m1")));
    now += 60'000;
    await(burn->sweep());
    // Success removed the timer, so even a minute later there is nothing left to publish.
    EXPECT_EQ(published.size(), 3);
}

TEST_F(BurnTest, OverlappingSweepsDeleteEachMessageOnce)
{
    gate = std::make_unique<Gate>();
    listen();
    ASSERT_TRUE(burn->seen(message(QStringLiteral("m1"), kPeer, 1, 2, 7)));
    ASSERT_TRUE(burn->seen(message(QStringLiteral("m2"), kPeer, 1, 2, 8)));
    now += 1000;
    // The first sweep takes both and waits on m1; the next one, a second
    // later, finds m1 busy and takes m2 itself.
    auto first = burn->sweep();
    auto second = burn->sweep();
    // Each opening of the gate lets every deletion waiting on it go on.
    for (int i = 0; i < 3; ++i) {
        // An emission reaches only the deletions waiting at that moment. One that begins
        // afterwards needs another round, and a round without waiters does nothing.
        emit gate->changed();
        QCoreApplication::processEvents();
    }
    await(std::move(first));
    await(std::move(second));
    // Each sequence number appears once although both sweeps had m2 in reach: a sweep has to check
    // again that a message is still there and free before it deletes it.
    EXPECT_EQ(deletedSeqs, (QList<qint64>{7, 8}));
    EXPECT_EQ(deletedLocally, (QStringList{QStringLiteral("m1"), QStringLiteral("m2")}));
    EXPECT_EQ(burnedIds(), (QStringList{QStringLiteral("m1"), QStringLiteral("m2")}));
    EXPECT_TRUE(burn->timerIds().isEmpty());
}

TEST_F(BurnTest, AMessageWithoutSeqWaitsForIt)
{
    failDeletes = false;
    listen();
    ASSERT_TRUE(burn->seen(message(QStringLiteral("m1"), kPeer, 1, 2, 0)));
    now += 1000;
    await(burn->sweep());
    // Sequence number 0 means that the server's number is not known yet. There is nothing to name
    // in a server deletion, so the message is held for a later try.
    EXPECT_TRUE(deletedSeqs.isEmpty());
    stored.insert(QStringLiteral("m1"), message(QStringLiteral("m1"), kPeer, 1, 2, 42));
    now += 15'000;
    await(burn->sweep());
    // The timer was started with 0; the 42 can only have come from looking the message up again
    // through findMessages.
    EXPECT_EQ(deletedSeqs, QList<qint64>{42});
}

TEST_F(BurnTest, TimersKeptAndSecondsSurviveDetachAndAttach)
{
    auto kept = message(QStringLiteral("k1"), kPeer, 10);
    ASSERT_TRUE(burn->seen(message(QStringLiteral("m1"), kPeer, 10)));
    ASSERT_TRUE(burn->keep(kept, true));
    burn->noteMessage(tip(QStringLiteral(R"({"type":"kesh.burn","seconds":30})")));
    EXPECT_EQ(burn->secondsFor(kCid), 30);

    burn->detach();
    // Without a user the store answers as if it knew nothing, though the file still holds
    // everything.
    EXPECT_EQ(burn->secondsFor(kCid), 0);
    EXPECT_FALSE(burn->remaining(QStringLiteral("m1")));

    // A fresh store over the same file, as after a restart.
    burn = makeBurn();
    burn->attach(kMe);
    EXPECT_TRUE(burn->sweeping());
    // The clock has not moved, so the stored deadline still leaves all 10 seconds.
    EXPECT_EQ(burn->remaining(QStringLiteral("m1")), 10);
    EXPECT_TRUE(burn->isKept(QStringLiteral("k1")));
    EXPECT_EQ(burn->secondsFor(kCid), 30);

    // Forwards into the chat before its page loaded are stamped.
    openim::Message forward = message(QStringLiteral("f1"), kMe, 0);
    burn->tag(forward, kPeer, QString());
    EXPECT_EQ(kesh::im::burnSecondsOf(forward), 30);

    // Another user sees none of it.
    burn->detach();
    burn->attach(QStringLiteral("carol"));
    // The stored data is separated by user id, so attaching as carol reads none of alice's
    // entries.
    EXPECT_FALSE(burn->remaining(QStringLiteral("m1")));
    EXPECT_FALSE(burn->isKept(QStringLiteral("k1")));
}

TEST_F(BurnTest, ASendIntoAnUnknownChatLearnsTheBurnTimeFirst)
{
    serverSeconds = 60;
    offline = true;
    // A burn time that cannot be learned fails the send instead of letting the message go out as
    // one without burn.
    EXPECT_THROW(await(burn->secondsForSend(kPeer)), std::runtime_error);
    offline = false;
    EXPECT_EQ(await(burn->secondsForSend(kPeer)), 60);
    EXPECT_EQ(await(burn->secondsForSend(kPeer)), 60);
    // The second answer came from memory. The offline try is not included, since the fixture
    // counts only answered requests.
    EXPECT_EQ(fetches, 1);
    openim::Message m = message(QStringLiteral("s1"), kMe, 0);
    burn->tag(m, kPeer, QString());
    EXPECT_EQ(kesh::im::burnSecondsOf(m), 60);
    // What was learned is also stored, as a JSON object under the user's key that maps
    // conversation ids to seconds.
    EXPECT_EQ(QJsonDocument::fromJson(prefs->getString(QStringLiteral("burn.seconds.alice"))->toUtf8())
                  .object()
                  .value(kCid)
                  .toInt(),
              60);
}

TEST_F(BurnTest, ASwitchMidSweepWritesNothingUnderTheNewUser)
{
    gate = std::make_unique<Gate>();
    ASSERT_TRUE(burn->seen(message(QStringLiteral("m1"), kPeer, 1)));
    now += 1000;
    // The sweep is now suspended in the server deletion of alice's message, and everything up to
    // the emission happens in the middle of it.
    auto sweeping = burn->sweep();
    user = QStringLiteral("carol");
    burn->detach();
    burn->attach(QStringLiteral("carol"));
    // Read after attach(), so that anything attaching itself writes belongs to the baseline and
    // only the resumed sweep could cause a difference.
    const auto before = prefs->getString(QStringLiteral("burn.timers.carol"));
    emit gate->changed();
    await(std::move(sweeping));
    EXPECT_EQ(prefs->getString(QStringLiteral("burn.timers.carol")), before);
    // Alice's timer stays persisted and is due again at her next attach.
    EXPECT_TRUE(prefs->getString(QStringLiteral("burn.timers.alice"))->contains(QLatin1String("m1")));
    EXPECT_FALSE(burn->remaining(QStringLiteral("m1")));
}

TEST_F(BurnTest, TagStampsOneToOneMessagesOnly)
{
    burn->noteMessage(tip(QStringLiteral(R"({"type":"kesh.burn","seconds":10})")));
    openim::Message group = message(QStringLiteral("g"), kMe, 0);
    burn->tag(group, QString(), QStringLiteral("grp"));
    // A message with a group id and no peer stays unstamped, although a burn time has been set in
    // this test.
    EXPECT_EQ(kesh::im::burnSecondsOf(group), 0);
    openim::Message shot = tip(kesh::im::burnShotData(), kMe);
    burn->tag(shot, kPeer, QString());
    // A tip is not stamped even in the chat with the burn time; otherwise the notice itself would
    // disappear.
    EXPECT_EQ(kesh::im::burnSecondsOf(shot), 0);
    openim::Message once = message(QStringLiteral("o"), kMe, 0);
    once.ex = kesh::im::exWithOnce(QStringLiteral(R"({"caption":"hi"})"));
    burn->tag(once, kPeer, QString());
    // Stamping adds to what `ex` already holds: the view-once mark is still readable next to the
    // 10 seconds.
    EXPECT_EQ(kesh::im::burnSecondsOf(once), 10);
    EXPECT_TRUE(kesh::im::isOnce(once));
    featureOn = false;
    openim::Message off = message(QStringLiteral("x"), kMe, 0);
    burn->tag(off, kPeer, QString());
    // The 10 seconds are still known for this chat, but the feature switch is asked at tagging and
    // wins.
    EXPECT_EQ(kesh::im::burnSecondsOf(off), 0);
}

TEST(BurnMessages, TipsOfAnyShape)
{
    struct Case {
        const char* data;
        std::optional<qint64> seconds;
        bool keepTip;
        bool shot;
    };
    // For the seconds, no value means that the tip is not a burn notice, while 0 is a valid notice
    // that turns burning off. Missing, negative and non-numeric seconds all become 0. The type
    // must match in full, so "kesh.burnx" is nothing, and a keep tip without an id is ignored.
    const Case cases[] = {
        {R"({"type":"kesh.burn","seconds":30})", 30, false, false},
        {R"({"type":"kesh.burn"})", 0, false, false},
        {R"({"type":"kesh.burn","seconds":-5})", 0, false, false},
        {R"({"type":"kesh.burn","seconds":"30"})", 0, false, false},
        {R"({"type":"kesh.burn.keep","id":"m1","keep":true})", std::nullopt, true, false},
        {R"({"type":"kesh.burn.keep","id":"","keep":true})", std::nullopt, false, false},
        {R"({"type":"kesh.burn.shot"})", std::nullopt, false, true},
        {R"({"type":"kesh.burnx"})", std::nullopt, false, false},
        {R"(["kesh.burn"])", std::nullopt, false, false},
        {"kesh.burn", std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        const auto m = tip(QString::fromUtf8(c.data));
        EXPECT_EQ(kesh::im::burnNoticeOf(m), c.seconds) << c.data;
        EXPECT_EQ(kesh::im::burnKeepOf(m).has_value(), c.keepTip) << c.data;
        EXPECT_EQ(kesh::im::isBurnShot(m), c.shot) << c.data;
    }
    // The quote in the id has to be escaped for the text to stay valid JSON. The key order is part
    // of the expectation too: QJsonObject would sort the keys and put "type" last.
    EXPECT_EQ(kesh::im::burnKeepData(QStringLiteral("a\"b"), false),
              QStringLiteral(R"({"type":"kesh.burn.keep","id":"a\"b","keep":false})"));
}

TEST(BurnMessages, LabelsAndMenu)
{
    EXPECT_EQ(kesh::im::burnLabel(0), kesh::t(QStringLiteral("chat.burn.off")));
    // Only whole minutes are shown as minutes, so 90 stays in seconds while 120 becomes 2 min.
    EXPECT_EQ(kesh::im::burnLabel(90), QStringLiteral("90 s"));
    EXPECT_EQ(kesh::im::burnLabel(120), QStringLiteral("2 min"));
    auto m = message(QStringLiteral("m"), kMe, 10);
    EXPECT_EQ(kesh::im::keepMenuId(m, false), QStringLiteral("keep"));
    EXPECT_EQ(kesh::im::keepMenuId(m, true), QStringLiteral("unkeep"));
    m.status = 1;
    // A message that has not been sent yet (status 1) gets no menu entry at all, neither keep nor
    // unkeep.
    EXPECT_FALSE(kesh::im::keepMenuId(m, false));
    EXPECT_TRUE(kesh::im::burnOffered(true, false, false, QStringLiteral("bob")));
    // The flags equal those of the line before, so the peer's id alone turns the answer around.
    EXPECT_FALSE(kesh::im::burnOffered(true, false, false, QStringLiteral("zirezuzavu")));
    EXPECT_FALSE(kesh::im::burnOffered(true, true, false, QStringLiteral("bob")));
}

TEST(BurnScreen, ShotThrottlePerConversation)
{
    qint64 now = 0;
    kesh::im::ShotThrottle throttle([&] { return now; });
    // Allowed at time 0: a conversation without an earlier shot must not be treated as one whose
    // last shot was at 0.
    EXPECT_TRUE(throttle.allow(QStringLiteral("a")));
    now = 2999;
    EXPECT_FALSE(throttle.allow(QStringLiteral("a")));
    EXPECT_TRUE(throttle.allow(QStringLiteral("b")));
    // The refused try at 2999 does not restart the 3000 ms window, which still counts from the
    // shot at 0. Conversation "b" has a window of its own.
    now = 3000;
    EXPECT_TRUE(throttle.allow(QStringLiteral("a")));
}

} // namespace
