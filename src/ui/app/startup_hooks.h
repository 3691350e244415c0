#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

#include "src/util/presence.h"

namespace kesh::ui {

// The toast and the yes-or-no dialog of the toolkit behind the desktop
// services' hooks (screenshot and shortcut feedback).
void installUiHooks();

// Where the presence line reads a user's online state, normally the business API.
using PresenceSource = std::function<QCoro::Task<kesh::Presence>(QString userID)>;

// The presence line fetches from source and reads with presenceLabel.
void installPresenceHooks(PresenceSource source);

} // namespace kesh::ui
