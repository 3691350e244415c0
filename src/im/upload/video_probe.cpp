#include "src/im/upload/video_probe.h"

#include <QFileInfo>
#include <QImage>
#include <QMediaPlayer>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <memory>

#include "src/util/one_shot.h"

namespace kesh::im {

namespace {

// Bounds every probe: a player that never answers ends it.
constexpr int kProbeLimitMs = 15000;

// The player of one probe; settles its result once and is gone afterwards.
template <typename T>
struct Probe {
    QMediaPlayer player;
    QVideoSink sink;
    QTimer limit;
    OneShot<T> done;

    explicit Probe(const QString& path)
    {
        limit.setSingleShot(true);
        limit.setInterval(kProbeLimitMs);
        player.setSource(QUrl::fromLocalFile(path));
    }
};

} // namespace

QCoro::Task<bool> videoThumbnail(QString videoPath, QString jpegPath, int maxSide, int quality)
{
    if (!QFileInfo(videoPath).isFile())
        co_return false;
    auto probe = std::make_shared<Probe<QImage>>(videoPath);
    OneShot<QImage> done = probe->done;
    probe->player.setVideoSink(&probe->sink);
    probe->player.setAudioOutput(nullptr);
    QObject::connect(&probe->sink, &QVideoSink::videoFrameChanged, &probe->sink, [done](const QVideoFrame& frame) mutable {
        if (!frame.isValid())
            return;
        const QImage image = frame.toImage();
        if (!image.isNull())
            done.complete(image);
    });
    QObject::connect(&probe->player, &QMediaPlayer::errorOccurred, &probe->player, [done]() mutable { done.complete(QImage()); });
    QObject::connect(&probe->player, &QMediaPlayer::mediaStatusChanged, &probe->player,
                     [done](QMediaPlayer::MediaStatus s) mutable {
                         if (s == QMediaPlayer::InvalidMedia || s == QMediaPlayer::EndOfMedia)
                             done.complete(QImage());
                     });
    QObject::connect(&probe->limit, &QTimer::timeout, &probe->limit, [done]() mutable { done.complete(QImage()); });
    probe->limit.start();
    probe->player.play();
    QCoro::Task<QImage> waiting = done.wait();
    QImage frame = co_await std::move(waiting);
    probe->player.stop();
    probe.reset();
    if (frame.isNull())
        co_return false;
    if (frame.width() > maxSide || frame.height() > maxSide)
        frame = frame.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    co_return frame.convertToFormat(QImage::Format_RGB32).save(jpegPath, "JPEG", quality);
}

QCoro::Task<qint64> videoSeconds(QString videoPath)
{
    if (!QFileInfo(videoPath).isFile())
        co_return 0;
    auto probe = std::make_shared<Probe<qint64>>(videoPath);
    OneShot<qint64> done = probe->done;
    QMediaPlayer* player = &probe->player;
    auto check = [done, player]() mutable {
        if (player->error() != QMediaPlayer::NoError || player->mediaStatus() == QMediaPlayer::InvalidMedia)
            done.complete(0);
        else if (player->duration() > 0)
            done.complete(player->duration() / 1000);
        else if (player->mediaStatus() == QMediaPlayer::LoadedMedia)
            done.complete(0);
    };
    QObject::connect(player, &QMediaPlayer::durationChanged, player, check);
    QObject::connect(player, &QMediaPlayer::mediaStatusChanged, player, check);
    QObject::connect(player, &QMediaPlayer::errorOccurred, player, check);
    QObject::connect(&probe->limit, &QTimer::timeout, &probe->limit, [done]() mutable { done.complete(0); });
    probe->limit.start();
    check();
    QCoro::Task<qint64> waiting = done.wait();
    const qint64 seconds = co_await std::move(waiting);
    probe.reset();
    co_return seconds;
}

VideoProbe VideoProbe::filled() const
{
    VideoProbe out = *this;
    if (!out.thumbnail)
        out.thumbnail = [](QString video, QString jpeg) { return videoThumbnail(std::move(video), std::move(jpeg)); };
    if (!out.seconds)
        out.seconds = [](QString video) { return videoSeconds(std::move(video)); };
    return out;
}

QString videoTypeOf(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : path.mid(dot + 1).toLower();
    if (ext == QLatin1String("mov"))
        return QStringLiteral("video/quicktime");
    return QStringLiteral("video/") + ext;
}

} // namespace kesh::im
