#pragma once

#include <QJsonObject>
#include <QJsonValue>

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "openim/client/conversation_records.h"
#include "openim/client/message_records.h"
#include "src/api/public_config.h"
#include "src/im/menu/arrange_menu.h"
#include "src/im/msg/portable.h"
#include "src/ui/chat/chat_menu.h"
#include "src/ui/viewer/copy_media.h"
#include "src/util/observable.h"

namespace kesh::im {
class Im;
}

namespace kesh::ui::chat {

class ChatEdit;
class ChatPageState;

// The services the message actions call; fromIm wires the real ones.
struct ChatActionApi {
    std::function<QCoro::Task<>(QString conversationID, QString clientMsgID)> revoke;
    std::function<QCoro::Task<>(QString conversationID, QString clientMsgID)> deleteLocal;
    std::function<QCoro::Task<>(QString conversationID, QList<qint64> seqs, bool both)> deleteOnServer;
    // The first stored copy of a message, for its seq.
    std::function<QCoro::Task<std::optional<openim::Message>>(QString conversationID, QString clientMsgID)> reload;
    // Waits between seq look-ups; none: a timer.
    std::function<QCoro::Task<>(int ms)> wait;
    // The process-wide texts of revoked messages (offered for re-editing).
    std::function<void(const QString& clientMsgID, const QString& text)> rememberRevoked;
    std::function<api::PublicConfig()> config;
    std::function<qint64()> now; // none: the wall clock
    // Whether an administrator's rights include deleting messages.
    std::function<bool(QString groupID, qint64 roleLevel, QString userID)> mayDeleteMessages;
    // Forwarding: the builders, whether an author shows the name, and a send
    // to another conversation (false when it failed).
    std::function<QCoro::Task<openim::Message>(openim::Message message)> createForward;
    std::function<QCoro::Task<openim::Message>(QString text)> createText;
    std::function<QCoro::Task<bool>(QString userID)> nameShown;
    std::function<QCoro::Task<bool>(openim::ConversationInfo conversation, openim::Message message)> sendTo;
    // Saves a favourite ({"kind", "summary", "payload", "sourceID"}); none: no entry.
    std::function<QCoro::Task<QJsonValue>(QJsonObject favorite)> addFavorite;

    static ChatActionApi fromIm(im::Im& im);
};

// The places where the page and other features join the actions; an empty
// one turns its entry or step off.
struct ChatActionSeams {
    // ---- page facts of other features ----
    std::function<qint64()> role;                           // own role level in the group
    std::function<bool()> isChannel;
    std::function<std::optional<QString>()> disabledReason; // the composer is disabled
    std::function<bool(const openim::Message&)> asPost;     // drawn as a channel post
    std::function<bool(const openim::Message&)> asChannel;  // shown with the channel's name
    // ---- the text selected in the bubbles ----
    std::function<QString()> selectedText;
    std::function<void()> copySelection;
    // ---- pins, translation, burn, favourites, notes, nudges ----
    std::function<std::optional<QString>(const openim::Message&)> pinMenuId;
    std::function<void(const openim::Message&)> pin;
    std::function<void(const QString& clientMsgID)> unpin;
    std::function<std::optional<QString>(const openim::Message&)> translateMenuId;
    std::function<void(const openim::Message&, const QString& id)> translate; // "translate" or "untranslate"
    std::function<std::optional<QString>(const openim::Message&)> keepMenuId;
    std::function<void(const openim::Message&, bool keep)> keep;
    // Whether the message offers "nudge", and the nudge of the chat's peer; none: no entry.
    std::function<bool(const openim::Message&)> canNudge;
    std::function<void(const openim::Message&)> nudge;
    // ---- the page's own paths ----
    std::function<void(std::optional<openim::Message>)> setReply;
    std::function<void(const openim::Message&)> mentionSender;
    std::function<QCoro::Task<>(openim::Message)> sendHere; // the page's send
    std::function<bool(const openim::Message&)> canReact;
    std::function<QString(const openim::Message&)> myEmoji;
    std::function<void(const openim::Message&, const QString& emoji)> react;
    // ---- dialogs and sheets ----
    std::function<QCoro::Task<std::optional<QString>>(QList<im::MenuEntry> entries, std::optional<QPoint> at,
                                                      QStringList emojis, QString myEmoji)>
        pickAction;
    // Closes the open message menu without an answer.
    std::function<void()> closeMenu;
    std::function<QCoro::Task<std::optional<QString>>(QString title, QList<DeleteOption> options)> askDelete;
    std::function<QCoro::Task<std::optional<openim::ConversationInfo>>(QString title, Observable<bool>* showAuthor)>
        pickConversation;
    std::function<void(const QString& text)> setClipboard;
    // Media on the clipboard; none: the desktop's.
    std::function<QCoro::Task<>(viewer::CopySource source)> copyMedia;
    std::function<void(const openim::Message&)> showReaders;
    std::function<void(const openim::Message&)> report;
    std::function<void(const QString& userID)> openProfile;
    // The menu's "customize": the message-menu settings page.
    std::function<void()> customizeMenu;
    std::function<void(const QString& userID)> openChat;
    // ---- notes ----
    // Whether a message can go into a note, and keeping messages in one
    // (true when stored); unset, "add to note" is not offered.
    std::function<bool(const openim::Message&)> canClip;
    std::function<QCoro::Task<bool>(QList<openim::Message>)> addToNote;
};

// Keeps chat messages in a note the user picks; the notes library installs it.
std::function<QCoro::Task<bool>(QWidget* context, QList<openim::Message> messages)>& addToNoteHook();

// The message menu and what its entries do on one chat page: the menu
// facts, the dispatch, deleting, revoking, forwarding and selection mode.
class ChatActions : public QObject {
    Q_OBJECT
public:
    ChatActions(ChatPageState& state, ChatEdit& edit, ChatActionApi api, ChatActionSeams seams,
                QObject* parent = nullptr);

    ChatActionSeams& seams() { return seams_; }

    MenuFacts factsFor(const openim::Message& message) const;
    QList<im::MenuEntry> entriesFor(const openim::Message& message) const;

    // Opens the menu of a message at a global position (none: the page's
    // centre) and runs the chosen entry.
    QCoro::Task<> openMenu(QString clientMsgID, std::optional<QPoint> at);
    QCoro::Task<> openPersonMenu(QString clientMsgID, std::optional<QPoint> at);
    // Runs one chosen entry inside the failure guard.
    QCoro::Task<> run(openim::Message message, QString id);

    // ---- deleting and revoking ----
    // The role level that lets the user revoke others' messages: the group
    // role when the administrator rights allow deleting, else 0.
    qint64 levelForOthers() const;
    bool canRevoke(const openim::Message& message) const;
    bool canRevokeAll(const QList<openim::Message>& messages) const;
    DeleteFacts deleteFacts(const QList<openim::Message>& messages) const;
    QCoro::Task<> askDelete(QList<openim::Message> messages);
    // Revokes one message and shows its notice; fails when the IM SDK fails.
    QCoro::Task<> revokeOne(openim::Message message);

    // ---- selection ----
    void select(const QString& clientMsgID);
    void togglePick(const QString& clientMsgID);
    void stopSelect();
    // A message gone from the chat (burned): its row and pick go, and a menu
    // open for it closes without an answer.
    void forget(const QString& clientMsgID);
    // The picked messages in timeline order.
    QList<openim::Message> pickedMessages() const;
    QCoro::Task<> forwardPicked();
    // The picked messages that can go into a note, in time order, into one;
    // selection mode ends once they are stored.
    QCoro::Task<> addPickedToNote();

    QCoro::Task<> forward(openim::Message message);

signals:
    // Selection mode started or ended, or the picks changed.
    void selectionChanged();

private:
    std::optional<openim::Message> find(const QString& clientMsgID) const;
    QString me() const;
    // What the menu's "favorite" saves, none when the message cannot be saved.
    std::optional<im::msg::FavoriteInput> favoriteOf(const openim::Message& message) const;
    QCoro::Task<> dispatch(openim::Message message, QString id);
    QCoro::Task<> deleteForMe(QList<openim::Message> messages, bool both);
    QCoro::Task<> revokeAll(QList<openim::Message> messages);
    QCoro::Task<bool> forwardOne(openim::Message message, openim::ConversationInfo to, bool showAuthor);
    void removeRows(const QList<openim::Message>& messages);

    ChatPageState& s_;
    ChatEdit& edit_;
    ChatActionApi api_;
    ChatActionSeams seams_;
    std::optional<QString> menuFor_;
};

} // namespace kesh::ui::chat
