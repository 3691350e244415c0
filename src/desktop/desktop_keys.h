#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

#include "src/desktop/shortcuts.h"
#include "src/util/observable.h"

namespace kesh {

// Gives the view of the home page that started the keys, or nullptr once gone.
using ViewSource = std::function<QObject*()>;

// The shortcut bindings and the screenshot hot key of this device.
class DesktopKeys {
public:
    static Observable<Bindings>& bindings();
    static Observable<QString>& screenshot();
    static Observable<bool>& screenshotOk();

    // Loads the bindings and the hot key, registers the hot key with the host
    // and runs a screenshot when it is pressed. Acts only the first time.
    static QCoro::Task<> start(ViewSource view);
    static QCoro::Task<> setBinding(ShortcutAction action, QString combo);
    static QCoro::Task<> resetBindings();
    static QCoro::Task<bool> setScreenshot(QString combo);
    static QCoro::Task<> pauseScreenshot(bool paused);
    // The hot-key screenshot routine.
    static QCoro::Task<> shot(ViewSource view);

    // Tests: forgets that start ran and restores the defaults.
    static void resetForTesting();
};

} // namespace kesh
