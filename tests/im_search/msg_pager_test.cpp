/*
 * Drives MsgPager against a scripted FakeSearch. A test hands the pager a fetch function, calls
 * more() or older(), and then compares the hits, the state flags and the cursors the server was
 * asked for. Cursor 0 asks for the newest page, and a page whose next is 0 ends the search. With
 * hold set, the answers wait in held until the test completes them, which lets it restart or
 * dispose the pager in the middle of a load. The fetch function points back to its FakeSearch, so
 * the server has to outlive the pager's use of it.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "tests/im_search/fake_search.h"
#include "tests/support/await.h"

using namespace kesh::im::search;
using namespace kesh::im::search::test;
using kesh::test::await;

namespace {

QStringList idsOf(const MsgPager& pager)
{
    // One entry per hit, with an empty string for a missing id, so the positions match those of
    // hits().
    QStringList ids;
    for (const openim::Message& m : pager.hits())
        ids << m.clientMsgID.value_or(QString());
    return ids;
}

// One more() keeps fetching until it has at least the wanted number of hits or the server ends.
// With 12 hits in pages of 5 the cursors are 0, 8 and 3, and the last page brings m2 and m1 with
// next 0. A page larger than the wanted number is kept whole, so 25 hits stay when 20 were wanted.
TEST(MsgPager, OneLoadGathersWantNewHits)
{
    struct Case {
        int total, pageSize, want;
        int fetches, hits;
        bool done;
    };
    const QList<Case> cases{
        {100, 5, 20, 4, 20, false},   // four pages of five
        {100, 25, 20, 1, 25, false},  // one page is enough
        {12, 5, 20, 3, 12, true},     // the server runs out first
        {0, 5, 20, 1, 0, true},       // nothing at all
        {100, 50, 30, 1, 50, false},  // the shared-media size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << " hits, pages of " << c.pageSize << ", want " << c.want);
        FakeSearch server;
        server.answer = [&c](qint64 cursor) { return serverPage(c.total, c.pageSize, cursor); };
        MsgPager pager(server.fetch(), c.want);
        await(pager.more());
        EXPECT_EQ(server.asked.size(), c.fetches);
        EXPECT_EQ(pager.hitCount(), c.hits);
        EXPECT_EQ(pager.done(), c.done);
        EXPECT_TRUE(pager.started());
        EXPECT_FALSE(pager.loading());
        EXPECT_EQ(pager.empty(), c.total == 0);
    }
}

// Cursors must fall from page to page. After a page asked with cursor 10, a next of 10 or 12 ends
// the search, which otherwise could loop for ever; the hits of that page are still kept. A page
// without new hits does not end it as long as its cursor falls, as from 10 to 8.
TEST(MsgPager, DuplicatesAreDroppedAndStalledCursorsEndTheSearch)
{
    struct Case {
        const char* name;
        QList<SearchPage> pages;  // answered in order
        QStringList hits;
        QList<qint64> asked;
    };
    const QList<Case> cases{
        {"a repeating page still moves the cursor",
         {pageOf({"a", "b", "c"}, 10), pageOf({"b", "c"}, 8), pageOf({"d"}, 0)}, {"a", "b", "c", "d"}, {0, 10, 8}},
        {"the same cursor again ends", {pageOf({"a"}, 10), pageOf({"b"}, 10)}, {"a", "b"}, {0, 10}},
        {"a cursor going back up ends", {pageOf({"a"}, 10), pageOf({"b"}, 12)}, {"a", "b"}, {0, 10}},
        {"repeats inside one page", {pageOf({"a", "a", "b"}, 0)}, {"a", "b"}, {0}},
        {"an empty page with a cursor goes on", {pageOf({}, 10), pageOf({"a"}, 0)}, {"a"}, {0, 10}},
    };
    for (const Case& c : cases) {
        FakeSearch server;
        int next = 0;
        // value() gives a default page past the end of the list instead of asserting, so one fetch
        // too many shows up as a difference in asked.
        server.answer = [&](qint64) { return c.pages.value(next++); };
        MsgPager pager(server.fetch());
        await(pager.more());
        EXPECT_EQ(idsOf(pager), c.hits) << c.name;
        EXPECT_EQ(server.asked, c.asked) << c.name;
        EXPECT_TRUE(pager.done()) << c.name;
        // A finished search asks nothing more.
        await(pager.more());
        EXPECT_EQ(server.asked, c.asked) << c.name;
    }
}

// Two servers keep the searches apart: whatever the first one answers after restart() must leave
// no trace.
TEST(MsgPager, PagesOfAnEarlierSearchAreDropped)
{
    FakeSearch first;
    first.hold = true;
    MsgPager pager(first.fetch());
    QSignalSpy changes(&pager, &MsgPager::changed);
    // The load runs up to its first held answer before more() returns, so the request can be
    // checked at once. The task is kept to be awaited later.
    QCoro::Task<> oldLoad = pager.more();
    ASSERT_EQ(first.held.size(), 1);
    EXPECT_TRUE(pager.loading());

    // The query is typed again before the first page arrives.
    FakeSearch second;
    second.hold = true;
    pager.restart(second.fetch());
    QCoro::Task<> newLoad = pager.more();
    ASSERT_EQ(second.held.size(), 1);

    const int before = changes.size();
    // This page has next 0. If it were applied, it would add two hits and also mark the new search
    // as done while its own page is still on the way.
    first.held[0].complete(pageOf({"old1", "old2"}, 0));
    // The superseded load still has to finish, or whoever awaits it would hang. Loading stays true
    // because the flag now belongs to the second search.
    await(std::move(oldLoad));
    EXPECT_TRUE(pager.hits().empty());
    EXPECT_TRUE(pager.loading());
    EXPECT_FALSE(pager.done());
    EXPECT_EQ(changes.size(), before);

    second.held[0].complete(pageOf({"new1"}, 0));
    await(std::move(newLoad));
    EXPECT_EQ(idsOf(pager), QStringList{"new1"});
    EXPECT_TRUE(pager.done());
    EXPECT_FALSE(pager.loading());
}

TEST(MsgPager, ADisposedPagerTakesNoLatePageAndStaysQuiet)
{
    FakeSearch server;
    server.hold = true;
    MsgPager pager(server.fetch());
    QCoro::Task<> load = pager.more();
    ASSERT_EQ(server.held.size(), 1);
    pager.dispose();
    // The spy starts after dispose(), so it counts only what the late page, select() and clear()
    // might emit.
    QSignalSpy changes(&pager, &MsgPager::changed);
    server.held[0].complete(pageOf({"late"}, 0));
    await(std::move(load));
    EXPECT_TRUE(pager.hits().empty());
    EXPECT_FALSE(pager.started());
    EXPECT_TRUE(changes.isEmpty());
    pager.select(0);
    pager.clear();
    EXPECT_TRUE(changes.isEmpty());
}

// The second call joins the running load instead of starting its own. A separate load would go on
// with cursor 5 and show up in asked.
TEST(MsgPager, AMoreDuringALoadWaitsForIt)
{
    FakeSearch server;
    server.hold = true;
    MsgPager pager(server.fetch(), 2);
    QCoro::Task<> first = pager.more();
    QCoro::Task<> second = pager.more();
    ASSERT_EQ(server.held.size(), 1);
    server.held[0].complete(pageOf({"a", "b"}, 5));
    // The later call is awaited first, to show that it ends with the shared load and does not
    // depend on the first task being awaited.
    await(std::move(second));
    await(std::move(first));
    EXPECT_EQ(server.asked, QList<qint64>{0});
    EXPECT_EQ(idsOf(pager), QStringList({"a", "b"}));
}

// The error ends up in failed() and is not thrown out of more(). The first page is m30 to m26 with
// next 26; the failed load leaves that cursor in place, so 26 is asked twice and the retry brings
// m25 to m21.
TEST(MsgPager, AFailedLoadKeepsItsHitsAndTheNextRetriesTheSameCursor)
{
    FakeSearch server;
    server.answer = [](qint64 cursor) { return serverPage(30, 5, cursor); };
    MsgPager pager(server.fetch(), 5);
    await(pager.more());
    ASSERT_EQ(pager.hitCount(), 5);
    server.fail = true;
    await(pager.more());
    EXPECT_TRUE(pager.failed());
    EXPECT_FALSE(pager.loading());
    EXPECT_EQ(pager.hitCount(), 5);
    server.fail = false;
    await(pager.more());
    EXPECT_FALSE(pager.failed());
    EXPECT_EQ(pager.hitCount(), 10);
    EXPECT_EQ(server.asked, QList<qint64>({0, 26, 26}));
}

// The label stays empty until a hit is selected. It counts from 1, so index 2 reads as 3, and the
// plus stands while the search is not done: 40 of 60 hits leave a cursor, 40 of 40 do not.
TEST(MsgPager, LabelShowsWhetherMoreMayCome)
{
    FakeSearch server;
    int total = 60;
    server.answer = [&total](qint64 cursor) { return serverPage(total, 20, cursor); };
    MsgPager pager(server.fetch(), 40);
    EXPECT_EQ(pager.label(), "");
    await(pager.more());
    EXPECT_EQ(pager.label(), "");
    pager.select(2);
    EXPECT_EQ(pager.label(), "3 / 40+");
    pager.select(40);  // outside: ignored
    EXPECT_EQ(pager.selected(), 2);

    // The server's answer reads total by reference, so the restarted search sees 40 hits. The
    // wanted number of 40 carries over from the constructor.
    total = 40;
    pager.restart(server.fetch());
    EXPECT_EQ(pager.selected(), -1);
    await(pager.more());
    pager.select(2);
    EXPECT_EQ(pager.label(), "3 / 40");
    EXPECT_FALSE(pager.empty());
}

// Hits run from newest to oldest, so older() raises the index and newer() lowers it. With four
// hits in pages of two, the third older() finds no hit after index 1 and loads the page at cursor
// 3 before it moves.
TEST(MsgPager, StepsOlderAndNewer)
{
    FakeSearch server;
    server.answer = [](qint64 cursor) { return serverPage(4, 2, cursor); };
    MsgPager pager(server.fetch(), 2);
    EXPECT_EQ(pager.newer(), std::nullopt);

    // The first step loads the first page.
    auto step = await(pager.older());
    ASSERT_TRUE(step);
    EXPECT_EQ(step->clientMsgID, "m4");
    EXPECT_EQ(server.asked.size(), 1);
    EXPECT_EQ(await(pager.older())->clientMsgID, "m3");
    // At the last hit of an unfinished search the next page is loaded.
    EXPECT_EQ(await(pager.older())->clientMsgID, "m2");
    EXPECT_EQ(server.asked.size(), 2);
    EXPECT_EQ(await(pager.older())->clientMsgID, "m1");
    EXPECT_TRUE(pager.done());
    // At the last hit of a finished search: nothing, and the selection stays.
    EXPECT_EQ(await(pager.older()), std::nullopt);
    EXPECT_EQ(pager.selected(), 3);
    EXPECT_EQ(server.asked.size(), 2);

    EXPECT_EQ(pager.newer()->clientMsgID, "m2");
    // Stepping never takes anything out of the hits.
    EXPECT_EQ(idsOf(pager), QStringList({"m4", "m3", "m2", "m1"}));
    pager.select(0);
    EXPECT_EQ(pager.newer(), std::nullopt);
    EXPECT_EQ(pager.selected(), 0);
}

TEST(MsgPager, ClearForgetsEverything)
{
    FakeSearch server;
    server.answer = [](qint64 cursor) { return serverPage(3, 5, cursor); };
    MsgPager pager(server.fetch());
    await(pager.more());
    pager.select(1);
    // Created after select(), so the one change counted is the one from clear().
    QSignalSpy changes(&pager, &MsgPager::changed);
    pager.clear();
    EXPECT_EQ(changes.size(), 1);
    EXPECT_TRUE(pager.hits().empty());
    EXPECT_EQ(pager.selected(), -1);
    EXPECT_FALSE(pager.started() || pager.done() || pager.loading() || pager.failed());
    // No hits is not the same as empty: empty() needs a search that has finished without a hit,
    // and after clear() none has run.
    EXPECT_FALSE(pager.empty());
    // The fetch function survives clear(), so more() starts the same search again from cursor 0.
    await(pager.more());
    EXPECT_EQ(server.asked, QList<qint64>({0, 0}));
    EXPECT_EQ(pager.hitCount(), 3);
}

} // namespace
