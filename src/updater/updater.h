#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/updater/update_manifest.h"

namespace kesh {

using ProgressCallback = std::function<void(double)>;

// Checks the manifest, downloads a package resumably, verifies its SHA-256
// digest and hands the swap of the bundles to a detached script.
class Updater {
public:
    static constexpr int kDownloadConnectTimeoutMs = 20000;
    static constexpr int kDownloadReceiveTimeoutMs = 60000;

    // An offer, or none; fails only when every manifest address failed.
    static QCoro::Task<std::optional<AvailableUpdate>> check(bool manual = false, QString skipped = {});
    static QCoro::Task<QString> currentVersion();
    // An error text; on success the process exits.
    static QCoro::Task<std::optional<QString>> downloadAndInstall(AvailableUpdate update, ProgressCallback onProgress);
    // Installs the verified package already in the working folder.
    static QCoro::Task<std::optional<QString>> install(AvailableUpdate update);

    // The manifest addresses: "/linux/latest.json" ("/macos/latest.json" on
    // macOS) on the download server (KESH_DOWNLOAD_SERVER, else the default server).
    static QStringList manifestAddresses();
    // The working folder, private to the user.
    static QString workFolder();
    static QString packagePath(const QString& version);
    static QString partialPath(const QString& version) { return packagePath(version) + QStringLiteral(".part"); }
    static QString unpackedPath(const QString& version);

    // Seams for tests.
    struct Environment {
        std::optional<QStringList> manifestAddresses;
        std::optional<QString> workFolder;
        std::optional<QString> executablePath;
        std::optional<qint64> processID;
        std::function<void(int code)> exit;                  // none: the application's exit
        std::function<QCoro::Task<>(int ms)> wait;           // between download attempts; none: a timer
        std::function<QCoro::Task<>(QString report)> report; // crash reports; none: the system bridge
    };
    static Environment& environment();
};

} // namespace kesh
