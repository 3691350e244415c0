#pragma once

#include <QMainWindow>
#include <QTimer>

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 380;
    static constexpr int kMinHeight = 520;
    static constexpr const char* kFrameKey = "KeshMain";

    explicit MainWindow(QWidget* parent = nullptr);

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
