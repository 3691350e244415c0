#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/util/observable.h"

namespace kesh::ui::chat {

using DraftStore = std::function<QCoro::Task<>(QString conversationID, QString draft)>;

// Stores a chat's draft; a failure is ignored.
QCoro::Task<> storeDraftNow(DraftStore store, QString conversationID, QString draft);

// A draft left while the IM session was not ready: stored once the same
// account's session is ready; dropped when that account signs out or another
// becomes active first. A newer draft of the same chat replaces it.
void keepDraft(Observable<bool>& ready, Observable<std::optional<QString>>& userID, QString account,
               QString conversationID, QString draft, DraftStore store);

} // namespace kesh::ui::chat
