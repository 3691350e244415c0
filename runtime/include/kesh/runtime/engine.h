#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <thread>

#include "kesh/runtime/messenger.h"

class QWidget;

namespace kesh::rt {

class InProcessMessenger;

// The runtime engine of the process: the two ends of the platform messenger
// (host side and application side) and the view the application draws into.
class KESH_RUNTIME_API Engine : public QObject {
    Q_OBJECT
public:
    explicit Engine(QObject* parent = nullptr);
    ~Engine() override;

    // The engine of the process; one is created on first use.
    static Engine& instance();

    // Where host plugins register their channels.
    BinaryMessenger* hostMessenger() const;
    // What the application binding wraps as its platform messenger.
    BinaryMessenger* platformMessenger() const;

    // The container the application's root view goes into.
    QWidget* view() const;
    void setView(QWidget* view);
    // Puts the application's root widget into the view.
    void setRootWidget(QWidget* root);
    // Done once the first root widget has painted its first frame, or the
    // first-frame wait (a second) after it was set when no frame comes (a
    // window that starts hidden): work that can wait for the first page starts here.
    QCoro::Task<> firstFrame();
    void setFirstFrameWait(int ms) { firstFrameWaitMs_ = ms; }

    // Starts loading these libraries (the application library and the native
    // ones it opens the same way), in order, on a thread of its own with their
    // symbols bound at once, while the host builds its window; runApp waits for
    // them. A library that does not load is left to its next loader to report.
    // The first is the application library: its preload entry point, when it has
    // one, runs on that thread after them (work that needs neither the event
    // loop nor widgets, such as files read ahead).
    void preload(QStringList libraryPaths);
    // Loads the application library by path and runs its entry point.
    // Gives false with the loader's message in error when that fails.
    bool runApp(const QString& libraryPath, QString* error = nullptr);

Q_SIGNALS:
    void firstFramePainted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void markFirstFrame();

    std::unique_ptr<InProcessMessenger> hostSide_;
    std::unique_ptr<InProcessMessenger> appSide_;
    QPointer<QWidget> view_;
    QPointer<QWidget> firstRoot_;
    bool framed_ = false;
    int firstFrameWaitMs_ = 1000;
    std::thread preload_;
};

// The entry points the application library exports: its main, and optionally
// what runs on the preload's thread.
extern "C" {
using KeshAppMain = void (*)();
using KeshAppPreload = void (*)();
}
inline constexpr const char* kAppMainSymbol = "kesh_app_main";
inline constexpr const char* kAppPreloadSymbol = "kesh_app_preload";

} // namespace kesh::rt
