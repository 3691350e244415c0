/*
 * Checks how a scheduled time is chosen: its printed label, the range of days, the dialog that
 * goes from a calendar to a time field, and the coroutines that open that dialog. The label, range
 * and dialog tests pass in fixed dates, while the coroutine tests use the real clock. Those start
 * the coroutine, find its dialog as a child of the window, drive it and then wait for the answer.
 */
#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QTest>
#include <QTimeEdit>

#include "src/ui/message/schedule_time.h"

using namespace kesh::ui::message;

TEST(ScheduleTimeTest, WhenLabel)
{
    // Seconds are cut off, not rounded (05:06:59 gives 05:06), and the year is padded to four
    // digits.
    EXPECT_EQ(scheduleWhenLabel(QDateTime(QDate(2027, 3, 4), QTime(5, 6, 59))), QStringLiteral("2027-03-04 05:06"));
    EXPECT_EQ(scheduleWhenLabel(QDateTime(QDate(999, 12, 31), QTime(23, 0))), QStringLiteral("0999-12-31 23:00"));
}

TEST(ScheduleTimeTest, DaysRunFromTodayFor364Days)
{
    const QDateTime now(QDate(2026, 12, 16), QTime(10, 30));
    struct Case {
        QDateTime start;
        QDate initial;
    };
    const Case cases[] = {
        {QDateTime(QDate(2026, 12, 20), QTime(9, 0)), QDate(2026, 12, 20)},
        {QDateTime(QDate(2025, 1, 1), QTime(9, 0)), QDate(2026, 12, 16)}, // in the past: today
        {QDateTime(QDate(2030, 1, 1), QTime(9, 0)), QDate(2027, 12, 15)}, // beyond the range
    };
    for (const auto& c : cases) {
        const ScheduleDays d = scheduleDays(now, c.start);
        EXPECT_EQ(d.first, QDate(2026, 12, 16));
        // 364 days after 16 December 2026; a start outside the range is pulled to the nearer end.
        EXPECT_EQ(d.last, QDate(2027, 12, 15));
        EXPECT_EQ(d.initial, c.initial) << c.start.toString().toStdString();
    }
}

TEST(ScheduleTimeTest, DialogCombinesTheDayWithTheTime)
{
    const QDateTime now(QDate(2026, 12, 16), QTime(10, 30));
    ScheduleTimeDialog dialog(now, QDateTime(QDate(2026, 12, 18), QTime(7, 45, 30)));
    EXPECT_EQ(dialog.calendar()->selectedDate(), QDate(2026, 12, 18));
    dialog.calendar()->setSelectedDate(QDate(2026, 12, 1)); // before today: held at today
    EXPECT_EQ(dialog.calendar()->selectedDate(), QDate(2026, 12, 16));
    dialog.calendar()->setSelectedDate(QDate(2026, 12, 24));
    // This next() only moves on to the time field; the second one below accepts the dialog.
    dialog.next();
    EXPECT_TRUE(dialog.onTimeStep());
    EXPECT_EQ(dialog.timeEdit()->time(), QTime(7, 45));
    dialog.timeEdit()->setTime(QTime(21, 5));
    dialog.next();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.chosen(), QDateTime(QDate(2026, 12, 24), QTime(21, 5)));
}

TEST(ScheduleTimeTest, CancelGivesNothing)
{
    QWidget window;
    window.show();
    // The outer optional tells whether the callback has run and the inner one is the answer, so a
    // cancel is set outside and empty inside.
    std::optional<std::optional<QDateTime>> answer;
    QCoro::connect(pickScheduleTime(&window, QDateTime::currentDateTime()), &window,
                   [&answer](std::optional<QDateTime> v) { answer = v; });
    auto* dialog = window.findChild<ScheduleTimeDialog*>();
    ASSERT_NE(dialog, nullptr);
    dialog->next();
    EXPECT_TRUE(dialog->onTimeStep());
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 2000));
    EXPECT_FALSE(answer->has_value());
}

TEST(ScheduleTimeTest, AskRefusesTimesTooSoon)
{
    QWidget window;
    window.show();
    for (bool past : {true, false}) {
        std::optional<std::optional<QDateTime>> answer;
        QCoro::connect(askScheduleTime(&window), &window, [&answer](std::optional<QDateTime> v) { answer = v; });
        auto* dialog = window.findChild<ScheduleTimeDialog*>();
        ASSERT_NE(dialog, nullptr);
        const QDate day = past ? QDate::currentDate() : QDate::currentDate().addDays(2);
        dialog->calendar()->setSelectedDate(day);
        dialog->next();
        // Midnight today has already passed, while noon two days on is about 36 hours ahead at the
        // least.
        dialog->timeEdit()->setTime(past ? QTime(0, 0) : QTime(12, 0));
        dialog->next();
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 2000));
        if (past)
            EXPECT_FALSE(answer->has_value());
        else
            EXPECT_EQ(*answer, std::optional<QDateTime>(QDateTime(day, QTime(12, 0))));
        // Runs pending deleteLater() deletions, so a dialog queued that way in this round is not
        // what findChild returns in the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
