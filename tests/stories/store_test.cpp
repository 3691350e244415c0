/*
 * Checks the store that keeps the story feed and the driver that reloads it. The store gets a
 * loader that parks each load as a Flight, so a test decides when and in which order loads end,
 * and settle() then lets the event loop catch up. The driver takes its timers, account and ready
 * state from the fixture through setDepsForTesting, which has to be set before a row joins. Rows
 * joined to the same store share one driver, which lasts until the last of them leaves.
 */
#include "src/stories/stories_driver.h"
#include "src/stories/story_store.h"
#include "tests/im/fake_timers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <qcoro/qcorosignal.h>

#include <memory>
#include <stdexcept>
#include <vector>

using namespace kesh;
using namespace kesh::stories;
using api::Story;
using api::StoryFeed;
using api::StoryGroup;

namespace {

// One call of the loader, answered by the test.
struct Flight {
    ObservableSignal answered;
    std::optional<StoryFeed> feed; // none: the load fails
    // The feed is stored before the signal goes out, because the waiting coroutine reads it as
    // soon as it resumes.
    void answer(std::optional<StoryFeed> f)
    {
        feed = std::move(f);
        emit answered.changed();
    }
};
using Flights = std::vector<std::shared_ptr<Flight>>;

// The shared pointer is taken by value, so the coroutine keeps its Flight alive even after a test
// has cleared the list. The exception is how a failed load reaches the store.
QCoro::Task<StoryFeed> held(std::shared_ptr<Flight> flight)
{
    co_await qCoro(&flight->answered, &ObservableSignal::changed);
    if (!flight->feed)
        throw std::runtime_error("load failed");
    co_return *flight->feed;
}

// Each load appends one Flight, so an index in the list is the order in which loads began. Only
// the pointer is captured, so the list must outlive the loader.
StoryStore::Loader loaderOf(Flights* flights)
{
    return [flights] {
        flights->push_back(std::make_shared<Flight>());
        return held(flights->back());
    };
}

Story storyAt(const QString& id, qint64 at, bool seen = false)
{
    Story s;
    s.id = id;
    s.at = at;
    s.seen = seen;
    return s;
}

StoryFeed feedOf(const QString& mine, QList<StoryGroup> friends = {})
{
    StoryFeed f;
    if (!mine.isEmpty())
        f.mine = {storyAt(mine, 1)};
    f.friends = std::move(friends);
    return f;
}

StoryGroup group(const QString& user, QList<Story> stories)
{
    StoryGroup g;
    g.user = user;
    return g.copyWith(std::move(stories));
}

QString mineIds(const StoryStore& s)
{
    QStringList ids;
    for (const Story& st : s.feed().mine)
        ids << st.id;
    return ids.join(QLatin1Char(','));
}

// Runs the pending events, so that whatever an answer has queued is done before the checks.
void settle()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace

TEST(StoryStore, OnlyTheLatestLoadWins)
{
    struct Case {
        const char* name;
        // The answers in the order given: flight index and its feed's own story ("" fails).
        std::vector<std::pair<int, const char*>> answers;
        // The clear comes after both loads have begun and before either is answered.
        bool clearBetween;
        const char* mine;
    };
    const Case cases[] = {
        {"A then B failing keeps the earlier feed", {{0, "a"}, {1, ""}}, false, "before"},
        {"B then late A", {{1, "b"}, {0, "a"}}, false, "b"},
        {"clear while loading drops both", {{0, "a"}, {1, "b"}}, true, ""},
    };
    for (const Case& c : cases) {
        Flights flights;
        StoryStore store(loaderOf(&flights));
        // Emptied so that front() is the load started next.
        flights.clear();
        {
            QCoro::Task<> first = store.load();
            flights.front()->answer(feedOf(QStringLiteral("before")));
            settle();
        }
        ASSERT_EQ(mineIds(store), QStringLiteral("before"));
        // Emptied again, so that 0 and 1 in the table mean the two loads below.
        flights.clear();
        int told = 0;
        // Connected only after the first feed has arrived, so told counts just the changes that
        // follow.
        QObject::connect(&store, &StoryStore::changed, &store, [&told] { ++told; });
        store.load();
        store.load();
        if (c.clearBetween)
            store.clear();
        for (const auto& [index, mine] : c.answers) {
            const QString m = QString::fromLatin1(mine);
            flights.at(size_t(index))->answer(m.isEmpty() ? std::nullopt : std::optional(feedOf(m)));
            settle();
        }
        EXPECT_EQ(mineIds(store), QString::fromLatin1(c.mine)) << c.name;
        // In the first case A is outdated once B has begun, and B fails, so nothing is told. In
        // the second only B tells. In the third the clear tells once and both answers are dropped.
        EXPECT_EQ(told, c.clearBetween ? 1 : (QString::fromLatin1(c.mine) == QStringLiteral("before") ? 0 : 1)) << c.name;
    }
}

TEST(StoryStore, LocalChanges)
{
    Flights flights;
    StoryStore store(loaderOf(&flights));
    store.load();
    // Group a has one unseen story; b has one seen and one unseen. That covers both outcomes of
    // markSeen.
    flights.front()->answer(feedOf(QStringLiteral("m2"),
                                   {group(QStringLiteral("a"), {storyAt(QStringLiteral("a1"), 10)}),
                                    group(QStringLiteral("b"), {storyAt(QStringLiteral("b1"), 5, true), storyAt(QStringLiteral("b2"), 6)})}));
    settle();
    int told = 0;
    QObject::connect(&store, &StoryStore::changed, &store, [&told] { ++told; });

    // Silent: only an own story, nobody's, or one already seen.
    for (const char* id : {"m2", "nobody", "b1"})
        store.markSeen(QString::fromLatin1(id));
    EXPECT_EQ(told, 0);

    store.markSeen(QStringLiteral("a1"));
    EXPECT_EQ(told, 1);
    ASSERT_EQ(store.feed().friends.size(), 2);
    EXPECT_EQ(store.feed().friends.at(0).user, QStringLiteral("a")); // stays first though seen now
    EXPECT_FALSE(store.feed().friends.at(0).unseen);
    EXPECT_TRUE(store.feed().friends.at(0).stories.at(0).seen);

    store.addMine(storyAt(QStringLiteral("m1"), 0)); // older, appended all the same
    store.removeMine(QStringLiteral("absent"));    // still tells
    // One for marking a1 as seen, one for the added story and one for the removal that found
    // nothing.
    EXPECT_EQ(told, 3);
    EXPECT_EQ(mineIds(store), QStringLiteral("m2,m1"));
    store.removeMine(QStringLiteral("m2"));
    EXPECT_EQ(mineIds(store), QStringLiteral("m1"));
}

TEST(StoryStore, GoneStoriesTellOnce)
{
    int told = 0;
    // The signal belongs to a list that outlives this test. The context ends the connection when
    // the test returns, so the lambda cannot run later with a dead told.
    QObject context;
    QObject::connect(&goneStories(), &ObservableSignal::changed, &context, [&told] { ++told; });
    markStoryGone(QStringLiteral("gone-1"));
    markStoryGone(QStringLiteral("gone-1"));
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(goneStories().value().contains(QStringLiteral("gone-1")));
}

// Gives the driver fake timers, a visibility flag and observables that a test changes directly.
// The load hook counts before it starts a load on the store, so loads tells how often the driver
// asked, and flights holds the answers still to be given.
class StoriesDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StoriesDriver::setDepsForTesting([this](StoryStore&) {
            StoriesDriver::Deps d;
            d.load = [this] {
                ++loads;
                store.load();
            };
            d.timers = timers.factory();
            d.onScreen = [this] { return visible; };
            d.userID = &userID;
            d.ready = &ready;
            return d;
        });
    }
    void TearDown() override
    {
        // Loads left waiting end, so their frames do not outlive the test.
        for (const auto& flight : flights)
            flight->answer(std::nullopt);
        settle();
        // An empty function replaces the factory, which captured this and must not be called after
        // the fixture is gone.
        StoriesDriver::setDepsForTesting({});
    }

    // Declared before store, whose loader points to it: members are destroyed in reverse order, so
    // the store goes first.
    Flights flights;
    StoryStore store{loaderOf(&flights)};
    test::FakeTimers timers;
    Observable<std::optional<QString>> userID{QStringLiteral("u1")};
    Observable<bool> ready{true};
    bool visible = true;
    int loads = 0;
};

TEST_F(StoriesDriverTest, OneTimerForEveryRow)
{
    StoriesDriver::join(store);
    StoriesDriver::join(store); // the second row does not load
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(timers.armedCount(StoriesDriver::kRefreshMs), 1);

    // fire() gives the number of timers that ran. The driver arms the next one even when it skips
    // a request while hidden, so refreshing can go on later.
    EXPECT_EQ(timers.fire(StoriesDriver::kRefreshMs), 1);
    EXPECT_EQ(loads, 2);
    visible = false;
    timers.fire(StoriesDriver::kRefreshMs); // hidden: no request
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(timers.armedCount(StoriesDriver::kRefreshMs), 1);

    // A change of ready loads at once, here even though the value becomes false and the row is
    // hidden.
    ready.set(false);
    EXPECT_EQ(loads, 3);

    // Two joins need two leaves: the first keeps the timer running, the last removes both the
    // timer and the driver.
    StoriesDriver::leave(store);
    EXPECT_EQ(timers.armedCount(StoriesDriver::kRefreshMs), 1);
    StoriesDriver::leave(store);
    EXPECT_EQ(timers.armedCount(StoriesDriver::kRefreshMs), 0);
    EXPECT_EQ(StoriesDriver::of(store), nullptr);
    ready.set(true); // no listener left
    EXPECT_EQ(loads, 3);
}

TEST_F(StoriesDriverTest, AccountSwitchEmptiesAndFolds)
{
    StoriesDriver::join(store);
    flights.back()->answer(feedOf(QStringLiteral("old")));
    settle();
    ASSERT_EQ(mineIds(store), QStringLiteral("old"));
    storiesExpanded().set(true);

    // No settle() follows, so the switch itself must empty the feed, fold the row and start the
    // second load before set() returns.
    userID.set(QStringLiteral("u2"));
    EXPECT_EQ(mineIds(store), QString()); // before the new feed arrives
    EXPECT_FALSE(storiesExpanded().value());
    EXPECT_EQ(loads, 2);
    // back() is the load started for the new account.
    flights.back()->answer(feedOf(QStringLiteral("new")));
    settle();
    EXPECT_EQ(mineIds(store), QStringLiteral("new"));
    // Balances the join, so no driver is left behind for this store when the fixture ends.
    StoriesDriver::leave(store);
}
