/*
 * Holds the rules for media addresses, temporary files and the names and labels shown for media.
 * safeMediaUrl() checks an address against the configured server and rewrites it to that server's
 * scheme and port. tempPath() builds on privateTempFolder() and hands out increasing time stamps
 * as file names. The remaining functions compute their result from their arguments alone.
 */
#include "src/media/media_url.h"

#include "src/api/server_address.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <chrono>
#include <stdexcept>

namespace kesh::media {

namespace {

qint64 nowMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

int effectivePort(const QUrl& url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : url.scheme() == QLatin1String("http") ? 80 : -1);
}

} // namespace

std::optional<QString> safeMediaUrl(const std::optional<QString>& value)
{
    if (!value || value->isEmpty())
        return std::nullopt;
    // Strict parsing rejects malformed addresses instead of repairing them, and an address must
    // name a host to be compared at all.
    const QUrl url(*value, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;

    const QUrl server(api::origin());
    if (!server.isValid() || server.host().isEmpty())
        return std::nullopt;
    // QUrl keeps host names in lower case already; compare explicitly anyway.
    if (url.host().toLower() != server.host().toLower())
        return std::nullopt;

    QUrl result = url;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") && server.scheme() == QLatin1String("https")) {
        result.setScheme(server.scheme());
        result.setPort(server.port());
    } else if (scheme != server.scheme()) {
        return std::nullopt;
    }
    // An address without a port means its scheme's default port.
    if (effectivePort(result) != effectivePort(server))
        return std::nullopt;
    // The server's own port is written only when the server names one.
    result.setPort(server.port());
    return result.toString(QUrl::FullyEncoded);
}

std::optional<QString> ownLocalPath(const QString& path, bool own)
{
    if (own && !path.isEmpty())
        return path;
    return std::nullopt;
}

QString privateTempFolder()
{
#ifdef Q_OS_MACOS
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
#else
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
#endif
    const QFileDevice::Permissions own = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                         | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
    // Permissions are changed just when they differ from the wanted set. A failure is logged and
    // the path still returned, which is why tempPath() checks for the folder itself.
    if (!QDir().mkpath(dir) || (QFile::permissions(dir) != own && !QFile::setPermissions(dir, own)))
        qWarning("media: the temporary folder %s cannot be made private", qPrintable(dir));
    return dir;
}

QString tempPath(const QString& ext)
{
    const QString dir = privateTempFolder();
    if (!QFileInfo(dir).isDir())
        throw std::runtime_error("temporary folder unavailable");
    const qint64 micros = nowMicros();
    // Two calls in one millisecond must not give the same path.
    static qint64 last = 0;
    // When the clock stands still or steps back, the stamp goes one past the last: with last at
    // 100 and the clock at 100 or 90, the result is 101. The stamps therefore keep rising within
    // one run.
    const qint64 stamp = micros > last ? micros : last + 1;
    last = stamp;
    return dir + QLatin1Char('/') + QString::number(stamp) + QLatin1Char('.') + ext;
}

QString voiceFileName(const QString& url)
{
    static const QRegularExpression ext(QStringLiteral("\\.([A-Za-z0-9]{1,5})$"));
    const QUrl parsed(url, QUrl::StrictMode);
    QString found = QStringLiteral("m4a");
    if (parsed.isValid()) {
        const QString path = parsed.path();
        const QString segment = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        const auto m = ext.match(segment);
        if (m.hasMatch())
            found = m.captured(1);
    }
    return QStringLiteral("voice.") + found;
}

QString mediaSaveName(const QString& source, bool video, qint64 nowMs)
{
    QString path = source;
    // Web addresses are reduced to their path first, or a query would end up in the file name.
    // Local paths are taken as they are, since "?" and "#" can be part of a name.
    if (source.startsWith(QLatin1String("http://")) || source.startsWith(QLatin1String("https://")))
        path = QUrl(source).path();
    static const QRegularExpression seps(QStringLiteral("[/\\\\]"));
    // split() returns at least one element, even for an empty path, so last() has something to
    // return.
    const QString last = path.split(seps).last();
    static const QRegularExpression ext(QStringLiteral("\\.[A-Za-z0-9]{1,5}$"));
    if (ext.match(last).hasMatch())
        return last;
    return QStringLiteral("kesh-%1.%2").arg(nowMs).arg(video ? QStringLiteral("mp4") : QStringLiteral("jpg"));
}

QString durationLabel(qint64 seconds)
{
    const qint64 s = seconds < 0 ? 0 : seconds;
    // 125 seconds give "2:05". Minutes are not carried into hours, so 3600 seconds give "60:00".
    return QString::number(s / 60) + QLatin1Char(':') + QStringLiteral("%1").arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString sizeLabel(qint64 bytes)
{
    // Each unit starts exactly at its power of 1024: 1023 gives "1023 B" and 1536 gives "1.5 KB".
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1048576)
        return QString::number(bytes / 1024.0, 'f', 1) + QStringLiteral(" KB");
    if (bytes >= 1073741824)
        return QString::number(bytes / 1073741824.0, 'f', 2) + QStringLiteral(" GB");
    return QString::number(bytes / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

} // namespace kesh::media
