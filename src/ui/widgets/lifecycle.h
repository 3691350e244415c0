#pragma once

#include <QSet>

#include "src/util/observable.h"

class QWindow;

namespace kesh::ui {

enum class Lifecycle { Resumed, Inactive, Hidden, Paused };

// Whether a lifecycle state counts as on screen (resumed or inactive).
inline bool onScreen(Lifecycle s) { return s == Lifecycle::Resumed || s == Lifecycle::Inactive; }

// The application's lifecycle state. Resumed while a window of the application
// has the focus, inactive while one is on screen without it, hidden once every
// window that was shown is hidden or minimised (X11 and other desktops report
// only the focus), paused when the platform suspends the application. Tests
// and hosts may set it directly.
class AppLifecycle : public Observable<Lifecycle> {
public:
    static AppLifecycle& I();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppLifecycle();
    void follow(QWindow* window);
    void windowsChanged();
    bool anyWindowShown() const;

    QSet<QWindow*> windows_;
    bool shown_ = false;
};

} // namespace kesh::ui
