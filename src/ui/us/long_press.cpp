/*
 * Recognises a long left press by filtering a widget's mouse events. A press records its position
 * and starts a single-shot timer; moving too far, releasing, leaving or hiding stops it, and if it
 * runs out first the action is called. From then on fired_ makes the filter swallow moves and the
 * release that ends the press.
 */
#include "src/ui/us/long_press.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QStyleHints>
#include <QTimer>
#include <QWidget>

namespace kesh::ui::us {

namespace {

class LongPressWatch : public QObject {
public:
    LongPressWatch(QWidget* target, std::function<void(QPoint)> action) : QObject(target), target_(target), action_(std::move(action))
    {
        hold_.setSingleShot(true);
        hold_.setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
        connect(&hold_, &QTimer::timeout, this, [this] {
            // Set before the action, which may run its own event loop (a menu, say): a release
            // arriving there must already be swallowed.
            fired_ = true;
            // A button shown pressed would stay so once its release is swallowed.
            if (auto* button = qobject_cast<QAbstractButton*>(target_))
                button->setDown(false);
            action_(at_);
        });
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != target_)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            fired_ = false;
            if (e->button() == Qt::LeftButton) {
                at_ = e->position().toPoint();
                hold_.start();
            } else {
                hold_.stop();
            }
            return false;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            // Manhattan length adds both axes: with a drag distance of 10, a move of 6 across and
            // 5 down (11) cancels, while 6 and 4 does not.
            if (hold_.isActive() && (e->position().toPoint() - at_).manhattanLength() > QApplication::startDragDistance())
                hold_.stop();
            return fired_;
        }
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            hold_.stop();
            const bool swallow = fired_;
            // Cleared only after its value was saved, so this release is swallowed and the next
            // one is not.
            if (event->type() == QEvent::MouseButtonRelease)
                fired_ = false;
            return swallow;
        }
        case QEvent::Hide:
        case QEvent::Leave:
            hold_.stop();
            return false;
        default:
            return false;
        }
    }

private:
    QWidget* target_;
    std::function<void(QPoint)> action_;
    QTimer hold_;
    QPoint at_;
    bool fired_ = false;
};

} // namespace

void onLongPress(QWidget* target, std::function<void(QPoint)> action)
{
    if (target && action)
        new LongPressWatch(target, std::move(action));
}

} // namespace kesh::ui::us
