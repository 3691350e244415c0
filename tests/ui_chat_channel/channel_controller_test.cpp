// The channel side of a chat page over a counting fake of the business API:
// when statistics are asked for, which seqs, how answers merge, the view
// reports and the reactions to posts.
#include <gtest/gtest.h>

#include "src/im/channels/view_batcher.h"
#include "tests/ui_chat_channel/channel_fixture.h"

namespace kesh::ui::chat {
namespace {

using testing::ChannelRig;

// One row for the second of two refreshes. name also becomes part of the test's name, where
// GoogleTest accepts only letters, digits and underscores.
struct ThrottleCase {
    const char* name;
    qint64 elapsedMs;   // since the last request
    bool oneUnknown;    // a visible post has no statistics yet
    bool force;
    bool asks;
};

class ChannelThrottle : public ::testing::TestWithParam<ThrottleCase> {};

// The first refresh makes 5, 6 and 7 known and starts the clock. Then the row's time passes, post
// 8 may come into view, and the second refresh either adds a call or leaves the count at 1.
TEST_P(ChannelThrottle, AsksOnlyWhenTheRulesSay)
{
    const ThrottleCase& c = GetParam();
    ChannelRig rig;
    rig.loaded();
    rig.visible = {5, 6, 7};
    rig.refresh();
    ASSERT_EQ(rig.api.statCalls.size(), 1);
    if (c.oneUnknown)
        rig.visible.append(8);
    rig.now += c.elapsedMs;
    rig.refresh(c.force);
    EXPECT_EQ(rig.api.statCalls.size(), c.asks ? 2 : 1);
}

// With every post known the wait is 15 seconds, the limit included: 14'999 ms is too early and
// 15'000 ms is enough. An unknown post or force skips the wait.
INSTANTIATE_TEST_SUITE_P(
    Table, ChannelThrottle,
    ::testing::Values(ThrottleCase{"AllKnownJustInside", 14'999, false, false, false},
                      ThrottleCase{"AllKnownAtFifteenSeconds", 15'000, false, false, true},
                      ThrottleCase{"AllKnownRightAway", 0, false, false, false},
                      ThrottleCase{"OneMissingRightAway", 1, true, false, true},
                      ThrottleCase{"ForcedRightAway", 1, false, true, true}),
    [](const ::testing::TestParamInfo<ThrottleCase>& info) { return std::string(info.param.name); });

// Of 0 to 250 the floor of 20 drops 0 to 20, and the second 120 counts once. That leaves 230 seqs,
// of which the highest hundred, 151 to 250, are asked for in rising order.
TEST(ChatChannel, AsksForAtMostTheHundredHighestSeqsAboveTheConvertedFloor)
{
    ChannelRig rig(/*convertedSeq=*/20);
    rig.loaded();
    // Unordered, repeated, at and below the floor, and 0.
    rig.visible = ChannelRig::range(0, 250);
    rig.visible.append(120);
    // Reversed so that the expected rising order cannot come from the input by chance.
    std::reverse(rig.visible.begin(), rig.visible.end());
    rig.refresh();
    ASSERT_EQ(rig.api.statCalls.size(), 1);
    EXPECT_EQ(rig.api.statCalls.at(0), ChannelRig::range(151, 250));

    // Only posts at or below the floor: nothing is asked.
    ChannelRig low(20);
    low.loaded();
    low.visible = {3, 19, 20};
    // Forced, to show that force skips the wait but not the floor: with no seq left there is no
    // request at all.
    low.refresh(true);
    EXPECT_TRUE(low.api.statCalls.isEmpty());
}

// Statistics build up over several answers, and a failed request neither removes entries nor
// blocks later ones.
TEST(ChatChannel, AnswersMergeAndAFailureKeepsWhatWasHeld)
{
    ChannelRig rig;
    rig.loaded();
    rig.visible = {1, 2};
    rig.refresh();
    rig.visible = {2, 3};
    // No time has passed, but post 3 is unknown, so the request goes out. It asks for all visible
    // posts, the known 2 as well.
    rig.refresh();
    ASSERT_EQ(rig.api.statCalls.size(), 2);
    EXPECT_EQ(rig.api.statCalls.at(1), (QList<qint64>{2, 3}));
    // Post 1 is no longer visible and was not in the second answer, yet its entry stays.
    EXPECT_EQ(rig.channel->stats().keys(), (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(rig.channel->statOf(3)->views, 30);

    rig.api.statsFail = true;
    rig.refresh(true);
    // The fake counts the failing call too, so the number rises from 2 to 3 although nothing new
    // arrives.
    EXPECT_EQ(rig.api.statCalls.size(), 3);
    EXPECT_EQ(rig.channel->stats().keys(), (QList<qint64>{1, 2, 3}));
    EXPECT_FALSE(rig.channel->statsLoading());
    // The failure did not leave the request stuck: the next one goes out.
    rig.api.statsFail = false;
    rig.refresh(true);
    EXPECT_EQ(rig.api.statCalls.size(), 4);
}

// While one request is under way even a forced refresh is dropped.
TEST(ChatChannel, OneStatisticsRequestAtATime)
{
    ChannelRig rig;
    rig.loaded();
    rig.visible = {4};
    // The gate holds the fake's answer back, which keeps the first request open for as long as the
    // test needs.
    rig.api.statGate.emplace();
    // Not awaited here: it cannot finish before the gate is completed further down.
    auto first = rig.channel->refresh(true);
    QCoreApplication::processEvents();
    ASSERT_TRUE(rig.channel->statsLoading());
    rig.refresh(true);
    EXPECT_EQ(rig.api.statCalls.size(), 1);
    rig.api.statGate->complete(true);
    test::await(std::move(first));
    EXPECT_FALSE(rig.channel->statsLoading());
    EXPECT_TRUE(rig.channel->statOf(4).has_value());
}

// Three rigs for three reasons not to ask for statistics: settings not loaded yet, a chat that is
// no channel, and a page that is not on screen.
TEST(ChatChannel, WithoutSettingsARefreshLoadsThemFirstAndOutsideAChannelNothingHappens)
{
    ChannelRig rig;
    rig.visible = {4};
    rig.refresh();
    // The refresh is used up by loading the settings; the visible post 4 is left for the sweep
    // that their arrival arms.
    EXPECT_EQ(rig.api.infoCalls, 1);
    EXPECT_TRUE(rig.api.statCalls.isEmpty());
    ASSERT_TRUE(rig.channel->info().has_value());
    ASSERT_NE(rig.channel->batcher(), nullptr);
    // Settings arriving start the sweep.
    EXPECT_EQ(rig.chat.timers.armedCount(ChatChannel::kSweepDelayMs), 1);

    ChannelRig group;
    group.isChannel = false;
    group.visible = {4};
    group.refresh(true);
    // Outside a channel the sweep must not even arm its timer, as the count of 0 below shows.
    group.channel->sweepSoon();
    EXPECT_EQ(group.api.infoCalls, 0);
    EXPECT_TRUE(group.api.statCalls.isEmpty());
    EXPECT_EQ(group.chat.timers.armedCount(ChatChannel::kSweepDelayMs), 0);

    ChannelRig away;
    away.onScreen = false;
    away.loaded();
    away.visible = {4};
    // The settings are loaded and the refresh is forced, so being off screen is all that holds the
    // request back.
    away.refresh(true);
    EXPECT_TRUE(away.api.statCalls.isEmpty());
}

TEST(ChatChannel, TheCachedSettingsAreUsedAtOnce)
{
    api::ChannelInfo cached;
    cached.convertedSeq = 9;
    // The cached floor of 9 applies from the start: of the visible 9 and 10 only 10 is asked for,
    // and the settings are not fetched.
    ChannelRig rig(0, cached);
    ASSERT_TRUE(rig.channel->info().has_value());
    EXPECT_EQ(rig.channel->info()->convertedSeq, 9);
    rig.visible = {9, 10};
    rig.refresh();
    EXPECT_EQ(rig.api.infoCalls, 0);
    ASSERT_EQ(rig.api.statCalls.size(), 1);
    EXPECT_EQ(rig.api.statCalls.at(0), QList<qint64>{10});
}

// Two timers work in a row: the sweep delay gathers what is visible and asks for missing
// statistics, then the batcher's delay sends one report with the highest seq.
TEST(ChatChannel, TheSweepReportsTheHighestSeenPostOncePerSecondAboveTheFloor)
{
    ChannelRig rig(/*convertedSeq=*/10);
    rig.loaded();
    // Runs the sweep armed when the settings arrived, so that the next fire counts only the one
    // started by sweepSoon.
    rig.chat.timers.fire(ChatChannel::kSweepDelayMs);
    rig.visible = {8, 10, 12, 14, 13};
    rig.channel->sweepSoon();
    // Nothing before the 400 ms delay.
    EXPECT_TRUE(rig.api.statCalls.isEmpty());
    ASSERT_EQ(rig.chat.timers.fire(ChatChannel::kSweepDelayMs), 1);
    // A visible post without statistics brought a request.
    ASSERT_EQ(rig.api.statCalls.size(), 1);
    EXPECT_EQ(rig.api.statCalls.at(0), (QList<qint64>{12, 13, 14}));
    // The sweep only hands the seq to the batcher; nothing is reported until its own delay has
    // passed.
    EXPECT_TRUE(rig.api.reports.isEmpty());
    ASSERT_EQ(rig.chat.timers.fire(channels::ViewBatcher::kDelayMs), 1);
    // 8 and 10 fall to the floor of 10, and of 12, 13 and 14 only the highest is sent.
    EXPECT_EQ(rig.api.reports, QList<qint64>{14});

    // Again over the same posts: no report, no request (all known, within 15 s).
    rig.channel->sweepSoon();
    rig.chat.timers.fire(ChatChannel::kSweepDelayMs);
    // 14 was already reported and nothing higher is visible, so the batcher has no reason to arm
    // its timer.
    EXPECT_EQ(rig.chat.timers.armedCount(channels::ViewBatcher::kDelayMs), 0);
    EXPECT_EQ(rig.api.statCalls.size(), 1);

    // Scrolling further: one report of the newest post.
    rig.visible = {15, 16};
    rig.channel->sweepSoon();
    rig.chat.timers.fire(ChatChannel::kSweepDelayMs);
    // A second sweep before the batcher fires raises the held seq from 16 to 17, so 16 is never
    // reported on its own.
    rig.visible = {17};
    rig.channel->sweepSoon();
    rig.chat.timers.fire(ChatChannel::kSweepDelayMs);
    rig.chat.timers.fire(channels::ViewBatcher::kDelayMs);
    EXPECT_EQ(rig.api.reports, (QList<qint64>{14, 17}));
}

TEST(ChatChannel, WithoutAMemberRecordNoViewIsReportedButStatisticsStillCome)
{
    ChannelRig rig;
    // With role 0 the sweep still asks for statistics but gives the batcher nothing, so firing its
    // delay sends no report.
    rig.role = 0;
    rig.loaded();
    rig.visible = {3};
    rig.channel->sweepNow();
    EXPECT_EQ(rig.api.statCalls.size(), 1);
    EXPECT_EQ(rig.channel->batcher()->pending(), 0);
    rig.chat.timers.fire(channels::ViewBatcher::kDelayMs);
    EXPECT_TRUE(rig.api.reports.isEmpty());
}

TEST(ChatChannel, ClosingReportsWhatIsHeldAtOnceAndStopsTheTimers)
{
    ChannelRig rig;
    rig.loaded();
    rig.visible = {30};
    rig.channel->sweepNow();
    // Arms the sweep timer next to the batcher's, so that closing has both to stop.
    rig.channel->sweepSoon();
    ASSERT_EQ(rig.chat.timers.armedCount(channels::ViewBatcher::kDelayMs), 1);
    rig.channel->close();
    // The report goes out during close, without the batcher's delay, because that timer will not
    // fire any more.
    EXPECT_EQ(rig.api.reports, QList<qint64>{30});
    EXPECT_EQ(rig.channel->batcher(), nullptr);
    EXPECT_EQ(rig.chat.timers.armedCount(channels::ViewBatcher::kDelayMs), 0);
    EXPECT_EQ(rig.chat.timers.armedCount(ChatChannel::kSweepDelayMs), 0);
    // Nothing more after closing.
    rig.channel->sweepNow();
    // Even a forced refresh does nothing after closing; the single statistics call comes from the
    // sweep before it.
    rig.refresh(true);
    EXPECT_EQ(rig.api.statCalls.size(), 1);
    EXPECT_EQ(rig.api.reports.size(), 1);
}

// A report that went through is not repeated for the same seq. One that failed must be, or the
// view would be lost.
TEST(ChatChannel, AFailedReportIsForgottenAndReportedAgain)
{
    ChannelRig rig;
    rig.loaded();
    rig.api.reportFails = true;
    rig.visible = {5};
    rig.channel->sweepNow();
    rig.chat.timers.fire(channels::ViewBatcher::kDelayMs);
    // Lets the failure come back to the batcher before the next sweep offers the same seq.
    QCoreApplication::processEvents();
    rig.api.reportFails = false;
    rig.channel->sweepNow();
    rig.chat.timers.fire(channels::ViewBatcher::kDelayMs);
    // The fake logs each attempt, the failed one included, hence 5 twice.
    EXPECT_EQ(rig.api.reports, (QList<qint64>{5, 5}));
}

api::Reactions reactionsOf(QList<std::pair<QString, qint64>> counts, QString mine)
{
    api::Reactions r;
    r.counts = std::move(counts);
    r.mine = std::move(mine);
    return r;
}

const QString kThumb = QStringLiteral("👍");
const QString kFire = QStringLiteral("🔥");

// The pick is applied locally first and then replaced by the server's answer. The gate keeps the
// two states apart so that each can be checked.
TEST(ChatChannelReactions, APickShowsAtOnceAndTheAnswerSettlesIt)
{
    ChannelRig rig;
    rig.loaded();
    rig.visible = {7};
    rig.refresh();
    rig.api.reactGate.emplace();
    // The answer counts 5 where the local guess shows 1, so the test can tell which of the two is
    // held.
    rig.api.reactAnswer = reactionsOf({{kFire, 5}}, kFire);
    auto reacting = rig.channel->reactPost(7, kFire);
    QCoreApplication::processEvents();
    // Shown at once, the views kept.
    EXPECT_EQ(rig.channel->statOf(7)->reactions.count(kFire), 1);
    EXPECT_EQ(rig.channel->statOf(7)->reactions.mine, kFire);
    EXPECT_EQ(rig.channel->statOf(7)->views, 70);
    rig.api.reactGate->complete(true);
    test::await(std::move(reacting));
    EXPECT_EQ(rig.api.reactCalls, (QList<std::pair<qint64, QString>>{{7, kFire}}));
    // The answer replaces the reactions as a whole, giving 5 and not 1 plus 5; the views are not
    // part of it and stay at 70.
    EXPECT_EQ(rig.channel->statOf(7)->reactions, rig.api.reactAnswer);
    EXPECT_EQ(rig.channel->statOf(7)->views, 70);

    // Tapping my own emoji takes it back: an empty request.
    rig.api.reactAnswer = reactionsOf({{kFire, 4}}, QString());
    test::await(rig.channel->reactPost(7, kFire));
    EXPECT_EQ(rig.api.reactCalls.last(), (std::pair<qint64, QString>{7, QString()}));
    EXPECT_TRUE(rig.channel->statOf(7)->reactions.mine.isEmpty());
}

// Before the pick the thumb has 2, one of them mine. Picking fire moves my vote at once, thumb 1
// and fire mine, and the refusal has to bring back exactly the earlier state.
TEST(ChatChannelReactions, ARefusedPickRollsBackWithAToastAndReloadsTheChannel)
{
    ChannelRig rig;
    rig.loaded();
    rig.visible = {7};
    rig.refresh();
    // My thumb is held after an answered pick; then a fire is refused.
    rig.api.reactAnswer = reactionsOf({{kThumb, 2}}, kThumb);
    test::await(rig.channel->reactPost(7, kThumb));
    const api::Reactions before = rig.channel->statOf(7)->reactions;
    // Counts taken before the refused pick, so that the helper below can recognise the reload as
    // calls beyond them.
    const int infoCalls = rig.api.infoCalls;
    const qsizetype statCalls = rig.api.statCalls.size();

    rig.api.reactFails = QStringLiteral("not a member");
    rig.api.reactGate.emplace();
    auto reacting = rig.channel->reactPost(7, kFire);
    // Moved at once: the thumb down, the fire mine.
    EXPECT_EQ(rig.channel->statOf(7)->reactions.count(kThumb), 1);
    EXPECT_EQ(rig.channel->statOf(7)->reactions.mine, kFire);
    // The reload's statistics are held back to see the rollback itself.
    rig.api.statGate.emplace();
    rig.api.reactGate->complete(true);
    test::await(std::move(reacting));
    // Removes the gate so that the pick on post 99 is answered without one.
    rig.api.reactGate.reset();
    EXPECT_EQ(rig.channel->statOf(7)->reactions, before);
    EXPECT_EQ(rig.channel->statOf(7)->views, 70);
    rig.expectToastAndReload(QStringLiteral("not a member"), infoCalls, statCalls);

    // A post without statistics: the rollback leaves empty counts.
    rig.api.reactFails = QStringLiteral("gone");
    test::await(rig.channel->reactPost(99, kFire));
    // The entry made for the pick stays after the rollback, with no reactions to show.
    ASSERT_TRUE(rig.channel->statOf(99).has_value());
    EXPECT_TRUE(rig.channel->statOf(99)->reactions.shown().isEmpty());
}

} // namespace
} // namespace kesh::ui::chat
