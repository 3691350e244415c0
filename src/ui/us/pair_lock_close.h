#pragma once

class QWidget;

#include <functional>

#include "src/ui/home/us_space.h"

namespace kesh::im {
class UsLock;
}

namespace kesh::ui::us {

// Closes page with the pages pushed above it (a page that fills the right
// pane empties the pane).
void closeUsPage(QWidget* page);
// Closes page, with the pages pushed above it, when the couple-space lock
// engages. Without a lock, the signed-in account's.
void closeWhenUsLocks(QWidget* page, im::UsLock* lock = nullptr);

// From then on, the space's lock engaging closes every open chat of the
// space, in the right pane or pushed as a page, wherever it was opened from
// (nothing without a lock: the stores are not installed). The space is read
// anew each time, as the account's stores come and go.
void closeSpaceChatsWhenUsLocks(std::function<home::UsSpace()> space);
// Closes the open chats that belong to the space now.
void closeSpaceChats(const home::UsSpace& space);

} // namespace kesh::ui::us
