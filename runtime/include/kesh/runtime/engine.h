#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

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

    // Loads the application library by path and runs its entry point.
    // Gives false with the loader's message in error when that fails.
    bool runApp(const QString& libraryPath, QString* error = nullptr);

private:
    std::unique_ptr<InProcessMessenger> hostSide_;
    std::unique_ptr<InProcessMessenger> appSide_;
    QPointer<QWidget> view_;
};

// The entry point the application library exports.
extern "C" {
using KeshAppMain = void (*)();
}
inline constexpr const char* kAppMainSymbol = "kesh_app_main";

} // namespace kesh::rt
