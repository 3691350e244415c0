/*
 * Checks how a note's timestamp becomes text, as a day-aware label and as a longer log form, and
 * how note text is folded into one preview line. The current time is handed in together with its
 * zone, so the cases do not hang on the machine's clock. berlinMs builds the instants in that same
 * zone, and noteTimeKeys takes the place of the translation lookup, so labels are compared as a
 * key with its arguments and not as words of some language.
 */
#include "src/notes/note_time.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace kesh::notes;

namespace {

// Names the key and its arguments, so a case reads what was asked of the packs.
QString noteTimeKeys(const QString& key, const kesh::TArgs& args)
{
    QString out = key;
    // Arguments follow the container's own order, so an expected string such as "m=6 d=3" fixes
    // that order as well.
    for (const auto& [name, value] : args)
        out += QStringLiteral(" %1=%2").arg(name, value.toString());
    return out;
}

qint64 berlinMs(int y, int m, int d, int h, int min)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), QTimeZone("Europe/Berlin")).toMSecsSinceEpoch();
}

TEST(NoteTime, LabelsByCalendarDayInTheLocalZone)
{
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    struct Case {
        const char* name;
        QDateTime now;
        qint64 at;
        QString want;
    };
    // Clocks in Berlin moved forward on 29 March 2026 and back on 25 October 2026.
    const QDateTime afterSpring(QDate(2026, 3, 30), QTime(0, 30), berlin);
    const QDateTime afterAutumn(QDate(2026, 10, 26), QTime(23, 50), berlin);
    const QDateTime june(QDate(2026, 6, 10), QTime(12, 0), berlin);
    // The spring row shows why elapsed hours cannot decide the day: 00:30 on 29 March to 00:30 on
    // 30 March is 23 hours, which is zero whole days, yet the label must be yesterday. Weekday
    // numbers count from Monday as 1, so Thursday 4 June gives weekday4 and Saturday 28 March
    // gives weekday6.
    const Case cases[] = {
        {"no time", june, 0, QString()},
        {"earlier today", june, berlinMs(2026, 6, 10, 8, 5), "08:05"},
        {"later today", june, berlinMs(2026, 6, 10, 23, 59), "23:59"},
        {"in the future", june, berlinMs(2026, 6, 12, 9, 0), "09:00"},
        {"yesterday, 23 hours back over the spring change", afterSpring, berlinMs(2026, 3, 29, 0, 30), "im.timeline.yesterday"},
        {"yesterday, 25 hours back over the autumn change", afterAutumn, berlinMs(2026, 10, 25, 23, 50), "im.timeline.yesterday"},
        {"two days back over the spring change", afterSpring, berlinMs(2026, 3, 28, 1, 0), "app.chatsTab.weekday6"},
        {"six days back names the weekday", june, berlinMs(2026, 6, 4, 12, 0), "app.chatsTab.weekday4"},
        {"seven days back gives month and day", june, berlinMs(2026, 6, 3, 12, 0), "im.timeline.monthDay m=6 d=3"},
        {"another year gives the full date", june, berlinMs(2025, 12, 31, 23, 0), "im.timeline.fullDate y=2025 m=12 d=31"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(noteTime(c.at, c.now, noteTimeKeys), c.want) << c.name;
}

TEST(NoteTime, LogTimeShowsAsMuchOfTheDateAsDiffers)
{
    const QTimeZone berlin("Europe/Berlin");
    const QDateTime now(QDate(2026, 6, 10), QTime(12, 0), berlin);
    // Zero means no time and gives an empty string, not a date in 1970.
    EXPECT_EQ(noteLogTime(0, now), QString());
    EXPECT_EQ(noteLogTime(berlinMs(2026, 6, 10, 7, 3), now), "07:03");
    EXPECT_EQ(noteLogTime(berlinMs(2026, 1, 2, 18, 45), now), "01-02 18:45");
    EXPECT_EQ(noteLogTime(berlinMs(2025, 12, 31, 23, 59), now), "2025-12-31 23:59");
}

TEST(NoteTime, PreviewLineFoldsWhiteSpace)
{
    // The no-break space U+00A0 and the ideographic space U+3000 count as white space too, and a
    // mixed run of them folds to one plain space.
    const std::pair<QString, QString> cases[] = {
        {"", ""},
        {"  plain  ", "plain"},
        {"first line\n\nsecond\tline", "first line second line"},
        {QStringLiteral("a\u00a0\u3000b"), "a b"},
        {"\n \t", ""},
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(notePreviewLine(in), want) << in.toStdString();
}

} // namespace
