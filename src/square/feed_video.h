#pragma once

#include "src/media/load_watch.h"
#include "src/square/video_player.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace kesh::square {

// The player model of one square video: picks where the bytes come from (the
// whole file in the video cache, the loopback proxy over a cached head, or
// the origin after its redirect), owns the platform player for that source,
// remembers whether its owner wants it to play and turns the player's state
// into a load look (spinner, slow notice, failure). A newer open or a
// dispose makes an older open give up and drop what it made.
class FeedVideo : public QObject {
    Q_OBJECT
public:
    struct Sources {
        std::function<QCoro::Task<>()> ready;                                   // the cache's first scan
        std::function<std::optional<QString>(const QString& url)> fileFor;      // the whole cached file
        std::function<bool(const QString& url)> has;                            // a cached head
        std::function<QCoro::Task<std::optional<QString>>(QString url)> proxy;  // loopback address of a head
        std::function<void(const QString& url)> touch;
        std::function<QCoro::Task<QString>(QString url)> resolve;               // the origin's redirect; never fails
        // Waits for a head of an uncached video to reach the cache (its owner
        // wants it); unset: uncached videos play from the origin.
        std::function<QCoro::Task<>(QString url)> awaitHead;
        VideoPlayerFactory players;
    };
    // The video cache, video proxy, media links and Qt players of the process.
    // The platform player does not trust the application's server
    // certificate, so an uncached video waits for its head and plays through
    // the proxy like the others.
    static Sources appSources();

    FeedVideo(QString url, std::function<void()> onChange = {}, Sources sources = appSources(), QObject* parent = nullptr);
    ~FeedVideo() override;

    // Chooses the source and makes the player; nothing when disposed, when a
    // player exists or while another open runs. Source errors reach the caller.
    QCoro::Task<> open();
    void play();
    void pause();
    // Throws the player away and opens again, playing when wanted.
    QCoro::Task<> retry();
    void dispose();

    const QString& url() const { return url_; }
    VideoPlayer* controller() const { return controller_.get(); }
    std::optional<VideoValue> value() const;
    kesh::media::LoadWatch& load() { return *load_; }
    bool wantPlay() const { return wantPlay_; }
    bool disposed() const { return disposed_; }
    bool opening() const { return opening_; }
    // Initialised and either past its start or playing without buffering: the
    // picture then replaces the cover.
    bool showing() const;

    bool looping = true;
    double volume = 1.0;

signals:
    void changed();
    void frame();

private:
    QCoro::Task<> openQuietly();
    void install(std::unique_ptr<VideoPlayer> player);
    void dropController();
    void playerChanged();
    void tick();

    QString url_;
    std::function<void()> onChange_;
    Sources sources_;
    std::unique_ptr<kesh::media::LoadWatch> load_;
    std::unique_ptr<VideoPlayer> controller_;
    bool initApplied_ = false;
    bool wantPlay_ = false;
    bool disposed_ = false;
    bool opening_ = false;
    int generation_ = 0;
};

} // namespace kesh::square
