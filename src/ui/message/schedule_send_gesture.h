#pragma once

#include <QObject>
#include <QPoint>

#include <functional>
#include <memory>

#include "src/im/im_timer.h"

class QAbstractButton;
class QMenu;

namespace kesh::ui::message {

// Scheduling on a send button: a long press or a secondary click opens a
// one-entry menu ("channels.schedule") at the pointer, and its entry runs the
// action. A plain click still clicks; the release that ends a long press
// does not.
class ScheduleSendGesture : public QObject {
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 500;

    // Gives the button the gesture with the action, or takes it away when the
    // action is empty (the button is then just itself). Timers: none for Qt's.
    static ScheduleSendGesture* wrap(QAbstractButton* button, std::function<void()> action,
                                     im::TimerFactory timers = {});
    // The button's gesture, none without one.
    static ScheduleSendGesture* of(const QAbstractButton* button);

    // Opens the menu at a global position; it deletes itself when closed.
    QMenu* openMenu(const QPoint& globalPos);
    // The menu now open, none when closed.
    QMenu* menu() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ScheduleSendGesture(QAbstractButton* button, std::function<void()> action, im::TimerFactory timers);
    void held();

    QAbstractButton* button_;
    std::function<void()> action_;
    std::unique_ptr<im::Timer> hold_;
    QPoint pressedAt_;
    bool heldOpen_ = false;
    bool contextSeen_ = false;
};

} // namespace kesh::ui::message
