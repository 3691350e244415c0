#pragma once

#include "src/square/video_player.h"

#include <QImage>
#include <QList>
#include <QUrl>

#include <optional>

namespace kesh::test {

// A video player whose state a test reports by hand; it remembers the
// commands it was given.
class FakeVideoPlayer : public kesh::square::VideoPlayer {
public:
    explicit FakeVideoPlayer(QUrl source = {}) : source(std::move(source)) {}
    void setLooping(bool on) override { looping = on; }
    void setVolume(double v) override { volume = v; }
    void play() override
    {
        ++plays;
        v.playing = true;
        emit changed();
    }
    void pause() override
    {
        v.playing = false;
        emit changed();
    }
    void seek(qint64 positionMs) override
    {
        seeks.append(positionMs);
        v.positionMs = positionMs;
        emit changed();
    }
    kesh::square::VideoValue value() const override { return v; }
    QImage picture() const override { return shown; }
    // A new picture, as the platform's sink delivers one.
    void show(QImage picture)
    {
        shown = std::move(picture);
        emit frame();
    }
    void report(kesh::square::VideoValue next)
    {
        v = next;
        emit changed();
    }
    // Initialised, neither buffering nor failed.
    void initialise()
    {
        kesh::square::VideoValue next = v;
        next.initialised = true;
        next.durationMs = 4000;
        report(next);
    }

    QUrl source;
    kesh::square::VideoValue v;
    std::optional<bool> looping;
    std::optional<double> volume;
    int plays = 0;
    QList<qint64> seeks;
    QImage shown;
};

} // namespace kesh::test
