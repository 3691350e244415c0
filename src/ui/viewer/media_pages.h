#pragma once

#include <QDateTime>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QTransform>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/ui/widgets/file_actions.h"

class QLabel;
class QMediaPlayer;
class QToolButton;

// The full-size media viewer: a dark rounded frame over a dimmed window,
// showing one picture or video with zoom, saving and, in a gallery, paging.
namespace kesh::ui::viewer {

class BrokenPicture;
class MediaSpinner;
class ZoomArea;

// Links the gallery's single view to the frame; an empty action is absent.
struct MediaNav {
    QString label;
    std::function<void()> viewAll;
    std::function<void()> previous;
    std::function<void()> next;
};

// A page shown by showMediaViewer; its frame takes boxSize() of the window.
class MediaViewer : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual QSizeF boxSize(const QSizeF& window) const = 0;

signals:
    // The page wants another box size (the gallery switched views).
    void boxChanged();
};

// The frame's size for media of a size (absent or not positive: unknown) in a window.
QSizeF mediaBoxSize(std::optional<QSizeF> media, const QSizeF& window);
// The text begins with "http://" or "https://" (case-sensitive).
bool isWebUrl(const QString& text);
// The file name offered when saving the source.
QString mediaSaveName(const QString& source, bool video, qint64 nowMs = QDateTime::currentMSecsSinceEpoch());

// Shows viewer as a modal dialog over the window of context; a click on the
// dimmed barrier, the close button or Escape closes it. Completes on close.
QCoro::Task<> showMediaViewer(QWidget* context, MediaViewer* viewer);
QCoro::Task<> openImage(QWidget* context, std::optional<QString> url, std::optional<QString> localPath);
QCoro::Task<> openVideo(QWidget* context, QString source);
// Closes the media viewer dialog that holds w.
void closeMediaViewer(QWidget* w);

// The frame both pages put their content into: bar with zoom, label, grid,
// save and close; the zoomable content; optional controls; arrows and keys.
class MediaFrame : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool video = false;
        std::optional<QString> saveSource;
        QWidget* controls = nullptr;
        std::function<void()> tap;
        std::optional<MediaNav> nav;
    };
    MediaFrame(ZoomArea* content, Options options, QWidget* parent = nullptr);
    ~MediaFrame() override;

    ZoomArea* content() const { return content_; }
    const QTransform& transform() const { return transform_; }
    void setTransform(const QTransform& t);
    // The largest scale factor of the transform on any axis.
    qreal scale() const;
    QSizeF viewport() const { return viewport_; }
    bool saving() const { return saving_; }
    qreal dragDistance() const { return drag_; }

    // Zoom buttons: 1.25 in, 0.8 out, about the viewport's centre, 1 to 5.
    void zoom(qreal factor);
    // Adds a horizontal drag delta (only counted while a nav is set and not zoomed in).
    void dragBy(qreal dx);
    // The end of a drag: above +60 previous, below -60 next.
    void swiped();
    QCoro::Task<> save();

    QLabel* percentLabel() const { return percent_; }
    QToolButton* saveButton() const { return save_; }
    QWidget* previousArrow() const { return left_; }
    QWidget* nextArrow() const { return right_; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    friend class ZoomArea;
    void changed();
    void placeArrows();

    ZoomArea* content_;
    Options options_;
    QTransform transform_;
    QSizeF viewport_;
    bool saving_ = false;
    qreal drag_ = 0;
    QLabel* percent_ = nullptr;
    QToolButton* save_ = nullptr;
    QPointer<QWidget> left_;
    QPointer<QWidget> right_;
};

// The content area: the media (a picture or video frame) fitted and centred,
// drawn through the frame's transform; overlays (spinner, message, symbol) centred.
class ZoomArea : public QWidget {
    Q_OBJECT
public:
    explicit ZoomArea(QWidget* parent = nullptr);

    void setImage(QImage image);
    const QImage& image() const { return image_; }
    // A widget centred over the area in place of the media (spinner, symbol, text).
    void setOverlay(QWidget* w);
    QWidget* overlay() const { return overlay_; }
    // Draws a large translucent play symbol over the media.
    void setPlaySymbol(bool on);
    bool playSymbol() const { return playSymbol_; }
    // The rectangle the media fills at scale 1, without pan.
    QRectF fittedRect() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    bool event(QEvent* e) override;

private:
    friend class MediaFrame;
    MediaFrame* frame() const { return frame_; }
    void scaleAbout(qreal factor, QPointF at);
    void pan(QPointF d);

    MediaFrame* frame_ = nullptr;
    QImage image_;
    QPointer<QWidget> overlay_;
    bool playSymbol_ = false;
    bool pressed_ = false;
    bool moved_ = false;
    QPointF pressAt_;
    QPointF lastAt_;
};

// A picture: a local file, else a network address through the image cache.
class ImageViewerPage : public MediaViewer {
    Q_OBJECT
public:
    enum class State { Empty, Loading, Shown, Broken };
    ImageViewerPage(std::optional<QString> url, std::optional<QString> localPath, std::optional<QSize> size,
                    bool save, std::optional<MediaNav> nav, QWidget* parent = nullptr);
    QSizeF boxSize(const QSizeF& window) const override;
    State state() const { return state_; }
    MediaFrame* frame() const { return frame_; }

private:
    QCoro::Task<> load();
    void setState(State s, QImage image = {});

    std::optional<QString> url_;
    std::optional<QString> localPath_;
    std::optional<QSize> size_;
    MediaFrame* frame_;
    ZoomArea* area_;
    State state_ = State::Empty;
};

// The seek bar: track, buffered part, played part and knob; click or drag seeks.
class SeekBar : public QWidget {
    Q_OBJECT
public:
    explicit SeekBar(QWidget* parent = nullptr);
    void setValues(qint64 durationMs, qint64 positionMs, qreal bufferedFrom, qreal bufferedTo);
    QSize sizeHint() const override { return {200, 24}; }
    qreal playedFraction() const;
    qreal bufferedTo() const { return bufferedTo_; }

signals:
    void seekRequested(qint64 positionMs);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    qint64 at(qreal x) const;
    qint64 duration_ = 0;
    qint64 position_ = 0;
    qreal bufferedFrom_ = 0;
    qreal bufferedTo_ = 0;
    bool dragging_ = false;
};

// A video from a network address or a local file, on Qt Multimedia.
class VideoPage : public MediaViewer {
    Q_OBJECT
public:
    VideoPage(QString source, std::optional<QSize> size, bool save, std::optional<MediaNav> nav,
              QWidget* parent = nullptr);
    ~VideoPage() override;
    QSizeF boxSize(const QSizeF& window) const override;

    MediaFrame* frame() const { return frame_; }
    std::optional<QString> error() const { return error_; }
    SeekBar* seekBar() const { return seek_; }
    QLabel* timeLabel() const { return time_; }
    void toggle();
    // Shows a still frame with its controls, without a player: a preview of
    // the page as it plays (screenshots of the look).
    void showStill(QImage frame, qint64 durationMs, qint64 positionMs, qreal bufferedTo);

private:
    QCoro::Task<> start();
    void fail();
    void rebuild();

    QString source_;
    std::optional<QSize> size_;
    MediaFrame* frame_ = nullptr;
    ZoomArea* area_ = nullptr;
    QWidget* controls_ = nullptr;
    QToolButton* playButton_ = nullptr;
    SeekBar* seek_ = nullptr;
    QLabel* time_ = nullptr;
    QMediaPlayer* player_ = nullptr;
    bool initialised_ = false;
    std::optional<QString> error_;
    struct Still {
        qint64 durationMs;
        qint64 positionMs;
        qreal bufferedTo;
    };
    std::optional<Still> still_;
};

} // namespace kesh::ui::viewer
