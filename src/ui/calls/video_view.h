#pragma once

#include <QPointer>
#include <QWidget>

#include "src/rtc/video_renderer.h"

namespace kesh::ui::calls {

// Paints a renderer's newest frame, cropped to cover the view or fitted
// inside it, mirrored or not, with rounded corners when asked.
class VideoView : public QWidget {
    Q_OBJECT
public:
    enum class Fit { cover, contain };

    explicit VideoView(QWidget* parent = nullptr);

    void setRenderer(rtc::VideoRenderer* renderer);
    void setFit(Fit fit);
    void setMirror(bool mirror);
    void setCornerRadius(int radius);
    // Frames painted so far.
    qint64 paintedFrames() const { return painted_; }
    // Distinct frames painted so far: a repaint of the same frame counts once.
    qint64 framesShown() const { return shown_; }
    // Where the last painted frame sits in the view; empty before the first.
    QRect picture() const { return picture_; }

    // Where a frame of that size goes in a view of this size.
    static QRectF placement(const QSizeF& frame, const QSizeF& view, Fit fit);

signals:
    // The painted frame's place in the view changed (its size, or the view's).
    void pictureMoved(QRect picture);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QPointer<rtc::VideoRenderer> renderer_;
    QMetaObject::Connection connection_;
    Fit fit_ = Fit::cover;
    bool mirror_ = false;
    int radius_ = 0;
    qint64 painted_ = 0;
    qint64 shown_ = 0;
    qint64 lastFrame_ = 0;
    QRect picture_;
};

} // namespace kesh::ui::calls
