#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

#include "openim/client/conversation_records.h"
#include "openim/client/message_records.h"
#include "src/api/messages/message_records.h"
#include "src/im/stickers/stickers.h"
#include "src/im/upload/upload_content.h"
#include "src/ui/composer/attach_panel.h"
#include "src/ui/pick/send_preview.h"

class QKeyEvent;
class QWidget;

namespace openim {
class MessageManager;
}
namespace kesh {
class SessionStore;
}
namespace kesh::api {
class BizApi;
}
namespace kesh::im {
class Outbox;
}

namespace kesh::ui::chat {

// What the chat page gives its send controller: the chat, the services, and
// hooks into the page's state. Getters are functions because the page's
// facts (role, reply target, disabled reason…) change while it is open.
// Hooks left empty do nothing (getters give false, empty or none).
struct ChatSendContext {
    // ---- the chat ----
    openim::ConversationInfo conversation;
    QString selfID;
    // The page: parent of dialogs, host of toasts. Once it is gone nothing
    // more is shown or rebuilt.
    QWidget* view = nullptr;

    // ---- services ----
    openim::MessageManager* messages = nullptr;  // the message builders (Im.sdk().messageManager())
    im::Outbox* outbox = nullptr;                // the one send path
    api::BizApi* biz = nullptr;                  // scheduled messages
    SessionStore* store = nullptr;               // "stickerRecent"

    // ---- page state the send paths read ----
    std::function<bool()> ready;                                // the IM session is ready
    std::function<bool()> routeCurrent;                         // no page or dialog covers the chat
    std::function<QString()> composerText;                      // untrimmed
    std::function<std::optional<openim::Message>()> replyTarget;
    std::function<bool()> editing;                              // a message is being edited
    std::function<bool()> selecting;                            // selection mode
    std::function<std::optional<QString>()> disabledReason;     // sending disabled, with its text
    std::function<bool()> isChannel;
    std::function<int()> role;                                  // own role level in the group
    std::function<bool()> peerIsBot;
    std::function<QHash<QString, QString>()> mentions;          // user id -> inserted name
    std::function<qint64()> burnSeconds;                        // Burn.secondsFor(conversationID)
    std::function<bool()> liveOffered;
    std::function<bool(const QString& clientMsgID)> hasMessage; // the list holds that row
    // The text that goes out (the translated draft); default: the text itself.
    std::function<QCoro::Task<std::optional<QString>>(QString text)> outgoingText;

    // ---- page state the send paths write ----
    std::function<void(const QString& text)> setComposerText;   // also moves the caret to the end
    std::function<void()> clearReply;
    std::function<void(const QString& text)> saveEdit;          // _saveEdit
    std::function<void(const openim::Message&)> upsert;         // _upsert: the row of that clientMsgID
    std::function<void(const QString& clientMsgID, std::optional<QString> reason)> setFailReason;
    std::function<void()> scrollToNewest;                       // animate to offset 0 when attached
    std::function<void()> cacheSoon;
    std::function<void()> readsSoon;
    std::function<void()> rebuild;                              // recent stickers, badges
    std::function<void(int minutes)> inviteLive;                // _inviteLive
    std::function<void(const QList<api::ScheduledMsg>&)> scheduledChanged;
    std::function<void(const QString& text)> toast;             // default: the window's toast
};

// A place picked in the location sheet, or a live-share duration.
struct LocationChoice {
    std::optional<int> liveMinutes;
    QString name;
    QString address;
    double latitude = 0;
    double longitude = 0;
};

// The platform and the other screens the send paths use. Each member has a
// default: Qt's dialogs, the desktop bridge and the application's services;
// the entry points of screens not in this tree yet fail as "unavailable",
// which the attach action shows as "app.chat.chatPage.cannotSend".
struct ChatSendPlatform {
    // Pictures and videos, at most max (pictures scaled into 2560 px, quality 85).
    std::function<QCoro::Task<QStringList>(QWidget*, int max)> pickMedia;
    // Any files: their addresses (only "file" URLs are taken) with their names.
    std::function<QCoro::Task<QList<std::pair<QUrl, QString>>>(QWidget*)> pickFiles;
    std::function<QCoro::Task<std::optional<QString>>(QWidget*, composer::CameraMode)> capture;
    std::function<QCoro::Task<std::optional<composer::CameraMode>>(QWidget*)> cameraChoice;
    std::function<QCoro::Task<std::optional<LocationChoice>>(QWidget*, bool liveOffered)> location;
    std::function<QCoro::Task<std::optional<openim::CardElem>>(QWidget*)> pickFriend;
    std::function<QCoro::Task<std::optional<openim::Message>>(QWidget*)> article;
    std::function<QCoro::Task<std::optional<QJsonObject>>(QWidget*)> favorite;  // the stored message JSON
    // The image editor: picture bytes in, marked-up bytes out (none: cancelled).
    std::function<QCoro::Task<std::optional<QByteArray>>(QWidget*, QByteArray)> editImage;
    std::function<QCoro::Task<std::optional<pick::SendChoice>>(QWidget*, QList<pick::SendItem>, pick::SendPreviewOptions)> preview;
    std::function<QCoro::Task<QList<pick::SendItem>>(QList<pick::SendItem>)> upright;
    std::function<QCoro::Task<std::optional<QDateTime>>(QWidget*)> askTime;
    // The chat's scheduled-message list page: pushed, completing when it
    // closes; onChanged gets every list it loads. Default: not offered.
    std::function<QCoro::Task<>(QWidget*, QString conversationID,
                                std::function<void(const QList<api::ScheduledMsg>&)> onChanged)>
        scheduledMsgsPage;
    // A channel's scheduled posts page with a draft; draftUsed runs when a
    // post made from the draft was scheduled. Default: not offered.
    std::function<QCoro::Task<>(QWidget*, QString groupID, QString draft, std::function<void()> draftUsed)>
        channelScheduledPage;
    im::VideoProbe video;
    im::UploadFn upload;  // uploadMomentFile
    // Clipboard and screen.
    std::function<QCoro::Task<QStringList>()> clipboardFiles;
    std::function<QCoro::Task<QByteArray>()> clipboardImage;
    std::function<QString()> clipboardText;
    std::function<QCoro::Task<std::optional<QByteArray>>(bool hideWindow)> captureScreen;
    std::function<QCoro::Task<>(QWidget*)> explainScreenAccess;
    std::function<bool()> screenshotHide;  // "screenshot.hideWindow"
    // The last registered screenshot target is this page's.
    std::function<bool()> lastScreenshotTarget;
    std::function<qint64()> nowMs;

    // Missing members become the defaults.
    ChatSendPlatform filled() const;
};

// Every message the chat page creates leaves through send(); the builders in
// front of it make texts, pictures, videos, files, voice notes, stickers,
// commands and attachments, and drops, pastes and scheduled sends reuse the
// preview step. Owned by the page (its parent): when the page goes, every
// continuation stops before touching it.
class ChatSend : public QObject {
    Q_OBJECT
public:
    ChatSend(ChatSendContext context, ChatSendPlatform platform = {}, QObject* parent = nullptr);
    ~ChatSend() override;

    const ChatSendContext& context() const { return c_; }
    bool shown() const { return !view_.isNull(); }

    // ---- sending ----
    QCoro::Task<> send(openim::Message message);
    QCoro::Task<> sendText();
    QCoro::Task<std::optional<QString>> outgoingText(QString text);
    QCoro::Task<bool> sendImage(QString path, QString caption, bool once);
    QCoro::Task<bool> sendVideo(QString path, QString caption, bool once, bool fallBackToFile);
    QCoro::Task<bool> sendFile(QString path, QString name, QString caption);
    QCoro::Task<std::optional<QString>> markUp(QString path);
    QCoro::Task<> preview(QList<pick::SendItem> items, bool once = false);
    QCoro::Task<> sendVoice(QString path, qint64 seconds);
    QCoro::Task<> sendSticker(im::Sticker sticker);
    QCoro::Task<> sendCommand(QString text);
    QCoro::Task<> attach(composer::AttachKind kind);
    bool stickerChat() const;
    static qint64 sizeOf(const QString& path);

    // ---- drops, pastes and screenshots ----
    QCoro::Task<> onDrop(QStringList paths);
    QCoro::Task<> pasteImage(QByteArray png);
    // Handled (and the paste started) only for the paste chord away from text fields.
    bool pasteKey(QKeyEvent* event);
    QCoro::Task<> pasteAnywhere();
    QCoro::Task<> screenshot();

    // ---- scheduling ----
    bool scheduleChat() const;
    bool scheduleOffered() const;
    const QList<api::ScheduledMsg>& scheduled() const { return scheduled_; }
    QCoro::Task<> refreshScheduled();
    QCoro::Task<> scheduleText();
    QCoro::Task<> scheduleMedia(QList<pick::SendItem> items, QString caption, QDateTime at);
    QCoro::Task<> openScheduledMsgs();
    // Channels: the composer's text goes to the channel's scheduled posts.
    QCoro::Task<> openScheduled();

private:
    bool notReady();
    void toast(const QString& text) const;
    void cannotSend(const std::exception_ptr& failure) const;
    // The message builders; throws when the page has none.
    openim::MessageManager& builders() const;
    // The message make builds, or none after telling the user it cannot be sent.
    QCoro::Task<std::optional<openim::Message>> buildOrSay(
        std::function<QCoro::Task<openim::Message>(openim::MessageManager&)> make);
    std::optional<QString> peer() const;
    std::optional<QString> group() const;
    bool isGroup() const;
    QCoro::Task<bool> sendPicked(pick::SendItem item, QString caption, bool once);
    QCoro::Task<> runAttach(composer::AttachKind kind);
    void scheduleFailed(const std::exception_ptr& failure);
    void scheduledDone(const QDateTime& at);
    void setScheduled(QList<api::ScheduledMsg> list);

    ChatSendContext c_;
    ChatSendPlatform p_;
    QPointer<QWidget> view_;
    QList<api::ScheduledMsg> scheduled_;
};

} // namespace kesh::ui::chat
