#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace kesh {

// A two-button question: cancel closes with false, confirm with true.
struct ConfirmRequest {
    QString title;
    QString body;
    QString cancel;
    QString confirm;
};

// What the desktop services need of the screens. The UI layer fills these at
// start-up; services never open windows themselves. Unfilled hooks do nothing
// (a question is answered false).
struct UiHooks {
    std::function<void(const QString& text)> toast;
    std::function<QCoro::Task<bool>(QObject* view, ConfirmRequest request)> confirm;

    static UiHooks& I();
};

// Whether a view handed to a service is still shown: it exists and its
// "visible" property is true.
bool viewShown(const QObject* view);

} // namespace kesh
