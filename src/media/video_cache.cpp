/*
 * Downloads the beginnings of wanted videos one at a time and keeps them on disk within a byte
 * budget. want() replaces the wish list and starts pump(), which fetches into a ".part" file,
 * renames it to its cache name, records it in entries_ and goes on to the next. File names carry
 * the key and, for a head, the full length, so scanOnce() can rebuild entries_ from the folder.
 * completeWith() makes a head whole, and prune() deletes the files that have gone unused longest
 * when the budget is exceeded.
 */
#include "src/media/video_cache.h"

#include "src/api/auth_api.h"

#include "src/media/http_download.h"
#include "src/media/media_links.h"
#include "src/media/media_url.h"
#include "src/util/caught.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

namespace kesh::media {

namespace {

constexpr qint64 kRetryAfterMs = 60000;
constexpr qint64 kBackoffMs = 30000;
constexpr int kFailuresBeforeBackoff = 3;
constexpr qint64 kThroughputMinBytes = 204800;
constexpr double kSlowBytesPerSecond = 1048576;

// A ".part" file does not count, so prune() neither sums nor deletes a download in progress.
bool isCacheFile(const QString& name)
{
    return name.endsWith(QLatin1String(".mp4")) || name.endsWith(QLatin1String(".head"));
}

// "bytes a-b/total": the start, or none when the value has another form.
std::optional<qint64> rangeStartOf(const QByteArray& value)
{
    static const QRegularExpression form(QStringLiteral("^\\s*bytes\\s+(\\d+)-\\d+/(\\d+|\\*)\\s*$"));
    const auto m = form.match(QString::fromLatin1(value));
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toLongLong();
}

} // namespace

qint64 CachedVideo::length() const
{
    // Asks the disk each time. For a head this is the part present so far, while total is the size
    // of the full video.
    return QFileInfo(file).size();
}

VideoCache& VideoCache::I()
{
    static VideoCache* cache = new VideoCache();
    return *cache;
}

VideoCache::VideoCache(QString folder, QObject* parent) : QObject(parent), dir_(std::move(folder))
{
    if (dir_.isEmpty())
        dir_ = privateTempFolder() + QStringLiteral("/videos");
    clock_ = [] { return QDateTime::currentMSecsSinceEpoch(); };
    // The budget is read when a fetch starts, so a later change applies to the next download.
    fetch_ = [this](QString url, QString path, qint64 bytes, std::shared_ptr<CancelToken> cancel) {
        return fetchVideoHead(std::move(url), std::move(path), bytes, std::move(cancel), budget);
    };
}

QString VideoCache::keyOf(const QString& url)
{
    return kesh::api::md5Hex(url);
}

QString VideoCache::dir()
{
    // A failed mkpath() leaves the flag false, and the next call tries again.
    if (!dirReady_)
        dirReady_ = QDir().mkpath(dir_);
    return dir_;
}

QCoro::Task<void> VideoCache::ready()
{
    scanOnce();
    co_return;
}

void VideoCache::scanOnce()
{
    if (ready_)
        return;
    ready_ = true;
    // Two forms are accepted: 32 hex digits with ".mp4" for a whole video, and with
    // ".5000000.head" for the beginning of a video of 5000000 bytes.
    static const QRegularExpression form(QStringLiteral("^([0-9a-f]{32})(?:\\.(\\d+)\\.head|\\.mp4)$"));
    QDir folder(dir_);
    if (folder.exists()) {
        const auto files = folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& info : files) {
            const QString name = info.fileName();
            // Left over from an earlier run: pump() calls this scan before it starts its first
            // download, so no running fetch can own the file.
            if (name.endsWith(QLatin1String(".part"))) {
                QFile::remove(info.absoluteFilePath());
                continue;
            }
            const auto m = form.match(name);
            if (!m.hasMatch() || info.size() == 0 || entries_.contains(m.captured(1)))
                continue;
            const qint64 total = m.captured(2).isEmpty() ? info.size() : m.captured(2).toLongLong();
            if (total <= 0)
                continue;
            entries_.insert(m.captured(1), CachedVideo{info.absoluteFilePath(), total});
        }
    }
    prune();
}

std::optional<CachedVideo> VideoCache::entry(const QString& url)
{
    const QString key = keyOf(url);
    const auto it = entries_.constFind(key);
    if (it == entries_.constEnd())
        return std::nullopt;
    // The file can vanish behind the cache's back; dropping the entry lets the video be fetched
    // again.
    if (!QFileInfo::exists(it->file)) {
        entries_.remove(key);
        return std::nullopt;
    }
    return *it;
}

std::optional<QString> VideoCache::fileFor(const QString& url)
{
    const auto e = entry(url);
    if (e && e->whole())
        return e->file;
    return std::nullopt;
}

void VideoCache::touch(const QString& url)
{
    const auto e = entry(url);
    if (!e)
        return;
    QFile file(e->file);
    // setFileTime() needs an open file, and read-only mode leaves the content alone. The
    // modification time is what prune() sorts by, so a touched video is deleted later.
    if (file.open(QIODevice::ReadOnly))
        file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
}

int VideoCache::ahead() const
{
    const bool slow = throughput_ && *throughput_ < kSlowBytesPerSecond;
    return NetPolicy::browseAhead(NetWatch::I().last(), slow);
}

qint64 VideoCache::headBytes(bool first) const
{
    return NetPolicy::headBytes(NetWatch::I().last(), first);
}

std::optional<QString> VideoCache::fetching() const
{
    if (current_)
        return current_->url;
    return std::nullopt;
}

void VideoCache::release(const QString& key)
{
    // The key goes away at zero, which lets prune() delete the file again. Without a matching
    // count, operator[] starts at 0, the result is -1, and the key is removed as well.
    if (--inUse_[key] <= 0)
        inUse_.remove(key);
}

void VideoCache::want(const QStringList& urls, const QList<qint64>& heads, bool startNew)
{
    const qint64 defaultHead = headBytes(false);
    QList<Wanted> list;
    for (int i = 0; i < urls.size(); ++i) {
        if (urls[i].isEmpty())
            continue;
        list.append(Wanted{i < heads.size() ? heads[i] : defaultHead, urls[i]});
    }
    wanted_ = list;
    paused_ = !startNew;
    // A running download goes on while its address is still wanted, even when startNew is false;
    // pausing merely keeps new ones from starting.
    if (current_ && !urls.contains(current_->url))
        current_->cancel->cancel();
    pump();
}

QCoro::Task<void> VideoCache::pump()
{
    // current_ marks the single running download, so further calls return here until it is done.
    if (current_ || paused_)
        co_return;
    if (backoffUntil_ && clock_() < *backoffUntil_)
        co_return;
    dir();
    scanOnce();

    const qint64 now = clock_();
    std::optional<Wanted> next;
    // The first suitable address in list order wins. One that failed less than 60 seconds ago is
    // passed over, so it does not hold up those behind it.
    for (const Wanted& w : std::as_const(wanted_)) {
        if (has(w.url))
            continue;
        const auto failed = failedAt_.constFind(w.url);
        if (failed != failedAt_.constEnd() && now - *failed < kRetryAfterMs)
            continue;
        next = w;
        break;
    }
    if (!next)
        co_return;

    // The cache may be destroyed while the download is awaited. After that, members must not be
    // touched, hence the check of self right after the wait and the local copies of url, key and
    // part.
    QPointer<VideoCache> self(this);
    const QString url = next->url;
    const QString key = keyOf(url);
    const QString part = dir() + QLatin1Char('/') + key + QStringLiteral(".part");
    auto cancel = std::make_shared<CancelToken>();
    current_ = Current{url, cancel};
    QElapsedTimer elapsed;
    elapsed.start();

    std::optional<qint64> reported;
    bool ok = false;
    try {
        auto task = fetch_(url, part, next->bytes, cancel);
        reported = co_await std::move(task);
        ok = true;
    } catch (...) {
        logCaught(lcMediaCaught(), "fetching a video part");
    }
    if (!self)
        co_return;

    const qint64 size = QFileInfo(part).size();
    if (ok && size > 0) {
        // Without a reported total, the file counts as the whole video. A size of 1048576 with a
        // reported 5000000 is stored as a ".5000000.head" file, while a size equal to the total is
        // stored as ".mp4".
        const qint64 full = (!reported || size >= *reported) ? size : *reported;
        const QString target = dir_ + QLatin1Char('/') + key
            + (full == size ? QStringLiteral(".mp4") : QLatin1Char('.') + QString::number(full) + QStringLiteral(".head"));
        // QFile::rename() does not overwrite an existing file, so an old one has to go first.
        QFile::remove(target);
        if (QFile::rename(part, target)) {
            entries_.insert(key, CachedVideo{target, full});
            failures_ = 0;
            const qint64 ms = elapsed.elapsed();
            // Small downloads say more about delay than speed and are left out; the check on ms
            // prevents a division by zero. Otherwise old value and sample count half each: 1000000
            // and 2097152 bytes per second give 1548576.
            if (size > kThroughputMinBytes && ms >= 1) {
                const double sample = double(size) * 1000.0 / double(ms);
                throughput_ = throughput_ ? (*throughput_ * 0.5 + sample * 0.5) : sample;
            }
            // current_ is still set at this point, so a pump() started by an observer returns at
            // once instead of overlapping with this one.
            fetched.set(fetched.value() + 1);
            current_.reset();
            prune();
        } else {
            ok = false;
        }
    } else {
        ok = false;
    }
    if (!ok) {
        QFile::remove(part);
        // A cancelled download is not a failure: it neither blocks its address nor counts towards
        // the back-off.
        if (!cancel->isCancelled()) {
            failedAt_.insert(url, clock_());
            // A success sets the count to 0, so it takes three failures in a row to stop new
            // downloads for 30 seconds. The speed estimate is dropped too and must be measured
            // afresh.
            if (++failures_ >= kFailuresBeforeBackoff) {
                backoffUntil_ = clock_() + kBackoffMs;
                failures_ = 0;
                throughput_.reset();
            }
        }
    }
    current_.reset();
    // During a back-off the chain stops here; a want() after its end sets it going again.
    if (!backoffUntil_ || clock_() >= *backoffUntil_)
        pump();
}

void VideoCache::removeEntriesOf(const QString& file)
{
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->file == file)
            it = entries_.erase(it);
        else
            ++it;
    }
}

void VideoCache::prune()
{
    QDir folder(dir_);
    if (!folder.exists())
        return;
    QFileInfoList files;
    qint64 sum = 0;
    for (const QFileInfo& info : folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
        if (!isCacheFile(info.fileName()))
            continue;
        files.append(info);
        sum += info.size();
    }
    if (sum <= budget)
        return;
    std::stable_sort(files.begin(), files.end(),
                     [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() < b.lastModified(); });
    // Pruning goes down to two thirds, not just below the budget, so that the next few files do
    // not trigger it again. With a budget of 300 MiB, a folder of 330 MiB is cut to 200 MiB or
    // less.
    const qint64 floor = budget * 2 / 3;
    const QString fetchingKey = current_ ? keyOf(current_->url) : QString();
    for (const QFileInfo& info : std::as_const(files)) {
        if (sum <= floor)
            break;
        // The first 32 characters of a cache name are the key. The video being fetched and those
        // in use are skipped, so the sum may stay above the floor.
        const QString key = info.fileName().left(32);
        if (key == fetchingKey || inUse_.contains(key))
            continue;
        // The entry goes before the file, so entries_ does not point to a deleted path.
        removeEntriesOf(info.absoluteFilePath());
        if (!QFile::remove(info.absoluteFilePath()))
            return;
        sum -= info.size();
    }
}

// Appends the missing end of a video to its cached head and renames the result to ".mp4". Once the
// checks on the entry have passed, the file at rest is used up: it is deleted whether or not the
// append works.
void VideoCache::completeWith(const QString& url, const QString& rest)
{
    const auto e = entry(url);
    if (!e || e->whole() || !dirReady_)
        return;
    const qint64 restSize = QFileInfo(rest).size();
    const qint64 before = e->length();
    // Both parts must add up exactly: a head of 1048576 and a rest of 3951424 make 5000000. Any
    // other sum would mean a gap or an overlap.
    if (before + restSize != e->total) {
        QFile::remove(rest);
        return;
    }
    const QString key = keyOf(url);
    QFile head(e->file);
    QFile tail(rest);
    bool appended = false;
    if (head.open(QIODevice::Append) && tail.open(QIODevice::ReadOnly)) {
        appended = true;
        while (!tail.atEnd()) {
            // Copied in pieces of 1 MiB, so memory use does not grow with the video.
            const QByteArray chunk = tail.read(1 << 20);
            if (chunk.isEmpty() || head.write(chunk) != chunk.size()) {
                appended = false;
                break;
            }
        }
    }
    // Closing writes out buffered data before the file is renamed.
    head.close();
    tail.close();
    if (appended) {
        const QString whole = dir_ + QLatin1Char('/') + key + QStringLiteral(".mp4");
        if (QFile::rename(e->file, whole)) {
            entries_.insert(key, CachedVideo{whole, e->total});
            prune();
        }
    } else {
        // A short append leaves a head longer than its name says; drop it.
        head.resize(before);
    }
    QFile::remove(rest);
}

std::optional<qint64> VideoCache::totalOf(const QByteArray& value)
{
    // "bytes 0-99/5000" gives 5000. An unknown total, written "*", and a number too large for 64
    // bits give none.
    static const QRegularExpression tail(QStringLiteral("/(\\d+|\\*)\\s*$"));
    const auto m = tail.match(QString::fromLatin1(value));
    if (!m.hasMatch() || m.captured(1) == QLatin1String("*"))
        return std::nullopt;
    bool ok = false;
    const qint64 total = m.captured(1).toLongLong(&ok);
    return ok ? std::optional<qint64>(total) : std::nullopt;
}

QCoro::Task<std::optional<qint64>> fetchVideoHead(QString url, QString path, qint64 bytes,
                                                  std::shared_ptr<CancelToken> cancel, qint64 maxBytes)
{
    QString source = url;
    const QString resolved = co_await MediaLinks::I().resolve(std::move(source));
    DownloadOptions options;
    // Both ends of a byte range are inclusive, so 1048576 bytes are asked for as
    // "bytes=0-1048575".
    options.headers.emplaceBack("Range", "bytes=0-" + QByteArray::number(bytes - 1));
    options.receiveTimeoutMs = 20000;
    options.cancel = std::move(cancel);
    options.maxBytes = maxBytes;
    QUrl target(resolved);
    const DownloadResult result = co_await downloadToFile(std::move(target), path, std::move(options));
    // Any status but 206 brings no total, and pump() then takes the file's size as the full
    // length.
    if (result.status != 206)
        co_return std::nullopt;
    const QByteArray range = result.header("content-range");
    const auto start = rangeStartOf(range);
    const auto total = VideoCache::totalOf(range);
    // A head must start at byte 0 and name the video's length; anything else
    // cannot be told apart from a whole video.
    if (!start || *start != 0 || !total) {
        // The file is removed before throwing, and the exception makes pump() count this as a
        // failed fetch.
        QFile::remove(path);
        throw DownloadError(DownloadError::Kind::Status,
                            QStringLiteral("unusable content-range \"%1\"").arg(QString::fromLatin1(range)), 206);
    }
    co_return total;
}

} // namespace kesh::media

#include "moc_video_cache.cpp"
