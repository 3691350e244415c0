#pragma once

class QWidget;

namespace kesh::im {
class UsLock;
}

namespace kesh::ui::us {

// Closes page, with the pages pushed above it, when the couple-space lock
// engages. Without a lock, the signed-in account's.
void closeWhenUsLocks(QWidget* page, im::UsLock* lock = nullptr);

// From then on, the lock engaging closes every open chat of the space, in
// the right pane or pushed as a page, wherever it was opened from. Without a
// lock, the signed-in account's (nothing when the stores are not installed).
void closeSpaceChatsWhenUsLocks(im::UsLock* lock = nullptr);
// Closes the open chats of the space now (the lock has engaged).
void closeSpaceChats();

} // namespace kesh::ui::us
