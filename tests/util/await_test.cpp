#include <gtest/gtest.h>

#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <stdexcept>

#include "tests/support/await.h"
#include "src/util/next_timeout.h"

using kesh::test::await;

namespace {

QCoro::Task<int> afterTimeout(QTimer* timer, int value)
{
    co_await kesh::nextTimeout(timer);
    co_return value;
}

// Lets the abandoned task finish, then waits for the second timer.
QCoro::Task<int> finishThenWait(QTimer* abandoned, QTimer* second)
{
    abandoned->start(0);
    second->start(20);
    co_return co_await afterTimeout(second, 2);
}

} // namespace

TEST(Await, ATaskAbandonedAfterItsTimeOutLeavesLaterWaitsAlone)
{
    QTimer abandoned;
    abandoned.setSingleShot(true);
    QTimer second;
    second.setSingleShot(true);
    EXPECT_THROW(await(afterTimeout(&abandoned, 1), 10), std::runtime_error);
    // The abandoned task finishes during this wait; its value must not end it.
    EXPECT_EQ(await(finishThenWait(&abandoned, &second)), 2);
}

TEST(Await, VoidTasksAndFailures)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    await([](QTimer* t) -> QCoro::Task<> { co_await kesh::nextTimeout(t); }(&timer));
    EXPECT_THROW(await([]() -> QCoro::Task<int> {
                     throw std::logic_error("no");
                     co_return 0;
                 }()),
                 std::logic_error);
}
