/*
 * Pins down the rules for loading media ahead and for showing how loading goes: which list
 * neighbours are fetched or kept, fixed limits, the reuse of a system reading, the looks of a
 * loading video and the cache of redirects. The tests share no state; each one builds its own
 * object. Where age matters, the object gets a clock that reads a local `now`, so a limit is
 * tested by moving that number to one unit before it and then onto it. The load watch runs on real
 * timers instead, with short delays.
 */
#include "src/media/load_watch.h"
#include "src/media/media_links.h"
#include "src/media/net_policy.h"
#include "tests/media/test_origin.h"
#include "tests/support/await.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace kesh::media;
using kesh::test::TestOrigin;

namespace {

// The fetch list holds up to `ahead` following indices and then the one before; the keep list
// holds the current, the next and the previous one. Index 4 of 10 with 5 ahead fetches 5 to 9,
// then 3, and keeps 4, 5, 3. At index 9 nothing follows, so 8 alone is fetched. The lists are
// compared in order, since the order is the loading priority.
TEST(PreloadPlan, NeighboursInsideTheList)
{
    struct Case {
        int index, count, ahead;
        QList<int> fetch, keep;
    };
    const Case cases[] = {
        {0, 10, 3, {1, 2, 3}, {0, 1}},
        {9, 10, 5, {8}, {9, 8}},
        {4, 10, 5, {5, 6, 7, 8, 9, 3}, {4, 5, 3}},
        {5, 7, 3, {6, 4}, {5, 6, 4}},
        {0, 1, 5, {}, {0}},
        {0, 0, 5, {}, {}},
    };
    for (const Case& c : cases) {
        const PreloadPlan plan = preloadPlan(c.index, c.count, c.ahead);
        EXPECT_EQ(plan.fetch, c.fetch) << c.index << "/" << c.count;
        EXPECT_EQ(plan.keep, c.keep) << c.index << "/" << c.count;
    }
}

TEST(NetPolicy, TableIgnoresTheFlags)
{
    // Differs from a default state in wifi and three flags, so equal results from both show that
    // none of these changes the limits.
    NetState metered;
    metered.wifi = false;
    metered.metered = metered.saver = metered.lowPower = true;
    for (const NetState& s : {NetState{}, metered}) {
        EXPECT_EQ(NetPolicy::browseAhead(s, false), 5);
        EXPECT_EQ(NetPolicy::browseAhead(s, true), 3);
        EXPECT_EQ(NetPolicy::headBytes(s, true), 2097152);
        EXPECT_EQ(NetPolicy::headBytes(s, false), 1048576);
        EXPECT_EQ(NetPolicy::idleVideos(s), 5);
    }
    EXPECT_EQ(NetState{}.toString(), QStringLiteral("NetState(wifi: true, metered: false, saver: false, lowPower: false, offline: false)"));
}

TEST(NetWatch, ReadsAtMostEveryFiveSecondsAndKeepsStateOnFailure)
{
    NetWatch watch;
    qint64 now = 1000000;
    int reads = 0;
    bool failing = false;
    NetState next;
    // This clock counts milliseconds: 5000 of them make the five seconds.
    watch.setClock([&now] { return now; });
    watch.setSystemReader([&] {
        ++reads;
        if (failing)
            throw std::runtime_error("no reading");
        return next;
    });
    EXPECT_EQ(watch.read(), NetState{});
    EXPECT_EQ(reads, 1);
    next.metered = true;
    // The first reading was taken at 1000000. At 1004999 it is still reused, so the new metered
    // value stays unseen; at 1005000 it is old enough to be replaced.
    now += 4999;
    EXPECT_FALSE(watch.read().metered);
    EXPECT_EQ(reads, 1);
    now += 1;
    EXPECT_TRUE(watch.read().metered);
    EXPECT_EQ(reads, 2);
    failing = true;
    // The reader throws at 1010000. The call still counts as a read, but the metered state from
    // 1005000 is what comes back.
    now += 5000;
    EXPECT_TRUE(watch.read().metered);
    EXPECT_EQ(reads, 3);
    now += 1; // a failed reading leaves the old one's age: ask again at once
    watch.read();
    EXPECT_EQ(reads, 4);
}

TEST(LoadWatch, SpinnerSlowFailAndReset)
{
    // Short delays keep the test quick; the order of looks is what matters.
    LoadWatch watch(20, 60);
    QSignalSpy changes(&watch.look(), &kesh::ObservableSignal::changed);

    watch.waiting(true);
    EXPECT_TRUE(watch.lookPending());
    watch.waiting(false);
    EXPECT_FALSE(watch.lookPending());
    EXPECT_EQ(watch.look().value(), VideoLoad::ok);
    EXPECT_EQ(changes.count(), 0) << "buffering that ends before the delay shows no spinner";

    watch.waiting(true);
    // The wait turns the event loop, which the timers need. It must catch the spinner before slow
    // replaces it, so the two delays have to stay further apart than the polling step of the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.look().value() == VideoLoad::spinner; }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.look().value() == VideoLoad::slow; }, 2000));
    watch.waiting(false);
    EXPECT_EQ(watch.look().value(), VideoLoad::ok);

    watch.waiting(true);
    // Fails while a spinner is still pending: the failure shows at once and later buffering news
    // starts no timer until reset().
    watch.fail();
    EXPECT_EQ(watch.look().value(), VideoLoad::failed);
    watch.waiting(false);
    watch.waiting(true);
    EXPECT_FALSE(watch.lookPending());
    EXPECT_EQ(watch.look().value(), VideoLoad::failed) << "failed ignores buffering news";
    watch.reset();
    EXPECT_EQ(watch.look().value(), VideoLoad::ok);
    watch.waiting(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.look().value() == VideoLoad::spinner; }, 2000));
    watch.dispose();
    EXPECT_FALSE(watch.lookPending()) << "a disposed watch changes no more";
    watch.waiting(false);
    EXPECT_EQ(watch.look().value(), VideoLoad::spinner);
}

TEST(MediaLinks, HttpsRedirectsAreKeptForAnHour)
{
    TestOrigin origin;
    origin.put(QStringLiteral("/plain"), QByteArray("abc"));
    TestOrigin::File toHttps;
    toHttps.location = "https://cdn.example.test/x.mp4";
    origin.put(QStringLiteral("/secure"), toHttps);
    TestOrigin::File toHttp;
    toHttp.location = "http://cdn.example.test/x.mp4";
    origin.put(QStringLiteral("/insecure"), toHttp);
    TestOrigin::File relative;
    relative.location = "/plain";
    origin.put(QStringLiteral("/relative"), relative);

    MediaLinks links;
    qint64 now = 0;
    links.setClock([&now] { return now; });
    const QString secure = origin.url(QStringLiteral("/secure"));
    EXPECT_EQ(kesh::test::await(links.resolve(secure)), QStringLiteral("https://cdn.example.test/x.mp4"));
    EXPECT_EQ(origin.requests(), 1);
    EXPECT_EQ(origin.ranges().first(), QByteArray("bytes=0-0"));
    // This clock counts microseconds, so an hour is 3600000000. One unit before that the stored
    // target is used and the request count stays at 1; on the hour itself the origin is asked
    // again.
    now += 3599999999LL;
    EXPECT_EQ(kesh::test::await(links.resolve(secure)), QStringLiteral("https://cdn.example.test/x.mp4"));
    EXPECT_EQ(origin.requests(), 1);
    now += 1;
    kesh::test::await(links.resolve(secure));
    EXPECT_EQ(origin.requests(), 2);

    const QString insecure = origin.url(QStringLiteral("/insecure"));
    // An http target is not handed out: the caller gets the address it passed in.
    EXPECT_EQ(kesh::test::await(links.resolve(insecure)), insecure);
    EXPECT_EQ(kesh::test::await(links.resolve(insecure)), insecure);
    EXPECT_EQ(origin.requestsFor(QStringLiteral("/insecure")), 2) << "an http target is asked again";

    const QString plain = origin.url(QStringLiteral("/plain"));
    EXPECT_EQ(kesh::test::await(links.resolve(plain)), plain);
    // A relative target resolves against the address, which is http here: not kept.
    const QString rel = origin.url(QStringLiteral("/relative"));
    EXPECT_EQ(kesh::test::await(links.resolve(rel)), rel);
    // Nothing listening: the address itself.
    EXPECT_EQ(kesh::test::await(links.resolve(QStringLiteral("http://127.0.0.1:1/x"))), QStringLiteral("http://127.0.0.1:1/x"));
}

} // namespace
