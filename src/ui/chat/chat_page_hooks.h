#pragma once

#include <QString>

#include <functional>

#include "openim/client/message_records.h"

namespace kesh::ui::chat {

class ChatPageState;
struct ChatCommentsRoute;

// The places where the chat features of later screens join the page: each
// is called at its point of the page's life and does nothing while empty.
struct ChatHooks {
    using Step = std::function<void(ChatPageState&)>;

    // Opening, after the subscriptions: tool bar layout, message menu, group
    // and channel information, bot profile, burn setting, pin and milestone
    // settings, the first pins and scheduled messages.
    Step opened;
    // After every history page and every new or sent message: channel view
    // sweep, burn start of seen rows, pin resolution, reactions check.
    Step rowsChanged;
    // A pin notice arrived: the pins are refreshed.
    Step pinNotice;
    // The application came back to the front (after the read mark).
    Step resumed;
    // Periodic refreshes while the page is open; a timer runs only when its
    // hook is set. Reactions every 8,000 ms plus a random 0 to 1,999 ms drawn
    // once per page, pins every 15 s, scheduled messages every 30 s.
    Step reactionsTick;
    Step pinsTick;
    Step scheduledTick;
    // The group or its members changed (groups only).
    Step groupChanged;
    // Closing, before the subscriptions end.
    Step closing;
    // Opens the comments of a channel post as a route over the page; the
    // route's closed() is called when it closes. Empty: no comments page.
    std::function<void(ChatPageState&, const ChatCommentsRoute&)> openComments;
};

// The hooks every new chat page starts with; set once at start-up.
ChatHooks& defaultChatHooks();

} // namespace kesh::ui::chat
