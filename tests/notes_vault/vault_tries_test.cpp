/*
 * Drives VaultTries with a millisecond clock set by hand, so a minute's wait is checked without
 * sleeping: wrong entries raise the count, the fifth turns it into a wait, and either time or a
 * right password clears that wait.
 */
#include "src/im/vault/vault_tries.h"

#include <gtest/gtest.h>

#include <QList>

using kesh::vault::VaultTries;

namespace {

// What the unlock form says after each step: the tries left, or the wait in seconds.
TEST(VaultTries, FourWrongPasswordsWarnAndTheFifthStartsAMinuteWait)
{
    qint64 clock = 1000000;
    VaultTries tries([&] { return clock; });
    const auto triesLeft = [&] { return VaultTries::kMaxWrong - tries.count(); };
    QList<int> left;
    for (int i = 0; i < 4; ++i) {
        tries.wrong();
        EXPECT_EQ(tries.waitLeft(), 0);
        left << triesLeft();
    }
    EXPECT_EQ(left, QList<int>({4, 3, 2, 1}));
    tries.wrong();
    EXPECT_EQ(tries.waitSeconds(), 60);
    EXPECT_EQ(tries.count(), 0);

    struct Step {
        qint64 advanceMs;
        int seconds;
    };
    // The advances add up to 1, 10000, 59000, 59999 and 60000 ms after the fifth wrong try.
    // Seconds are rounded up, so 59999 ms still shows 1, and 0 comes just when the minute is over.
    const Step steps[] = {{1, 60}, {9999, 50}, {49000, 1}, {999, 1}, {1, 0}};
    for (const Step& s : steps) {
        clock += s.advanceMs;
        EXPECT_EQ(tries.waitSeconds(), s.seconds) << "after " << s.advanceMs;
    }
    // After the wait the count starts again from zero.
    tries.wrong();
    EXPECT_EQ(triesLeft(), 4);
    EXPECT_EQ(tries.waitLeft(), 0);
}

TEST(VaultTries, ARightPasswordEndsTheCountAndTheWait)
{
    qint64 clock = 0;
    VaultTries tries([&] { return clock; });
    tries.wrong();
    tries.wrong();
    tries.right();
    EXPECT_EQ(tries.count(), 0);
    for (int i = 0; i < 5; ++i)
        tries.wrong();
    ASSERT_GT(tries.waitLeft(), 0);
    tries.right();
    EXPECT_EQ(tries.waitLeft(), 0);
    EXPECT_EQ(tries.count(), 0);
}

} // namespace
