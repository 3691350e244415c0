// The chat bars' rules: who may write, what may be translated, the more
// menu, and the time rules of the mute end, streaks and milestones.
#include <gtest/gtest.h>

#include <QDateTime>

#include "src/i18n/i18n.h"
#include "src/im/stickers/stickers.h"
#include "src/im/streaks/streaks.h"
#include "src/ui/chat/chat_extras.h"
#include "src/ui/chat/chat_extras_rules.h"
#include "src/ui/chat/chat_more_menu.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/widgets/line_icons.h"
#include "tests/ui_chat/chat_fixture.h"

namespace kesh::ui::chat {
namespace {

using testing::FakeChat;

// A fixed time in milliseconds, passed to the rules as an argument, so the boundaries can be
// tested to the millisecond without the real clock.
constexpr qint64 kNow = 1'800'000'000'000;

// In the table of reasons below, status 2 is a dismissed group and 3 one where everyone is muted;
// 0 is an ordinary group.
openim::GroupInfo groupWith(qint64 status)
{
    openim::GroupInfo g;
    g.groupID = QStringLiteral("g1");
    g.groupName = QStringLiteral("Team");
    g.status = status;
    return g;
}

// One row of the table: an empty key means the composer stays usable, and the name is printed when
// the row fails.
struct ReasonCase {
    const char* name;
    PostFacts facts;
    std::optional<QString> key;
};

PostFacts inGroup(int role, qint64 status = 0, qint64 muteEnd = 0, bool channel = false, bool out = false,
                  bool loaded = true)
{
    PostFacts f;
    f.group = true;
    f.channel = channel;
    if (loaded)
        f.standing.info = groupWith(status);
    f.standing.role = role;
    f.standing.muteEnd = muteEnd;
    f.standing.outOfGroup = out;
    return f;
}

// Leaves the group flag and the standing at their defaults, so only the peer can decide the
// outcome.
PostFacts withPeer(const QString& peer)
{
    PostFacts f;
    f.peer = peer;
    return f;
}

TEST(ChatBarsRules, DisabledReasonFirstMatchWins)
{
    const QString dismissed = QStringLiteral("app.chat.chatPage.groupDismissed");
    const QString notIn = QStringLiteral("app.chat.chatPage.notInGroup");
    const QString muted = QStringLiteral("chat.muteMe");
    const QString admins = QStringLiteral("channels.onlyAdmins");
    const QString allMuted = QStringLiteral("app.chat.chatPage.muteAllOnly");
    const ReasonCase cases[] = {
        {"notice account", withPeer(QStringLiteral("zirezuzavu")), QStringLiteral("chat.noticeNoReply")},
        {"service account may be answered", withPeer(QStringLiteral("vorozivuruz")), std::nullopt},
        {"person", withPeer(QStringLiteral("bob")), std::nullopt},
        {"member", inGroup(20), std::nullopt},
        {"dismissed group", inGroup(20, 2, 0, false, true), dismissed},
        {"left before the record loaded", inGroup(0, 0, 0, false, true, false), notIn},
        {"removed from a live group", inGroup(0, 0, 0, false, true), notIn},
        {"muted one ms more", inGroup(20, 0, kNow + 1), muted},
        {"mute ending now", inGroup(20, 0, kNow), std::nullopt},
        {"mute in the past", inGroup(20, 0, kNow - 60000), std::nullopt},
        {"muted subscriber: the mute first", inGroup(20, 0, kNow + 1, true), muted},
        {"channel subscriber", inGroup(20, 0, 0, true), admins},
        {"channel member record not loaded", inGroup(0, 0, 0, true), admins},
        {"channel administrator", inGroup(60, 0, 0, true), std::nullopt},
        {"channel owner", inGroup(100, 0, 0, true), std::nullopt},
        {"everyone muted, member", inGroup(20, 3), allMuted},
        {"everyone muted, administrator", inGroup(60, 3), std::nullopt},
        {"everyone muted channel administrator", inGroup(60, 3, 0, true), std::nullopt},
    };
    for (const ReasonCase& c : cases)
        EXPECT_EQ(disabledReasonKey(c.facts, kNow), c.key) << c.name;
}

// The limit is role 60, with 59 as the nearest refusal, and it applies only in channels; in an
// ordinary group even role 0 passes this rule.
TEST(ChatBarsRules, OnlyChannelSubscribersMayNotPost)
{
    const struct {
        bool channel;
        int role;
        bool may;
    } cases[] = {{false, 0, true}, {false, 20, true}, {true, 0, false}, {true, 20, false},
                 {true, 59, false}, {true, 60, true},  {true, 100, true}};
    for (const auto& c : cases)
        EXPECT_EQ(canPostIn(c.channel, c.role), c.may) << c.channel << " " << c.role;
}

// The defaults give a delivered message from bob: status 2 is sent, while 1 is still sending and 3
// has failed. A case then overrides just the one property it is about.
openim::Message sentText(const QString& text, qint64 seq = 7, qint64 status = 2)
{
    openim::Message m = testing::text(QStringLiteral("t1"), testing::kBob, kNow, int(status), seq);
    m.textElem->content = text;
    return m;
}

// Built from a sent text so that seq and status are already valid, then stripped of its text. A
// null caption leaves ex alone, while an empty but non-null one would still write the key. The
// caption goes into the JSON unescaped, so it must not contain quotes or backslashes.
openim::Message picture(const QString& caption)
{
    openim::Message m = sentText(QString());
    m.textElem.reset();
    m.contentType = 102;
    if (!caption.isNull())
        m.ex = QStringLiteral("{\"caption\":\"%1\"}").arg(caption);
    return m;
}

// Each refused row differs from an accepted one in a single respect where it can, so a failure
// points at the rule concerned.
TEST(ChatBarsRules, WhatCanBeTranslated)
{
    openim::Message sticker = sentText(QStringLiteral("hi"));
    sticker.ex = QStringLiteral("{\"sticker\":\"%1/%2\"}").arg(im::kDefaultMascot, im::stickerIds().first());
    // The sticker still has the text "hi", which would be translatable by itself. Checking that
    // the ex field really parses as a sticker makes sure its row is refused for that reason.
    ASSERT_TRUE(im::stickerOf(sticker).has_value());
    openim::Message file = picture(QStringLiteral("minutes"));
    file.contentType = 105;
    // Keeps its text element, so only the content type can cause the refusal.
    openim::Message voice = sentText(QStringLiteral("x"));
    voice.contentType = 103;
    // The first flag says that translation is offered, the second that the chat is a channel.
    const TranslateFacts on{true, false};
    const struct {
        const char* name;
        openim::Message message;
        TranslateFacts facts;
        bool can;
    } cases[] = {
        {"sent text", sentText(QStringLiteral("hello")), on, true},
        {"translation not offered", sentText(QStringLiteral("hello")), {false, false}, false},
        {"still sending", sentText(QStringLiteral("hello"), 7, 1), on, false},
        {"failed", sentText(QStringLiteral("hello"), 7, 3), on, false},
        {"no seq yet", sentText(QStringLiteral("hello"), 0), on, false},
        {"blank text", sentText(QStringLiteral("   ")), on, false},
        {"picture without caption", picture(QString()), on, false},
        {"picture with caption", picture(QStringLiteral("sunset")), on, true},
        {"file with caption", file, on, true},
        {"voice", voice, on, false},
        {"channel post", sentText(QStringLiteral("hello")), {true, true}, false},
        {"sticker", sticker, on, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(canTranslateMessage(c.message, c.facts), c.can) << c.name;
    // Automatic translation: never my own messages, never captions.
    openim::Message mine = sentText(QStringLiteral("hello"));
    mine.sendID = testing::kMe;
    // The accepted call needs automatic translation on and a text from somebody else. Each of the
    // next three changes one of these: the switch, the sender, then the kind of message.
    EXPECT_TRUE(autoTranslates(sentText(QStringLiteral("hello")), true, testing::kMe, on));
    EXPECT_FALSE(autoTranslates(sentText(QStringLiteral("hello")), false, testing::kMe, on));
    EXPECT_FALSE(autoTranslates(mine, true, testing::kMe, on));
    EXPECT_FALSE(autoTranslates(picture(QStringLiteral("sunset")), true, testing::kMe, on));
}

// The facts are given by position: translation offered, channel, automatic translation now on,
// burn timer available, scheduled posts available. Clear comes last in each list, after whatever
// the facts have added.
TEST(ChatBarsRules, MoreMenuEntriesInOrder)
{
    // Joins the entries into one string, so a single comparison covers their order, their number
    // and their labels.
    const auto values = [](const MoreMenuFacts& f) {
        QStringList out;
        for (const MoreMenuEntry& e : moreMenuEntries(f))
            out << e.value + QLatin1Char(':') + e.textKey;
        return out.join(QLatin1Char(' '));
    };
    EXPECT_EQ(values({}), "search:chatSearch.action clear:chat.clear");
    EXPECT_EQ(values({true, false, false, true, false}),
              "search:chatSearch.action autoTranslate:translate.autoOn burn:chat.burn.menu clear:chat.clear");
    // With automatic translation already on, the entry is labelled for turning it off.
    EXPECT_EQ(values({true, false, true, false, false}),
              "search:chatSearch.action autoTranslate:translate.autoOff clear:chat.clear");
    // A channel never offers automatic translation; its administrators get the scheduled posts.
    EXPECT_EQ(values({true, true, false, false, true}), "search:chatSearch.action scheduled:channels.schedule clear:chat.clear");
    // Every entry carries a drawn line icon, none a glyph or emoji.
    for (const MoreMenuFacts& f : {MoreMenuFacts{true, false, false, true, false}, MoreMenuFacts{true, true, false, false, true}})
        for (const MoreMenuEntry& e : moreMenuEntries(f))
            EXPECT_TRUE(hasLineIcon(e.icon)) << e.value.toStdString() << " " << e.icon.toStdString();
}

// Each refusal changes exactly one argument of the accepted call above it, so every condition
// tested is shown to be necessary by itself.
TEST(ChatBarsRules, CallOffers)
{
    EXPECT_TRUE(callOffered(true, true, true));
    EXPECT_FALSE(callOffered(false, true, true));
    EXPECT_FALSE(callOffered(true, false, true));
    EXPECT_FALSE(callOffered(true, true, false)); // not a friend, or the relation not known yet
    EXPECT_TRUE(groupCallOffered(true, true, false, false, QStringLiteral("g1")));
    EXPECT_FALSE(groupCallOffered(true, true, true, false, QStringLiteral("g1")));
    EXPECT_FALSE(groupCallOffered(true, true, false, true, QStringLiteral("g1")));
    EXPECT_FALSE(groupCallOffered(true, true, false, false, QString()));
    EXPECT_FALSE(groupCallOffered(true, false, false, false, QStringLiteral("g1")));
}

// The arguments are the number of days, the time the streak runs out, and now. A badge needs at
// least 3 days and time left. The hourglass joins it when less than four hours remain: exactly
// 14,400,000 ms gives a plain 🔥3, one millisecond less gives 🔥3⏳. At the expiry time itself the
// badge is already gone.
TEST(ChatBarsRules, StreakBadgeBoundaries)
{
    const qint64 fourHours = 14'400'000;
    EXPECT_EQ(im::streakBadge(2, kNow + fourHours * 3, kNow), std::nullopt);
    EXPECT_EQ(im::streakBadge(3, kNow + fourHours, kNow), QStringLiteral("🔥3"));
    EXPECT_EQ(im::streakBadge(3, kNow + fourHours - 1, kNow), QStringLiteral("🔥3⏳"));
    EXPECT_EQ(im::streakBadge(12, kNow + 3 * 3'600'000, kNow), QStringLiteral("🔥12⏳"));
    EXPECT_EQ(im::streakBadge(3, kNow, kNow), std::nullopt);
    EXPECT_EQ(im::streakBadge(3, kNow - 1, kNow), std::nullopt);
}

// A page's extras over a fake chat, with the clock in the test's hand.
struct ExtrasPage {
    FakeChat chat;
    // The extras are built on *state, so state is declared first and destroyed after them.
    std::unique_ptr<ChatPageState> state;
    std::unique_ptr<ChatExtras> extras;
    // The dependencies read these fields through a captured this, so a test changes the page's
    // world by plain assignment. For the same reason the struct must stay where it was built: a
    // moved copy would leave the lambdas pointing at the old one.
    qint64 now = kNow;
    std::optional<api::Pair> pair;
    QHash<QString, bool> flags;
    QStringList tips;
    qint64 burn = 0;
    bool once = false;

    explicit ExtrasPage(openim::ConversationInfo conv = FakeChat::conversation())
    {
        state = std::make_unique<ChatPageState>(conv, chat.deps());
        ChatExtrasDeps d;
        d.now = [this] { return now; };
        d.timers = chat.timers.factory();
        d.burnOn = [] { return true; };
        d.burnSeconds = [this](QString) { return burn; };
        d.onceOpen = [this] { return once; };
        // Bob has 5 days with one hour left, which is under the four-hour limit and gives 🔥5⏳; any
        // other peer has 0 days and no badge.
        d.streakBadge = [this](QString peer) { return im::streakBadge(peer == testing::kBob ? 5 : 0, now + 3'600'000, now); };
        d.pairOf = [this](QString) { return pair; };
        // A key that was never written comes back empty rather than false, so the two can be told
        // apart.
        d.readFlag = [this](QString key) -> std::optional<bool> {
            if (!flags.contains(key))
                return std::nullopt;
            return flags.value(key);
        };
        d.writeFlag = [this](QString key, bool v) { flags.insert(key, v); };
        d.sendTip = [this](QString data) {
            tips << data;
            return FakeChat::nothing();
        };
        extras = std::make_unique<ChatExtras>(*state, std::move(d));
    }
};

// The name differs on purpose from the "Team" that groupWith sets, so a test can tell which of the
// two sources was used.
openim::ConversationInfo groupConversation()
{
    openim::ConversationInfo c;
    c.conversationID = QStringLiteral("sg_g1");
    c.conversationType = 3;
    c.groupID = QStringLiteral("g1");
    c.showName = QStringLiteral("Team (local)");
    return c;
}

// The redraw is armed half a second after the mute ends: 5000 ms left gives a timer of 5500 ms.
TEST(ChatBarsExtras, AMuteEndingFiveSecondsFromNowRedrawsFiveAndAHalfSecondsLater)
{
    ExtrasPage page(groupConversation());
    GroupStanding g;
    g.info = groupWith(0);
    g.role = 20;
    g.muteEnd = kNow + 5000;
    page.extras->setStanding(g);
    EXPECT_EQ(page.extras->disabledReasonKey(), QStringLiteral("chat.muteMe"));
    EXPECT_EQ(page.chat.timers.armedCount(5500), 1);
    int redraws = 0;
    QObject::connect(page.extras.get(), &ChatExtras::changed, page.extras.get(), [&] { ++redraws; });
    // Firing the fake timer does not move the clock, so it is advanced first; otherwise the reason
    // would still be the mute.
    page.now = kNow + 5500;
    EXPECT_EQ(page.chat.timers.fire(5500), 1);
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(page.extras->disabledReasonKey(), std::nullopt);

    // A mute already over arms nothing.
    g.muteEnd = page.now;
    page.extras->setStanding(g);
    EXPECT_FALSE(page.extras->muteTimerActive());
    // The loaded record's name wins over the conversation's.
    EXPECT_EQ(page.extras->groupName(), QStringLiteral("Team"));
}

TEST(ChatBarsExtras, StreakBadgeOnlyInOneToOneChats)
{
    ExtrasPage direct;
    EXPECT_EQ(direct.extras->streakBadge(), QStringLiteral("🔥5⏳"));
    ExtrasPage group(groupConversation());
    EXPECT_EQ(group.extras->streakBadge(), std::nullopt);
}

// Noon in local time stays well inside the day, so neither midnight nor a daylight-saving change
// can shift the date that the extras derive from it.
qint64 localNoon(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(12, 0)).toMSecsSinceEpoch();
}

// The start is day 1, so start + 99 days is day 100 and start + 999 is day 1000. The day before
// day 1000 shows nothing, and neither do the neighbours of the anniversary. The start date itself
// is no anniversary: the first case with years, 2024-03-15, is four years on.
TEST(ChatBarsExtras, MilestonesOnTheAnniversaryAndEveryHundredthDay)
{
    ExtrasPage page;
    page.pair = api::Pair{testing::kBob, QStringLiteral("couple"), QStringLiteral("2020-03-15")};
    const QDate start(2020, 3, 15);
    const struct {
        QDate day;
        std::optional<QString> text;
    } cases[] = {
        {QDate(2024, 3, 15), t(QStringLiteral("couple.milestoneYears"), {{QStringLiteral("n"), 4}})},
        {QDate(2024, 3, 14), std::nullopt},
        {QDate(2024, 3, 16), std::nullopt},
        {start.addDays(999), t(QStringLiteral("couple.milestoneDays"), {{QStringLiteral("n"), 1000}})},
        {start.addDays(998), std::nullopt},
        {start.addDays(99), t(QStringLiteral("couple.milestoneDays"), {{QStringLiteral("n"), 100}})},
        {start, std::nullopt},
    };
    for (const auto& c : cases) {
        page.now = localNoon(c.day.year(), c.day.month(), c.day.day());
        EXPECT_EQ(page.extras->milestoneText(), c.text) << c.day.toString(Qt::ISODate).toStdString();
    }

    // Closed for the day: stored under the day's key and read back by a page
    // opened the same day; the next milestone day has a key of its own.
    page.now = localNoon(2024, 3, 15);
    page.extras->closeMilestone();
    EXPECT_EQ(page.extras->milestoneText(), std::nullopt);
    // The key joins my id, the peer's id and the day, so a chip closed today hides neither another
    // pair's chip nor a later milestone.
    const QString key = QStringLiteral("couple.milestone.me.bob.2024-03-15");
    EXPECT_EQ(page.flags.value(key), true);
    ExtrasPage again;
    again.pair = page.pair;
    again.flags = page.flags;
    again.now = page.now;
    // The stored flag is read on request, and the clock must be set before this call because the
    // key contains the day.
    again.extras->loadMilestoneHide();
    EXPECT_EQ(again.extras->milestoneText(), std::nullopt);
    ExtrasPage later;
    later.pair = page.pair;
    later.flags = page.flags;
    // This is 2022-12-09, whose key is not among the copied flags, so the chip shows even though
    // the one for 2024-03-15 was closed.
    const QDate day1000 = start.addDays(999);
    later.now = localNoon(day1000.year(), day1000.month(), day1000.day());
    later.extras->loadMilestoneHide();
    EXPECT_TRUE(later.extras->milestoneText().has_value());

    // Other pairs than couples get no chip; their line names the kind.
    page.pair->kind = QStringLiteral("bestie");
    ExtrasPage bestie;
    bestie.pair = page.pair;
    // Still 2024-03-15, an anniversary, so only the kind of pair can keep the chip away. The line
    // counts the first day too: 1461 days have passed since 2020-03-15, which makes 1462.
    bestie.now = page.now;
    EXPECT_EQ(bestie.extras->milestoneText(), std::nullopt);
    EXPECT_TRUE(bestie.extras->togetherLine().endsWith(t(QStringLiteral("pairs.days"), {{QStringLiteral("n"), 1462}})));
}

// A notice needs something to protect, a burn timer or an open view-once picture, and at least
// 3000 ms since the chat's last one. At 2999 ms the second shot is swallowed; one millisecond
// later it is sent.
TEST(ChatBarsExtras, ScreenshotNoticesAtMostOncePerChatEveryThreeSeconds)
{
    qint64 clock = kNow;
    // The clock is static, shared by all extras, and this one refers to a local variable. It is
    // therefore cleared at the end of the test.
    ChatExtras::setShotClockForTesting([&clock] { return clock; });
    ExtrasPage first;
    // Nothing to protect: no notice.
    first.extras->printScreenKey(Qt::Key_Print, false);
    EXPECT_TRUE(first.tips.isEmpty());
    first.burn = 30;
    first.extras->printScreenKey(Qt::Key_Print, true); // a key repeat
    EXPECT_TRUE(first.tips.isEmpty());
    EXPECT_FALSE(first.extras->printScreenKey(Qt::Key_Print, false)); // never consumed
    ASSERT_EQ(first.tips.size(), 1);
    EXPECT_TRUE(first.tips[0].contains(QStringLiteral("kesh.burn.shot")));
    clock += 2999;
    first.extras->onShot();
    EXPECT_EQ(first.tips.size(), 1);
    clock += 1;
    first.extras->onShot();
    EXPECT_EQ(first.tips.size(), 2);

    // A page opened later is the front page: only it sends, with its own throttle slot.
    openim::ConversationInfo other = FakeChat::conversation();
    other.conversationID = QStringLiteral("si_carol_me");
    other.userID = QStringLiteral("carol");
    ExtrasPage second(other);
    // The burn time of this page is 0, so the open picture alone has to be enough. The clock has
    // not moved since the first chat's last notice, so the tip sent here shows that the throttle
    // is kept per chat.
    second.once = true; // a view-once picture is open
    first.extras->onShot();
    second.extras->onShot();
    EXPECT_EQ(first.tips.size(), 2);
    EXPECT_EQ(second.tips.size(), 1);
    ChatExtras::setShotClockForTesting({});
}

} // namespace
} // namespace kesh::ui::chat
