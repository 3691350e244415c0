#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

#include "src/updater/update_manifest.h"

namespace kesh {

// The server answered a download or manifest request with an error status.
class DownloadStatusError : public std::runtime_error {
public:
    explicit DownloadStatusError(int status);
    int status() const { return status_; }

private:
    int status_;
};

// Writing the package file failed (disk full, missing path, access refused).
class UpdateFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Creates the folder with permissions for its owner only.
bool makePrivateFolder(const QString& path);

// The error text for the last failure of the download attempts.
QString downloadErrorText(const std::exception_ptr& failure);

using ReportFunctionText = std::function<QCoro::Task<>(QString)>;
using WaitFunction = std::function<QCoro::Task<>(int ms)>;

// Downloads the package into the partial file in at most three attempts,
// resuming with a Range request. The body is appended only to a 206 answer
// that continues the file; any 200 answer starts the file afresh. Gives an
// error text, or none when the file is complete.
QCoro::Task<std::optional<QString>> downloadResuming(AvailableUpdate update, QString partial,
                                                     std::function<void(double)> onProgress, ReportFunctionText report,
                                                     WaitFunction wait);

struct InstallResult {
    std::optional<QString> error;
    QString report; // a crash report to send, or empty
};

// Unpacks the package next to the running bundle and starts the detached swap
// script that replaces the bundle once this process (pid) has exited.
QCoro::Task<InstallResult> unpackAndSwap(QString version, QString package, QString unpacked, QString executable,
                                         qint64 pid);

} // namespace kesh
