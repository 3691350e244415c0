#pragma once

#include <QObject>
#include <QPointer>

#include <QSet>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "openim/client/message_records.h"
#include "src/ui/chat/media_gallery.h"

class QWidget;

namespace kesh::im {
class Im;
}

namespace kesh::ui::chat {

class ChatLayout;
class ChatPageState;
class ChatSend;
class Composer;
class DropArea;
class KeepTyping;
class LiveBanner;
struct ComposerArgs;
struct ComposerCallbacks;

// Joins a chat page's parts: the composer in the bottom bar, the send
// controller behind its actions, the file drop target over the page and the
// refocus watcher on the message list. With no IM service (pages built on
// test doubles) the composer's texts go to fallbackSend and the rest of the
// send paths are not offered.
class ChatPageWiring : public QObject {
    Q_OBJECT
public:
    using FallbackSend = std::function<void(QString text)>;

    ChatPageWiring(QWidget* page, ChatPageState& state, ChatLayout& layout, im::Im* im, FallbackSend fallbackSend);
    ~ChatPageWiring() override;

    // The widget the page shows: the layout inside the drop target.
    DropArea* dropArea() const { return drop_; }
    Composer* composer() const { return composer_; }
    // None without an IM service.
    ChatSend* send() const { return send_; }

    // The page opened (its opening hook): the tool-bar layout and the scheduled list.
    void opened();
    // Rebuilds the composer from the page's facts.
    void refresh();
    // Takes the keyboard focus into the composer.
    void refocus();
    void setReply(std::optional<openim::Message> message);
    const std::optional<openim::Message>& reply() const { return reply_; }

private:
    // A picture or video tapped in the list: the gallery of the chat's media.
    static QCoro::Task<> openMedia(QPointer<ChatPageWiring> self, QString clientMsgID);
    static QCoro::Task<OlderMedia> olderMedia(QPointer<ChatPageWiring> self, std::shared_ptr<QSet<QString>> known);
    // The banner over the list while a live-location share with the peer is active.
    void updateLiveBanner();
    void openLiveMap();
    ComposerArgs args() const;
    void buildSend();
    ComposerCallbacks callbacks();

    QPointer<QWidget> page_;
    ChatPageState& s_;
    ChatLayout& layout_;
    im::Im* im_ = nullptr;
    FallbackSend fallback_;
    Composer* composer_ = nullptr;
    ChatSend* send_ = nullptr;
    DropArea* drop_ = nullptr;
    KeepTyping* keep_ = nullptr;
    QPointer<LiveBanner> liveBanner_;
    qint64 focusTick_ = 0;
    int scheduledCount_ = 0;
    std::optional<openim::Message> reply_;
};

} // namespace kesh::ui::chat
