#pragma once

#include <QPoint>
#include <QWidget>

class QLabel;

namespace kesh::calls {
class CallService;
}
namespace kesh::rtc {
class VideoRenderer;
}

namespace kesh::ui::calls {

class VideoView;

// The small floating card of a minimised call, at the top right of the
// window: the peer's video or a green handset, with the running time or the
// status. Dragged, it moves with the pointer, kept inside the window; a
// click brings the full screen back.
class CallCard : public QWidget {
    Q_OBJECT
public:
    CallCard(kesh::calls::CallService& service, rtc::VideoRenderer* remote, QWidget* parent = nullptr);

    void refresh(bool ready, qint64 nowMs);
    void tick(qint64 nowMs);
    // Places the card in a window of that size, inside it whatever the drag offset.
    void place(const QSize& window);
    QPoint offset() const { return offset_; }
    QString line() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    kesh::calls::CallService& service_;
    VideoView* video_;
    QLabel* line_;
    bool showsVideo_ = false;
    QPoint offset_;
    QPoint pressAt_;
    QPoint offsetAtPress_;
    bool pressed_ = false;
    bool dragged_ = false;
};

} // namespace kesh::ui::calls
