#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>

namespace kesh {

using ReportFunction = std::function<QCoro::Task<>()>;

// Tells the server, at a bounded rate, that the user is using the application:
// only while it is in front and the last input is under three minutes old, at
// most once per 55 seconds.
class ActivityReporter : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kInputWindowMs = 180000;
    static constexpr qint64 kReportSpacingMs = 55000;
    static constexpr int kTickMs = 15000;

    ActivityReporter(std::function<bool()> front, std::function<qint64()> clock, ReportFunction report,
                     QObject* parent = nullptr);

    // Records one input; the first input after a pause reports at once.
    void input();
    // Reports when due.
    QCoro::Task<> tick();
    bool isUsing() const;


private:
    std::function<bool()> front_;
    std::function<qint64()> clock_;
    ReportFunction report_;
    qint64 lastInput_ = -kInputWindowMs;
    qint64 lastReport_ = -kReportSpacingMs;
    bool seenInput_ = false;
};

using StopFunction = std::function<void()>;

// Watches the application's pointer and key input and its lifecycle, ticks
// every 15 seconds and reports through report. front and clock default to the
// application being active and the wall clock.
StopFunction startActivityReports(ReportFunction report, std::function<bool()> front = {},
                                  std::function<qint64()> clock = {});

} // namespace kesh
