#pragma once

#include <QList>
#include <QWidget>

#include "src/ui/calls/call_view_model.h"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace kesh::calls {
class CallService;
}
namespace kesh::rtc {
class VideoRenderer;
}

namespace kesh::ui {
class Avatar;
}

namespace kesh::ui::calls {

class CallButton;
class VideoView;

// The buttons of the screen, centred and wrapping.
class CallButtons : public QWidget {
    Q_OBJECT
public:
    explicit CallButtons(QWidget* parent = nullptr);
    // Rebuilds the buttons when the list changed; pressed gives the action.
    void show(const QList<CallButtonFace>& faces, const std::function<void(CallAction)>& pressed);
    QList<CallButton*> buttons() const { return buttons_; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void place();
    QList<CallButtonFace> specs_;
    QList<CallButton*> buttons_;
};

// The full call screen over the whole window: the peer's video or avatar,
// name and status, the own preview and the buttons of the phase.
class CallScreen : public QWidget {
    Q_OBJECT
public:
    CallScreen(kesh::calls::CallService& service, rtc::VideoRenderer* local, rtc::VideoRenderer* remote,
               QWidget* parent = nullptr);

    // Everything again from the service; ready: the renderers are initialised.
    void refresh(bool ready, qint64 nowMs);
    // The running time only.
    void tick(qint64 nowMs);

    // Accept answered with an error text.
    std::function<void(QString)> onError;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void placeVideo();
    void act(CallAction action);

    kesh::calls::CallService& service_;
    VideoView* remoteView_;
    VideoView* preview_;
    QWidget* column_;
    QWidget* topLine_;
    QToolButton* minimize_;
    QLabel* chip_;
    QWidget* videoHeader_;
    QLabel* videoName_;
    QLabel* videoStatus_;
    QWidget* plainHeader_;
    QWidget* gap_;
    Avatar* avatar_;
    QLabel* name_;
    QLabel* status_;
    QLabel* peerMuted_;
    CallButtons* buttons_;
};

} // namespace kesh::ui::calls
