/*
 * Brings an update package onto the disk and puts its bundle in the place of the running one.
 * downloadResuming measures the partial file before each attempt and hands the length to
 * transferOnce, whose exceptions decide what follows: a file error ends the download, status 416
 * deletes the partial file, other status and transport errors retry from where the file ends.
 * unpackAndSwap extracts the finished package and starts a shell script for the renaming, which
 * has to wait until this process is gone. The two halves share only files; Updater checks the
 * digest between them.
 */
#include "src/updater/update_transfer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorosignal.h>

#include <memory>

#include "src/api/http_client.h"
#include "src/i18n/i18n.h"
#include "src/platform/process.h"
#include "src/updater/updater.h"

namespace kesh {

namespace {

// The updater's own client: no client headers, its own time-outs.
api::HttpClient& downloadClient()
{
    // Created at first use and never destroyed, so no network object is torn down during static
    // destruction, after the application object is gone.
    static auto* client = new api::HttpClient();
    return *client;
}

// The first byte position of a "Content-Range: bytes a-b/c" header, or -1.
qint64 contentRangeStart(const QByteArray& header)
{
    static const QRegularExpression re(QStringLiteral("^bytes\\s+(\\d+)-"));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(header).trimmed());
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// One transfer of the package into the partial file, which holds length bytes.
QCoro::Task<> transferOnce(QString url, QString partial, qint64 length, qint64 knownSize,
                           std::function<void(double)> onProgress)
{
    api::HttpClient& client = downloadClient();
    api::HttpRequest request;
    request.url = QUrl(url);
    // Positions count from 0, so a file of 500 bytes asks for "bytes=500-", its first missing
    // byte. An empty file sends no Range header.
    if (length > 0)
        request.headers.append({QByteArray("Range"), "bytes=" + QByteArray::number(length) + "-"});
    QNetworkRequest prepared = client.prepare(request);
    // Turns off Qt's own transfer time-out; the watchdog below keeps separate limits for
    // connecting and receiving instead.
    prepared.setTransferTimeout(0);
    QNetworkReply* reply = client.nam().get(prepared);
    // Runs on every way out, exceptions included. Disconnecting first keeps the lambdas below from
    // being called again while the reply waits for its deferred deletion.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> guard(reply, [](QNetworkReply* r) {
        r->disconnect();
        r->deleteLater();
    });
    auto* watchdog =
        new api::ReplyWatchdog(reply, Updater::kDownloadConnectTimeoutMs, Updater::kDownloadReceiveTimeoutMs);

    struct Transfer {
        bool decided = false;
        bool writing = false;
        qint64 offset = 0;   // bytes of the file this answer continues
        qint64 received = 0; // bytes of this answer written
        int status = 0;
        QString fileError;
        QFile file;
    };
    // Shared with the lambdas connected to the reply, so the state and the open file live as long
    // as either side still uses them.
    auto transfer = std::make_shared<Transfer>();
    transfer->file.setFileName(partial);

    const auto decide = [transfer, reply, length] {
        if (transfer->decided || !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            return;
        // Set before the status is examined: headers and data both lead here, and a second pass
        // could truncate bytes already written.
        transfer->decided = true;
        transfer->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        QIODevice::OpenMode mode;
        if (transfer->status == 206) {
            // Appended only when the answer continues exactly where the file ends.
            if (length <= 0 || contentRangeStart(reply->rawHeader("Content-Range")) != length)
                return;
            mode = QIODevice::WriteOnly | QIODevice::Append;
            transfer->offset = length;
        } else if (transfer->status >= 200 && transfer->status < 300) {
            // A server that ignores the Range header answers 200 with everything, so the old bytes
            // must go and offset stays 0.
            mode = QIODevice::WriteOnly | QIODevice::Truncate; // the whole package, from its start
        } else {
            return; // an error answer's body is not the package
        }
        if (!transfer->file.open(mode)) {
            transfer->fileError = transfer->file.errorString();
            reply->abort();
            return;
        }
        transfer->writing = true;
    };
    const auto consume = [transfer, reply, knownSize, onProgress, decide] {
        decide();
        // Read even when nothing is being written, so the body of an error answer is drained and
        // dropped.
        const QByteArray chunk = reply->readAll();
        if (!transfer->writing || chunk.isEmpty())
            return;
        if (transfer->file.write(chunk) != chunk.size()) {
            transfer->fileError = transfer->file.errorString();
            transfer->writing = false;
            reply->abort();
            return;
        }
        transfer->received += chunk.size();
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        // The Content-Length of a 206 covers only the rest. With 400 bytes on disk and 600
        // announced the total is 1000, and after 100 received bytes the progress is 500 / 1000 =
        // 0.5. With neither size known, no progress is reported.
        const qint64 total = knownSize > 0 ? knownSize : (announced > 0 ? announced + transfer->offset : 0);
        if (total > 0 && onProgress)
            onProgress(double(transfer->received + transfer->offset) / double(total));
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, decide);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, consume);
    if (!reply->isFinished())
        co_await qCoro(reply, &QNetworkReply::finished);
    // Picks up data still buffered when the reply finished, and lets decide see an answer that had
    // no body at all.
    consume();
    // Writes are buffered, so a full disk may show only at this flush. An earlier error text is
    // kept.
    if (transfer->file.isOpen() && !transfer->file.flush() && transfer->fileError.isEmpty())
        transfer->fileError = transfer->file.errorString();
    transfer->file.close();

    // Must come before the transport checks: a file failure aborts the reply, and that abort would
    // otherwise pass for a network error and be retried.
    if (!transfer->fileError.isEmpty())
        throw UpdateFileError(transfer->fileError.toStdString());
    api::HttpClient::throwIfTransportFailure(reply, watchdog);
    // Status 0 means no answer arrived. An unusable 206 is reported as 416 so that
    // downloadResuming deletes the partial file and starts again from byte 0.
    if (!transfer->writing && transfer->status != 0) {
        // An error status, or a 206 that does not continue the file.
        throw DownloadStatusError(transfer->status == 206 ? 416 : transfer->status);
    }
    if (reply->error() != QNetworkReply::NoError)
        throw api::HttpTransportError(api::HttpTransportError::Kind::Network, reply->errorString());
}

// failure must not be null, since rethrowing a null exception_ptr is undefined.
QString failureText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

// The swap, run by /bin/sh once this process has exited: $1 process id,
// $2 running bundle, $3 new bundle, $4 backup path, $5 executable inside the bundle.
#ifdef Q_OS_MACOS
const char* kSwapScript = R"(while kill -0 "$1" 2>/dev/null; do sleep 0.2; done
rm -rf "$4"
if mv "$2" "$4"; then
  if mv "$3" "$2"; then rm -rf "$4"; else mv "$4" "$2"; fi
fi
xattr -dr com.apple.quarantine "$2" 2>/dev/null
open "$2"
)";
#else
// "kill -0" sends no signal and only tests whether the process still exists. A leftover backup is
// removed first, because mv would otherwise move the bundle into that folder. If the new bundle
// cannot be moved in, the backup goes back, so the last line starts whichever bundle now stands at
// $2.
const char* kSwapScript = R"(while kill -0 "$1" 2>/dev/null; do sleep 0.2; done
rm -rf "$4"
if mv "$2" "$4"; then
  if mv "$3" "$2"; then rm -rf "$4"; else mv "$4" "$2"; fi
fi
"$2/$5" >/dev/null 2>&1 &
)";
#endif

} // namespace

DownloadStatusError::DownloadStatusError(int status)
    : std::runtime_error("HTTP status " + std::to_string(status)), status_(status)
{
}

bool makePrivateFolder(const QString& path)
{
    if (!QDir().mkpath(path))
        return false;
    // Also narrows a folder that existed before. Parents created by mkpath keep their default
    // permissions.
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The failure must not be null. Types other than the two named here end in the general text.
QString downloadErrorText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const DownloadStatusError& e) {
        return t("app.updater.badResponse", {{QStringLiteral("code"), e.status()}});
    } catch (const api::HttpTransportError& e) {
        return e.kind() == api::HttpTransportError::Kind::Timeout ? t("app.updater.timeout")
                                                                   : t("app.updater.interrupted");
    } catch (...) {
        return t("app.updater.downloadFailed");
    }
}

QCoro::Task<std::optional<QString>> downloadResuming(AvailableUpdate update, QString partial,
                                                     std::function<void(double)> onProgress, ReportFunctionText report,
                                                     WaitFunction wait)
{
    const QString version = update.manifest.version;
    std::exception_ptr last;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Measured afresh each time, because a broken transfer may have added bytes that the next
        // one need not fetch again.
        const QFileInfo info(partial);
        const qint64 length = info.exists() ? info.size() : 0;
        // With size 1000 and 1000 bytes on disk, a request would ask for "bytes=1000-", past the
        // end. Returning none means only that the length is reached; the caller's digest check
        // judges the content.
        if (update.asset.size > 0 && length >= update.asset.size)
            co_return std::nullopt;
        // A handler cannot contain co_await, so the text is carried out of the catch block and
        // reported below. It stays null for the other failures.
        QString fileFailure;
        try {
            QCoro::Task<> transferring = transferOnce(update.asset.url, partial, length, update.asset.size, onProgress);
            co_await std::move(transferring);
            co_return std::nullopt;
        } catch (const UpdateFileError& e) {
            fileFailure = QString::fromUtf8(e.what());
        } catch (const DownloadStatusError& e) {
            last = std::current_exception();
            if (e.status() == 416)
                QFile::remove(partial); // the next attempt starts from the beginning
        } catch (const api::HttpTransportError&) {
            last = std::current_exception();
        }
        if (!fileFailure.isNull()) {
            QCoro::Task<> reporting = report(QStringLiteral("update %1: file: %2").arg(version, fileFailure));
            co_await std::move(reporting);
            co_return t("app.updater.diskFull");
        }
        // The pause grows with each failure: 2 s, 4 s, then 6 s.
        QCoro::Task<> waiting = wait(2000 * (attempt + 1));
        co_await std::move(waiting);
    }
    // last is set by now: each pass that neither returned nor threw stored its exception there.
    QCoro::Task<> reporting = report(QStringLiteral("update %1: download: %2").arg(version, failureText(last)));
    co_await std::move(reporting);
    co_return downloadErrorText(last);
}

QCoro::Task<InstallResult> unpackAndSwap(QString version, QString package, QString unpacked, QString executable,
                                         qint64 pid)
{
    const std::optional<QString> bundle = appBundleOf(executable);
    if (!bundle)
        co_return InstallResult{t("app.updater.macNoLocation"), {}};
    const QString parent = QFileInfo(*bundle).absolutePath();
    // The script renames the bundle inside this folder, which needs write access to the folder
    // itself. Checking now gives the user a reason before anything is unpacked.
    if (!QFileInfo(parent).isWritable())
        co_return InstallResult{t("app.updater.macNoPermission", {{QStringLiteral("parent"), parent}}), {}};

    // Leftovers of an earlier attempt could otherwise be taken for the new bundle below.
    QDir(unpacked).removeRecursively();
#ifdef Q_OS_MACOS
    const QString program = QStringLiteral("/usr/bin/ditto");
    const QStringList arguments{QStringLiteral("-x"), QStringLiteral("-k"), package, unpacked};
#else
    // tar's -C needs a folder that already exists.
    makePrivateFolder(unpacked);
    // Only these two folders are searched, so PATH has no influence on which tar runs.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("tar"), {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    const QStringList arguments{QStringLiteral("-xzf"), package, QStringLiteral("-C"), unpacked,
                                QStringLiteral("--no-same-owner")};
#endif
    QCoro::Task<ProcessResult> unpacking = runProcess(program, arguments);
    const ProcessResult result = co_await std::move(unpacking);

    // The first top-level entry by name that ends in ".app" is taken; deeper levels are not
    // searched.
    QString newBundle;
    for (const QFileInfo& entry :
         QDir(unpacked).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
        if (entry.filePath().endsWith(QLatin1String(".app"))) {
            newBundle = entry.filePath();
            break;
        }
    }
    if (!result.started || result.exitCode != 0 || newBundle.isEmpty()) {
        co_return InstallResult{t("app.updater.unzipFailed"),
                                QStringLiteral("update %1: unzip: %2").arg(version, QString::fromUtf8(result.standardError))};
    }

    // For an executable at Contents/MacOS/x within the bundle this is "Contents/MacOS/x", which
    // the script appends to the bundle's path to start the new version.
    const QString inside = QDir(*bundle).relativeFilePath(executable);
    // After -c, sh takes the first extra argument as $0, so "kesh-update" fills that place and the
    // process id becomes $1. Passing paths as arguments keeps spaces and quotes in them out of the
    // script text.
    const QStringList scriptArguments{QStringLiteral("-c"), QString::fromUtf8(kSwapScript), QStringLiteral("kesh-update"),
                                      QString::number(pid), *bundle, newBundle, unpacked + QStringLiteral(".old"), inside};
    if (!QProcess::startDetached(QStringLiteral("/bin/sh"), scriptArguments)) {
        co_return InstallResult{t("app.updater.unzipFailed"),
                                QStringLiteral("update %1: swap: /bin/sh did not start").arg(version)};
    }
    // Success means only that the script is waiting; nothing is swapped until the caller ends the
    // process.
    co_return InstallResult{};
}

} // namespace kesh
