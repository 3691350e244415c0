/*
 * Checks the reaction arithmetic, the choice of a full reaction query, the folding of long comment
 * chains and the batching of view reports. The batcher gets fakes on both sides: FakeTimers holds
 * its callbacks until fireAll, and FakeReports records a number and then suspends on a gate until
 * release. A test that completes a report therefore goes through saw, fireAll and release, and
 * waits for busy to clear before it reads sent.
 */
#include "src/api/channels/channel_records.h"
#include "src/im/channels/channel_interactions.h"
#include "src/im/channels/view_batcher.h"
#include "tests/bots_channels/gate.h"
#include "tests/bots_channels/test_values.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <map>

using namespace kesh::channels;
using kesh::api::QuotedFloor;
using kesh::api::Reactions;

namespace {

const QString kThumb = QStringLiteral("\U0001F44D");
const QString kFire = QStringLiteral("\U0001F525");
const QString kHeart = QStringLiteral("\u2764\uFE0F");

// Puts counts, their stored order and the user's own emoji into one string, so a single comparison
// covers all three. No counts and no own reaction give "/".
QString dump(const Reactions& r)
{
    QStringList parts;
    for (const auto& [emoji, n] : r.counts)
        parts << emoji + "=" + QString::number(n);
    return parts.join(',') + "/" + r.mine;
}

TEST(Reactions, TapTable)
{
    const Reactions start{{{kThumb, 2}, {kFire, 1}}, kThumb};
    const struct {
        const char* name;
        Reactions before;
        QString tap;
        QString after;
        // The expected request is the tapped emoji, or empty when the tap takes the user's own
        // reaction back.
        QString request;
    } cases[] = {
        {"tap mine takes it back", start, kThumb, kThumb + "=1," + kFire + "=1/", ""},
        {"tap another moves it", start, kFire, kThumb + "=1," + kFire + "=2/" + kFire, kFire},
        {"last one removes the entry", Reactions{{{kThumb, 1}}, kThumb}, kThumb, "/", ""},
        {"new emoji appended", Reactions{{{kFire, 3}}, ""}, kHeart, kFire + "=3," + kHeart + "=1/" + kHeart, kHeart},
        {"moving off the last count removes it", Reactions{{{kFire, 1}}, kFire}, kHeart, kHeart + "=1/" + kHeart, kHeart},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dump(c.before.tapped(c.tap)), c.after) << c.name;
        EXPECT_EQ(c.before.requestFor(c.tap), c.request) << c.name;
    }
}

TEST(Reactions, ShownInDisplayOrder)
{
    // Stored order is fire, custom, thumb, but thumb is expected first. The zero and negative
    // counts are left out, and so is "custom".
    const Reactions r{{{kFire, 2}, {"custom", 9}, {kThumb, 1}, {kHeart, 0}, {QStringLiteral("\U0001F64F"), -1}}, ""};
    const auto shown = r.shown();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].first, kThumb);
    EXPECT_EQ(shown[1].first, kFire);
    // An entry that is not shown must survive a tap, or its 9 would be lost from the record.
    EXPECT_EQ(r.tapped(kThumb).count("custom"), 9);
    EXPECT_EQ(Reactions::displaySet().size(), 10);
}

TEST(Reactions, NeedsFullQuery)
{
    // Only a second list that is a leading run of the first avoids the full query: "a, b" does,
    // while a gap as in "a, c", a later start, an unknown entry or an empty list does not.
    const QList<QString> list{"a", "b", "c", "d"};
    EXPECT_TRUE(needsFullReactions(list, {}));
    EXPECT_FALSE(needsFullReactions(list, {"a", "b"}));
    EXPECT_TRUE(needsFullReactions(list, {"a", "c"}));
    EXPECT_FALSE(needsFullReactions(list, {"a", "b", "c", "d"}));
    EXPECT_TRUE(needsFullReactions(list, {"d"}));
    EXPECT_TRUE(needsFullReactions(list, {"zzz"}));
}

TEST(CommentChains, Collapse)
{
    auto chain = [](int n) {
        QList<QuotedFloor> out;
        for (int i = 1; i <= n; ++i)
            out.append({QString::number(i), {}, false});
        return out;
    };
    // A layer holds either a quote, printed by name, or a count of folded quotes, printed as "+n"
    // with number 0.
    auto dumpLayers = [](const QList<ChainLayer>& layers) {
        QStringList out;
        for (const ChainLayer& l : layers)
            out << (l.quote ? l.quote->name : QStringLiteral("+%1").arg(l.hidden)) + "#" + QString::number(l.number);
        return out.join(' ');
    };
    EXPECT_EQ(dumpLayers(collapseChain(chain(6), false)), "1#1 2#2 3#3 4#4 5#5 6#6");
    // Seven is the first length that folds: two layers stay at each end, so 7 - 4 = 3 are hidden.
    EXPECT_EQ(dumpLayers(collapseChain(chain(7), false)), "1#1 2#2 +3#0 6#6 7#7");
    EXPECT_EQ(dumpLayers(collapseChain(chain(10), false)), "1#1 2#2 +6#0 9#9 10#10");
    EXPECT_EQ(collapseChain(chain(10), true).size(), 10);
    EXPECT_TRUE(collapseChain({}, false).isEmpty());
}

// Timers fired by the test.
struct FakeTimers : OneShotTimers {
    // Callbacks neither fired nor cancelled yet, by the id that start returned.
    std::map<int, std::function<void()>> pending;
    int next = 0;
    int started = 0;
    int start(int ms, std::function<void()> fire) override
    {
        EXPECT_EQ(ms, 1000);
        ++started;
        pending[++next] = std::move(fire);
        return next;
    }
    void cancel(int id) override { pending.erase(id); }
    void fireAll()
    {
        // The map is moved out before the loop because a callback may start a timer. That timer
        // then waits for the next fireAll instead of changing the map being walked.
        auto now = std::move(pending);
        pending.clear();
        for (auto& [id, fn] : now)
            fn();
    }
};

// A report endpoint whose answers the test releases.
struct FakeReports {
    QList<qint64> sent;
    bool fail = false;
    kesh::test::Gate gate;
    static QCoro::Task<> report(FakeReports* self, qint64 seq)
    {
        // Recorded before the gate, so a test sees the attempt while it is in flight. The fail
        // flag is read only after the gate opens.
        self->sent.append(seq);
        co_await kesh::test::passGate(&self->gate);
        if (self->fail)
            throw std::runtime_error("offline");
    }
    ViewBatcher::Send send()
    {
        // The function keeps a raw pointer to this object, so the tests declare the reports before
        // the batcher and thereby destroy them after it.
        return [this](qint64 seq) { return report(this, seq); };
    }
};

TEST(ViewBatcher, OneReportPerSecondOfTheHighest)
{
    FakeTimers timers;
    FakeReports reports;
    ViewBatcher batcher(reports.send(), 3, &timers);
    QSignalSpy reported(&batcher, &ViewBatcher::reported);

    batcher.saw(3); // not above the floor
    batcher.saw(0);
    EXPECT_EQ(timers.started, 0);
    // 5, 9 and 7 share one timer, and only the highest, 9, is reported.
    batcher.saw(5);
    batcher.saw(9);
    batcher.saw(7);
    EXPECT_EQ(timers.started, 1);
    timers.fireAll();
    EXPECT_EQ(reports.sent, QList<qint64>{9});
    EXPECT_TRUE(batcher.busy());

    // Seen while the report is in flight: waits for the next timer.
    batcher.saw(12);
    EXPECT_EQ(timers.started, 2);
    timers.fireAll();
    EXPECT_EQ(reports.sent, QList<qint64>{9});
    reports.gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !batcher.busy(); }, 5000));
    EXPECT_EQ(batcher.sent(), 9);
    EXPECT_FALSE(batcher.busy());
    EXPECT_EQ(batcher.pending(), 12);
    // 8 is already covered by the reported 9, so no timer starts. The waiting 12 goes out as part
    // of 13 and is never reported by itself.
    batcher.saw(8); // below sent
    EXPECT_EQ(timers.started, 2);
    batcher.saw(13);
    timers.fireAll();
    EXPECT_EQ(reports.sent, (QList<qint64>{9, 13}));
    reports.gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !batcher.busy(); }, 5000));
    EXPECT_EQ(batcher.sent(), 13);
}

TEST(ViewBatcher, FailedReportIsSentAgainWhenSeenAgain)
{
    FakeTimers timers;
    FakeReports reports;
    ViewBatcher batcher(reports.send(), 0, &timers);
    QSignalSpy reported(&batcher, &ViewBatcher::reported);
    reports.fail = true;
    batcher.saw(9);
    timers.fireAll();
    reports.gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !batcher.busy(); }, 5000));
    // A failure leaves sent unchanged and drops the pending number, so nothing is retried until
    // the post is seen again.
    EXPECT_EQ(batcher.sent(), 0);
    EXPECT_EQ(batcher.pending(), 0);

    reports.fail = false;
    batcher.saw(9);
    EXPECT_EQ(timers.pending.size(), 1u);
    timers.fireAll();
    reports.gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !batcher.busy(); }, 5000));
    EXPECT_EQ(reports.sent, (QList<qint64>{9, 9}));
    EXPECT_EQ(batcher.sent(), 9);
}

TEST(ViewBatcher, DisposeCancelsTheTimer)
{
    FakeTimers timers;
    FakeReports reports;
    {
        ViewBatcher batcher(reports.send(), 0, &timers);
        batcher.saw(4);
        EXPECT_EQ(timers.pending.size(), 1u);
        batcher.dispose();
        EXPECT_TRUE(timers.pending.empty());
        // Seeing a post after dispose must leave no timer behind, which is checked once the
        // batcher is destroyed.
        batcher.saw(5);
    }
    EXPECT_TRUE(timers.pending.empty());
    EXPECT_TRUE(reports.sent.isEmpty());
}

} // namespace
