/*
 * Drives the activity reporter with a hand-moved clock, a switchable foreground flag and a report
 * function that counts its calls. Reports are triggered by input() and by tick(), and the tests
 * pin the spacing between them, the silence in the background or when idle, and the retry after a
 * failure. The last test runs the application-wide variant with real Qt events.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>

#include <stdexcept>

#include "src/desktop/activity.h"
#include "tests/support/await.h"

using namespace kesh;
using kesh::test::await;

namespace {

struct ActivityTest : ::testing::Test {
    // Milliseconds; time moves only when a test adds to it.
    qint64 now = 1'000'000'000;
    bool front = true;
    int reports = 0;
    bool failing = false;

    // Counts before it may throw, so failed attempts are visible too. It never suspends, so the
    // count is current as soon as input() returns.
    ReportFunction report()
    {
        return [this]() -> QCoro::Task<> {
            ++reports;
            if (failing)
                throw std::runtime_error("offline");
            co_return;
        };
    }
};

TEST_F(ActivityTest, FirstInputReportsAndSpacingHolds)
{
    ActivityReporter r([this] { return front; }, [this] { return now; }, report());
    await(r.tick());
    EXPECT_EQ(reports, 0); // no input yet
    r.input();
    EXPECT_EQ(reports, 1);
    // 10 s after a successful report neither new input nor a tick may send another.
    now += 10'000;
    r.input();
    await(r.tick());
    EXPECT_EQ(reports, 1);
    now += 45'000; // 55 s after the report
    await(r.tick());
    EXPECT_EQ(reports, 2);
}

TEST_F(ActivityTest, BackgroundAndIdleSendNothing)
{
    front = false;
    ActivityReporter r([this] { return front; }, [this] { return now; }, report());
    r.input();
    EXPECT_EQ(reports, 0);
    front = true;
    await(r.tick()); // resumed
    EXPECT_EQ(reports, 1);

    now += 180'000; // three minutes without input
    await(r.tick());
    EXPECT_EQ(reports, 1);
    r.input(); // back at the keyboard: at once
    EXPECT_EQ(reports, 2);
}

TEST_F(ActivityTest, AFailedReportIsRetriedAtTheNextTick)
{
    failing = true;
    ActivityReporter r([this] { return front; }, [this] { return now; }, report());
    r.input();
    EXPECT_EQ(reports, 1);
    // 15 s is enough after a failure, though not after a success, as the last tick below shows.
    now += 15'000;
    await(r.tick());
    EXPECT_EQ(reports, 2);
    failing = false;
    now += 15'000;
    await(r.tick());
    EXPECT_EQ(reports, 3);
    now += 15'000;
    await(r.tick());
    EXPECT_EQ(reports, 3);
}

TEST_F(ActivityTest, InputEventsOfTheApplicationCountUntilStopped)
{
    const StopFunction stop = startActivityReports(report(), [this] { return front; }, [this] { return now; });
    EXPECT_EQ(reports, 1); // started in front
    now += 200'000;        // idle long enough for the next input to be fresh
    QObject target;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    // sendEvent delivers synchronously, so the count can be checked on the next line.
    QCoreApplication::sendEvent(&target, &press);
    EXPECT_EQ(reports, 2);

    stop();
    now += 200'000;
    QKeyEvent again(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b");
    QCoreApplication::sendEvent(&target, &again);
    EXPECT_EQ(reports, 2);
}

} // namespace
