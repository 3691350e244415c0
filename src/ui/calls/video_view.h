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

    // Where a frame of that size goes in a view of this size.
    static QRectF placement(const QSizeF& frame, const QSizeF& view, Fit fit);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QPointer<rtc::VideoRenderer> renderer_;
    QMetaObject::Connection connection_;
    Fit fit_ = Fit::cover;
    bool mirror_ = false;
    int radius_ = 0;
    qint64 painted_ = 0;
};

} // namespace kesh::ui::calls
