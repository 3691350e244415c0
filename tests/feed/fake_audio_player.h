/*
 * Stands in for the music player by writing each command into a log and playing nothing. The log
 * is shared, so a test can read it after giving the player away, and several players can write to
 * the same one.
 */
#pragma once

#include "src/square/feed_music.h"

#include <QUrl>

#include <memory>

namespace kesh::test {

// What a fake music player was told last.
struct FmPlayerLog {
    QUrl source;
    bool looping = false;
    // -1 means no seek yet, distinct from a seek to 0.
    qint64 seekMs = -1;
    double volume = -1;
    bool playing = false;
    int stops = 0;
};

// A music player that only records.
class FmFakePlayer final : public kesh::square::AudioPlayer {
public:
    explicit FmFakePlayer(std::shared_ptr<FmPlayerLog> log) : log_(std::move(log)) {}
    void setSource(const QUrl& source) override { log_->source = source; }
    void setLooping(bool on) override { log_->looping = on; }
    void seek(qint64 ms) override { log_->seekMs = ms; }
    void setVolume(double volume) override { log_->volume = volume; }
    void play() override { log_->playing = true; }
    void pause() override { log_->playing = false; }
    void stop() override
    {
        log_->playing = false;
        ++log_->stops;
    }

private:
    std::shared_ptr<FmPlayerLog> log_;
};

} // namespace kesh::test
