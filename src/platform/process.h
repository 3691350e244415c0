#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace kesh {

struct ProcessResult {
    bool started = false; // false: the program could not be started
    int exitCode = -1;    // -1 also when it crashed
    QByteArray standardError;
};

// Runs a program with an argument list (never through a shell) and waits for
// it to end without blocking the event loop.
QCoro::Task<ProcessResult> runProcess(QString program, QStringList arguments);

} // namespace kesh
