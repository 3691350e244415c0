#pragma once

#include "openim/client/conversation_records.h"
#include "src/api/stories/story_records.h"
#include "src/ui/stories/story_frame.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QMediaPlayer;
class QPushButton;
class QToolButton;
class QVideoSink;

namespace kesh::ui::stories {

class StoryFilterStrip;
class StoryEditorPage;

// The editor's canvas: the story frame with editable overlays. A press on an
// overlay and a move drags it (the bin shows; released over the bin it is
// deleted), a click on a text edits it, the wheel scales it (turns it with
// Shift), and a quick horizontal drag elsewhere changes the filter.
class StoryEditCanvas : public StoryFrame {
    Q_OBJECT
public:
    explicit StoryEditCanvas(StoryEditorPage* page);

    // The index of the topmost overlay under the point (widget coordinates).
    std::optional<qsizetype> overlayAt(QPointF point) const;
    // The bin: 52 px across (64 while something is over it), centred 12 px
    // above the bottom; only while a drag runs.
    QRectF binRect() const;
    bool onBin(QPointF point) const;
    bool dragging() const { return dragIndex_.has_value(); }
    bool overBin() const { return overBin_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    StoryEditorPage* page_;
    std::optional<qsizetype> pressed_;
    QPointF pressAt_;
    std::optional<qsizetype> dragIndex_;
    std::optional<api::StoryOverlay> dragStart_;
    bool overBin_ = false;
    // The last points of a drag on the media, for the fling's velocity.
    QPointF flingFrom_;
    qint64 flingFromMs_ = 0;
    QPointF flingLast_;
    qint64 flingLastMs_ = 0;
    bool onMedia_ = false;
};

// The full-window page that turns one picked picture or video into a story:
// filter, texts and stickers, the audience, then publishing it or sending it
// to a chat. Closes with the published or sent path on success.
class StoryEditorPage : public QWidget {
    Q_OBJECT
public:
    StoryEditorPage(QString path, bool video, QWidget* parent = nullptr);
    ~StoryEditorPage() override;

    const QString& path() const { return path_; }
    bool isVideo() const { return video_; }
    const QList<api::StoryOverlay>& overlays() const { return overlays_; }
    int filter() const { return filter_; }
    const std::optional<QSizeF>& mediaSize() const { return size_; }
    const api::StoryVisibility& visibility() const { return vis_; }
    const std::optional<api::NoteMusic>& music() const { return music_; }
    bool busy() const { return busy_; }
    bool edited() const { return !overlays_.isEmpty() || filter_ != 0; }
    StoryEditCanvas* canvas() const { return canvas_; }
    // The video's length in whole seconds; 0 for a picture.
    qint64 seconds() const;

    void setFilter(int index);
    // Replaces the overlay at index (a new list); out of range does nothing.
    void setOverlay(qsizetype index, const api::StoryOverlay& overlay);
    void removeOverlay(qsizetype index);
    // Appends an overlay; false (and nothing added) at the limit.
    bool addOverlay(const api::StoryOverlay& overlay);
    QCoro::Task<> editText(std::optional<qsizetype> index = std::nullopt);
    QCoro::Task<> addSticker();
    QCoro::Task<> chooseVisibility();
    QCoro::Task<> chooseMusic();
    QCoro::Task<> publish();
    QCoro::Task<> sendToFriend();
    // Asks before dropping edits; closes without a result.
    QCoro::Task<> leave();
    // The file sent to a chat: the picked file when unedited, else the canvas
    // rendered at the media's size into a JPEG in the private temporary folder.
    QCoro::Task<QString> flattened();

signals:
    void stateChanged();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QCoro::Task<> load();
    QCoro::Task<> preselectSquare();
    // Runs one action at a time with the busy layer shown.
    QCoro::Task<> run(std::function<QCoro::Task<>()> action);
    QCoro::Task<> publishNow();
    QCoro::Task<> sendNow(openim::ConversationInfo conversation);
    void refresh();
    void closeWith(QVariant result);

    QString path_;
    bool video_;
    QList<api::StoryOverlay> overlays_;
    int filter_ = 0;
    std::optional<QSizeF> size_;
    api::StoryVisibility vis_;
    std::optional<api::NoteMusic> music_;
    bool busy_ = false;
    bool closed_ = false;
    StoryEditCanvas* canvas_;
    StoryFilterStrip* strip_;
    QWidget* dim_;
    QToolButton* musicButton_;
    QPushButton* audience_;
    QPushButton* send_;
    QPushButton* publish_;
    QMediaPlayer* player_ = nullptr;
    QVideoSink* sink_ = nullptr;
};

// The music picker of the editor: given the present track and whether the
// media has its own sound, the chosen track (which may be none) or, outer
// none, nothing chosen. Unset until the square's picker exists; the music
// button is hidden meanwhile.
using StoryMusicPicker = std::function<QCoro::Task<std::optional<std::optional<api::NoteMusic>>>(
    QWidget* context, std::optional<api::NoteMusic> present, bool ownSound)>;
StoryMusicPicker& storyMusicPicker();

// Sets storyEditorHook to push the editor on the root navigator.
void installStoryEditor();

} // namespace kesh::ui::stories
