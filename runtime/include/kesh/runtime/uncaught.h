#pragma once

#include <QString>

#include <exception>
#include <functional>

#include "kesh/runtime/export.h"

class QEvent;
class QObject;

namespace kesh::rt {

// Failures that escape an event handler (building, laying out, painting or
// handling input of a view, a timer, a queued call) while the host delivers an
// event. The application installs the hook; without one they are dumped.
using ViewErrorHook = std::function<void(std::exception_ptr error, const QString& context)>;

// Replaces the hook; an empty one restores the default dump.
KESH_RUNTIME_API void setViewErrorHook(ViewErrorHook hook);

// Hands a failure to the hook. A hook that fails itself falls back to the dump.
KESH_RUNTIME_API void reportViewError(std::exception_ptr error, const QString& context);

// The runtime's standard console dump of such a failure (a warning).
KESH_RUNTIME_API void dumpViewError(std::exception_ptr error, const QString& context);

// The failure's own text: what() of a standard exception, else "unknown failure".
KESH_RUNTIME_API QString failureText(std::exception_ptr error);

// Where a failure happened: the event type and its receiver, e.g.
// "while delivering MouseButtonPress to QPushButton \"send\"".
KESH_RUNTIME_API QString deliveryContext(const QObject* receiver, const QEvent* event);

} // namespace kesh::rt
