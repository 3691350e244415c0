#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QFontDatabase>
#include <QMessageBox>

#include "bundle_info.h"
#include "freedesktop_notifications.h"
#include "guarded_application.h"
#include "host_style.h"
#include "kesh/runtime/engine.h"
#include "app_windows.h"
#include "launcher_dock.h"
#include "main_window.h"
#include "single_instance.h"
#include "sound_chime.h"
#include "xcb_hot_key.h"

#include <thread>

int main(int argc, char** argv)
{
    // Failures escaping an event handler go to the application's error hook.
    kesh::host::GuardedApplication app(argc, argv);
    QApplication::setStyle(new kesh::host::HostStyle);
    QCoreApplication::setOrganizationName(QStringLiteral("Kesh"));
    QCoreApplication::setApplicationName(QStringLiteral("Kesh"));
    QGuiApplication::setApplicationDisplayName(kesh::host::displayName());
    QGuiApplication::setDesktopFileName(QStringLiteral("kesh"));
    QApplication::setQuitOnLastWindowClosed(false);

    // A second start shows the running host's window and ends.
    kesh::host::SingleInstance instance(kesh::host::SingleInstance::defaultSocketPath());
    if (!instance.claim())
        return 0;

    // The font database fills while the window is built; its first text would wait for it.
    const std::jthread fonts([] { (void)QFontDatabase::families(); });

    // The desktop services; they outlive the window and its bridge.
    kesh::host::FreedesktopNotifications notifications(QDBusConnection::sessionBus(), kesh::host::displayName());

    // The application library and the IM core's libraries load while the window is
    // built: after the bus's thread has started, as a library loading holds up new threads.
    const QString contents = kesh::host::bundleContentsFolder();
    const QString frameworks = contents + QStringLiteral("/Frameworks/");
    const QString appLibrary = frameworks + QStringLiteral("App.so");
    kesh::rt::Engine& engine = kesh::rt::Engine::instance();
    engine.preload({appLibrary, frameworks + QStringLiteral("libkesh_bridge.so"),
                    frameworks + QStringLiteral("libopenimsdk.so")});

    const std::unique_ptr<kesh::host::XcbHotKey> hotKey = kesh::host::XcbHotKey::forApplication();
    kesh::host::SoundChime chime(kesh::host::chimeAssetPath(contents), kesh::host::chimePlayerPath(contents));

    MainWindow window;
    kesh::host::LauncherDock dock(QDBusConnection::sessionBus(), QStringLiteral("application://kesh.desktop"),
                                  [&window] { return &window; });
    window.setUp(engine, {&notifications, hotKey.get(), &dock, &chime});
    window.show();
    QObject::connect(&instance, &kesh::host::SingleInstance::reopenRequested, &window,
                     &kesh::host::activateApplication);

    QString error;
    if (!engine.runApp(appLibrary, &error)) {
        QMessageBox::critical(&window, kesh::host::displayName(), error);
        return 1;
    }
    return app.exec();
}
