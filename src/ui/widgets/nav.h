#pragma once

#include <QVariant>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/ui/widgets/split.h"
#include "src/util/observable.h"

namespace kesh::ui {

class Navigator;

// Opens page from the place of context: into the right pane when the window is
// wide and context sits on the root navigator, else on the nearest navigator.
QCoro::Task<QVariant> push(QWidget* context, QWidget* page);
// Wide: pops navigator to its first route and shows page in the pane, completing
// empty on a later turn. Narrow: pushes page on navigator and gives its result.
QCoro::Task<QVariant> showPage(Navigator* navigator, QWidget* page);
// Shows a conversation: in the pane when wide (keeping it when it already shows
// that chat), else as a page pushed over the first route of navigator.
void showChat(Navigator* navigator, const Conversation& conversation);
// Empties the pane; with an identifier only when the pane shows that chat.
void closePaneChat(std::optional<QString> conversationID = std::nullopt);

// The chat of a user or of a group: exactly one is set.
struct ChatTarget {
    QString userID;
    QString groupID;
};
// Finds the conversation of a target; set once at start-up.
using ConversationFinder = std::function<QCoro::Task<Conversation>(ChatTarget target)>;
void setConversationFinder(ConversationFinder finder);

// Finds the target's conversation and shows it; failures become a toast while
// context is still shown.
QCoro::Task<> openChat(QWidget* context, ChatTarget target);

// A request to show one message in the chat page of its conversation.
struct ChatJumpRequest {
    QString conversationID;
    QString clientMsgID;
    qint64 seq = 0; // 0: not known
    bool operator==(const ChatJumpRequest&) const = default;
};

// The process-wide slot: set by a screen after opening the chat, emptied by
// the chat page of that conversation when it takes the request.
Observable<std::optional<ChatJumpRequest>>& pendingChatJump();

} // namespace kesh::ui
