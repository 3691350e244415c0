#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace kesh::media {

// Receives the received fraction (0 to 1) while the total length is known.
using ProgressFn = std::function<void(double)>;
// Leaves the complete body of url at path, or fails (removing its partial file).
using FetchFn = std::function<QCoro::Task<void>(QString url, QString path)>;

// The private temporary folder (privateTempFolder) + "/files".
QString downloadCacheDir();

// Slash, backslash, colon, asterisk, question mark, double quote, angle
// brackets and bar become "_"; an empty name, "." or ".." becomes "file".
QString sanitizeFileName(const QString& name);

// root + "/" + first 16 hex digits of MD5(url) + "/" + sanitised name.
QString cachedPathIn(const QString& root, const QString& url, const QString& name);

// The cached file of url under name, downloaded first when missing. Callers
// asking for one file while it downloads share that download.
QCoro::Task<QString> cachedDownload(QString url, QString name, ProgressFn onProgress = {});
QCoro::Task<QString> cachedDownloadIn(QString root, QString url, QString name, FetchFn fetch);

// The file cachedDownload(url, "music.m4a") gives, when it is there.
std::optional<QString> cachedFileOf(const QString& url);

// Downloads of cachedDownload/cachedDownloadIn still running.
int cachedDownloadsRunning();

// Deletes each address's sub-folder with all its names.
void forgetDownloads(const QStringList& urls);
void forgetDownloadsIn(const QString& root, const QStringList& urls);

// Deletes sub-folders whose last change is more than 30 days before now,
// except those with a download running or a file in use.
void pruneDownloads();
void pruneDownloadsIn(const QString& root, const QDateTime& now);

// Marks a cached file as in use while it lives; pruning keeps its folder.
class CacheUse {
public:
    explicit CacheUse(QString path);
    ~CacheUse();
    CacheUse(const CacheUse&) = delete;
    CacheUse& operator=(const CacheUse&) = delete;

private:
    QString folder_;
};

} // namespace kesh::media
