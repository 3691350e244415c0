#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>

namespace kesh::ui {

// Logs every uncaught failure as "uncaught: " with its stack, and sends the
// first five of the process as crash reports.
class ErrorReporter {
public:
    static ErrorReporter& I();

    using Sender = std::function<QCoro::Task<>(QString report)>;
    // Where crash reports go (the system bridge); set once at start-up.
    void setSender(Sender sender) { sender_ = std::move(sender); }

    // An empty stack is written as "null".
    void report(const QString& error, const QString& stack);
    void report(std::exception_ptr failure, const QString& stack = {});

    int reportedCount() const { return count_; }
    static constexpr int kMaxReports = 5;

    // Tests: a fresh count.
    void resetForTesting() { count_ = 0; }

private:
    static QCoro::Task<> send(Sender sender, QString text);

    Sender sender_;
    int count_ = 0;
};

// Runs a task nobody awaits; a failure it ends with goes to the reporter.
void runReported(QCoro::Task<> task);

// Failures escaping an event handler: dumped the runtime's way, then reported.
void installErrorHooks();

} // namespace kesh::ui
