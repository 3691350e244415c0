#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

namespace kesh::rtc {

// The newest picture of a video track, on the event loop: each new frame
// replaces the one before (frames the loop had no time for are dropped).
class VideoFrames : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const QImage& latest() const { return latest_; }
    qint64 count() const { return count_; }
    // Called on the event loop by the track's producer.
    void deliver(QImage frame)
    {
        latest_ = std::move(frame);
        ++count_;
        emit arrived();
    }

signals:
    void arrived();

private:
    QImage latest_;
    qint64 count_ = 0;
};

// One audio or video track, local (from user media) or remote (from a peer
// connection). Used on the event loop only.
class MediaStreamTrack {
public:
    virtual ~MediaStreamTrack() = default;
    virtual QString id() const = 0;
    virtual QString kind() const = 0;  // "audio" or "video"
    // A disabled track sends silence or black frames.
    virtual bool enabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    // Releases the device or the receiver; a stopped track stays stopped.
    virtual void stop() = 0;
    virtual bool stopped() const = 0;
    // Video: the frames of the track; audio: none.
    virtual VideoFrames* frames() { return nullptr; }
    // Audio: the level of the last 100 ms, 0 (silence) to 1 (full scale); video: 0.
    virtual double audioLevel() const { return 0; }

    bool isAudio() const { return kind() == QLatin1String("audio"); }
    bool isVideo() const { return kind() == QLatin1String("video"); }
};

using TrackPtr = std::shared_ptr<MediaStreamTrack>;

// A group of tracks. Disposing it releases nothing by itself: tracks are stopped one by one.
class MediaStream {
public:
    explicit MediaStream(QString id) : id_(std::move(id)) {}
    virtual ~MediaStream() = default;

    QString id() const { return id_; }
    QList<TrackPtr> getTracks() const { return tracks_; }
    QList<TrackPtr> getAudioTracks() const { return ofKind(QStringLiteral("audio")); }
    QList<TrackPtr> getVideoTracks() const { return ofKind(QStringLiteral("video")); }
    void addTrack(TrackPtr track)
    {
        if (track && !tracks_.contains(track))
            tracks_ << std::move(track);
    }
    void removeTrack(const TrackPtr& track) { tracks_.removeAll(track); }
    virtual void dispose() { disposed_ = true; }
    bool disposed() const { return disposed_; }

private:
    QList<TrackPtr> ofKind(const QString& kind) const
    {
        QList<TrackPtr> out;
        for (const TrackPtr& t : tracks_)
            if (t->kind() == kind)
                out << t;
        return out;
    }

    QString id_;
    QList<TrackPtr> tracks_;
    bool disposed_ = false;
};

using StreamPtr = std::shared_ptr<MediaStream>;

} // namespace kesh::rtc
