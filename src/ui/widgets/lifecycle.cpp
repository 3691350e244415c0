#include "src/ui/widgets/lifecycle.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

namespace kesh::ui {

namespace {
Lifecycle fromQt(Qt::ApplicationState s)
{
    switch (s) {
    case Qt::ApplicationActive: return Lifecycle::Resumed;
    case Qt::ApplicationInactive: return Lifecycle::Inactive;
    case Qt::ApplicationHidden: return Lifecycle::Hidden;
    case Qt::ApplicationSuspended: return Lifecycle::Paused;
    }
    return Lifecycle::Resumed;
}

// Windows that stand for the application on screen: not menus, tips or the like.
bool counts(const QWindow* w)
{
    switch (w->type()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop:
        return false;
    default:
        return w->isTopLevel();
    }
}
} // namespace

AppLifecycle& AppLifecycle::I()
{
    static auto* self = new AppLifecycle;
    return *self;
}

AppLifecycle::AppLifecycle() : Observable<Lifecycle>(Lifecycle::Resumed)
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    set(fromQt(app->applicationState()));
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        // The focus leaving the last window is not a return: hidden stays hidden.
        if (!(value() == Lifecycle::Hidden && s == Qt::ApplicationInactive && !anyWindowShown()))
            set(fromQt(s));
    });
    for (QWindow* w : QGuiApplication::topLevelWindows())
        follow(w);
    shown_ = anyWindowShown();
    // Windows made later announce themselves with their first show.
    app->installEventFilter(this);
}

bool AppLifecycle::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched->isWindowType()) {
        follow(static_cast<QWindow*>(watched));
        windowsChanged();
    }
    return false;
}

void AppLifecycle::follow(QWindow* window)
{
    if (windows_.contains(window) || !counts(window))
        return;
    windows_.insert(window);
    connect(window, &QWindow::visibilityChanged, this, [this] { windowsChanged(); });
    // A window going away says nothing by itself: it is hidden first when it
    // was shown, and its views may be half gone while it is destroyed.
    connect(window, &QObject::destroyed, this, [this, window] { windows_.remove(window); });
}

bool AppLifecycle::anyWindowShown() const
{
    for (const QWindow* w : windows_) {
        const QWindow::Visibility v = w->visibility();
        if (w->isVisible() && v != QWindow::Hidden && v != QWindow::Minimized)
            return true;
    }
    return false;
}

void AppLifecycle::windowsChanged()
{
    const bool shown = anyWindowShown();
    if (shown == shown_)
        return;
    shown_ = shown;
    if (!shown)
        set(Lifecycle::Hidden);
    else if (value() == Lifecycle::Hidden)
        set(fromQt(QGuiApplication::applicationState()));
}

} // namespace kesh::ui
