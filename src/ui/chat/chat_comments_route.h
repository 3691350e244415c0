#pragma once

namespace kesh::ui::chat {

// Sets the default chat hooks' openComments: a channel post's comment link
// pushes the comments page, and the route's closed() runs when it closes.
void installCommentsRoute();

} // namespace kesh::ui::chat
