/*
 * Holds one shared hook set, created on first use, and tests view visibility.
 */
#include "src/desktop/ui_hooks.h"

#include <QVariant>

namespace kesh {

UiHooks& UiHooks::I()
{
    static UiHooks hooks;
    return hooks;
}

bool viewShown(const QObject* view) { return view && view->property("visible").toBool(); }

} // namespace kesh
