/*
 * Keeps downloaded files on disk, one sub-folder per address, and lets callers who want the same
 * path share one download. The first caller registers a flight under the final path and starts the
 * download, which writes a .part file, renames it into place, drops the entry and wakes the
 * waiters. A file already at its final path is given back without a fetch. Pruning consults the
 * table of running downloads and the count of CacheUse marks; neither table has a lock, so calls
 * must stay on one thread.
 */
#include "src/media/download_cache.h"

#include "src/util/one_shot.h"
#include "src/media/http_download.h"
#include "src/media/media_url.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <memory>

namespace kesh::media {

namespace {

using PathFlight = kesh::OneShot<QString>;

// Final path -> the download of that file; present only while it runs.
QHash<QString, std::shared_ptr<PathFlight>>& downloading()
{
    static QHash<QString, std::shared_ptr<PathFlight>> table;
    return table;
}

// Sub-folder -> number of live CacheUse marks.
QHash<QString, int>& inUse()
{
    static QHash<QString, int> table;
    return table;
}

// The name must be the same in each run for files on disk to be found again, which MD5 gives and
// the per-process seed of qHash does not.
QString folderKey(const QString& url)
{
    return QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex().left(16));
}

// Both tables are compared as text, so folder must be an absolute path without a trailing slash,
// as QFileInfo gives it.
bool busy(const QString& folder)
{
    if (inUse().value(folder) > 0)
        return true;
    // The slash keeps folder "/f/12" from matching a download in "/f/123".
    const QString prefix = folder + QLatin1Char('/');
    for (auto it = downloading().cbegin(); it != downloading().cend(); ++it) {
        if (it.key().startsWith(prefix))
            return true;
    }
    return false;
}

QCoro::Task<void> runDownload(QString finalPath, QString url, FetchFn fetch, std::shared_ptr<PathFlight> flight)
{
    try {
        // Existence is enough to count as complete, because a body reaches this path just by the
        // rename below.
        if (!QFileInfo::exists(finalPath)) {
            const QString folder = QFileInfo(finalPath).absolutePath();
            if (!QDir().mkpath(folder))
                throw DownloadError(DownloadError::Kind::Disk, QStringLiteral("cannot create %1").arg(folder));
            // The partial file sits in the same folder, so the rename stays on one file system.
            const QString part = finalPath + QStringLiteral(".part");
            auto fetching = fetch(url, part);
            co_await std::move(fetching);
            // QFile::rename does not overwrite, and a file may have appeared here while the fetch
            // was suspended.
            QFile::remove(finalPath);
            if (!QFile::rename(part, finalPath)) {
                QFile::remove(part);
                throw DownloadError(DownloadError::Kind::Disk, QStringLiteral("cannot move %1").arg(part));
            }
        }
        // The entry goes before the waiters are told, so a caller arriving later starts a new
        // flight, which finds the file on disk.
        downloading().remove(finalPath);
        flight->complete(finalPath);
    } catch (...) {
        downloading().remove(finalPath);
        flight->fail(std::current_exception());
    }
}

QCoro::Task<void> httpFetch(QString url, QString path, ProgressFn onProgress)
{
    DownloadOptions options;
    if (onProgress) {
        // Without a known total there is no fraction to report; 256 of 1024 bytes gives 0.25.
        options.onProgress = [onProgress](qint64 received, qint64 total) {
            if (total > 0)
                onProgress(double(received) / double(total));
        };
    }
    QUrl target(url);
    co_await downloadToFile(std::move(target), std::move(path), std::move(options));
}

} // namespace

QString downloadCacheDir()
{
    return privateTempFolder() + QStringLiteral("/files");
}

QString sanitizeFileName(const QString& name)
{
    QString out = name;
    for (QChar& c : out) {
        switch (c.unicode()) {
        case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
            c = QLatin1Char('_');
            break;
        default:
            break;
        }
    }
    // "." and ".." hold no replaced character, yet would name the sub-folder itself or the root
    // above it.
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String(".."))
        return QStringLiteral("file");
    return out;
}

QString cachedPathIn(const QString& root, const QString& url, const QString& name)
{
    return root + QLatin1Char('/') + folderKey(url) + QLatin1Char('/') + sanitizeFileName(name);
}

QCoro::Task<QString> cachedDownloadIn(QString root, QString url, QString name, FetchFn fetch)
{
    const QString finalPath = cachedPathIn(root, url, name);
    std::shared_ptr<PathFlight> flight = downloading().value(finalPath);
    // A caller that joins a running download has its own fetch dropped, so progress goes to the
    // caller that started it.
    if (!flight) {
        flight = std::make_shared<PathFlight>();
        // Registered before the start, because a download whose file exists can finish inside the
        // call and remove its entry.
        downloading().insert(finalPath, flight);
        runDownload(finalPath, url, std::move(fetch), flight);
    }
    QCoro::Task<QString> waiting = flight->wait();
    QString path = co_await std::move(waiting);
    co_return path;
}

QCoro::Task<QString> cachedDownload(QString url, QString name, ProgressFn onProgress)
{
    FetchFn fetch = [onProgress](QString u, QString p) { return httpFetch(std::move(u), std::move(p), onProgress); };
    QString root = downloadCacheDir();
    QString path = co_await cachedDownloadIn(std::move(root), std::move(url), std::move(name), std::move(fetch));
    co_return path;
}

std::optional<QString> cachedFileOf(const QString& url)
{
    // The name is part of the path, so an address cached under another name is not found here.
    const QString path = cachedPathIn(downloadCacheDir(), url, QStringLiteral("music.m4a"));
    if (QFileInfo(path).isFile())
        return path;
    return std::nullopt;
}

int cachedDownloadsRunning()
{
    return int(downloading().size());
}

void forgetDownloadsIn(const QString& root, const QStringList& urls)
{
    for (const QString& url : urls) {
        QDir folder(root + QLatin1Char('/') + folderKey(url));
        if (folder.exists() && !folder.removeRecursively())
            return;
    }
}

void forgetDownloads(const QStringList& urls)
{
    forgetDownloadsIn(downloadCacheDir(), urls);
}

void pruneDownloadsIn(const QString& root, const QDateTime& now)
{
    QDir dir(root);
    if (!dir.exists())
        return;
    // 2592000 seconds are 30 days. A folder's time moves when entries are added, renamed or
    // removed, not when a file is read.
    const QDateTime cutoff = now.addSecs(-2592000);
    const auto entries = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        if (entry.lastModified() >= cutoff || busy(entry.absoluteFilePath()))
            continue;
        if (!QDir(entry.absoluteFilePath()).removeRecursively())
            return;
    }
}

void pruneDownloads()
{
    pruneDownloadsIn(downloadCacheDir(), QDateTime::currentDateTimeUtc());
}

CacheUse::CacheUse(QString path) : folder_(QFileInfo(path).absolutePath())
{
    // The first mark of a folder creates its count at 0 and raises it to 1.
    ++inUse()[folder_];
}

CacheUse::~CacheUse()
{
    // The entry goes with the last mark, so the table holds just the folders in use.
    if (--inUse()[folder_] <= 0)
        inUse().remove(folder_);
}

} // namespace kesh::media
