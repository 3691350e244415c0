#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include "src/ui/contacts/profile_source.h"

class QWidget;

namespace kesh::ui::contacts {

// Asks whether the user may be nudged (a refusal is toasted), confirms and
// nudges; every failure ends in a toast while context is shown.
QCoro::Task<> askNudge(QWidget* context, QString userID, QString name, NudgeCalls calls = NudgeCalls::fromIm());

} // namespace kesh::ui::contacts
