/*
 * Delivers Qt events so that an exception escaping a handler is reported and the event counts as
 * not handled.
 */
#include "guarded_application.h"

#include "kesh/runtime/uncaught.h"

namespace kesh::host {

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        rt::reportViewError(std::current_exception(), rt::deliveryContext(receiver, event));
        return false;
    }
}

} // namespace kesh::host
