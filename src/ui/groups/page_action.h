#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

namespace kesh::ui::groups {

// The one way the group pages run an action: await it; on success toast
// successText (when not empty) and reload; on failure toast its text and
// reload nothing. Nothing is shown once page is gone. True on success.
QCoro::Task<bool> runPageAction(QPointer<QWidget> page, QCoro::Task<> action, QString successText,
                                std::function<void()> reload);

} // namespace kesh::ui::groups
