#include "app_windows.h"

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "main_window.h"

namespace kesh::host {

namespace {
QList<QPointer<QWidget>>& hiddenWindows()
{
    static QList<QPointer<QWidget>> windows;
    return windows;
}
} // namespace

MainWindow* firstMainWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<MainWindow*>(widget))
            return window;
    }
    return nullptr;
}

void hideApplication()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->isWindow() && !(widget->windowType() == Qt::Popup)) {
            hiddenWindows().append(widget);
            widget->hide();
        }
    }
}

void activateApplication()
{
    const QList<QPointer<QWidget>> hidden = std::exchange(hiddenWindows(), {});
    for (const QPointer<QWidget>& widget : hidden) {
        if (widget)
            widget->show();
    }
    MainWindow* window = firstMainWindow();
    if (!window)
        return;
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace kesh::host
