/*
 * Checks how listTime turns a time in milliseconds into a short label: clock time, weekday, month
 * and day, or full date. Both tests pass now explicitly, so the results don't hang on the
 * machine's clock or zone. The key callback makes text from a key, which lets a test see which key
 * was asked for.
 */
#include <gtest/gtest.h>

#include <QTimeZone>

#include "src/im/home/list_time.h"

using namespace kesh::home;

namespace {

const QTimeZone kZone("Europe/Berlin");

qint64 at(int y, int m, int d, int h, int min)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), kZone).toMSecsSinceEpoch();
}

TEST(ListTime, LabelsByDistanceFromToday)
{
    ASSERT_TRUE(kZone.isValid());
    // Tuesday 31 March 2026, two days after the switch to summer time.
    const QDateTime now(QDate(2026, 3, 31), QTime(10, 0), kZone);
    // The brackets mark text that came through the callback, so a bare key returned by mistake
    // would fail.
    const auto key = [](const QString& k) { return "<" + k + ">"; };
    // Six days back (25 March) still gives a weekday; seven (24 March, a Tuesday like today) gives
    // the date. Zero and negative times give an empty label.
    const struct {
        qint64 ms;
        const char* expected;
    } cases[] = {
        {0, ""},
        {-5, ""},
        {at(2026, 3, 31, 9, 5), "09:05"},
        {at(2026, 3, 31, 0, 0), "00:00"},
        {at(2026, 3, 31, 23, 59), "23:59"},
        {at(2026, 3, 30, 23, 59), "<app.chatsTab.weekday1>"},
        {at(2026, 3, 29, 12, 0), "<app.chatsTab.weekday7>"},  // across the clock change
        {at(2026, 3, 25, 0, 1), "<app.chatsTab.weekday3>"},
        {at(2026, 3, 24, 23, 0), "3/24"},
        {at(2026, 3, 23, 8, 0), "3/23"},
        {at(2026, 4, 2, 8, 0), "<app.chatsTab.weekday4>"},  // a skewed clock
        {at(2026, 1, 1, 8, 0), "1/1"},
        {at(2025, 12, 31, 23, 0), "2025/12/31"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(listTime(c.ms, now, key), QString::fromUtf8(c.expected)) << c.ms;
}

TEST(ListTime, UsesTheZoneOfNow)
{
    // 23:30 UTC on 30 March is already 31 March in Berlin.
    const qint64 ms = QDateTime(QDate(2026, 3, 30), QTime(23, 30), QTimeZone::utc()).toMSecsSinceEpoch();
    const auto key = [](const QString& k) { return k; };
    EXPECT_EQ(listTime(ms, QDateTime(QDate(2026, 3, 31), QTime(10, 0), kZone), key), "01:30");
    // In UTC the same instant is still Monday the 30th, hence weekday 1 instead of a clock time.
    EXPECT_EQ(listTime(ms, QDateTime(QDate(2026, 3, 31), QTime(10, 0), QTimeZone::utc()), key),
              "app.chatsTab.weekday1");
}

} // namespace
