/*
 * Assembles the screen of one chat from its state, layout and wiring, and ties their lives
 * together. The constructor builds them in that order, connects them and opens the state; the
 * destructor closes the state before taking the others down. Row changes reach the layout through
 * the state's changed signal. A typed text given to sendText() enters the timeline first and is
 * then updated with the result of the submit.
 */
#include "src/ui/chat/chat_page.h"

#include <QKeyEvent>
#include <QVBoxLayout>

#include "src/im/im.h"
#include "src/im/msg/message_kinds.h"
#include "src/ui/chat/chat_jump.h"
#include "src/ui/chat/chat_layout.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/chat/chat_page_wiring.h"
#include "src/ui/chat/chat_send.h"
#include "src/ui/chat/drop_files.h"
#include "src/ui/chat/chat_timeline.h"
#include "src/ui/widgets/lifecycle.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::chat {

ChatPage::ChatPage(openim::ConversationInfo conversation, QWidget* parent)
    : ChatPage(std::move(conversation), ChatDeps::fromIm(im::Im::I()), parent)
{
}

ChatPage::ChatPage(openim::ConversationInfo conversation, ChatDeps deps, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chatPage"));
    setProperty("conversationID", conversation.conversationID.value_or(QString()));
    // Set before deps moves into the state. The function holds the page weakly, as copies of deps
    // can outlive it.
    if (!deps.toast)
        deps.toast = [self = QPointer<ChatPage>(this)](QString text) {
            if (self)
                toast(self, text);
        };
    // Read now, because deps is moved from on the next line.
    im::Im* service = deps.im;
    state_ = new ChatPageState(std::move(conversation), std::move(deps), this);
    layout_ = new ChatLayout(*state_, this);
    wiring_ = new ChatPageWiring(this, *state_, *layout_, service,
                                 [this](QString text) { sendText(QPointer<ChatPage>(this), std::move(text)); });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(wiring_->dropArea());
    connect(state_, &ChatPageState::changed, layout_, &ChatLayout::refresh);
    state_->jump().setScroller([layout = layout_](const QString& id) { return layout->scrollToMessage(id); });
    // Current means visible and, where the page sits in a navigator, on top of it; without a
    // navigator, visibility alone decides.
    state_->jump().setCurrent([this] {
        const Navigator* nav = Navigator::of(this);
        return isVisible() && (!nav || nav->topPage() == this);
    });
    // Back in front, or paused; other states change nothing.
    AppLifecycle::I().listen(this, [this](const Lifecycle& s) {
        if (s == Lifecycle::Resumed || s == Lifecycle::Paused)
            state_->lifecycleChanged(s == Lifecycle::Resumed);
    });
    // Opened last, when the signal, the jump's functions and the wiring are in place. The direct
    // refresh draws the first view at once, since rebuild() signals only on a later turn of the
    // event loop.
    state_->open();
    layout_->refresh();
}

ChatPage::~ChatPage()
{
    // Closing runs the closing hook, which still finds the layout and the wiring alive.
    state_->close();
    // The screen goes before the state it reads.
    delete layout_;
    layout_ = nullptr;
    delete wiring_;
    wiring_ = nullptr;
}

void ChatPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    state_->jump().takeJump();
}

void ChatPage::keyPressEvent(QKeyEvent* event)
{
    // The paste chord away from the text fields sends the clipboard's files or picture.
    if (wiring_ && wiring_->send() && wiring_->send()->pasteKey(event))
        return;
    QWidget::keyPressEvent(event);
}

QCoro::Task<> ChatPage::sendText(QPointer<ChatPage> self, QString text)
{
    if (!self)
        co_return;
    // Copies, because the page may be destroyed during the awaits below while the submit still
    // needs both.
    ChatDeps deps = self->state_->deps();
    const openim::ConversationInfo conversation = self->state_->conv();
    if (!deps.createText || !deps.submit)
        co_return;
    openim::Message message;
    try {
        auto creating = deps.createText(text);
        message = co_await std::move(creating);
    } catch (const std::exception& e) {
        // No row was added yet, so there is none to mark as failed.
        qWarning("making a text failed: %s", e.what());
        co_return;
    }
    if (!self)
        co_return;
    // Shown at once as sending, then as the server's copy.
    self->state_->timeline().upsert(message);
    self->state_->rebuild();
    std::optional<openim::Message> copy;
    bool failed = false;
    try {
        auto submitting = deps.submit(conversation, message);
        copy = co_await std::move(submitting);
    } catch (const std::exception& e) {
        qWarning("sending a text failed: %s", e.what());
        failed = true;
    }
    // The submit has run either way; a closed page only misses the update of its row.
    if (!self || !self->state_->shown())
        co_return;
    // A failure puts the own message back with the failed status, and a server copy takes the
    // place of the row. With neither, the message was queued and its row stays as it is.
    if (failed) {
        message.status = im::msg::MsgStatus::failed;
        self->state_->timeline().upsert(message);
    } else if (copy) {
        self->state_->timeline().upsert(*copy);
        self->state_->timeline().cacheSoon();
    }
    self->state_->rebuild();
}

} // namespace kesh::ui::chat

#include "moc_chat_page.cpp"
