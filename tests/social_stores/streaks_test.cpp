/*
 * Checks the badge text of a streak and the store that loads the streaks, with the time and the
 * server's answers both set by the test. Calls are answered out of order, after a detach or with a
 * failure. An answer may change the store only if it belongs to the newest load of the present
 * attachment.
 */
#include "src/im/streaks/streaks.h"
#include "tests/social_stores/fake_calls.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kesh::im;
using kesh::api::Streak;

namespace {

const QString fire = QStringLiteral("\U0001F525");
const QString glass = QStringLiteral("\u23F3");

TEST(StreakBadge, CountAndTimeLeft)
{
    const qint64 now = 1'000'000'000;
    const qint64 fourHours = 14'400'000;
    struct Case {
        qint64 count;
        qint64 expires;
        std::optional<QString> want;
    };
    // A badge needs a count of 3 and some time left. Under four hours the glass is added: at
    // exactly 14,400,000 ms it is missing, one millisecond less shows it.
    const Case cases[] = {
        {2, now + 10 * fourHours, std::nullopt},
        {3, now + 5 * 3'600'000, fire + "3"},
        {3, now + fourHours, fire + "3"},
        {3, now + fourHours - 1, fire + "3" + glass},
        {3, now, std::nullopt},
        {3, now - 1, std::nullopt},
        {120, now + 1, fire + "120" + glass},
    };
    for (const Case& c : cases)
        EXPECT_EQ(streakBadge(c.count, c.expires, now), c.want) << c.count << " " << c.expires - now;
}

class StreaksTest : public ::testing::Test {
protected:
    qint64 now = 0;
    kesh::test::FakeCalls<QHash<QString, Streak>> server;
    // Uses server and now, so it stays declared below them.
    Streaks streaks{server.op(), [this] { return now; }};
    QHash<QString, Streak> mine{{"bob", {5, 100}}};
    QHash<QString, Streak> theirs{{"amy", {9, 100}}};
};

TEST_F(StreaksTest, AnAnswerForTheFormerAccountIsDropped)
{
    streaks.attach(); // account A
    EXPECT_TRUE(streaks.refreshing());
    streaks.detach();
    EXPECT_FALSE(streaks.refreshing());
    streaks.attach(); // account B
    server.answer(0, theirs); // A's late answer
    EXPECT_TRUE(streaks.map().isEmpty());
    server.answer(1, mine);
    // now is 0 and the streak expires at 100, so the glass shows.
    EXPECT_EQ(streaks.badgeFor("bob"), fire + "5" + glass);
    EXPECT_FALSE(streaks.badgeFor("amy"));
    EXPECT_FALSE(streaks.of(""));
}

TEST_F(StreaksTest, AnOlderLoadDoesNotOverwriteANewerOne)
{
    streaks.attach();
    streaks.load();
    server.answer(1, mine);
    server.answer(0, theirs);
    EXPECT_TRUE(streaks.of("bob"));
    EXPECT_FALSE(streaks.of("amy"));
    streaks.load();
    // After a failure the streaks loaded before stay.
    server.fail(2);
    EXPECT_TRUE(streaks.of("bob"));
}

TEST_F(StreaksTest, DetachClearsAtOnceAndLateLoadsStayOut)
{
    streaks.attach();
    server.answer(0, mine);
    QSignalSpy spy(&streaks, &Streaks::changed);
    streaks.load();
    streaks.detach();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(streaks.map().isEmpty());
    server.answer(1, mine);
    EXPECT_TRUE(streaks.map().isEmpty());
    streaks.detach(); // already empty: nobody told
    EXPECT_EQ(spy.count(), 1);
}

} // namespace
