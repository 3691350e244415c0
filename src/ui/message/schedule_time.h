#pragma once

#include <QDate>
#include <QDateTime>

#include <qcoro/qcorotask.h>

#include <optional>

#include "src/ui/widgets/modal.h"

class QCalendarWidget;
class QStackedWidget;
class QTimeEdit;

namespace kesh::ui::message {

// "yyyy-MM-dd HH:mm" of a local time.
QString scheduleWhenLabel(const QDateTime& local);

// The days a schedule may pick from: today up to 364 days ahead, opening on
// the starting day (today when the start lies in the past).
struct ScheduleDays {
    QDate first, initial, last;
};
ScheduleDays scheduleDays(const QDateTime& now, const QDateTime& start);

// Asks for a day and then a time; none when either step is cancelled or the
// view is gone.
QCoro::Task<std::optional<QDateTime>> pickScheduleTime(QWidget* context, QDateTime start);

// The time of a scheduled send (an hour from now without initial); a time
// too soon or too far ahead is refused with a toast.
QCoro::Task<std::optional<QDateTime>> askScheduleTime(QWidget* context, std::optional<QDateTime> initial = std::nullopt);

// The two-step dialog behind pickScheduleTime, in the toolkit's dialog style.
class ScheduleTimeDialog : public ModalDialog {
    Q_OBJECT
public:
    ScheduleTimeDialog(const QDateTime& now, const QDateTime& start, QWidget* parent = nullptr);
    QCalendarWidget* calendar() const { return calendar_; }
    QTimeEdit* timeEdit() const { return time_; }
    bool onTimeStep() const;
    // The chosen day with the chosen hour and minute.
    QDateTime chosen() const;
    void next();

private:
    QCalendarWidget* calendar_;
    QTimeEdit* time_;
    QStackedWidget* steps_;
};

} // namespace kesh::ui::message
