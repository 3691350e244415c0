#include "src/ui/widgets/lifecycle.h"

#include <QGuiApplication>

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
} // namespace

AppLifecycle& AppLifecycle::I()
{
    static auto* self = new AppLifecycle;
    return *self;
}

AppLifecycle::AppLifecycle() : Observable<Lifecycle>(Lifecycle::Resumed)
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        set(fromQt(app->applicationState()));
        connect(app, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState s) { set(fromQt(s)); });
    }
}

} // namespace kesh::ui
