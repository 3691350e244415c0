#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace kesh::square {

// What a video player reports.
struct VideoValue {
    bool initialised = false;
    bool buffering = false;
    bool playing = false;
    qint64 positionMs = 0;
    qint64 durationMs = 0;
    QSize size;
    std::optional<QString> error;
};

// The platform video player a feed video drives: made for one source, it
// initialises by itself (value().initialised, or an error), then plays,
// pauses and loops; emits changed() on every change of its value and frame()
// with each new picture.
class VideoPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void setLooping(bool on) = 0;
    virtual void setVolume(double volume) = 0; // 0..1
    virtual void play() = 0;
    virtual void pause() = 0;
    // Moves to a position; a player that cannot seek stays where it is.
    virtual void seek(qint64 positionMs) { Q_UNUSED(positionMs); }
    virtual VideoValue value() const = 0;
    // The latest picture; null before the first.
    virtual QImage picture() const = 0;

signals:
    void changed();
    void frame();
};

using VideoPlayerFactory = std::function<std::unique_ptr<VideoPlayer>(QUrl source)>;

// Players on Qt Multimedia: frames through a video sink (painted by the
// screens), sound through an audio output made once the media has sound; no
// sound device plays silently.
VideoPlayerFactory qtVideoPlayers();

} // namespace kesh::square
