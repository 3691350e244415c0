#pragma once

#include "src/api/stories/story_records.h"
#include "src/square/feed_video.h"
#include "src/stories/story_cursor.h"
#include "src/ui/stories/story_openers.h"

#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QElapsedTimer;
class QTimer;
class QToolButton;
class QVariantAnimation;

namespace kesh::ui::stories {

class StoryFrame;
class StoryHeaderBar;
class StoryReplyBar;
class StoryOwnerBar;

// How long a story's clock runs, in milliseconds: a video for its player's
// length when that is known and under a minute, else for the record's length
// capped at a minute (a minute when unknown); a picture 5 s, 15 s with music.
int storyDisplayMs(const api::Story& story, qint64 playerDurationMs = 0);

// Where the viewer's videos come from, and the video cache's wish list it
// sets (the current video's head while missing, then the next videos'): the
// process's cache, proxy and players unless a test sets them.
struct StoryVideoSeams {
    kesh::square::FeedVideo::Sources sources;
    std::function<void(QStringList urls)> want;
};
std::function<StoryVideoSeams()>& storyVideoSeams();
// Replaces the video cache's wish list through those seams.
void wantStoryVideos(QStringList urls);

// What the column beside a square story shows and calls back.
struct StorySideInputs {
    api::Story story;
    bool mine = false;
    bool faceInert = false; // the owner's face opens nothing
    bool liked = false;
    std::function<void()> onFace, onLike, onComments, onShare;
    std::function<void(const QString& word)> onMore; // "report" or "block"
    std::function<void(bool open)> onMenu;           // the more menu opened or closed
};
// The square's actions on its stories, set when the square installs: the
// column beside a square story and the operations behind it. While the
// column is unset, square stories show none.
struct StorySideHook {
    std::function<QWidget*(StorySideInputs inputs, QWidget* parent)> column;
    std::function<QCoro::Task<>(QWidget* context, api::Story story)> share;
    std::function<QCoro::Task<>(QWidget* context, api::Story story)> report;
    // Asks, then hides the user from the square: true when it did.
    std::function<QCoro::Task<bool>(QWidget* context, QString userID)> block;
    // The comments sheet: the number of comments when it closed, none before they loaded.
    std::function<QCoro::Task<std::optional<qint64>>(QWidget* context, api::Story story)> comments;
    // The user's profile over the viewer, completing when it closes.
    std::function<QCoro::Task<>(QWidget* context, QString userID)> profile;
};
StorySideHook& storySideHook();

// The full-screen page on which stories play one at a time: a picture for its
// display time, a video for its length, then the next story, across people. Taps, keys, the wheel and
// vertical drags move; holding, a dialog or typing a reply pauses. Other
// people's stories are marked seen and can be answered with a reaction or a
// text sent to their owner; the own stories show their viewers and can be
// deleted.
class StoryViewerPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHoldMs = 350;
    static constexpr int kDragSteps = 80;
    static constexpr double kFlingPxPerSecond = 300;

    StoryViewerPage(QList<api::StoryGroup> groups, qsizetype index, std::optional<qsizetype> startAt = std::nullopt,
                    std::optional<SquareSource> square = std::nullopt, QWidget* parent = nullptr);
    ~StoryViewerPage() override;

    const kesh::stories::StoryCursor& cursor() const { return cur_; }
    bool ready() const { return ready_; }
    bool failed() const { return failed_; }
    // The story clock: its value runs from 0 to 1 over the display time.
    QVariantAnimation* clock() const { return clock_; }
    bool playing() const;
    std::optional<int> viewerCount() const { return viewerCount_; }
    StoryFrame* frame() const { return frame_; }
    StoryHeaderBar* header() const { return header_; }
    StoryReplyBar* replyBar() const { return replyBar_; }
    StoryOwnerBar* ownerBar() const { return ownerBar_; }
    // The current story's video player; none for a picture.
    kesh::square::FeedVideo* video() const { return video_; }
    // The owner token under which the viewer plays the stories' music.
    static QString musicOwner() { return QStringLiteral("story"); }
    bool buffering() const { return buffering_; }
    // The square context: the source that pages its people.
    bool squareContext() const { return square_.has_value(); }
    // The column of square actions beside the story; none outside the square
    // context or while the square has not installed it.
    QWidget* side() const { return side_; }
    // The story ids liked in this page's life.
    const QSet<QString>& liked() const { return liked_; }

    // Moves (also what the inputs call).
    void next();
    void prev();
    void person(int step);
    void close();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void showCurrent();
    void sync();
    void restart();
    void layoutColumn();
    bool mine() const;
    bool replying() const;
    QCoro::Task<> loadMedia(api::Story story, quint64 seq);
    // A video story: its poster, then the player, whose readiness sets the clock.
    void loadVideo(const api::Story& story, quint64 seq);
    // Square context: the current person's complete stories, once per page.
    QCoro::Task<> loadPerson();
    // Square context: more people past the last one, or the page closes.
    QCoro::Task<> morePeople();
    QCoro::Task<> loadPoster(QString thumb, quint64 seq);
    // The story's music on the shared player, held while the story is paused.
    QCoro::Task<> loadMusic(api::NoteMusic music, quint64 seq);
    void onVideo(quint64 seq, kesh::square::FeedVideo* video);
    void dropVideo();
    // Loads the next stories' pictures, posters and video heads ahead.
    void fetchAhead();
    QCoro::Task<> loadViewerCount(QString storyID, quint64 seq);
    QCoro::Task<> send(QString emoji, QString text);
    QCoro::Task<> hold(std::function<QCoro::Task<>()> action);
    QCoro::Task<> showViewers();
    QCoro::Task<> deleteStory();
    // Saves the current story's picture or video to a file the user picks.
    QCoro::Task<> saveStory();
    void ownerMenu();
    // Square context: the side column for the current story, made anew.
    void buildSide();
    // Replaces the story with the same id in the current group, on screen too.
    void setStory(const api::Story& story);
    // The story with that id in the group now current.
    std::optional<api::Story> storyInGroup(const QString& storyID) const;
    QCoro::Task<> like();
    QCoro::Task<> showComments();
    QCoro::Task<> squareMenu(QString word);
    QCoro::Task<> block(api::Story story);

    std::shared_ptr<QList<api::StoryGroup>> groups_;
    std::optional<SquareSource> square_;
    QSet<QString> fetched_;
    bool loadingMore_ = false;
    kesh::stories::StoryCursor cur_;
    kesh::stories::WheelStepper wheel_;
    quint64 seq_ = 0;
    bool ready_ = false;
    bool failed_ = false;
    bool held_ = false;
    bool dialog_ = false;
    bool shown_ = false;
    bool closing_ = false;
    bool buffering_ = false;
    bool videoFrame_ = false; // the video's picture replaced the poster
    bool musicReady_ = false; // the current story's music is loaded on the shared player
    std::optional<QSizeF> mediaSize_;
    std::optional<int> viewerCount_;
    kesh::square::FeedVideo* video_ = nullptr;

    QWidget* column_;
    StoryFrame* frame_;
    StoryHeaderBar* header_;
    StoryReplyBar* replyBar_;
    StoryOwnerBar* ownerBar_;
    QWidget* side_ = nullptr;
    bool sideMenu_ = false; // the side's more menu is open
    QSet<QString> liked_;
    QToolButton* closeButton_;
    QToolButton* menuButton_;
    QVariantAnimation* clock_;
    QTimer* holdTimer_;
    QElapsedTimer* pressClock_;
    std::optional<QPointF> pressAt_;
    double drag_ = 0;
};

} // namespace kesh::ui::stories
