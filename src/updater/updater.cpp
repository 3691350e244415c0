/*
 * Takes an update from the manifest to the point where this process exits for the swap. check
 * fetches the manifest and yields an offer; downloadAndInstall turns that offer into a verified
 * package in the working folder; install verifies it once more, starts the swap and ends the
 * application. The steps find each other's files through paths derived from the version alone, so
 * an interrupted download can be resumed by a later run. The static Environment is the one shared
 * state and can replace addresses, paths, waiting, reporting and the exit.
 */
#include "src/updater/updater.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <chrono>

#include "src/api/http_client.h"
#include "src/api/server_address.h"
#include "src/i18n/i18n.h"
#include "src/platform/process.h"
#include "src/system/system_bridge.h"
#include "src/updater/update_transfer.h"

namespace kesh {

namespace {

#ifdef Q_OS_MACOS
const QString kPlatformFolder = QStringLiteral("/macos/latest.json");
const QString kPackageSuffix = QStringLiteral(".zip");
#else
const QString kPlatformFolder = QStringLiteral("/linux/latest.json");
// Has to agree with the unpacking in unpackAndSwap, which runs tar with -z here and ditto with -k
// on macOS.
const QString kPackageSuffix = QStringLiteral(".tar.gz");
#endif

// A report that cannot be sent is only logged, so it does not replace the error text its caller is
// about to return.
QCoro::Task<> report(QString text)
{
    try {
        auto& custom = Updater::environment().report;
        QCoro::Task<> sending = custom ? custom(std::move(text)) : SystemBridge::reportError(std::move(text));
        co_await std::move(sending);
    } catch (const std::exception& e) {
        qInfo("updater: crash report not sent: %s", e.what());
    }
}

QCoro::Task<> waitBetweenAttempts(int ms)
{
    auto& custom = Updater::environment().wait;
    QCoro::Task<> waiting = custom ? custom(ms) : QCoro::sleepFor(std::chrono::milliseconds(ms));
    co_await std::move(waiting);
}

// A GET of a manifest: 8 s to connect and per chunk, 10 s in all.
QCoro::Task<std::optional<QString>> fetchManifest(QString address)
{
    api::HttpClient& client = api::sharedHttpClient();
    api::HttpRequest request;
    request.url = QUrl(address);
    // Asks caches on the way to check with the server first, so a newly published manifest is not
    // hidden by a stored one.
    request.headers.append(std::pair<QByteArray, QByteArray>("Cache-Control", "no-cache"));
    QNetworkRequest prepared = client.prepare(request);
    prepared.setTransferTimeout(0);
    QNetworkReply* reply = client.nam().get(prepared);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> guard(reply, [](QNetworkReply* r) { r->deleteLater(); });
    auto* watchdog = new api::ReplyWatchdog(reply, 8000, 8000);
    // The watchdog's limit applies per chunk, so an answer trickling in slowly could go on for
    // long; this timer bounds the whole request.
    QTimer whole;
    whole.setSingleShot(true);
    bool overall = false;
    QObject::connect(&whole, &QTimer::timeout, reply, [reply, &overall] {
        overall = true;
        reply->abort();
    });
    whole.start(10000);
    if (!reply->isFinished())
        co_await qCoro(reply, &QNetworkReply::finished);
    whole.stop();
    // Checked first because the timer's abort also leaves an error on the reply, which would hide
    // that the cause was a time-out.
    if (overall)
        throw api::HttpTransportError(api::HttpTransportError::Kind::Timeout, QStringLiteral("manifest time-out"));
    api::HttpClient::throwIfTransportFailure(reply, watchdog);
    const api::HttpResponse response = api::HttpClient::readResponse(reply);
    // The body of such an answer is no manifest, so it counts as a failure of this address rather
    // than as text to parse.
    if (response.status < 200 || response.status >= 300)
        throw DownloadStatusError(response.status);
    co_return QString::fromUtf8(response.body);
}

} // namespace

Updater::Environment& Updater::environment()
{
    // One instance for the whole process; a value set through the reference stays in force until
    // it is overwritten.
    static Environment env;
    return env;
}

QStringList Updater::manifestAddresses()
{
    if (environment().manifestAddresses)
        return *environment().manifestAddresses;
    QString server = qEnvironmentVariable("KESH_DOWNLOAD_SERVER").trimmed();
    server = server.isEmpty() ? api::origin() : QStringLiteral("https://") + server;
    return {server + kPlatformFolder};
}

QString Updater::workFolder()
{
    if (environment().workFolder)
        return *environment().workFolder;
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/updates");
}

QString Updater::packagePath(const QString& version)
{
    // On Linux version 1.2.0 gives "renka-1.2.0.tar.gz", its partial file adds ".part", and the
    // unpacked folder is "renka-1.2.0". The version goes into the name unchanged, so it must be
    // one that can name a file, as UpdateManifest::parse demands.
    return workFolder() + QStringLiteral("/renka-") + version + kPackageSuffix;
}

QString Updater::unpackedPath(const QString& version) { return workFolder() + QStringLiteral("/renka-") + version; }

QCoro::Task<QString> Updater::currentVersion() { co_return QCoreApplication::applicationVersion(); }

// None has three causes: no manifest, a version not to be offered, or no package for this
// processor. A failed fetch is thrown instead. The processor names are asked for only once the
// version is worth offering.
QCoro::Task<std::optional<AvailableUpdate>> Updater::check(bool manual, QString skipped)
{
    QCoro::Task<std::optional<UpdateManifest>> fetching = fetchUpdateManifest(manifestAddresses(), fetchManifest);
    const std::optional<UpdateManifest> manifest = co_await std::move(fetching);
    if (!manifest)
        co_return std::nullopt;
    QCoro::Task<QString> versioning = currentVersion();
    const QString current = co_await std::move(versioning);
    if (!shouldOffer(*manifest, current, manual, skipped))
        co_return std::nullopt;
    QCoro::Task<QStringList> abiList = SystemBridge::supportedAbis();
    const QStringList abis = co_await std::move(abiList);
    const std::optional<UpdateAsset> asset = manifest->assetFor(abis);
    if (!asset)
        co_return std::nullopt;
    co_return AvailableUpdate{*manifest, *asset, current};
}

// Expected failures come back as text; a working folder that cannot be created or a failed rename
// is thrown.
QCoro::Task<std::optional<QString>> Updater::downloadAndInstall(AvailableUpdate update, ProgressCallback onProgress)
{
    const QString version = update.manifest.version;
    if (!makePrivateFolder(workFolder()))
        throw std::runtime_error("cannot create " + workFolder().toStdString());
    const QString package = packagePath(version);
    // A package left by an earlier run is used without a download if its digest matches. Otherwise
    // it stays until a verified download takes its place.
    if (QFile::exists(package)) {
        QCoro::Task<bool> checking = fileSha256Matches(package, update.asset.sha256);
        if (co_await std::move(checking)) {
            QCoro::Task<std::optional<QString>> installing = install(update);
            co_return co_await std::move(installing);
        }
    }
    const QString partial = partialPath(version);
    QCoro::Task<std::optional<QString>> downloading =
        downloadResuming(update, partial, std::move(onProgress), report, waitBetweenAttempts);
    if (const std::optional<QString> error = co_await std::move(downloading))
        co_return error;
    // Checked under the ".part" name, so a download receives the package name only after its
    // digest has matched.
    QCoro::Task<bool> verifying = fileSha256Matches(partial, update.asset.sha256);
    if (co_await std::move(verifying)) {
        // QFile::rename does not overwrite, so an old package has to be removed first.
        QFile::remove(package);
        if (!QFile::rename(partial, package))
            throw std::runtime_error("cannot rename " + partial.toStdString());
        QCoro::Task<std::optional<QString>> installing = install(update);
        co_return co_await std::move(installing);
    }
    // If kept, a full-length bad file would make downloadResuming return at once on the next try,
    // and the digest would fail again each time.
    QFile::remove(partial);
    QCoro::Task<> reporting = report(QStringLiteral("update %1: sha256 mismatch").arg(version));
    co_await std::move(reporting);
    co_return t("app.updater.shaMismatch");
}

QCoro::Task<std::optional<QString>> Updater::install(AvailableUpdate update)
{
    const QString version = update.manifest.version;
    const QString package = packagePath(version);
    // Nothing of a package runs before its digest is checked.
    QCoro::Task<bool> verifying = fileSha256Matches(package, update.asset.sha256);
    if (!co_await std::move(verifying))
        co_return t("app.updater.shaMismatch");
    const QString executable = environment().executablePath.value_or(QCoreApplication::applicationFilePath());
    const qint64 pid = environment().processID.value_or(QCoreApplication::applicationPid());
    QCoro::Task<InstallResult> swapping = unpackAndSwap(version, package, unpackedPath(version), executable, pid);
    const InstallResult result = co_await std::move(swapping);
    // The report is empty for causes such as a folder without write access, where the user gets
    // the text and nothing is sent.
    if (result.error) {
        if (!result.report.isEmpty()) {
            QCoro::Task<> reporting = report(result.report);
            co_await std::move(reporting);
        }
        co_return result.error;
    }
    // The swap script waits for this process id to vanish, so without the exit the new bundle
    // would not be put in place. QCoreApplication::exit only asks the event loop to stop and
    // returns, hence the co_return after it.
    if (environment().exit)
        environment().exit(0);
    else
        QCoreApplication::exit(0);
    co_return std::nullopt;
}

} // namespace kesh
