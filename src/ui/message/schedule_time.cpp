/*
 * Lets the user choose the moment of a scheduled send and checks it. askScheduleTime() works out
 * the starting time, awaits pickScheduleTime() and refuses a moment that scheduleTimeOk() rejects.
 * The picker turns the dialog's finished signal into an awaited answer. The dialog itself holds a
 * calendar and a time field in a stack, and its confirm button moves through both before
 * accepting.
 */
#include "src/ui/message/schedule_time.h"

#include <QCalendarWidget>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/im/scheduled/scheduled.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/toast.h"
#include "src/util/one_shot.h"

namespace kesh::ui::message {

QString scheduleWhenLabel(const QDateTime& local) { return local.toString(QStringLiteral("yyyy-MM-dd HH:mm")); }

ScheduleDays scheduleDays(const QDateTime& now, const QDateTime& start)
{
    const QDate today = now.date();
    ScheduleDays d;
    d.first = today;
    // 31449600 seconds are 364 days of 86400, so from noon on 1 January 2025 the last day is 31
    // December 2025. The clamp below pulls a start beyond that back to the last day.
    d.last = now.addSecs(31449600).date();
    d.initial = std::clamp(start.date() < today ? today : start.date(), d.first, d.last);
    return d;
}

ScheduleTimeDialog::ScheduleTimeDialog(const QDateTime& now, const QDateTime& start, QWidget* parent)
    : ModalDialog(parent), calendar_(new QCalendarWidget), time_(new QTimeEdit), steps_(new QStackedWidget)
{
    setObjectName(QStringLiteral("scheduleTimeDialog"));
    const ScheduleDays days = scheduleDays(now, start);
    calendar_->setMinimumDate(days.first);
    calendar_->setMaximumDate(days.last);
    calendar_->setSelectedDate(days.initial);
    calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    time_->setDisplayFormat(QStringLiteral("HH:mm"));
    time_->setTime(QTime(start.time().hour(), start.time().minute()));
    steps_->addWidget(calendar_);
    steps_->addWidget(time_);
    body()->addWidget(dialogTitle(t(QStringLiteral("channels.schedule")), card()));
    body()->addWidget(steps_);
    auto* cancel = dialogTextButton(t(QStringLiteral("common.cancel")), QStringLiteral("cancelButton"), card());
    auto* ok = dialogTextButton(t(QStringLiteral("common.confirm")), QStringLiteral("okButton"), card());
    // An auto-default button could be pressed by Enter from elsewhere in the dialog. On the
    // calendar, Enter or a double click on a day arrives through activated instead.
    cancel->setAutoDefault(false);
    ok->setAutoDefault(false);
    body()->addLayout(dialogButtonRow(cancel, ok));
    connect(ok, &QPushButton::clicked, this, &ScheduleTimeDialog::next);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(calendar_, &QCalendarWidget::activated, this, &ScheduleTimeDialog::next);
}

bool ScheduleTimeDialog::onTimeStep() const { return steps_->currentIndex() == 1; }

void ScheduleTimeDialog::next()
{
    // The first confirmation only turns to the time field; the second accepts. No step leads back
    // to the calendar.
    if (!onTimeStep()) {
        steps_->setCurrentIndex(1);
        time_->setFocus();
        return;
    }
    accept();
}

QDateTime ScheduleTimeDialog::chosen() const
{
    // Built from hour and minute alone, so the seconds are zero, and in local time.
    return QDateTime(calendar_->selectedDate(), QTime(time_->time().hour(), time_->time().minute()));
}

QCoro::Task<std::optional<QDateTime>> pickScheduleTime(QWidget* context, QDateTime start)
{
    if (!context)
        co_return std::nullopt;
    QPointer<ScheduleTimeDialog> dialog = new ScheduleTimeDialog(QDateTime::currentDateTime(), start, context->window());
    OneShot<std::optional<QDateTime>> answer;
    QObject::connect(dialog, &QDialog::finished, dialog, [answer, d = dialog.data()](int result) mutable {
        answer.complete(result == QDialog::Accepted ? std::optional<QDateTime>(d->chosen()) : std::nullopt);
    });
    // Answers the waiting coroutine when the dialog is deleted without finishing, for instance
    // together with its parent window; otherwise it would wait forever. The receiver is qApp
    // because the dialog itself is going away.
    QObject::connect(dialog, &QObject::destroyed, qApp, [answer]() mutable { answer.complete(std::nullopt); });
    dialog->open();
    auto wait = answer.wait();
    co_return co_await std::move(wait);
}

} // namespace kesh::ui::message

namespace kesh::ui::message {

QCoro::Task<std::optional<QDateTime>> askScheduleTime(QWidget* context, std::optional<QDateTime> initial)
{
    QPointer<QWidget> view(context);
    const QDateTime start = initial.value_or(QDateTime::currentDateTime().addSecs(3600));
    auto pick = pickScheduleTime(context, start);
    const std::optional<QDateTime> chosen = co_await std::move(pick);
    if (!chosen || !view)
        co_return std::nullopt;
    // Compared with the clock as it is now, since the dialog may have stood open long enough for
    // the chosen minute to pass.
    if (!im::scheduleTimeOk(*chosen, QDateTime::currentDateTime())) {
        toast(view, t(QStringLiteral("channels.scheduleFuture")));
        co_return std::nullopt;
    }
    co_return chosen;
}

} // namespace kesh::ui::message

#include "moc_schedule_time.cpp"
