#pragma once

#include "src/ui/calls/floating_box.h"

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
class CallCard : public FloatingBox {
    Q_OBJECT
public:
    CallCard(kesh::calls::CallService& service, rtc::VideoRenderer* remote, QWidget* parent = nullptr);

    void refresh(bool ready, qint64 nowMs);
    void tick(qint64 nowMs);
    QString line() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    kesh::calls::CallService& service_;
    VideoView* video_;
    QLabel* line_;
    bool showsVideo_ = false;
};

} // namespace kesh::ui::calls
