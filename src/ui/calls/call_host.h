#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "src/rtc/video_renderer.h"

class QLabel;
class QTimer;

namespace kesh::calls {
class CallService;
}

namespace kesh::ui::calls {

class CallCard;
class CallScreen;

// The one-to-one call above every page: wraps the application's content and,
// during a call, lays the full call screen over the whole window or, once
// minimised, the floating card. Everything comes from the call service.
class CallHost : public QWidget {
    Q_OBJECT
public:
    explicit CallHost(QWidget* child, QWidget* parent = nullptr);
    CallHost(QWidget* child, kesh::calls::CallService& service, QWidget* parent = nullptr);
    ~CallHost() override;

    QWidget* child() const { return child_; }
    CallScreen* screen() const { return screen_; }
    CallCard* card() const { return card_; }
    bool ready() const { return ready_; }
    bool ticking() const;
    // The text the snack bar shows now, empty when none.
    QString snack() const;

    // The time used for the running clock; tests set it.
    std::function<qint64()> clock;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void onChanged();
    void showSnack(const QString& text);
    void arrange();
    qint64 now() const;

    QWidget* child_;
    kesh::calls::CallService& service_;
    rtc::VideoRenderer local_;
    rtc::VideoRenderer remote_;
    bool ready_ = false;
    QTimer* tick_;
    CallScreen* screen_;
    CallCard* card_;
    QPointer<QLabel> snack_;
};

} // namespace kesh::ui::calls
