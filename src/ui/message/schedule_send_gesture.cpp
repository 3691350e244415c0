/*
 * Lets a button open a scheduling menu on a long or secondary press without losing its plain
 * click. The gesture is a child of the button and watches its events through an event filter: a
 * left press starts a timer, and held() opens the menu if the button is still down when the timer
 * fires. The filter then swallows the release. Two flags carry what has happened from one event to
 * the next.
 */
#include "src/ui/message/schedule_send_gesture.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

#include "src/i18n/i18n.h"
#include "src/ui/widgets/popup_place.h"

namespace kesh::ui::message {

namespace {

const char* const kScheduleGestureName = "scheduleSendGesture";

} // namespace

ScheduleSendGesture* ScheduleSendGesture::wrap(QAbstractButton* button, std::function<void()> action,
                                               im::TimerFactory timers)
{
    if (!button)
        return nullptr;
    // The old gesture goes first, so a button has at most one and wrapping again replaces the
    // action. An empty action stops after this step, which is how a gesture is removed.
    delete of(button);
    if (!action)
        return nullptr;
    return new ScheduleSendGesture(button, std::move(action), timers ? std::move(timers) : im::qtTimers());
}

ScheduleSendGesture* ScheduleSendGesture::of(const QAbstractButton* button)
{
    return button ? button->findChild<ScheduleSendGesture*>(QLatin1String(kScheduleGestureName),
                                                            Qt::FindDirectChildrenOnly)
                  : nullptr;
}

ScheduleSendGesture::ScheduleSendGesture(QAbstractButton* button, std::function<void()> action,
                                         im::TimerFactory timers)
    : QObject(button), button_(button), action_(std::move(action)), hold_(timers())
{
    // of() finds the gesture by this name among the button's direct children, so both must use the
    // same constant.
    setObjectName(QLatin1String(kScheduleGestureName));
    button_->installEventFilter(this);
}

QMenu* ScheduleSendGesture::menu() const
{
    return button_->findChild<QMenu*>(QStringLiteral("schedule-menu"), Qt::FindDirectChildrenOnly);
}

QMenu* ScheduleSendGesture::openMenu(const QPoint& globalPos)
{
    if (QMenu* open = menu())
        open->close();
    auto* popup = new QMenu(button_);
    popup->setObjectName(QStringLiteral("schedule-menu"));
    popup->setAttribute(Qt::WA_DeleteOnClose);
    QAction* entry = popup->addAction(t(QStringLiteral("channels.schedule")));
    entry->setObjectName(QStringLiteral("schedule-entry"));
    // The action outlives a gesture taken away while its menu is open.
    connect(entry, &QAction::triggered, popup, [run = action_] { run(); });
    popupInWindow(popup, globalPos, button_);
    return popup;
}

void ScheduleSendGesture::held()
{
    // A button that is no longer down, for example because the pointer was dragged off it, gets no
    // menu.
    if (!button_->isDown())
        return;
    heldOpen_ = true;
    button_->setDown(false);
    openMenu(pressedAt_);
}

bool ScheduleSendGesture::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != button_ || !button_->isEnabled())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(event);
        if (m->button() == Qt::LeftButton) {
            // An open menu may take the release for itself and leave the flag set, which would
            // swallow the release of the next plain click.
            heldOpen_ = false;
            pressedAt_ = m->globalPosition().toPoint();
            hold_->start(kLongPressMs, [self = QPointer<ScheduleSendGesture>(this)] {
                if (self)
                    self->held();
            });
        } else if (m->button() == Qt::RightButton) {
            // A context-menu event without a click, such as one from the keyboard, also sets the
            // flag; clearing it here keeps this click's release working.
            contextSeen_ = false;
        }
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(event);
        if (m->button() == Qt::RightButton) {
            // Where the platform makes no context-menu event of the click.
            if (!contextSeen_)
                openMenu(m->globalPosition().toPoint());
            contextSeen_ = false;
            return true;
        }
        if (m->button() != Qt::LeftButton)
            return false;
        // A release after 200 ms stops the 500 ms timer and reaches the button as a click. After a
        // long press the release is consumed, so the button does not click.
        hold_->stop();
        if (heldOpen_) {
            heldOpen_ = false;
            return true;
        }
        return false;
    }
    case QEvent::ContextMenu:
        contextSeen_ = true;
        openMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    default:
        return false;
    }
}

} // namespace kesh::ui::message

#include "moc_schedule_send_gesture.cpp"
