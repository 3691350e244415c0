/*
 * Checks how a chat's messages become timeline items with date lines, service lines and sender
 * groups, how dates and times are labelled, and which delivery mark a message carries. The helpers
 * build messages and compare only the kind and group flags of items, and a fixed present moment
 * keeps relative dates stable. The last two tests compare against a second source: Qt's calendar
 * for local times, and slices of a whole timeline for parts built on their own.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <thread>

#include "src/i18n/i18n.h"
#include "src/util/timeline.h"

using namespace kesh;

namespace {

// The result depends on the time zone of the process, as do the labels it is compared with.
qint64 localAt(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s)).toMSecsSinceEpoch();
}

// The status stays at MsgLite's default, which groupsToCheck accepts; tests that care about it set
// it themselves.
MsgLite msg(const char* sender, qint64 time, int type = 101, bool tip = false)
{
    MsgLite m;
    m.senderID = sender;
    m.sendTime = time;
    m.contentType = type;
    m.isTip = tip;
    return m;
}

// The part of a timeline item that expectShape compares, in the order used by the brace lists
// below.
struct Flags {
    ItemKind kind;
    bool mine, starts, ends;
};

void expectShape(const QList<TimelineItem>& items, const QList<Flags>& expected)
{
    // A failed size check leaves this helper before the loop can index past the shorter list; the
    // calling test carries on.
    ASSERT_EQ(items.size(), expected.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].kind, expected[i].kind) << i;
        EXPECT_EQ(items[i].mine, expected[i].mine) << i;
        EXPECT_EQ(items[i].startsGroup, expected[i].starts) << i;
        EXPECT_EQ(items[i].endsGroup, expected[i].ends) << i;
    }
}

const QDateTime kNow(QDate(2024, 6, 10), QTime(12, 0));

} // namespace

TEST(Timeline, RunsOfOneSenderJoinWithinFiveMinutesOnOneDay)
{
    EXPECT_TRUE(buildTimeline({}, "me", kNow).isEmpty());
    const qint64 base = localAt(2024, 6, 10, 9, 0);
    // The first gap is exactly 300,000 ms and still joins. The second is 301,000 ms and starts a
    // new group. The last message comes one second later but from another sender.
    const QList<TimelineItem> items = buildTimeline(
        {msg("me", base), msg("me", base + 300000), msg("me", base + 601000), msg("you", base + 602000)}, "me", kNow);
    expectShape(items, {{ItemKind::date, false, false, false},
                        {ItemKind::message, true, true, false},
                        {ItemKind::message, true, false, true},
                        {ItemKind::message, true, true, true},
                        {ItemKind::message, false, true, true}});
    EXPECT_EQ(items[0].text, t("im.timeline.today"));
    // A date line carries no message, so readers of the list must check before using it.
    EXPECT_FALSE(items[0].message);
}

TEST(Timeline, MidnightAndServiceItemsBreakRuns)
{
    // The messages are 60 seconds apart and from one sender, so only the change of day can
    // separate them. With an empty own ID neither counts as mine.
    const QList<TimelineItem> acrossMidnight =
        buildTimeline({msg("a", localAt(2024, 6, 8, 23, 59, 30)), msg("a", localAt(2024, 6, 9, 0, 0, 30))}, "", kNow);
    expectShape(acrossMidnight, {{ItemKind::date, false, false, false},
                                 {ItemKind::message, false, true, true},
                                 {ItemKind::date, false, false, false},
                                 {ItemKind::message, false, true, true}});
    EXPECT_EQ(acrossMidnight[2].text, t("im.timeline.yesterday"));

    const qint64 base = localAt(2024, 6, 10, 9, 0);
    // Either the content type 1501 or the tip flag makes a service line. It is never marked as
    // mine, although its sender is the user, and it splits two messages only 2 seconds apart.
    for (const MsgLite& middle : {msg("a", base + 1000, 1501), msg("a", base + 1000, 101, true)}) {
        const QList<TimelineItem> items =
            buildTimeline({msg("a", base), middle, msg("a", base + 2000)}, "a", kNow);
        expectShape(items, {{ItemKind::date, false, false, false},
                            {ItemKind::message, true, true, true},
                            {ItemKind::service, false, false, false},
                            {ItemKind::message, true, true, true}});
    }
}

TEST(Timeline, DateLabels)
{
    const auto label = [](int y, int m, int d, const QDateTime& now) {
        return dateLabel(QDateTime(QDate(y, m, d), QTime(12, 0)), now);
    };
    EXPECT_EQ(label(2024, 6, 9, kNow), t("im.timeline.yesterday"));
    // A date in the same year drops the year, even when it lies after the present moment.
    EXPECT_EQ(label(2024, 7, 1, kNow), t("im.timeline.monthDay", {{"m", 7}, {"d", 1}}));
    EXPECT_EQ(label(2023, 6, 9, kNow), t("im.timeline.fullDate", {{"y", 2023}, {"m", 6}, {"d", 9}}));
    // Late on the 25-hour day of the clock change, 86,400 s back is still that
    // day; yesterday is the calendar day before.
    const QDateTime lateOnLongDay(QDate(2024, 10, 27), QTime(23, 30));
    EXPECT_EQ(label(2024, 10, 26, lateOnLongDay), t("im.timeline.yesterday"));
    EXPECT_EQ(label(2024, 10, 27, lateOnLongDay), t("im.timeline.today"));
    // The epoch is dated with its full date.
    const QList<TimelineItem> epoch = buildTimeline({msg("a", 0)}, "a", kNow);
    EXPECT_EQ(epoch[0].text, t("im.timeline.fullDate", {{"y", 1970}, {"m", 1}, {"d", 1}}));
    EXPECT_EQ(timeLabel(localAt(2024, 6, 10, 9, 5)), "09:05");
}

TEST(Delivery, MarksOfOwnMessages)
{
    MsgLite m = msg("me", 1);
    m.status = 3;
    // Ownership is checked before status: a failed message of somebody else has no mark, nor has
    // one when the own ID is empty.
    EXPECT_EQ(delivery(m, "other"), std::nullopt);
    EXPECT_EQ(delivery(m, ""), std::nullopt);
    EXPECT_EQ(delivery(m, "me"), Delivery::failed);
    m.status = 1;
    // The read flag is already set here, but a message still being sent shows as sending.
    m.isRead = true;
    EXPECT_EQ(delivery(m, "me"), Delivery::sending);
    m.status = 2;
    EXPECT_EQ(delivery(m, "me"), Delivery::read);
    m.isRead = false;
    EXPECT_EQ(delivery(m, "me"), Delivery::sent);

    m.isRead = true;
    // The third argument, not isRead, decides the mark in a group: none or 0 gives sent although
    // isRead is true. All-read needs it to reach a fourth argument above zero, so 3 of 0 is merely
    // read.
    EXPECT_EQ(groupDelivery(m, "me", 3, 3), Delivery::allRead);
    EXPECT_EQ(groupDelivery(m, "me", 3, 0), Delivery::read);
    EXPECT_EQ(groupDelivery(m, "me", 2, 3), Delivery::read);
    EXPECT_EQ(groupDelivery(m, "me", std::nullopt, 3), Delivery::sent);
    EXPECT_EQ(groupDelivery(m, "me", 0, 3), Delivery::sent);
    m.status = 1;
    EXPECT_EQ(groupDelivery(m, "me", 3, 3), Delivery::sending);
    EXPECT_EQ(toString(Delivery::allRead), "Delivery.allRead");
}

TEST(Delivery, GroupsToCheckKeepsOwnSentMessagesUpToFifty)
{
    QList<ChatLatest> items;
    // Each skipped entry fails one condition: no latest message, another sender, still sending, a
    // sequence of 0, a notice type, or a tip.
    items.append({"skip-none", std::nullopt, 5});
    MsgLite other = msg("you", 1);
    items.append({"skip-other", other, 5});
    MsgLite sending = msg("me", 1);
    sending.status = 1;
    items.append({"skip-sending", sending, 5});
    items.append({"skip-seq", msg("me", 1), 0});
    items.append({"skip-notice", msg("me", 1, 1400), 5});
    items.append({"skip-tip", msg("me", 1, 101, true), 5});
    // Sixty valid chats follow the skipped ones. The first 50 are kept in list order, so the last
    // is g49 with its sequence 50, and skipped entries use up none of the limit.
    for (int i = 0; i < 60; ++i)
        items.append({QString("g%1").arg(i), msg("me", 1), i + 1});
    const auto pairs = groupsToCheck(items, "me");
    ASSERT_EQ(pairs.size(), 50);
    EXPECT_EQ(pairs.first(), (std::pair<QString, qint64>("g0", 1)));
    EXPECT_EQ(pairs.last(), (std::pair<QString, qint64>("g49", 50)));
    EXPECT_TRUE(groupsToCheck(items, "").isEmpty());
}

TEST(Timeline, LocalDaysAndTimesAgreeWithTheCalendarAcrossClockChanges)
{
    // Every seven minutes over the days around clock changes of zones with an
    // hour's, a half hour's and a whole day's change, and around the epoch.
    struct Zone {
        const char* name;
        QDate day;
    };
    const Zone zones[] = {
        {"Europe/Berlin", QDate(2024, 3, 30)},      {"Europe/Berlin", QDate(2024, 10, 26)},
        {"Australia/Lord_Howe", QDate(2024, 4, 6)}, {"America/St_Johns", QDate(2024, 11, 2)},
        {"Pacific/Apia", QDate(2011, 12, 28)},      {"UTC", QDate(1969, 12, 31)},
    };
    // A null result means the variable was not set at all, which differs from set but empty; the
    // end of the test restores whichever it was.
    const QByteArray was = qgetenv("TZ");
    for (const Zone& zone : zones) {
        qputenv("TZ", zone.name);
        // The C library keeps the zone it last read, so a changed TZ needs this call to take
        // effect.
        tzset();
        // On a thread of its own: the time labels keep a zone's offsets a while.
        std::thread([&zone] {
            // One object serves the whole stretch, so anything it remembers about a day or an
            // offset is tried across the clock change. A failed ASSERT ends this thread's loop
            // only, and the next zone still runs.
            LocalDays days;
            const qint64 start = QDateTime(zone.day, QTime(0, 0)).toMSecsSinceEpoch();
            // Three days in steps of seven minutes make 618 instants for each zone.
            for (qint64 t = start; t < start + 3 * 86400000LL; t += 420000) {
                const QDateTime local = QDateTime::fromMSecsSinceEpoch(t);
                // Days are Julian day numbers and times are wall-clock milliseconds since
                // midnight, so on a day with a clock change the time of day is not the span
                // elapsed since midnight.
                ASSERT_EQ(days.dayOf(t), local.date().toJulianDay()) << zone.name << " " << t;
                ASSERT_EQ(days.timeOfDay(t), local.time().msecsSinceStartOfDay()) << zone.name << " " << t;
                ASSERT_EQ(timeLabel(t), local.toString("HH:mm")) << zone.name << " " << t;
            }
        }).join();
    }
    if (was.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", was);
    // Needed after the restore too, or later tests would go on in the last zone of the list.
    tzset();
}

TEST(Timeline, APartBuiltWithItsNeighboursIsThatSliceOfTheWhole)
{
    // Runs across a midnight and a service line, cut at every place.
    const qint64 base = localAt(2024, 6, 8, 23, 50);
    // Messages are three minutes apart from 23:50, so number 3 falls at 23:59 and number 4 at
    // 00:02, both from b. The group of a at 5 to 7 ends in the service line.
    QList<MsgLite> all;
    for (int i = 0; i < 12; ++i)
        all.append(msg(i % 5 < 3 ? "a" : "b", base + qint64(i) * 180000, i == 7 ? 1501 : 101));
    const QList<TimelineItem> whole = buildTimeline(all, "a", kNow);
    // Where each message's items start in the whole: at its date item, if any.
    QList<qsizetype> startOf;
    // A date line belongs to the message after it. The whole begins with a date and then messages
    // 0 to 3, so the second date is item 5 and message 4 starts there, not at 6.
    for (qsizetype i = 0; i < whole.size(); ++i)
        if (whole[i].kind != ItemKind::date)
            startOf.append(i > 0 && whole[i - 1].kind == ItemKind::date ? i - 1 : i);
    ASSERT_EQ(startOf.size(), all.size());
    // Every non-empty range is tried: 12 messages give 78 parts.
    for (qsizetype from = 0; from < all.size(); ++from)
        for (qsizetype to = from + 1; to <= all.size(); ++to) {
            // The neighbours only inform the grouping and the date lines at the edges and add no
            // items of their own. A null pointer means the part reaches that end of the list.
            const QList<TimelineItem> part = buildTimeline(all.mid(from, to - from), "a", kNow,
                                                           from > 0 ? &all[from - 1] : nullptr,
                                                           to < all.size() ? &all[to] : nullptr);
            // The slice stops where the next message's items start, so a date line before that
            // message stays out of this part.
            const qsizetype end = to < all.size() ? startOf[to] : whole.size();
            expectShape(part, [&] {
                QList<Flags> slice;
                for (qsizetype i = startOf[from]; i < end; ++i)
                    slice.append({whole[i].kind, whole[i].mine, whole[i].startsGroup, whole[i].endsGroup});
                return slice;
            }());
            for (qsizetype i = 0; i < part.size(); ++i)
                EXPECT_EQ(part[i].text, whole[startOf[from] + i].text);
        }
}
