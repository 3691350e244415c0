/*
 * Holds the process-wide default hooks, created on first use.
 */
#include "src/ui/chat/chat_page_hooks.h"

namespace kesh::ui::chat {

ChatHooks& defaultChatHooks()
{
    static ChatHooks hooks;
    return hooks;
}

} // namespace kesh::ui::chat
