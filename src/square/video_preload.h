#pragma once

#include "src/api/square/feed_records.h"
#include "src/im/im_timer.h"
#include "src/im/moments/post_list.h"
#include "src/media/net_policy.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace kesh::square {

// Warms the videos pane while the user is elsewhere: a few seconds after the
// home page starts it, fetches the first page of video notes, wants the heads
// of the first videos from the video cache, warms their covers and music, and
// keeps the page for the pane for ten minutes. Never runs while the pane is
// up, while the application is not in front or while nobody is signed in.
class VideoPreload : public QObject {
    Q_OBJECT
public:
    struct Seams {
        std::function<QCoro::Task<kesh::im::PostPage>()> fetch; // the first page of video notes
        std::function<kesh::media::NetState()> net;
        std::function<bool()> signedIn;
        std::function<bool()> inFront;
        std::function<void(QString url)> warmImage;
        std::function<void(kesh::api::NoteMusic music)> music;
        std::function<qint64()> now; // ms
        std::function<QCoro::Task<>()> cacheReady;
        std::function<void(QStringList urls, QList<qint64> heads)> want;
        kesh::im::TimerFactory timers;
    };

    static constexpr int kSettleMs = 6000;
    static constexpr qint64 kPageLifeMs = 600000;
    static constexpr qint64 kFirstHead = 2097152;
    static constexpr qint64 kOtherHead = 1048576;
    static constexpr int kMaxMusic = 5;

    static VideoPreload& I();
    explicit VideoPreload(Seams seams = {}, QObject* parent = nullptr);
    ~VideoPreload() override;
    void setSeams(Seams seams);

    // Arms a run after the settle time, when gate then allows it; gives the
    // generation to stop with.
    int start(std::function<bool()> gate);
    // Drops everything; an older generation than the current one changes nothing.
    void stop(std::optional<int> generation = std::nullopt);
    void paneUp();
    // The kept page when at most ten minutes old; handed out once.
    std::optional<kesh::im::PostPage> takePage();
    // Wants the kept heads from the cache again.
    void idle();
    // The number of videos wanted, or 0.
    QCoro::Task<int> run(int generation);

    int generation() const { return generation_; }
    bool armed() const { return timer_ && timer_->isActive(); }
    const QStringList& urls() const { return urls_; }
    const QList<qint64>& heads() const { return heads_; }

private:
    Seams seams_;
    std::unique_ptr<kesh::im::Timer> timer_;
    int generation_ = 0;
    std::optional<kesh::im::PostPage> page_;
    std::optional<qint64> pageTime_;
    QStringList urls_;
    QList<qint64> heads_;
    bool paneShown_ = false;
};

// A post's first video item's safe address, or none.
std::optional<QString> videoUrlOf(const kesh::api::MomentPost& post);
// Its poster's safe address, or none.
std::optional<QString> videoCoverOf(const kesh::api::MomentPost& post);

} // namespace kesh::square
