// The feed event buffer (slices, retries, personalisation, the account that
// recorded the events) and the impression tracker's timings on an injected
// clock and hand-fired timers.
#include "src/square/feed_events.h"
#include "src/square/imp_tracker.h"

#include "tests/im/fake_timers.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <memory>
#include <stdexcept>

using kesh::OrderedJsonObject;
using kesh::square::FeedEvents;
using kesh::square::FeedSender;
using kesh::square::ImpTracker;

namespace {

struct FeedSent {
    QString account;
    QStringList events; // each as written
};

struct FeedServerFake {
    QList<FeedSent> sent;
    int failNext = 0; // sends that fail before one succeeds
    QString account = "alice";
};

// Throws before anything is recorded, so a failed try leaves no trace in sent and shows up only as
// a lower failNext. The parameters are taken by value because a coroutine keeps its own copies of
// those, while a reference could dangle.
QCoro::Task<> feedFakeSend(std::shared_ptr<FeedServerFake> server, QString account, QList<OrderedJsonObject> events)
{
    if (server->failNext > 0) {
        --server->failNext;
        throw std::runtime_error("down");
    }
    FeedSent s{account, {}};
    for (const auto& e : events)
        s.events << e.toJsonString();
    server->sent.append(s);
    co_return;
}

class FeedEventsTest : public ::testing::Test {
public:
    FeedEventsTest()
    {
        FeedEvents::Seams seams;
        // Reads the account at the moment it is asked, but the returned function holds its own
        // copy of the name. A sender obtained under alice therefore still sends as alice after
        // server->account has changed, which the account test relies on.
        seams.sender = [s = server]() -> std::optional<FeedSender> {
            // An empty account plays the signed-out user: there is no sender to give.
            if (s->account.isEmpty())
                return std::nullopt;
            return FeedSender{s->account, [s, a = s->account](QList<OrderedJsonObject> e) { return feedFakeSend(s, a, std::move(e)); }};
        };
        seams.timers = timers.factory();
        events = std::make_unique<FeedEvents>(std::move(seams));
    }
    // The body runs before the members are destroyed, so the timers are drained while events still
    // exists.
    ~FeedEventsTest() override { timers.drain(); }

    std::shared_ptr<FeedServerFake> server = std::make_shared<FeedServerFake>();
    kesh::test::FakeTimers timers;
    std::unique_ptr<FeedEvents> events;
};

TEST_F(FeedEventsTest, SendsInSlicesOfFiftyTenSecondsAfterTheFirst)
{
    // 120 events make slices of 50, 50 and 20, and the one timer armed by the first event covers
    // them all.
    for (int i = 0; i < 120; ++i)
        events->add("imp", QString::number(i), "discover", {.pos = i});
    EXPECT_EQ(timers.armed(), std::vector<int>{FeedEvents::kSendDelayMs}) << "one timer for every event";
    EXPECT_TRUE(server->sent.isEmpty());
    ASSERT_EQ(timers.fire(FeedEvents::kSendDelayMs), 1);
    ASSERT_EQ(server->sent.size(), 3);
    EXPECT_EQ(server->sent[0].events.size(), 50);
    EXPECT_EQ(server->sent[1].events.size(), 50);
    EXPECT_EQ(server->sent[2].events.size(), 20);
    // Compared as text, so the order of the keys counts too: t, p, page, pos. Events added without
    // a position, as in the tests below, have no pos key.
    EXPECT_EQ(server->sent[0].events.first(), R"({"t":"imp","p":"0","page":"discover","pos":0})");
    EXPECT_EQ(server->sent[2].events.last(), R"({"t":"imp","p":"119","page":"discover","pos":119})");
    EXPECT_EQ(events->pendingCount(), 0);
    // Nothing left: a flush sends nothing more.
    kesh::test::await(events->flush());
    EXPECT_EQ(server->sent.size(), 3);
}

TEST_F(FeedEventsTest, FailedSliceIsTriedOnceMoreThenDropped)
{
    // 60 events make a slice of 50 and one of 10. The two failures use up both tries of the first
    // slice, and the second still goes out, so a lost slice does not hold up those behind it.
    for (int i = 0; i < 60; ++i)
        events->add("imp", QString::number(i), "discover");
    server->failNext = 2; // the first slice fails twice and is lost
    kesh::test::await(events->flush());
    ASSERT_EQ(server->sent.size(), 1);
    EXPECT_EQ(server->sent[0].events.size(), 10);

    events->add("open", "p", "discover");
    server->failNext = 1; // one failure: the second try goes through
    kesh::test::await(events->flush());
    ASSERT_EQ(server->sent.size(), 2);
    EXPECT_EQ(server->sent[1].events, QStringList{R"({"t":"open","p":"p","page":"discover"})"});
    EXPECT_TRUE(timers.armed().empty()) << "a flush cancels the pending send";
}

TEST_F(FeedEventsTest, PersonalisationOffKeepsOnlyNope)
{
    events->setPersonalized(false);
    // Adds six kinds of event, of which the flush may send just the nope.
    for (const char* t : {"imp", "open", "skip", "view", "done", "nope"})
        events->add(t, "p", "discover");
    events->add("nope", "", "discover"); // no post: dropped
    kesh::test::await(events->flush());
    ASSERT_EQ(server->sent.size(), 1);
    EXPECT_EQ(server->sent[0].events, QStringList{R"({"t":"nope","p":"p","page":"discover"})"});
}

TEST_F(FeedEventsTest, EventsGoOutUnderTheAccountThatRecordedThem)
{
    events->add("imp", "a1", "discover");
    events->add("imp", "a2", "discover");
    // Alice switches to bob: her events leave with her own sender.
    server->account = "bob";
    // The result is checked without an await, so the send has to be complete when this returns.
    // The fake allows that because it never suspends.
    events->accountChanged();
    ASSERT_EQ(server->sent.size(), 1);
    EXPECT_EQ(server->sent[0].account, "alice");
    EXPECT_EQ(server->sent[0].events.size(), 2);

    // Without an explicit switch, bob's first event still sends what an
    // earlier account left before it is kept.
    events->add("imp", "b1", "discover");
    server->account = "carol";
    // This add does two things: it sends b1 through bob's sender, then keeps c1 for carol, which
    // leaves when the timer fires below.
    events->add("imp", "c1", "discover");
    ASSERT_EQ(server->sent.size(), 2);
    EXPECT_EQ(server->sent[1].account, "bob");
    EXPECT_EQ(server->sent[1].events, QStringList{R"({"t":"imp","p":"b1","page":"discover"})"});
    timers.fire(FeedEvents::kSendDelayMs);
    ASSERT_EQ(server->sent.size(), 3);
    EXPECT_EQ(server->sent[2].account, "carol");

    // Signed out: nothing is kept.
    server->account.clear();
    events->add("imp", "x", "discover");
    EXPECT_EQ(events->pendingCount(), 0);
}

// The tracker over a clock the test moves; each step moves it, sets what is
// visible and checks, then fires the tracker's timer when it is due.
class ImpTrackerTest : public FeedEventsTest {
public:
    ImpTrackerTest()
    {
        tracker = std::make_unique<ImpTracker>(*events, timers.factory(), [this] { return now; });
        tracker->visibleNow = [this] { return visible; };
    }
    // Destroys the tracker first, while the clock, the visible cards and the event buffer it was
    // given still exist.
    ~ImpTrackerTest() override { tracker.reset(); }

    void at(qint64 ms, ImpTracker::Visible v)
    {
        now = ms;
        visible = std::move(v);
        tracker->check();
    }
    // Flushes the buffer and returns what was sent as "kind:post@position", then clears the
    // record, so a second call in the same test reports just the newer events. An event without a
    // position would read as @0.
    QStringList sentKinds()
    {
        kesh::test::await(events->flush());
        QStringList out;
        for (const FeedSent& s : server->sent)
            for (const QString& e : s.events) {
                const QJsonObject o = QJsonDocument::fromJson(e.toUtf8()).object();
                out << o.value("t").toString() + ":" + o.value("p").toString() + "@" + QString::number(o.value("pos").toInt());
            }
        server->sent.clear();
        return out;
    }

    qint64 now = 0;
    ImpTracker::Visible visible;
    std::unique_ptr<ImpTracker> tracker;
};

TEST_F(ImpTrackerTest, ImpressionAndSkipTimings)
{
    struct Case {
        const char* name;
        std::function<void(ImpTrackerTest&)> run;
        QStringList want;
    };
    // In the skip case the impression falls at 500 and the card leaves at 1499, 999 ms later and
    // so still within the second. In the case after it the card leaves at 2000, 1500 ms after the
    // impression, and no skip follows.
    const QList<Case> cases{
        {"400 ms then gone: nothing", [](ImpTrackerTest& t) { t.at(1000, {{"n", 0}}); t.at(1400, {}); }, {}},
        {"500 ms by the timer: imp", [](ImpTrackerTest& t) {
             t.at(1000, {{"n", 2}});
             // Moves the clock without calling check, so the impression can come from the timer
             // alone.
             t.now = 1500;
             EXPECT_EQ(t.timers.fire(500), 1);
         }, {"imp:n@2"}},
        {"imp then gone within 1 s: skip", [](ImpTrackerTest& t) { t.at(0, {{"n", 1}}); t.at(500, {{"n", 1}}); t.at(1499, {}); },
         {"imp:n@1", "skip:n@1"}},
        {"visible 2 s then gone: imp only", [](ImpTrackerTest& t) { t.at(0, {{"n", 0}}); t.at(500, {{"n", 0}}); t.at(2000, {}); },
         {"imp:n@0"}},
        {"opened 300 ms after imp: no skip", [](ImpTrackerTest& t) {
             t.at(0, {{"n", 4}});
             t.at(500, {{"n", 4}});
             t.now = 800;
             // Opening is what prevents the skip: the card leaves at 900, 400 ms after its
             // impression, which would otherwise count as one.
             t.tracker->open("n", 4);
             t.at(900, {});
         }, {"imp:n@4", "open:n@4"}},
        {"back again without reset: no second imp", [](ImpTrackerTest& t) {
             // The card is away at 5000 and then visible again from 6000 to 7000, long enough for
             // an impression, but this tracker has already counted it. Leaving 4400 ms after the
             // impression is too late for a skip.
             t.at(0, {{"n", 0}}); t.at(600, {{"n", 0}}); t.at(5000, {}); t.at(6000, {{"n", 0}}); t.at(7000, {{"n", 0}});
         }, {"imp:n@0"}},
        {"back again after reset: second imp", [](ImpTrackerTest& t) {
             t.at(0, {{"n", 0}}); t.at(600, {{"n", 0}}); t.at(5000, {});
             t.tracker->reset();
             t.at(6000, {{"n", 0}}); t.at(6500, {{"n", 0}});
         }, {"imp:n@0", "imp:n@0"}},
        {"pause at 300 ms restarts the 500 ms", [](ImpTrackerTest& t) {
             t.at(0, {{"n", 0}});
             t.now = 300;
             t.tracker->pause();
             EXPECT_TRUE(t.timers.armed().empty());
             t.at(700, {{"n", 0}}); // paused: nothing
             t.now = 1000;
             t.tracker->resume(); // starts a new stretch at 1000
             // 400 ms after the resume, though 1400 ms after the card first appeared: neither the
             // 300 ms before the pause nor the paused time counts. The impression comes at 1500.
             t.at(1400, {{"n", 0}});
             EXPECT_EQ(t.sentKinds(), QStringList{});
             t.at(1500, {{"n", 0}});
         }, {"imp:n@0"}},
        {"the skip names the last index seen", [](ImpTrackerTest& t) { t.at(0, {{"n", 1}}); t.at(500, {{"n", 3}}); t.at(700, {}); },
         {"imp:n@3", "skip:n@3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A tracker remembers the cards it has counted, and the cases reuse the id "n", so each
        // case needs a new one. The clock keeps its old value until the case first calls at.
        tracker = std::make_unique<ImpTracker>(*events, timers.factory(), [this] { return now; });
        tracker->visibleNow = [this] { return visible; };
        server->sent.clear();
        c.run(*this);
        EXPECT_EQ(sentKinds(), c.want);
    }
}

TEST_F(ImpTrackerTest, OneTimerAimsAtTheEarliestImpression)
{
    at(0, {{"a", 0}});
    // Card a is due at 500 and b at 700. Seen from 200, the nearer one is 300 ms away, so the
    // timer is set for 300. After it fires at 500, b has 200 ms left.
    at(200, {{"a", 0}, {"b", 1}});
    EXPECT_EQ(timers.armedCount(300), 1);
    now = 500;
    timers.fire(300);
    EXPECT_EQ(timers.armedCount(200), 1) << "then at b's";
    now = 700;
    timers.fire(200);
    EXPECT_EQ(sentKinds(), (QStringList{"imp:a@0", "imp:b@1"}));
    tracker->nope("b", 1);
    // Card b leaves 100 ms after its impression at 700, which would be a skip had it not been
    // marked. The earlier sentKinds call cleared both impressions, so the nope stands alone.
    at(800, {{"a", 0}});
    EXPECT_EQ(sentKinds(), QStringList{"nope:b@1"}) << "a marked card never skips";
}

} // namespace
