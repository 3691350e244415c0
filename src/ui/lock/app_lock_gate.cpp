#include "src/ui/lock/app_lock_gate.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QStackedLayout>
#include <QTimer>

#include "src/im/lock/app_lock.h"
#include "src/ui/lock/app_lock_screen.h"
#include "src/ui/widgets/overlay.h"

namespace kesh::ui {

AppLockGate::AppLockGate(im::AppLock& lock, Observable<bool>& signedIn, std::function<QCoro::Task<>()> forget,
                         QWidget* child, QWidget* parent)
    : QWidget(parent), lock_(lock), signedIn_(signedIn), forget_(std::move(forget)), child_(child)
{
    setObjectName(QStringLiteral("app-lock-gate"));
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(child_);
    lock_.locked.listen(this, [this](const bool&) { follow(); });
    signedIn_.listen(this, [this](const bool&) { follow(); });
    follow();
}

AppLockGate::~AppLockGate()
{
    if (watching_)
        qApp->removeEventFilter(this);
}

void AppLockGate::follow()
{
    const bool show = signedIn_.value() && lock_.locked.value();
    if (show == lockShown())
        return;
    if (show) {
        // A fresh screen for every lock.
        screen_ = new AppLockScreen(lock_, forget_, this);
        stack_->addWidget(screen_);
        stack_->setCurrentWidget(screen_);  // hides the application beneath
        // Built before its window (at start): the other windows are covered
        // once the gate is on screen, so the window it will live in is known.
        if (isVisible())
            cover();
        screen_->field()->setFocus();
    } else {
        AppLockScreen* old = screen_.data();
        screen_.clear();
        stack_->setCurrentWidget(child_);
        stack_->removeWidget(old);
        // The screen may be inside its own button's signal.
        old->hide();
        old->deleteLater();
        uncover();
    }
}

void AppLockGate::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (lockShown() && !watching_)
        cover();
}

void AppLockGate::cover()
{
    QWidget* win = window();
    for (QObject* c : win->children())
        if (auto* layer = qobject_cast<OverlayLayer*>(c); layer && layer->isVisible())
            hideWindow(layer);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != win && w->isVisible())
            hideWindow(w);
    if (!watching_) {
        qApp->installEventFilter(this);
        watching_ = true;
    }
}

void AppLockGate::hideWindow(QWidget* w)
{
    if (w->isWindow() && (w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip)) {
        w->close();  // menus and tips are not given back
        return;
    }
    if (!hidden_.contains(w))
        hidden_.append(w);
    w->hide();
}

void AppLockGate::uncover()
{
    if (watching_) {
        qApp->removeEventFilter(this);
        watching_ = false;
    }
    const auto hidden = std::exchange(hidden_, {});
    for (const QPointer<QWidget>& w : hidden)
        if (w)
            w->show();
}

bool AppLockGate::eventFilter(QObject* watched, QEvent* event)
{
    // A window or overlay that shows up while locked waits for the unlock.
    if (event->type() == QEvent::Show && lockShown()) {
        auto* w = qobject_cast<QWidget*>(watched);
        const bool foreignWindow = w && w->isWindow() && w != window();
        const bool overlay = w && qobject_cast<OverlayLayer*>(w) && w->parentWidget() == window();
        if (foreignWindow || overlay) {
            QPointer<QWidget> target(w);
            QTimer::singleShot(0, this, [this, target] {
                if (target && lockShown() && target->isVisible())
                    hideWindow(target);
            });
        }
    }
    return false;
}

} // namespace kesh::ui

#include "moc_app_lock_gate.cpp"
