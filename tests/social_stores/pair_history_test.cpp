/*
 * Checks how the history of a pair is laid out and worded. Records become day spans, which are cut
 * into arcs per calendar year and counted for the year rings; milestones are thinned out to a few
 * marks for a card; titles, notes and numbers become text. The small builders at the top make
 * records and milestones from short arguments, and a fixed UTC time stands for today, so open
 * records end on a known day.
 */
#include "src/i18n/i18n.h"
#include "src/im/pairs/pair_calendar.h"
#include "src/im/pairs/pair_history_texts.h"
#include "src/im/pairs/pair_kinds.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kesh;
using namespace kesh::im;
using kesh::api::PairMilestone;
using kesh::api::PairRecord;

namespace {

const QDateTime kHistoryNow(QDate(2024, 6, 1), QTime(9, 0), Qt::UTC);

// Without an end date the record is still running, and its span reaches to the given now.
PairRecord record(const char* since, const char* endDate = nullptr, bool hidden = false, const char* kind = "bro")
{
    PairRecord r;
    r.kind = QString::fromLatin1(kind);
    r.since = QString::fromLatin1(since);
    if (endDate) {
        r.ended = true;
        r.endDate = QString::fromLatin1(endDate);
    }
    r.hidden = hidden;
    return r;
}

QList<PairMilestone> milestones(std::initializer_list<const char*> types)
{
    QList<PairMilestone> out;
    int i = 0;
    // The date is the entry's position, two digits wide: the third gets 2024-01-03. datesOf()
    // takes those digits back out, so a wanted list like 01, 03 names the places that were chosen.
    for (const char* type : types)
        out.append({QString::fromLatin1(type), QStringLiteral("2024-01-%1").arg(++i, 2, 10, QLatin1Char('0')), {}, {}, 0});
    return out;
}

QStringList datesOf(const QList<PairMilestone>& ms)
{
    QStringList out;
    for (const PairMilestone& m : ms)
        out << m.date.right(2);
    return out;
}

TEST(PairCalendar, SpansAndYearArcs)
{
    const PairRecord acrossNewYear = record("2023-12-30", "2024-01-02");
    const auto arcs = yearArcs(acrossNewYear, kHistoryNow);
    ASSERT_EQ(arcs.size(), 2);
    EXPECT_EQ(arcs[0].year, 2023);
    // December 30 is day 364 of 365, with 363 days before it. The end day is counted in, so
    // January 2 closes the second arc at 2/366, 2024 being a leap year.
    EXPECT_DOUBLE_EQ(arcs[0].from, 363.0 / 365);
    EXPECT_DOUBLE_EQ(arcs[0].to, 1.0);
    EXPECT_EQ(arcs[1].year, 2024);
    EXPECT_DOUBLE_EQ(arcs[1].from, 0.0);
    EXPECT_DOUBLE_EQ(arcs[1].to, 2.0 / 366);

    // Started today: one day.
    const auto today = yearArcs(record("2024-06-01"), kHistoryNow);
    ASSERT_EQ(today.size(), 1);
    EXPECT_NEAR(today[0].to - today[0].from, 1.0 / 366, 1e-12);

    // An end before the start gives no span and month 13 gives no arcs, while starting and ending
    // on the same day is valid.
    EXPECT_FALSE(pairSpan(record("2024-05-02", "2024-05-01"), kHistoryNow));
    EXPECT_TRUE(yearArcs(record("2024-13-01"), kHistoryNow).isEmpty());
    EXPECT_TRUE(pairSpan(record("2024-05-02", "2024-05-02"), kHistoryNow));
    EXPECT_EQ(daysOfYear(2023), 365);
    EXPECT_EQ(daysOfYear(2024), 366);
}

TEST(PairCalendar, RingYearsAndCoverage)
{
    const QList<PairRecord> records = {
        record("2023-12-30", "2024-01-02"),
        record("2024-01-01", "2024-01-10", false, "couple"),
        record("2020-01-01", "2021-01-01", true), // hidden: no years, no entry
    };
    // Years come newest first, and a record that crosses New Year counts for both.
    EXPECT_EQ(ringYears(records, kHistoryNow), (QList<int>{2024, 2023}));
    const RingYear y = ringYear(records, 2024, kHistoryNow);
    ASSERT_EQ(y.entries.size(), 2);
    // Of the first record just January 1 and 2 fall in 2024. They lie inside the 10 days of the
    // second, so 10 days are covered, not 12.
    EXPECT_EQ(y.entries[0].days, 2);
    EXPECT_EQ(y.entries[1].days, 10);
    EXPECT_EQ(y.entries[1].kind, "couple");
    EXPECT_EQ(y.covered, 10); // shared days count once
    EXPECT_TRUE(ringYear(records, 2020, kHistoryNow).entries.isEmpty());
}

TEST(PairCalendar, CardMarksChooseByPriority)
{
    // Five candidates, "public" and "anniv" never marked.
    EXPECT_EQ(datesOf(cardMarks(milestones({"start", "public", "days", "anniv", "days", "years", "today"}))),
              (QStringList{"01", "03", "05", "06", "07"}));
    // start, days, days, years, kind, today: the earlier days is left out.
    EXPECT_EQ(datesOf(cardMarks(milestones({"start", "days", "days", "years", "kind", "today"}))),
              (QStringList{"01", "03", "04", "05", "06"}));
    // Kind changes outrank counts.
    EXPECT_EQ(datesOf(cardMarks(milestones({"start", "kind", "kind", "kind", "kind", "days", "years", "today"}))),
              (QStringList{"01", "03", "04", "05", "08"}));
    // The priority list runs out: fewer than five.
    EXPECT_EQ(datesOf(cardMarks(milestones({"friend", "end", "x", "y", "z", "end"}))), (QStringList{"01", "06"}));
}

TEST(PairHistoryTexts, LabelsTitlesNotesAndNumbers)
{
    EXPECT_EQ(grouped(999), "999");
    EXPECT_EQ(grouped(1000), "1,000");
    // The minus sign is not counted as a digit when the commas are placed.
    EXPECT_EQ(grouped(-1234), "-1,234");
    EXPECT_EQ(grouped(1234567), "1,234,567");
    EXPECT_EQ(cardDate("2024-05-20"), "2024.05.20");
    EXPECT_EQ(keepTail("a b"), "a b");
    // The spaces after the last middle dot become non-breaking, so that last part is not split
    // across lines. Text without a dot stays as it is.
    EXPECT_EQ(keepTail(QString::fromUtf8("a b \u00B7 c d \u00B7 e f")),
              QString::fromUtf8("a b \u00B7 c d \u00B7 e\u00A0f"));

    const PairMilestone startAdmin{"start", "2024-01-01", "couple", "admin", 0};
    // Who did it is added for an end but not for a start, though both carry "admin".
    EXPECT_EQ(milestoneNote(startAdmin), "2024-01-01");
    const PairMilestone endAdmin{"end", "2024-01-01", "", "admin", 3};
    EXPECT_EQ(milestoneNote(endAdmin), keepTail(QString::fromUtf8("2024-01-01 \u00B7 ") + t("pairsHist.endBy.admin")));
    EXPECT_EQ(milestoneTitle(startAdmin, true),
              t("pairsHist.m.start", {{"kind", pairKindName("couple")}}) + " " + pairEmoji("couple"));
    // The second argument picks the wording for couples.
    EXPECT_EQ(milestoneTitle({"days", "", "", "", 100}, true), t("pairsHist.m.daysCouple", {{"n", 100}}));
    EXPECT_EQ(milestoneTitle({"days", "", "", "", 100}, false), t("pairsHist.m.days", {{"n", 100}}));
    // An unknown type falls back to its own name, or to the kind's name and emoji if a kind is
    // given.
    EXPECT_EQ(milestoneTitle({"mystery", "", "", "", 0}, false), "mystery");
    EXPECT_EQ(milestoneTitle({"mystery", "", "bro", "", 0}, false), pairKindName("bro") + " " + pairEmoji("bro"));
    EXPECT_EQ(cardMarkLabel({"start", "", "", "", 0}), t("pairsHist.m.startPlain"));
    EXPECT_EQ(cardMarkLabel({"end", "2024-02-03", "", "", 0}), "2024.02.03");
    // With no photos the shorter text is used, so a zero is not shown.
    EXPECT_EQ(statsText({12345, 0}), keepTail(t("pairsHist.statsMsgs", {{"messages", "12,345"}})));
    EXPECT_EQ(statsText({5, 1000}), keepTail(t("pairsHist.stats", {{"messages", "5"}, {"photos", "1,000"}})));
}

} // namespace
