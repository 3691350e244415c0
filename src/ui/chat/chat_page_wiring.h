#pragma once

#include <QObject>
#include <QPointer>

#include <QHash>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "openim/client/message_records.h"
#include "src/ui/viewer/media_gallery.h"

class QWidget;

namespace kesh::im {
class Im;
}

namespace kesh::ui::composer {
class Composer;
class KeepTyping;
struct ComposerArgs;
struct ComposerCallbacks;
}

namespace kesh::ui::viewer {
class LiveBanner;
class LiveInviteCard;
}

namespace kesh::ui::chat {

class ChatBotPanels;
class ChatBurn;
class ChatChannelHost;
class ChatExtrasHost;
class ChatLayout;
class ChatMenuWiring;
class ChatOnce;
class ChatPageState;
class ChatTextSelection;
class ChatViewport;
class ChatSend;
class DropArea;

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
    composer::Composer* composer() const { return composer_; }
    // None without an IM service.
    ChatSend* send() const { return send_; }
    // The title, search, pin, translation and group bars.
    ChatExtrasHost* extras() const { return extras_; }
    // The message menu, editing, selection and reactions.
    ChatMenuWiring* menus() const { return menus_; }
    // Groups only: the channel side (statistics, views, post reactions).
    ChatChannelHost* channel() const { return channel_; }
    // View-once pictures and videos.
    ChatOnce* once() const { return once_; }
    // Burn-after-reading; none in groups and without the IM service.
    ChatBurn* burn() const { return burn_; }

    // The page opened (its opening hook): the tool-bar layout and the scheduled list.
    void opened();
    // Rebuilds the composer from the page's facts.
    void refresh();
    // Takes the keyboard focus into the composer.
    void refocus();
    void setReply(std::optional<openim::Message> message);
    // The list's visible rows.
    ChatViewport* viewport() const { return viewport_; }
    // A revoked text of one's own back in the composer (the notice's action).
    void reEdit(const QString& text);
    const std::optional<openim::Message>& reply() const { return reply_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A picture or video tapped in the list: the gallery of the chat's media.
    static QCoro::Task<> openMedia(QPointer<ChatPageWiring> self, QString clientMsgID);
    static QCoro::Task<viewer::OlderMedia> olderMedia(QPointer<ChatPageWiring> self, std::shared_ptr<QSet<QString>> known);
    // The banner over the list while a live-location share with the peer is active.
    void updateLiveBanner();
    // The rows' decorations, the selection and the tracker, and the row taps.
    void wireRows();
    // Live-share invitation cards and the answer buttons of pair invitation
    // tips: widgets of the list made for the rows in view and released when
    // they leave it.
    void placeLiveCards(const QStringList& keys);
    void dropLiveCards(const QStringList& keys);
    void openLiveMap();
    composer::ComposerArgs args() const;
    // The bot's card, start bar and composer pieces in a chat with a bot.
    void buildBots();
    // Burn-after-reading in a one-to-one chat.
    void buildBurn();
    void buildSend();
    void buildMenus();
    // Joins the message menu to the title, pin and group bars and to the rows.
    void joinFeatures();
    composer::ComposerCallbacks callbacks();

    QPointer<QWidget> page_;
    ChatPageState& s_;
    ChatLayout& layout_;
    im::Im* im_ = nullptr;
    FallbackSend fallback_;
    composer::Composer* composer_ = nullptr;
    ChatSend* send_ = nullptr;
    ChatMenuWiring* menus_ = nullptr;
    ChatOnce* once_ = nullptr;
    DropArea* drop_ = nullptr;
    composer::KeepTyping* keep_ = nullptr;
    ChatExtrasHost* extras_ = nullptr;
    ChatChannelHost* channel_ = nullptr;
    ChatBotPanels* bots_ = nullptr;
    ChatBurn* burn_ = nullptr;
    ChatTextSelection* selection_ = nullptr;
    ChatViewport* viewport_ = nullptr;
    QHash<QString, int> liveHeights_;
    QHash<QString, QPointer<viewer::LiveInviteCard>> liveCards_;
    QHash<QString, QPointer<QWidget>> coupleRows_; // pair invitation tips with their answer buttons
    QPointer<viewer::LiveBanner> liveBanner_;
    qint64 focusTick_ = 0;
    // This page's place among the screenshot targets while it is open (0: none).
    int shotTarget_ = 0;
    int scheduledCount_ = 0;
    std::optional<openim::Message> reply_;
};

} // namespace kesh::ui::chat
