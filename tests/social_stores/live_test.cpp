/*
 * Exercises live location sharing from the chat message to the position report. Tip messages are
 * parsed and worded, a share list is loaded from a fake server, an invitation's card state is
 * worked out from that list and the chat history, and a reporter sends positions while a share
 * needs them. Server and position calls stay open until a test answers them by index, counted from
 * 0 in call order, so late, overtaken and overlapping replies can be staged. The clock is a plain
 * fixture field, and wanted texts are built with the same t() keys, so the tests hold in whichever
 * language is loaded.
 */
#include "src/i18n/i18n.h"
#include "src/im/live/device_readers.h"
#include "src/im/live/live_card.h"
#include "src/im/live/live_reporter.h"
#include "src/im/live/live_shares.h"
#include "src/im/live/live_texts.h"
#include "src/im/live/live_tip.h"
#include "tests/social_stores/fake_calls.h"
#include "tests/social_stores/messages.h"

#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace kesh;
using namespace kesh::im;
using kesh::api::LiveFix;
using kesh::api::LiveShare;
using kesh::test::customMessage;

namespace {

// The extra text lands right behind the share value, so it must bring its own leading comma. The
// two-argument arg() fills both places in one pass, so a percent sign inside extra is not expanded
// again.
QString liveData(const QString& op, const QString& extra = {})
{
    return QStringLiteral(R"({"type":"kesh.live","op":"%1","share":"s1"%2})").arg(op, extra);
}

// The parse result is dereferenced unchecked, so the JSON must be a share that fromJson accepts.
LiveShare share(const char* json)
{
    return *LiveShare::fromJson(QJsonDocument::fromJson(json).object());
}

TEST(LiveTip, ReaderTakesOnlyWellFormedTips)
{
    // A fraction is cut off, not rounded: 90.7 minutes become 90. A battery of the wrong type is
    // dropped without rejecting the tip.
    const auto tip = liveTipOf(customMessage(liveData("invite", R"(,"minutes":90.7,"battery":"x")")));
    ASSERT_TRUE(tip);
    EXPECT_EQ(*tip, (LiveTip{"invite", "s1", 90, std::nullopt}));
    // Each entry breaks one rule: an unknown op, an empty share, a share that is no string, an
    // array at the top, another type, and broken JSON. The last two still contain the text
    // kesh.live, so finding that text in the data is not enough.
    const QString notTips[] = {
        liveData("pause"),
        R"({"type":"kesh.live","op":"stop","share":""})",
        R"({"type":"kesh.live","op":"stop","share":5})",
        R"(["kesh.live"])",
        R"({"type":"other","op":"stop","share":"s1","x":"kesh.live"})",
        R"({"type":"kesh.live", broken)",
    };
    for (const QString& data : notTips)
        EXPECT_FALSE(isLiveTip(customMessage(data))) << data.toStdString();
    // The data is a valid stop tip; the content type alone rules it out.
    openim::Message text = customMessage(liveData("stop"));
    text.contentType = 101;
    EXPECT_FALSE(isLiveTip(text));
}

TEST(LiveTip, TextsAndSummaries)
{
    const QString other = t("im.serviceText.other");
    const openim::Message invite = customMessage(liveData("invite", R"(,"minutes":120)"), "bob", "Bob");
    // The second argument is the reader's own id. Bob's invitation read by "me" takes the wording
    // for others, and 120 minutes come out as two hours.
    EXPECT_EQ(liveTipText(invite, "me"), t("live.tip.inviteOther", {{"name", "Bob"}, {"time", durationText(120)}}));
    EXPECT_EQ(liveSummaryOf(invite, "bob"), t("live.tag") + " " + t("live.summary.inviteMe"));
    // With an empty own id the sender does not count as the reader, so the wording for others is
    // used.
    EXPECT_EQ(liveSummaryOf(invite, ""), t("live.tag") + " " + t("live.summary.inviteOther"));
    // Without a nickname the general word for another person fills the name.
    EXPECT_EQ(liveTipText(customMessage(liveData("stop"), "me"), "me"), t("live.tip.stopMe", {{"name", other}}));
    EXPECT_EQ(liveTipText(customMessage(liveData("end"), "me"), "me"), t("live.tip.end"));
    EXPECT_EQ(liveTipText(customMessage(liveData("lowbat", R"(,"battery":12)"), "bob"), "me"),
              t("live.tip.lowbatOther", {{"n", 12}}));
    // A low battery tip without a level still gives a text, with 0 as the number.
    EXPECT_EQ(liveTipText(customMessage(liveData("lowbat"), "bob"), "me"), t("live.tip.lowbatOther", {{"n", 0}}));
    // Unlike the invitation, a decline is summarised by its plain tip text, without the tag in
    // front.
    EXPECT_EQ(liveSummaryOf(customMessage(liveData("decline"), "bob", "Bob"), "me"),
              t("live.tip.declineOther", {{"name", "Bob"}}));
    EXPECT_FALSE(liveTipText(customMessage("{}"), "me"));
}

TEST(LiveTexts, DurationRemainingAndAge)
{
    // Hours are used just for whole ones: 90 stays in minutes, 120 becomes 2 hours. Zero and no
    // value both mean no time limit.
    EXPECT_EQ(durationText(90), t("live.dur.minutes", {{"n", 90}}));
    EXPECT_EQ(durationText(120), t("live.dur.hours", {{"n", 2}}));
    EXPECT_EQ(durationText(0), t("live.dur.always"));
    EXPECT_EQ(durationText(std::nullopt), t("live.dur.always"));

    const qint64 now = 1'700'000'000'000;
    struct Case {
        std::optional<qint64> until;
        QString want;
    };
    // Time left is rounded up to full minutes and is at least one, so 30 seconds left and 5
    // seconds overdue both show 1. Rounding comes before the split into hours: 59 minutes and 1 ms
    // become 60 minutes, shown as 1 hour with no minutes part.
    const Case remaining[] = {
        {now + 30'000, t("live.left.minutes", {{"n", 1}})},
        {now - 5'000, t("live.left.minutes", {{"n", 1}})},
        {now + 61 * 60'000, t("live.left.hoursMinutes", {{"h", 1}, {"m", 1}})},
        {now + 120 * 60'000, t("live.left.hours", {{"h", 2}})},
        {now + 59 * 60'000 + 1, t("live.left.hours", {{"h", 1}})},
        {std::nullopt, t("live.dur.always")},
    };
    for (const Case& c : remaining)
        EXPECT_EQ(remainingText(c.until, now), c.want);

    // Ages round down, the other way from time left: 59,999 ms is still "now" and 60,000 ms is the
    // first full minute.
    EXPECT_EQ(agoText(0, 59'999), t("live.ago.now"));
    EXPECT_EQ(agoText(0, 60'000), t("live.ago.minutes", {{"n", 1}}));
    EXPECT_EQ(agoText(0, 3'600'000), t("live.ago.hours", {{"n", 1}}));
    // A time ahead of the clock, as when two devices disagree, reads as "now" and gives no
    // negative age.
    EXPECT_EQ(agoText(5'000'000, 0), t("live.ago.now"));
}

TEST(LiveTexts, DistancesAndLinks)
{
    struct Case {
        double meters;
        QString want;
    };
    // Short distances show at least 1 metre, and from 100 metres they go to the nearest ten. The
    // unit is chosen after that rounding: 995 becomes 1000 and so shows as 1 km. Negative, NaN and
    // infinite input gives an empty text.
    const Case cases[] = {
        {0.4, t("live.meters", {{"n", 1}})},   {99.4, t("live.meters", {{"n", 99}})},
        {104, t("live.meters", {{"n", 100}})}, {995, t("live.km", {{"n", "1"}})},
        {1549, t("live.km", {{"n", "1.5"}})},  {10'000, t("live.km", {{"n", 10}})},
        {-1, ""},                              {std::nan(""), ""},
        {INFINITY, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(distanceText(c.meters), c.want) << c.meters;

    // The wanted values follow from a sphere 12,742,000 metres across: one degree on the equator
    // is that times pi / 360, about 111,195 metres, and pole to pole is half the circumference.
    EXPECT_NEAR(distanceMeters(0, 0, 0, 1), 111195, 1);
    EXPECT_NEAR(distanceMeters(39.9, 116.4, 39.9, 116.4), 0, 1e-9);
    EXPECT_NEAR(distanceMeters(90, 0, -90, 0), 12742000 * M_PI / 2, 1);

    // Coordinates are written with six decimals, latitude first, also where the number is whole or
    // negative.
    EXPECT_EQ(osmLink(39.9, 116.4), "https://www.openstreetmap.org/?mlat=39.900000&mlon=116.400000#map=16/39.900000/116.400000");
    EXPECT_EQ(navigateLink(-1.5, 2), "https://maps.apple.com/?ll=-1.500000,2.000000&q=-1.500000,2.000000");
}

class LiveStoreTest : public ::testing::Test {
protected:
    // This clock value equals the "until" of share a in the first test below, which puts that
    // share exactly on its limit. The lambda reads the field at each call, so a test can move the
    // time.
    qint64 now = 1'000'000;
    test::FakeCalls<QList<LiveShare>> server;
    // Declared after the server and the clock it uses, so it is built after them and destroyed
    // before them.
    LiveShares shares{server.op(), [this] { return now; }};
};

TEST_F(LiveStoreTest, SharesLookupsAndGenerations)
{
    // Attaching starts one load and refresh a second, which makes two open calls. The newer one is
    // answered first; the empty reply to the older one must not wipe the three shares.
    shares.attach();
    shares.refresh();
    ASSERT_EQ(server.count(), 2u);
    server.answer(1, {share(R"({"id":"a","peer":"bob","status":"active","until":1000000})"),
                      share(R"({"id":"b","peer":"bob","status":"pending"})"),
                      share(R"({"id":"c","peer":"amy","status":"active","pausedMe":true})")});
    server.answer(0, {}); // overtaken
    EXPECT_TRUE(shares.loaded());
    ASSERT_EQ(shares.shares().size(), 3);
    // Active until now means no longer active.
    EXPECT_EQ(shares.shareWith("bob")->id, "b");
    // Share a ran out at this very millisecond, so bob is left with the pending share b, which can
    // be looked up but is not active.
    EXPECT_FALSE(shares.activeWith("bob"));
    EXPECT_FALSE(shares.shareWith(""));
    EXPECT_EQ(shares.activeWith("amy")->id, "c");
    EXPECT_FALSE(shares.reporting()); // the only active share is paused by me

    // Reset comes while call 2 is open. Its reply belongs to the state before the reset and must
    // not bring the shares back.
    shares.refresh();
    shares.reset();
    EXPECT_FALSE(shares.loaded());
    EXPECT_TRUE(shares.shares().isEmpty());
    server.answer(2, {share(R"({"id":"a","peer":"bob","status":"active"})")});
    EXPECT_TRUE(shares.shares().isEmpty());
}

TEST_F(LiveStoreTest, CardStates)
{
    const openim::Message mine = customMessage(liveData("invite"), "me");
    const openim::Message theirs = customMessage(liveData("invite"), "bob");
    const QList<openim::Message> none;
    // Nothing has been loaded yet, so the card cannot tell a missing share from an unknown one and
    // shows loading.
    EXPECT_EQ(liveCardState(mine, "me", shares, none).first, LiveCardKind::loading);
    shares.attach();
    server.answer(0, {share(R"({"id":"s1","peer":"bob","status":"pending"})")});
    // The same pending share gives different cards by sender: the inviter can withdraw, the
    // invited person is asked.
    EXPECT_EQ(liveCardState(mine, "me", shares, none), std::pair(LiveCardKind::withdraw, t("live.card.waiting")));
    EXPECT_EQ(liveCardState(theirs, "me", shares, none), std::pair(LiveCardKind::ask, QString()));
    shares.refresh();
    server.answer(1, {share(R"({"id":"s1","peer":"bob","status":"active"})")});
    EXPECT_EQ(liveCardState(theirs, "me", shares, none), std::pair(LiveCardKind::sharing, t("live.card.sharing")));
    shares.refresh();
    // The share has gone from the loaded list and no later tip explains why, so the card falls
    // back to expired.
    server.answer(2, {});
    EXPECT_EQ(liveCardState(theirs, "me", shares, none), std::pair(LiveCardKind::done, t("live.card.expired")));
    // The history holds a decline as well as a stop for s1. The card reads as ended, so the
    // earlier decline does not decide it.
    const QList<openim::Message> history = {customMessage(liveData("decline")), customMessage(liveData("accept")),
                                            customMessage(R"({"type":"kesh.live","op":"stop","share":"other"})"),
                                            customMessage(liveData("stop"))};
    EXPECT_EQ(liveCardState(theirs, "me", shares, history), std::pair(LiveCardKind::done, t("live.card.ended")));
    EXPECT_EQ(liveCardState(test::textMessage("x", "{}"), "me", shares, history).first, LiveCardKind::done);
}

class FakePosition : public PositionReader {
public:
    test::FakeCalls<std::optional<LiveFix>> calls;
    // Made once from the calls above it, so that member has to be declared first. Each fix() then
    // adds an open call, which keeps a reporter tick unfinished until the test answers.
    std::function<QCoro::Task<std::optional<LiveFix>>()> op = calls.op();
    QCoro::Task<std::optional<LiveFix>> fix() override { return op(); }
};

class FakeBattery : public BatteryReader {
public:
    std::optional<int> value;
    // Has no waiting point, so the level is there at once and a tick waits for the position alone.
    QCoro::Task<std::optional<int>> level() override { co_return value; }
};

struct Sent {
    LiveFix fix;
    std::optional<qint64> battery;
};

// A free function and not a coroutine lambda, because parameters are copied into the coroutine's
// frame while captures would depend on the lambda object staying alive. The vector is reached by
// pointer and must outlive the task.
QCoro::Task<> record(std::vector<Sent>* sent, LiveFix fix, std::optional<qint64> battery)
{
    sent->push_back({fix, battery});
    co_return;
}

class ReporterTest : public LiveStoreTest {
protected:
    std::shared_ptr<FakePosition> position = std::make_shared<FakePosition>();
    std::shared_ptr<FakeBattery> battery = std::make_shared<FakeBattery>();
    std::vector<Sent> sent;
    // Comes last so that it is destroyed before the fakes and the vector its callback writes to.
    LiveReporter reporter{shares,
                          [this](LiveFix f, std::optional<qint64> b) { return record(&sent, f, b); },
                          position, battery};

    void activeShare(bool pausedMe = false)
    {
        shares.refresh();
        // Answers the newest call, the one refresh just made. The call left open by attach() is
        // older and thereby overtaken.
        server.answer(server.count() - 1,
                      {share(pausedMe ? R"({"id":"a","peer":"bob","status":"active","pausedMe":true})"
                                      : R"({"id":"a","peer":"bob","status":"active"})")});
    }
};

TEST_F(ReporterTest, TimerPlanFollowsSharesMapsAndForeground)
{
    reporter.start();
    // Started, but with no share and no open map there is nothing to report, so no timer is
    // planned.
    EXPECT_FALSE(reporter.period());
    shares.attach();
    activeShare();
    // The first report of a plan goes out at once.
    EXPECT_EQ(reporter.period(), 30000);
    ASSERT_EQ(position->calls.count(), 1u);
    // Each position call is answered before the next tick is expected, since a tick does nothing
    // while another is still running.
    position->calls.answer(0, LiveFix{1.5, 2.5, 8});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].fix, (LiveFix{1.5, 2.5, 8}));
    EXPECT_FALSE(sent[0].battery); // no reading: sent without
    EXPECT_EQ(reporter.lastFix.value(), (LiveFix{1.5, 2.5, 8}));

    reporter.mapOpened(); // shorter: an immediate tick
    EXPECT_EQ(reporter.period(), 5000);
    EXPECT_EQ(position->calls.count(), 2u);
    battery->value = 142; // limited to 0..100
    position->calls.answer(1, LiveFix{1, 1, 1});
    EXPECT_EQ(sent.back().battery, 100);
    reporter.mapClosed(); // longer: waits for the timer
    EXPECT_EQ(reporter.period(), 30000);
    EXPECT_EQ(position->calls.count(), 2u);
    // In the background the plan is dropped even though the share is still active.
    reporter.setForeground(false);
    EXPECT_FALSE(reporter.period());
    reporter.setForeground(true); // back: a tick at once
    EXPECT_EQ(position->calls.count(), 3u);
    position->calls.answer(2, std::nullopt); // no position: nothing sent
    EXPECT_EQ(sent.size(), 2u);

    // Stopping also clears the last position, so no old place remains to be shown.
    reporter.stop();
    EXPECT_FALSE(reporter.period());
    EXPECT_FALSE(reporter.lastFix.value());
}

TEST_F(ReporterTest, PausedSharesReportNothingButAnOpenMapStillTakesFixes)
{
    reporter.start();
    shares.attach();
    // The share is active but paused by the user, which alone plans no timer; the open map then
    // brings the 5 second one. The position reaches lastFix for the map and is not sent.
    activeShare(true);
    EXPECT_FALSE(reporter.period());
    reporter.mapOpened();
    EXPECT_EQ(reporter.period(), 5000);
    ASSERT_EQ(position->calls.count(), 1u);
    reporter.tick(); // busy: no overlapping tick
    EXPECT_EQ(position->calls.count(), 1u);
    position->calls.answer(0, LiveFix{3, 4, 5});
    EXPECT_EQ(reporter.lastFix.value(), (LiveFix{3, 4, 5}));
    EXPECT_TRUE(sent.empty());
}

TEST(DeviceReaders, SysfsBatteryLevel)
{
    QTemporaryDir root;
    // ASSERT_TRUE returns from the enclosing function, so the lambda must return void, and a
    // failed open leaves just the lambda. The file is flushed and closed when f goes out of scope,
    // before the reader looks at it.
    auto write = [&](const QString& path, const QByteArray& text) {
        QDir(root.path()).mkpath(QFileInfo(root.filePath(path)).path());
        QFile f(root.filePath(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    // Neither an empty directory nor a mains supply counts as a battery. The values end in a
    // newline, as sysfs writes them, and the reader has to cope with it.
    EXPECT_FALSE(sysfsBatteryLevel(root.path()));
    write("AC/type", "Mains\n");
    EXPECT_FALSE(sysfsBatteryLevel(root.path()));
    write("BAT0/type", "Battery\n");
    write("BAT0/capacity", "87\n");
    EXPECT_EQ(sysfsBatteryLevel(root.path()), 87);
}

} // namespace
