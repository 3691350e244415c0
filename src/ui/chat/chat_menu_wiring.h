#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "openim/client/message_records.h"
#include "src/ui/chat/chat_actions.h"
#include "src/im/menu/menu_sync.h"
#include "src/ui/chat/chat_edit.h"

class QWidget;

namespace kesh::im {
class Im;
}
namespace kesh::ui::message {
class TimelineModel;
class TimelineView;
} // namespace kesh::ui::message

namespace kesh::ui::chat {

class ChatLayout;
class ChatPageState;
class ChatReactionsPage;
class ChatSelectionBar;

// The server side of editing on the IM service: seq look-ups, the stored
// edit and the process-wide edited texts.
void fillEditServices(ChatEdit::Ports& ports, im::Im& im, const QString& conversationID);

// Joins the message menu, editing, selection and reactions to one chat
// page: the list's menu requests and taps, the rows' reaction chips, the
// selection bar in the bottom bar, and the reactions timer.
class ChatMenuWiring : public QObject {
    Q_OBJECT
public:
    // What the page gives: the composer's text and reply target, the send
    // path, and the toast. Built by the page wiring.
    struct PagePorts {
        std::function<QString()> text;
        std::function<void(const QString&)> setText;
        std::function<std::optional<openim::Message>()> reply;
        std::function<void(std::optional<openim::Message>)> setReply;
        std::function<void()> composerChanged;
        std::function<QCoro::Task<>(openim::Message)> send;
        // Writes a mention's text at the caret.
        std::function<void(const QString& text)> insertMention;
        // The own role level from the page's group record; none: loaded here.
        std::function<qint64()> role;
        // The chat is a channel; the composer has a disabled reason.
        std::function<bool()> isChannel;
        std::function<bool()> disabled;
    };

    // im may be none (pages on test doubles): then the actions need their
    // services given through api.
    ChatMenuWiring(QWidget* page, ChatPageState& state, ChatLayout& layout, im::Im* im, PagePorts ports,
                   QObject* parent = nullptr);
    ~ChatMenuWiring() override;

    ChatEdit& edit() const { return *edit_; }
    ChatActions& actions() const { return *actions_; }
    ChatReactionsPage* reactions() const { return reactions_; }
    ChatSelectionBar* selectionBar() const { return bar_; }
    // The own role level in the group (0 before it is known).
    qint64 role() const { return ports_.role ? ports_.role() : role_; }
    // The "@" just typed in a group chat: the member sheet.
    QCoro::Task<> pickMention();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ChatActionSeams defaultSeams();
    ChatEdit::Ports editPorts();
    void selectionChanged();
    static QCoro::Task<> loadRole(QPointer<ChatMenuWiring> self);

    QPointer<QWidget> page_;
    ChatPageState& s_;
    ChatLayout& layout_;
    im::Im* im_ = nullptr;
    PagePorts ports_;
    ChatEdit* edit_ = nullptr;
    ChatActions* actions_ = nullptr;
    ChatReactionsPage* reactions_ = nullptr;
    ChatSelectionBar* bar_ = nullptr;
    // The list's parts, watched while the layout may already be going.
    QPointer<QWidget> viewport_;
    QPointer<message::TimelineView> list_;
    QPointer<message::TimelineModel> model_;
    qint64 role_ = 0;
};

} // namespace kesh::ui::chat
