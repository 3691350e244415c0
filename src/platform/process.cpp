/*
 * Runs one child process per call as a coroutine, dropping its standard output and returning its
 * exit code and error output.
 */
#include "src/platform/process.h"

#include <QProcess>

#include <qcoro/qcorosignal.h>

namespace kesh {

QCoro::Task<ProcessResult> runProcess(QString program, QStringList arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setProgram(program);
    process.setArguments(arguments);
    ProcessResult result;
    process.start();
    // Starting is a fork and exec: it ends at once, with success or failure.
    if (!process.waitForStarted(-1)) {
        result.standardError = process.errorString().toUtf8();
        co_return result;
    }
    result.started = true;
    // A short program may already have ended while starting; its finished signal is then past, and
    // waiting for it would never resume.
    if (process.state() != QProcess::NotRunning)
        co_await qCoro(&process, &QProcess::finished);
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.standardError = process.readAllStandardError();
    co_return result;
}

} // namespace kesh
