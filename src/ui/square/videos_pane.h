#pragma once

#include "src/api/moments/moment_records.h"
#include "src/im/im_timer.h"
#include "src/square/feed_music.h"
#include "src/square/feed_video.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QLabel;
class QPushButton;

namespace kesh::im {
class PostList;
}
namespace kesh::square {
class VideoWatch;
}

namespace kesh::ui::square {

// The videos pane: square notes with a video, one per page, paged by a wheel
// gesture, the arrow and page keys or a drag. Only the current video plays and
// only while the pane is active; once the page settles (8 s, or as soon as the
// video shows or fails) the previous and next posts get paused players when
// the video cache holds their heads, and the cache fetches ahead. At most
// three players exist.
class VideosPane : public QWidget {
    Q_OBJECT
public:
    struct Seams {
        kesh::square::FeedVideo::Sources sources = kesh::square::FeedVideo::appSources();
        kesh::im::TimerFactory timers;
        int fadeMs = 250;
    };
    static constexpr int kSettleMs = 8000;

    // list: the video notes, owned by the caller.
    VideosPane(kesh::im::PostList* list, Seams seams, QWidget* parent = nullptr);
    ~VideosPane() override;

    void setActive(bool active);
    bool active() const { return active_; }
    int index() const { return index_; }
    bool settled() const { return settled_; }
    // Goes to a page (clamped); the way every gesture pages.
    void goTo(int page);
    QList<kesh::api::MomentPost> posts() const;
    kesh::square::FeedVideo* player(const QString& postId) const;
    QStringList playerIds() const;
    const std::optional<QString>& currentId() const { return currentId_; }
    kesh::square::VideoWatch& watch() { return *watch_; }
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void changed();
    void sync(bool resume = false);
    void warm();
    void make(const kesh::api::MomentPost& post, const QString& url);
    void onVideo(const QString& id);
    QCoro::Task<> startMusic(QString id, kesh::api::NoteMusic music);
    void pauseAll();
    void dropPlayer(const QString& id);
    void rebuildPage();
    void updateOverlay();
    void placeChrome();
    void more(const QString& id);
    QRectF pictureRect(const kesh::api::MomentPost& post) const;

    QPointer<kesh::im::PostList> list_;
    Seams seams_;
    std::unique_ptr<kesh::square::VideoWatch> watch_;
    QList<std::pair<QString, kesh::square::FeedVideo*>> players_;
    QSet<QString> ready_;
    int index_ = 0;
    bool active_ = false;
    bool settled_ = false;
    std::optional<QString> currentId_;
    std::unique_ptr<kesh::im::Timer> settleTimer_;
    std::unique_ptr<kesh::im::Timer> fadeTimer_;
    std::optional<QString> warmedCover_;
    qint64 wheelAt_ = 0;
    std::optional<QPoint> pressAt_;
    bool syncQueued_ = false;
    std::optional<kesh::square::MusicFollower> follower_;

    QWidget* chrome_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* spinner_ = nullptr;
    QPushButton* retry_ = nullptr;
};

} // namespace kesh::ui::square
