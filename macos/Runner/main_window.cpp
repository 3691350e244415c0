#include "main_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSettings>

#include <algorithm>

#include "app_menu.h"
#include "kesh/runtime/engine.h"
#include "legacy_migration.h"

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Kesh"));
    setMinimumSize(kMinWidth, kMinHeight);
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(300);
    connect(&saveTimer_, &QTimer::timeout, this, &MainWindow::saveFrame);
}

void MainWindow::setUp(kesh::rt::Engine& engine, kesh::host::DesktopBridge::Services services)
{
    // Before anything of the application exists, so it finds its data in place.
    kesh::host::LegacyMigration::runIfNeeded();

    auto* view = new QWidget(this);
    setCentralWidget(view);
    engine.setView(view);

    kesh::host::DesktopBridge::setShared(new kesh::host::DesktopBridge(engine.hostMessenger(), services, this));

    kesh::host::buildAppMenu(this);
    restoreFrame();
    QTimer::singleShot(0, this, [self = QPointer<MainWindow>(this)] {
        if (self)
            kesh::host::localizeAppMenu(self);
    });
}

void MainWindow::restoreFrame()
{
    // The window's own area (without the desktop's frame) and whether it filled
    // the screen: the frame's size is the window manager's and not known before
    // the first show, so a saved frame put the window a title bar lower each start.
    const QVariantMap saved = QSettings().value(QLatin1String(kFrameKey)).toMap();
    const QRect area = saved.value(QStringLiteral("rect")).toRect();
    const bool onAScreen = area.isValid() && std::any_of(QGuiApplication::screens().cbegin(), QGuiApplication::screens().cend(),
                                                         [&area](const QScreen* s) { return s->availableGeometry().intersects(area); });
    if (onAScreen) {
        setGeometry(area);
        if (saved.value(QStringLiteral("maximized")).toBool())
            setWindowState(windowState() | Qt::WindowMaximized);
        return;
    }
    resize(kDefaultWidth, kDefaultHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void MainWindow::saveFrame()
{
    const bool maximized = isMaximized() || isFullScreen();
    // The area before maximising, so that a restore still has a size of its own.
    const QRect area = maximized ? normalGeometry() : geometry();
    QSettings().setValue(QLatin1String(kFrameKey),
                         QVariantMap{{QStringLiteral("rect"), area}, {QStringLiteral("maximized"), isMaximized()}});
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    hide();
    event->ignore();
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    if (isVisible())
        saveTimer_.start();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (isVisible())
        saveTimer_.start();
}

#include "moc_main_window.cpp"
