/*
 * Checks that a OneShot takes its first result or failure, refuses later ones, and hands the
 * outcome to all its waiters. Copies share one state: the coroutines hold their own copy, yet
 * complete() on the original wakes them.
 */
#include <gtest/gtest.h>

#include <QThread>

#include <optional>
#include <stdexcept>

#include "src/util/one_shot.h"
#include "tests/support/await.h"

using kesh::OneShot;
using kesh::test::await;

namespace {

// The parameters are taken by value, so the suspended coroutine owns what it needs after its
// caller has moved on.
QCoro::Task<> collect(OneShot<int> shot, std::shared_ptr<QList<int>> seen)
{
    const int v = co_await shot.wait();
    seen->append(v);
}

TEST(OneShot, EveryWaiterGetsTheFirstResultFromALaterTurn)
{
    OneShot<int> shot;
    auto seen = std::make_shared<QList<int>>();
    auto first = collect(shot, seen);
    auto second = collect(shot, seen);
    EXPECT_FALSE(shot.isDone());
    EXPECT_TRUE(shot.complete(7));
    EXPECT_TRUE(seen->isEmpty()) << "waiters never resume inside complete()";
    EXPECT_FALSE(shot.complete(8));
    EXPECT_FALSE(shot.fail(std::make_exception_ptr(std::runtime_error("late"))));
    await(std::move(first));
    await(std::move(second));
    EXPECT_EQ(*seen, (QList<int>{7, 7}));
    // A wait after the result is there finishes at once.
    EXPECT_EQ(await(shot.wait()), 7);
}

TEST(OneShot, AFailureReachesEveryWaiter)
{
    OneShot<QString> shot;
    // This wait starts before the failure; the second one below starts after it.
    auto waiting = shot.wait();
    EXPECT_TRUE(shot.fail(std::make_exception_ptr(std::invalid_argument("bad"))));
    EXPECT_THROW(await(std::move(waiting)), std::invalid_argument);
    EXPECT_THROW(await(shot.wait()), std::invalid_argument);
    EXPECT_FALSE(shot.complete(QStringLiteral("late")));
}

QCoro::Task<> noteThread(OneShot<int> shot, std::shared_ptr<QThread*> resumedOn, QThread* worker)
{
    co_await shot.wait();
    *resumedOn = QThread::currentThread();
    worker->quit();
}

// A coroutine waiting on a worker thread resumes on that thread, even while
// the main thread's loop does not run.
TEST(OneShot, AWaiterResumesOnTheThreadItWaitedOn)
{
    OneShot<int> shot;
    auto resumedOn = std::make_shared<QThread*>(nullptr);
    QThread worker;
    QObject anchor;
    anchor.moveToThread(&worker);
    std::optional<QCoro::Task<>> task;
    worker.start();
    // The blocking connection returns once the lambda has run, so the task is already waiting on
    // the worker and the captured references are still valid.
    QMetaObject::invokeMethod(&anchor, [&] { task.emplace(noteThread(shot, resumedOn, &worker)); },
                              Qt::BlockingQueuedConnection);
    shot.complete(1);
    // This blocks the main thread without running its event loop, so only the worker's own loop
    // can resume the task, whose quit() then ends the wait.
    ASSERT_TRUE(worker.wait(QDeadlineTimer(20000)));
    EXPECT_EQ(*resumedOn, &worker);
    // Destroyed only after the worker has stopped, when the coroutine can no longer be running
    // there.
    task.reset();
}

} // namespace
