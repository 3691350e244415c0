#pragma once

#include <QMainWindow>
#include <QTimer>

#include "desktop_bridge.h"

namespace kesh::rt {
class Engine;
}

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 380;
    static constexpr int kMinHeight = 520;
    static constexpr int kDefaultWidth = 1100;
    static constexpr int kDefaultHeight = 760;
    static constexpr const char* kFrameKey = "KeshMain";

    explicit MainWindow(QWidget* parent = nullptr);

    // Migrates the former identity's data, gives the engine its view, creates the
    // desktop channel's host side, builds the menu bar, places the window and
    // queues the menu's localisation.
    void setUp(kesh::rt::Engine& engine, kesh::host::DesktopBridge::Services services);

    // Places the window from the saved frame, or at the default size, centred.
    void restoreFrame();

protected:
    // Closing only hides the window; the process keeps running.
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void saveFrame();
    QTimer saveTimer_;
};
