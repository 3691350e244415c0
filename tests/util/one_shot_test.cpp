#include <gtest/gtest.h>

#include <stdexcept>

#include "src/util/one_shot.h"
#include "tests/support/await.h"

using kesh::OneShot;
using kesh::test::await;

namespace {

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
    auto waiting = shot.wait();
    EXPECT_TRUE(shot.fail(std::make_exception_ptr(std::invalid_argument("bad"))));
    EXPECT_THROW(await(std::move(waiting)), std::invalid_argument);
    EXPECT_THROW(await(shot.wait()), std::invalid_argument);
    EXPECT_FALSE(shot.complete(QStringLiteral("late")));
}

} // namespace
