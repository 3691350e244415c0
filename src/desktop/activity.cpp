/*
 * Reports user activity at a bounded rate. An event filter on the application passes input to
 * ActivityReporter, which notes the time. Fresh input, a repeating timer and the application
 * coming to the front all end in tick(), the one place that decides whether a report is due.
 */
#include "src/desktop/activity.h"

#include <QDateTime>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

namespace kesh {

namespace {

bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::HoverMove:
    case QEvent::Wheel:
    case QEvent::TabletMove:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return true;
    default:
        return false;
    }
}

// Sees every event of the application and lets it through.
class InputWatcher : public QObject {
public:
    InputWatcher(ActivityReporter* reporter, QObject* parent) : QObject(parent), reporter_(reporter) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // One user action may reach several objects; counting it again only
        // moves the time of the last input.
        if (isInput(event->type()) && reporter_)
            reporter_->input();
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<ActivityReporter> reporter_;
};

} // namespace

ActivityReporter::ActivityReporter(std::function<bool()> front, std::function<qint64()> clock,
                                   ReportFunction report, QObject* parent)
    : QObject(parent), front_(std::move(front)), clock_(std::move(clock)), report_(std::move(report))
{
}

bool ActivityReporter::isUsing() const
{
    return front_() && seenInput_ && clock_() - lastInput_ < kInputWindowMs;
}

void ActivityReporter::input()
{
    // Worked out before lastInput_ is overwritten, or the pause would no longer show.
    const bool fresh = !(seenInput_ && clock_() - lastInput_ < kInputWindowMs);
    seenInput_ = true;
    lastInput_ = clock_();
    if (fresh)
        tick();
}

QCoro::Task<> ActivityReporter::tick()
{
    // A report 54999 ms after the last is held back, one at 55000 ms goes out.
    if (!isUsing() || clock_() - lastReport_ < kReportSpacingMs)
        co_return;
    // The reporter may be deleted while the report is awaited, so after that its members are
    // touched only through a check of self.
    QPointer self(this);
    // Set before the await, so ticks within the spacing do not start a second report while one is
    // in flight.
    lastReport_ = clock_();
    try {
        QCoro::Task<> reporting = report_();
        co_await std::move(reporting);
    } catch (const std::exception& e) {
        qInfo("activity: report failed: %s", e.what());
        // Takes back the spacing, so the next tick may try again without waiting 55 seconds.
        if (self)
            lastReport_ = -kReportSpacingMs;
    }
}

StopFunction startActivityReports(ReportFunction report, std::function<bool()> front, std::function<qint64()> clock)
{
    if (!front)
        front = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    if (!clock)
        clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    // It has no parent: the reporter lives until the returned function deletes it, and the watcher
    // and timer go with it as children.
    auto* reporter = new ActivityReporter(std::move(front), std::move(clock), std::move(report));
    auto* watcher = new InputWatcher(reporter, reporter);
    // Needs the application object to exist already.
    QCoreApplication::instance()->installEventFilter(watcher);
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, reporter, [reporter](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            reporter->tick();
    });
    auto* timer = new QTimer(reporter);
    timer->setInterval(ActivityReporter::kTickMs);
    QObject::connect(timer, &QTimer::timeout, reporter, [reporter] { reporter->tick(); });
    timer->start();
    // Starting counts as an input, so a report goes out at once if the application is in front.
    reporter->input();

    QPointer<ActivityReporter> guard(reporter);
    return [guard] {
        // A report in flight finishes on its own; its coroutine checks the reporter.
        if (guard)
            delete guard.data();
    };
}

} // namespace kesh

#include "moc_activity.cpp"
