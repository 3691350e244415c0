#pragma once

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "openim/client/conversation_records.h"
#include "src/ui/chat/chat_page_deps.h"

namespace kesh::ui::chat {

class ChatLayout;
class ChatPageState;
class ChatPageWiring;

// The screen of one conversation, made with its conversation record, which
// it keeps for its whole life. It owns one state; closing the page (its
// destruction) ends the state's timers and subscriptions.
class ChatPage : public QWidget {
    Q_OBJECT
public:
    // On the process-wide IM service.
    explicit ChatPage(openim::ConversationInfo conversation, QWidget* parent = nullptr);
    ChatPage(openim::ConversationInfo conversation, ChatDeps deps, QWidget* parent = nullptr);
    ~ChatPage() override;

    ChatPageState& state() const { return *state_; }
    ChatLayout& layoutView() const { return *layout_; }
    ChatPageWiring& wiring() const { return *wiring_; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    static QCoro::Task<> sendText(QPointer<ChatPage> self, QString text);

    ChatPageState* state_ = nullptr;
    ChatLayout* layout_ = nullptr;
    ChatPageWiring* wiring_ = nullptr;
};

} // namespace kesh::ui::chat
