#pragma once

#include <QApplication>

namespace kesh::host {

// The host's application object: delivers every event and hands what escapes
// a handler to the runtime's reportViewError, so one faulty view cannot end the
// process.
class GuardedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace kesh::host
