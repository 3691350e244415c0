/*
 * Collects uncaught failures from detached tasks and the runtime's view hook in one reporter,
 * which logs them all and passes the first few to the sender. Sending is itself a detached
 * coroutine that swallows its own errors, so a failing report can't cause another.
 */
#include "src/ui/app/error_report.h"

#include "kesh/runtime/uncaught.h"

#include <QDebug>

namespace kesh::ui {

ErrorReporter& ErrorReporter::I()
{
    static ErrorReporter r;
    return r;
}

void ErrorReporter::report(const QString& error, const QString& stack)
{
    const QString stackText = stack.isEmpty() ? QStringLiteral("null") : stack;
    qDebug().noquote() << QStringLiteral("uncaught: ") + error + QLatin1Char('\n') + stackText;
    // The count goes up even without a sender, so early failures use up the five sends.
    const int seen = count_++;
    if (seen < kMaxReports && sender_)
        send(sender_, error + QLatin1Char('\n') + stackText);
}

void ErrorReporter::report(std::exception_ptr failure, const QString& stack)
{
    report(kesh::rt::failureText(failure), stack);
}

// Both parameters are by value: the coroutine frame keeps them alive while the send is suspended.
QCoro::Task<> ErrorReporter::send(Sender sender, QString text)
{
    try {
        auto sending = sender(std::move(text));
        co_await std::move(sending);
    } catch (...) {
        // A report that fails is dropped.
    }
}

namespace {
QCoro::Task<> reported(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        ErrorReporter::I().report(std::current_exception());
    }
}
} // namespace

void runReported(QCoro::Task<> task) { reported(std::move(task)); }

void installErrorHooks()
{
    kesh::rt::setViewErrorHook([](std::exception_ptr error, const QString& context) {
        kesh::rt::dumpViewError(error, context);
        ErrorReporter::I().report(error, context);
    });
}

} // namespace kesh::ui
