/*
 * Assembles an open chat page: the constructor builds the composer, menus, drop area, text
 * selection and feature helpers around one shared ChatPageState and ChatLayout, and connects them.
 * The composer is fed from that state: callbacks() and args() compute what it may do and show, and
 * refresh() hands both over again after a change. Row sources tell the list how high an embedded
 * card is, while placeLiveCards() and dropLiveCards() add and remove the widgets as rows enter and
 * leave the view. Build order matters, because later steps use pointers set by earlier ones. Work
 * that needs an open page waits for the opened hook.
 */
#include "src/ui/chat/chat_page_wiring.h"

#include <QHBoxLayout>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <QTextEdit>

#include "src/api/biz_api.h"
#include "src/api/bots/bots_client.h"
#include "src/api/live/live_client.h"
#include "src/api/messages/messages_client.h"
#include "src/api/translation/translation_client.h"
#include "src/desktop/screenshot.h"
#include "src/i18n/i18n.h"
#include "src/im/bots/bot_peers.h"
#include "src/im/burn/burn.h"
#include "src/im/burn/burn_messages.h"
#include "src/im/channels/forward_origin.h"
#include "src/im/forward/forward_sources.h"
#include "src/im/im.h"
#include "src/im/im_send.h"
#include "src/im/live/live_shares.h"
#include "src/im/notes/note_messages.h"
#include "src/im/pairs/couple_tip.h"
#include "src/im/pairs/pairs_store.h"
#include "src/ui/nav/pages.h"
#include "src/ui/widgets/nav.h"
#include "src/im/pins/pins.h"
#include "src/im/stickers/stickers.h"
#include "src/im/tr.h"
#include "src/session/session_store.h"
#include "src/ui/article/article_page.h"
#include "src/ui/chat/chat_bot_panels.h"
#include "src/ui/chat/chat_burn.h"
#include "src/ui/chat/chat_calls.h"
#include "src/ui/chat/chat_layout.h"
#include "src/ui/chat/chat_live_invite.h"
#include "src/ui/chat/chat_extras.h"
#include "src/ui/chat/chat_extras_host.h"
#include "src/ui/chat/chat_edit.h"
#include "src/ui/chat/chat_menu_wiring.h"
#include "src/im/wiring/menu_backend.h"
#include "src/ui/chat/chat_once.h"
#include "src/ui/chat/chat_page_hooks.h"
#include "src/ui/chat/chat_channel_wiring.h"
#include "src/ui/chat/chat_couple_answer.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/chat/chat_pins.h"
#include "src/ui/chat/chat_read.h"
#include "src/ui/chat/chat_row_taps.h"
#include "src/ui/chat/chat_rows.h"
#include "src/ui/chat/chat_search.h"
#include "src/ui/chat/chat_text_selection.h"
#include "src/ui/chat/chat_tr_rows.h"
#include "src/ui/chat/chat_translate.h"
#include "src/ui/chat/chat_viewport.h"
#include "src/ui/chat/chat_send.h"
#include "src/ui/chat/chat_jump.h"
#include "src/ui/chat/chat_timeline.h"
#include "src/ui/composer/composer.h"
#include "src/ui/composer/composer_keys.h"
#include "src/ui/composer/desktop_toolbar.h"
#include "src/ui/chat/drop_files.h"
#include "src/ui/viewer/image_editor.h"
#include "src/ui/chat/chat_typing.h"
#include "src/ui/composer/keep_typing.h"
#include "src/ui/viewer/live_map_page.h"
#include "src/ui/viewer/live_widgets.h"
#include "src/ui/viewer/media_gallery.h"
#include "src/ui/us/pair_flows.h"
#include "src/ui/message/pinned_page.h"
#include "src/ui/message/media_items.h"
#include "src/ui/message/timeline_model.h"
#include "src/ui/message/message_delegate.h"
#include "src/ui/message/burn_mark.h"
#include "src/ui/message/stranger_relation.h"
#include "src/ui/message/timeline_view.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/split.h"

namespace kesh::ui::chat {
namespace {

// args() reads both values from the store under these keys, so renaming one makes it miss what was
// saved under the old name.
const QString kRecentStickers = QStringLiteral("stickerRecent");
const QString kStickerMascot = QStringLiteral("stickerMascot");

// Turns the composer's text name of an attachment into the enum the sender takes. The lookup is
// exact: "file" gives AttachKind::file, while "File" or an unlisted name gives nullopt, and
// onAttach then does nothing.
std::optional<composer::AttachKind> attachKindOf(const QString& kind)
{
    static const QHash<QString, composer::AttachKind> kinds{
        {QStringLiteral("media"), composer::AttachKind::media},       {QStringLiteral("file"), composer::AttachKind::file},
        {QStringLiteral("camera"), composer::AttachKind::camera},     {QStringLiteral("location"), composer::AttachKind::location},
        {QStringLiteral("contact"), composer::AttachKind::contact},   {QStringLiteral("article"), composer::AttachKind::article},
        {QStringLiteral("favorite"), composer::AttachKind::favorite}, {QStringLiteral("once"), composer::AttachKind::once},
    };
    const auto it = kinds.constFind(kind);
    return it == kinds.cend() ? std::nullopt : std::optional<composer::AttachKind>(*it);
}

constexpr int kLiveCardGuess = 150; // a card's height until it is measured

// The strings are taken by value so that they live in the coroutine's frame. im is a bare pointer,
// so it has to be alive when the call is made.
QCoro::Task<> runLiveOp(im::Im* im, QString share, QString op)
{
    auto call = im->biz().live().liveOp(std::move(share), std::move(op));
    co_await std::move(call);
}

// showChat raises the shell's count; KeepTyping follows the composer's own.
void forwardChatPicks()
{
    // A local static is initialised once per process, so the connection is made by the first page
    // only. Without it each opened page would add one more: after three pages a single change of
    // the shell's count would raise the composer's by three.
    static const bool once = [] {
        Observable<int>& shell = ui::chatPicked();
        // The shell's observable is both sender and context, so the connection does not end with
        // the page that happened to make it.
        QObject::connect(&shell, &ObservableSignal::changed, &shell,
                         [] { composer::chatPicked().set(composer::chatPicked().value() + 1); });
        return true;
    }();
    Q_UNUSED(once);
}

} // namespace

// state and layout are used by reference for the whole life of this object and must outlive it. im
// may be null: there is then no sender, and typed text and commands go to fallbackSend if one was
// given.
ChatPageWiring::ChatPageWiring(QWidget* page, ChatPageState& state, ChatLayout& layout, im::Im* im,
                               FallbackSend fallbackSend)
    : QObject(page), page_(page), s_(state), layout_(layout), im_(im), fallback_(std::move(fallbackSend))
{
    // Has to come before the composer is made, because callbacks() chooses between the sender and
    // the fallback by whether send_ is set.
    if (im_)
        buildSend();
    // menus_, extras_ and bots_ are made further down, so this first round of callbacks and
    // arguments goes without them. A later refresh() adds what they contribute.
    composer_ = new composer::Composer(callbacks(), args(), layout_.bottomBar());
    composer_->setObjectName(QStringLiteral("chatComposer"));
    // The saved text is put in before textChanged is connected below, so this first fill is not
    // echoed back into the state.
    composer_->setText(s_.composerText);
    layout_.bottomBar()->insertWidget(0, composer_);
    layout_.bottomBar()->setCurrentWidget(composer_);
    connect(composer_->field(), &QTextEdit::textChanged, this, [this] { s_.composerText = composer_->text(); });
    // The predicates are asked when needed, so they follow later changes of the layout and of
    // editing. The peer and group ids are copied once here, and an absent one is passed as an
    // empty string.
    if (im_)
        new ChatTyping(
            composer_, [this] { return !layout_.facts().channel && !layout_.facts().disabled; },
            [this] { return s_.editing.has_value(); },
            [im = im_, peer = s_.peer().value_or(QString()), group = s_.groupID().value_or(QString())](bool typing) {
                im::sendTypingNotice(im, peer, group, typing);
            },
            this);
    // joinFeatures() and buildBurn() return early while menus_ is null, so the menus come first.
    buildMenus();

    drop_ = new DropArea(&layout_, page);
    // The overlay names why nothing can be sent; selection mode shows none.
    drop_->overlayText = [this] {
        // extras_ does not exist yet at this point. It is read when the overlay asks for its text,
        // and until it is set the plain drop hint is shown.
        const std::optional<QString> reason = extras_ ? extras_->extras().disabledReason() : std::nullopt;
        return reason ? *reason : t(QStringLiteral("chat.dropToSend"));
    };
    drop_->showOverlay = [this] { return !s_.selecting; };
    // Without a sender a dropped file has nowhere to go, so the area refuses drops instead of
    // taking them and doing nothing.
    if (send_)
        connect(drop_, &DropArea::dropped, send_, [this](const QStringList& paths) { send_->onDrop(paths); });
    else
        drop_->setAcceptDrops(false);

    // wireRows() calls watchCopyKey() on selection_ without a test, so the selection must be made
    // before it runs.
    selection_ = new ChatTextSelection(layout_.list(), this);
    keep_ = new composer::KeepTyping(layout_.list(), [this] { refocus(); }, [this] { return selection_->hasSelection(); });
    keep_->setParent(this);
    wireRows();
    forwardChatPicks();

    once_ = new ChatOnce(page_, s_, layout_.list(), this);
    // Picture and video taps open the chat's media in the gallery.
    if (auto* delegate = qobject_cast<message::MessageDelegate*>(layout_.list()->itemDelegate()))
        connect(delegate, &message::MessageDelegate::mediaActivated, this,
                [this](const QString& id) { openMedia(QPointer<ChatPageWiring>(this), id); });
    // Article cards open the reader; its pictures open in the viewer.
    if (auto* delegate = qobject_cast<message::MessageDelegate*>(layout_.list()->itemDelegate()))
        connect(delegate, &message::MessageDelegate::articleActivated, this, [this](const QString& id) {
            article::ArticleCalls calls = article::ArticleCalls::ofIm(im_);
            calls.openImage = [](QWidget* context, QString url) { return viewer::openImage(context, url, std::nullopt); };
            article::openArticle(page_, id, std::move(calls));
        });

    // One-to-one chats: the banner of an active live-location share with the peer.
    if (im_ && im_->storeRefs.live && s_.peer()) {
        connect(im_->storeRefs.live, &im::LiveShares::changed, this, [this] { updateLiveBanner(); });
        // Selection mode and the search hide it.
        connect(&s_, &ChatPageState::changed, this, [this] { updateLiveBanner(); });
        // A share that was active before this page was built raises no signal now, so the first
        // look is made by hand.
        updateLiveBanner();
    }

    // Burn-after-reading rows count down beside their bubbles.
    if (im_ && im_->stores.burn && layout_.model()) {
        // The ticker's questions go through a guarded pointer: once the burn store is gone, kept
        // answers false and remaining answers nothing.
        QPointer<im::Burn> burn(&im_->burn());
        message::BurnMarkTicker::Source marks;
        marks.isBurn = [](const openim::Message& m) { return im::isBurn(m); };
        marks.kept = [burn](const QString& id) { return burn && burn->isKept(id); };
        marks.remaining = [burn](const QString& id) { return burn ? burn->remaining(id) : std::nullopt; };
        new message::BurnMarkTicker(layout_.model(), &burn->tick, marks, this);
    }

    // One-to-one chats with a person: the stranger banner's relation and action;
    // the layout decides where the banner shows.
    if (im_ && !s_.isGroup() && s_.peer() && !s_.peer()->isEmpty() && !isSystemAccount(*s_.peer())) {
        auto* driver = new message::StrangerBannerDriver(
            layout_.strangerBanner(), *s_.peer(), message::RelationCalls::ofIm(im_),
            [this](const message::PeerRelation& relation) {
                // The relation is stored before refresh(), because callbacks() reads it back from
                // the layout to decide whether calls are offered. The other way round the buttons
                // would lag one change behind.
                layout_.setPeerRelation(relation);
                // The call buttons follow the friendship.
                refresh();
            },
            &im_->contactsTick, this);
        driver->setShowsRelation(false);
    }

    // Joins the page's opening and its 30 s scheduled-message refresh.
    ChatHooks& hooks = s_.hooks;
    // The hook set so far is copied into the new one and runs first, so several helpers can share
    // a step. Assigning without keeping it would silently drop the earlier helper's work. This
    // must be in place before the state's open() runs.
    hooks.opened = [this, before = hooks.opened](ChatPageState& state) {
        if (before)
            before(state);
        opened();
    };
    // Takes back the screenshot target that opened() registered. The id returns to 0, which marks
    // that no registration is held.
    hooks.closing = [this, before = hooks.closing](ChatPageState& state) {
        if (before)
            before(state);
        ScreenshotTargets::remove(shotTarget_);
        shotTarget_ = 0;
    };
    // Joined only where the sender handles scheduled messages for this chat; elsewhere the hook
    // stays as it was.
    if (send_ && send_->scheduleChat())
        hooks.scheduledTick = [this, before = hooks.scheduledTick](ChatPageState& state) {
            if (before)
                before(state);
            send_->refreshScheduled();
        };
    // joinFeatures() and buildBurn() do nothing without extras_, and the channel host below takes
    // a reference out of it, so it is made ahead of them.
    extras_ = new ChatExtrasHost(page, s_, layout_, *this, im_);
    // The translate tool follows the user's translation settings.
    if (extras_->translate())
        connect(&im::Tr::I(), &im::Tr::changed, this, &ChatPageWiring::refresh);
    buildBots();
    joinFeatures();
    buildBurn();
    // Links, locations, contact cards, avatars and forwarded-from lines.
    QPointer<ChatExtrasHost> host(extras_);
    // The guarded pointer turns null when the extras host is deleted. The first port then answers
    // false and the second does nothing.
    new ChatRowTaps(page, s_, layout_.list(), [host] { return host && host->extras().isChannel(); },
                    [host] {
                        if (host)
                            host->openInfo();
                    },
                    this);
    // Channels: statistics of the visible posts, view reports and post reactions.
    if (s_.isGroup())
        channel_ = new ChatChannelHost(page, s_, layout_, *viewport_, extras_->extras(),
                                       im_ ? ChatChannelApi::fromIm(*im_) : ChatChannelApi{}, this);
}

ChatPageWiring::~ChatPageWiring() = default;

void ChatPageWiring::buildBots()
{
    ChatBotPanels::Ports ports;
    ports.bots = s_.deps().bots;
    ports.sendCommand = [this](QString text) {
        // The choice is made for each command: the sender if there is one, else the fallback. With
        // neither, the command is dropped.
        if (send_) {
            auto sending = send_->sendCommand(text);
            Q_UNUSED(sending);
        } else if (fallback_) {
            fallback_(text);
        }
    };
    ports.composer = [this]() -> QWidget* { return composer_; };
    ports.refreshComposer = [this] { refresh(); };
    bots_ = new ChatBotPanels(page_, s_, layout_, std::move(ports), this);
    // bots_ is assigned before start(), so a refreshComposer raised from inside start() already
    // finds the panels when args() asks them.
    bots_->start();
}

void ChatPageWiring::buildBurn()
{
    // Reading and burning is wired for one-to-one chats only, and needs the burn store, the menus
    // and the extras. Otherwise burn_ is left unset.
    if (!im_ || !im_->stores.burn || !menus_ || !extras_ || s_.isGroup())
        return;
    ChatBurn::Ports ports;
    QPointer<ChatExtrasHost> host(extras_);
    // Asked anew each time, since the offer can change while the chat is open. sendTip below is
    // read from the extras once, at this point.
    ports.offered = [host] { return host && host->extras().burnOffered(); };
    ports.sendTip = extras_->extras().deps().sendTip;
    ports.reply = [this] { return reply_; };
    ports.clearReply = [this] { setReply(std::nullopt); };
    burn_ = new ChatBurn(page_, s_, *im_, menus_->actions(), std::move(ports), this);
    burn_->start(s_.deps().bots);
}

namespace {

// Unpins every pin of a scope ("self" or "all") from the pinned list.
QCoro::Task<bool> unpinAllOf(QPointer<ChatPins> pins, QString scope)
{
    // pins is needed just to start the call. After the wait the coroutine touches nothing but the
    // result, so the pins may disappear meanwhile.
    if (!pins)
        co_return false;
    // scope is a parameter taken by value, so it stays alive in the coroutine frame for as long as
    // unpinAll() is waited for.
    auto unpinning = pins->unpinAll(scope);
    const bool done = co_await std::move(unpinning);
    co_return done;
}

} // namespace

// Connects helpers that do not know each other: the menu's seams get their answers from the
// extras, the selection and the pins, and the row sources get the channel look. It runs after
// wireRows(), whose sources and viewport it builds on.
void ChatPageWiring::joinFeatures()
{
    if (!menus_ || !extras_)
        return;
    QPointer<ChatExtrasHost> host(extras_);
    QPointer<ChatMenuWiring> menus(menus_);
    // A reference into the menu's own actions, so the assignments below take effect there
    // directly, with nothing to put back.
    ChatActionSeams& seams = menus_->actions().seams();
    seams.isChannel = [host] { return host && host->extras().isChannel(); };
    seams.disabledReason = [host]() -> std::optional<QString> {
        return host ? host->extras().disabledReason() : std::nullopt;
    };
    seams.asChannel = [host](const openim::Message&) { return host && host->extras().isChannel(); };
    // Copies the function set just above, so the order of these two lines matters. In a channel
    // each message counts as both channel message and post.
    seams.asPost = seams.asChannel;
    // Chooses the one pin entry a message gets. Not pinned gives "pin", pinned and removable by
    // this user gives "unpin", and pinned without the right to remove it gives no entry.
    seams.pinMenuId = [host](const openim::Message& m) -> std::optional<QString> {
        if (!host)
            return std::nullopt;
        const QString id = m.clientMsgID.value_or(QString());
        if (!host->pins().pinnedIDs().contains(id))
            return QStringLiteral("pin");
        if (host->pins().canUnpin(id))
            return QStringLiteral("unpin");
        return std::nullopt;
    };
    seams.pin = [host](const openim::Message& m) {
        if (host)
            host->pin(m);
    };
    seams.unpin = [host](const QString& id) {
        if (!host)
            return;
        auto unpinning = host->pins().unpin(id);
        Q_UNUSED(unpinning);
    };
    if (selection_) {
        QPointer<ChatTextSelection> selection(selection_);
        seams.selectedText = [selection] { return selection ? selection->selectedText() : QString(); };
        seams.copySelection = [selection] {
            if (selection)
                selection->copySelection();
        };
    }
    // Opening the search ends selection mode.
    connect(&extras_->search(), &ChatSearch::opened, menus_, [menus] {
        if (menus)
            menus->actions().stopSelect();
    });
    // The sender's name opens the person menu.
    connect(layout_.list(), &message::TimelineView::personMenuRequested, menus_, [menus](const QString& id, QPoint at) {
        if (!menus)
            return;
        auto opening = menus->actions().openPersonMenu(id, at);
        Q_UNUSED(opening);
    });
    // The pin bar's list button opens the pinned list; a chosen pin is jumped to.
    QPointer<ChatPins> pins(&extras_->pins());
    QPointer<QWidget> page = page_;
    const QString self = s_.myID();
    // Runs each time the list button is used. The pins and the page are guarded because the
    // closure is stored in the pins' own deps and can be called after the page is gone.
    extras_->pins().deps().openList = [pins, page, self](QList<im::Pin> shown) {
        if (!pins || !page)
            return;
        QList<message::PinnedEntry> entries;
        for (const im::Pin& pin : shown)
            entries << message::PinnedEntry{pins->pinMsg(pin.clientMsgID), pin};
        // Unpinning mine needs a pin of mine; for everyone, a pin for everyone and the right.
        const auto [forAllCount, selfCount] = im::unpinAllChoices(shown, pins->mayPinAll());
        // Gives an empty function when there is nothing to unpin in a scope. With selfCount 0 and
        // forAllCount 2, the list gets no action for "self" and a working one for "all".
        auto unpinScope = [pins](QString scope, int count) -> message::PinnedListPage::Unpin {
            if (count < 1)
                return {};
            return [pins, scope] { return unpinAllOf(pins, scope); };
        };
        // The coroutine takes pins and the task as parameters and not as captures. The lambda
        // object dies at the end of this statement, and captures would die with it while the
        // coroutine still waits for a choice.
        [](QPointer<ChatPins> list, QCoro::Task<std::optional<im::Pin>> choosing) -> QCoro::Task<> {
            const std::optional<im::Pin> chosen = co_await std::move(choosing);
            // The list may stay open for long, so the pins are tested again after the wait. chosen
            // is empty when no pin was picked.
            if (list && chosen)
                list->jumpToPin(*chosen);
        }(pins, message::openPinnedList(page, entries, self, unpinScope(QStringLiteral("self"), selfCount),
                                        unpinScope(QStringLiteral("all"), forAllCount)));
    };
    // Channel messages are drawn as the channel's posts.
    ChatRows& rows = ChatRows::of(s_);
    // wireRows() has already filled other members of this set, so it is read, extended and put
    // back. Starting from an empty one would lose the card heights, forward names and the rest.
    ChatRows::Sources sources = rows.sources();
    sources.postLook = [host](const openim::Message&) {
        RowPostLook look;
        look.asPost = look.asChannel = host && host->extras().isChannel();
        return look;
    };
    sources.groupName = [host] { return host ? host->extras().groupName() : QString(); };
    sources.groupFace = [host] { return host ? host->extras().groupFace() : QString(); };
    rows.setSources(std::move(sources));
    // Translations under the bubbles, automatic ones of the rows in view, the menu's entries.
    if (ChatTranslate* translate = extras_->translate(); translate && im_) {
        ChatTrRows::Deps trDeps;
        trDeps.askFix = [page](QString current) { return askTranslationFix(page, std::move(current)); };
        trDeps.correct = [im = im_](QString cid, QString id, qint64 seq, QString target, QString fix) {
            return im->biz().translation().correctTranslation(cid, id, seq, target, fix);
        };
        // viewport_ is made in wireRows(), which the constructor runs before this step.
        auto* trRows = new ChatTrRows(s_, *translate, im::Tr::I(), layout_.list(), viewport_, std::move(trDeps), this);
        trRows->installMenu(seams);
    }
}

void ChatPageWiring::buildMenus()
{
    // Most ports look things up when they are called and not now, because extras_ is made later in
    // the constructor.
    ChatMenuWiring::PagePorts ports;
    ports.text = [this] { return composer_->text(); };
    ports.setText = [this](const QString& text) {
        // The state's copy is written as well, so it is right on return whether or not the field
        // reported a change.
        composer_->setText(text);
        s_.composerText = text;
    };
    ports.reply = [this] { return reply_; };
    ports.setReply = [this](std::optional<openim::Message> m) { setReply(std::move(m)); };
    ports.composerChanged = [this] { refocus(); };
    if (send_)
        ports.send = [this](openim::Message m) { return send_->send(std::move(m)); };
    // The group bars load the own member record; the menu reads its role there.
    ports.role = [this]() -> qint64 { return extras_ ? extras_->extras().role() : 0; };
    ports.isChannel = [this] { return extras_ && extras_->extras().isChannel(); };
    ports.disabled = [this] { return extras_ && extras_->extras().disabledReason().has_value(); };
    ports.insertMention = [this](const QString& text) {
        composer_->insert(text);
        refocus();
    };
    menus_ = new ChatMenuWiring(page_, s_, layout_, im_, std::move(ports), this);
}

// Built from scratch on each refresh(), because which callbacks are set depends on the present
// state: the sender, the extras, the relation to the peer and the translation settings. On the
// first call extras_ is still null, so calls, the draft toggle and the channel's scheduled list
// are left out.
composer::ComposerCallbacks ChatPageWiring::callbacks()
{
    composer::ComposerCallbacks cb;
    if (send_) {
        cb.onSendText = [this] { send_->sendText(); };
        cb.onSendVoice = [this](const composer::VoiceNote& note) { send_->sendVoice(note.path, note.seconds); };
        // Stickers where the chat takes them: not with bots, the service or
        // notice accounts, nor while the composer is disabled.
        if (send_->stickerChat() && !(extras_ && extras_->extras().disabledReason()))
            cb.onSticker = [this](const im::Sticker& sticker) { send_->sendSticker(sticker); };
        cb.onCommand = [this](const QString& command) { send_->sendCommand(command); };
        // A name that attachKindOf() does not know is ignored.
        cb.onAttach = [this](const QString& kind) {
            if (const auto k = attachKindOf(kind))
                send_->attach(*k);
        };
        cb.onDropFiles = [this](const QStringList& paths) { send_->onDrop(paths); };
        cb.onPasteImage = [this](const QByteArray& png) { send_->pasteImage(png); };
        cb.onScreenshot = [this] { send_->screenshot(); };
        if (send_->scheduleOffered()) {
            cb.onSchedule = [this] { send_->scheduleText(); };
            cb.onOpenScheduled = [this] { send_->openScheduledMsgs(); };
        }
        if (extras_ && extras_->extras().channelAdmin())
            cb.onOpenChannelScheduled = [this] { send_->openScheduled(); };
        // Voice and video calls with a friend.
        const auto& relation = layout_.peerRelation();
        // A relation that is not known yet counts as no friend, so callOffered() gets false. When
        // the relation arrives, the banner driver's callback refreshes the composer and this is
        // decided again.
        if (extras_ && !s_.isGroup() && extras_->extras().callOffered(relation && relation->link == message::PeerLink::friend_))
            cb.onCall = [this](const QString& kind) { startCall(page_, s_.peer().value_or(QString()), kind); };
        if (ChatTranslate* translate = extras_ ? extras_->translate() : nullptr;
            translate && im::Tr::I().available && im::Tr::I().draftButton)
            cb.onToggleDraft = [this, translate] {
                // The toggle comes first, so that the refresh after it collects arguments that
                // already reflect the new setting.
                translate->toggleDraft();
                refresh();
            };
    } else {
        cb.onSendText = [this] {
            const QString text = composer_->text().trimmed();
            // Both tests come before the field is cleared, so without a fallback the typed text
            // stays. Surrounding blanks do not count: "  hi " is sent as "hi", and blanks alone
            // send nothing.
            if (text.isEmpty() || !fallback_)
                return;
            composer_->setText(QString());
            fallback_(text);
        };
        cb.onCommand = [this](const QString& command) {
            if (fallback_)
                fallback_(command);
        };
    }
    cb.onCancelReply = [this] { setReply(std::nullopt); };
    // The quote in the reply bar jumps to the message answered.
    cb.onOpenQuoted = [this] {
        // reply_ is read at the click and not when the callback is made, since the reply may have
        // ended or changed in between.
        if (!reply_)
            return;
        // A sequence number is passed only when it is at least 1: 42 goes along as 42, while 0 or
        // a missing one becomes nullopt and the jump has just the client id to go by.
        auto jumping = s_.jump().jumpTo(reply_->clientMsgID.value_or(QString()),
                                        reply_->seq.value_or(0) >= 1 ? reply_->seq : std::nullopt);
        Q_UNUSED(jumping);
    };
    cb.onStopEditing = [this] {
        if (menus_)
            menus_->edit().stop();
    };
    cb.onEditLast = [this] {
        if (menus_)
            menus_->edit().editLast();
    };
    // "@" opens the member sheet in groups that are not channels.
    if (s_.isGroup())
        cb.onMention = [this] {
            // Whether the group is a channel is asked at the key press, because extras_ may not
            // exist yet when the callback is made.
            if (!menus_ || (extras_ && extras_->extras().isChannel()))
                return;
            auto picking = menus_->pickMention();
            Q_UNUSED(picking);
        };
    return cb;
}

// A snapshot of what the composer shows. It copies values, so a change of reply_, focusTick_ or
// the state reaches the composer only with the next refresh().
composer::ComposerArgs ChatPageWiring::args() const
{
    composer::ComposerArgs a;
    a.replyingTo = reply_;
    a.editing = s_.editing;
    a.focusTick = focusTick_;
    const QString me = s_.myID();
    // An empty id is left out, so the composer sees no user id instead of a blank one.
    if (!me.isEmpty())
        a.myUserID = me;
    a.scheduledCount = scheduledCount_;
    // The extras and then the bot panels write into the same structure, after the basic fields.
    // Each may therefore build on or replace what is already there, and changing the order can
    // change the result.
    if (extras_)
        extras_->fillComposer(a);
    if (bots_)
        bots_->fillComposer(a);
    if (im_ && im_->store()) {
        a.recentStickers = im::parseRecent(im_->store()->getString(kRecentStickers));
        a.mascot = im::validMascot(im_->store()->getString(kStickerMascot));
    }
    return a;
}

// Works on a guarded pointer instead of this, because the page can be closed while the gallery is
// open and the coroutine still waits.
QCoro::Task<> ChatPageWiring::openMedia(QPointer<ChatPageWiring> self, QString clientMsgID)
{
    if (!self || !self->page_)
        co_return;
    const QList<message::MediaItem> items = message::mediaItems(self->s_.timeline().shownMessages(), self->s_.myID());
    // The gallery opens at the tapped item, so it is not opened at all when that message is no
    // longer among the shown media.
    if (std::none_of(items.cbegin(), items.cend(), [&](const message::MediaItem& m) { return m.id == clientMsgID; }))
        co_return;
    // Older media come from older history pages; the gallery asks for them.
    auto known = std::make_shared<QSet<QString>>();
    // The set is shared with the gallery's loader and outlives this loop. Each later load adds to
    // it, so no item is handed over twice.
    for (const message::MediaItem& m : items)
        known->insert(m.id);
    viewer::LoadOlder older = [self, known]() { return olderMedia(self, known); };
    auto opening = viewer::openMediaGallery(self->page_, items, clientMsgID, self->s_.atEnd, std::move(older));
    co_await std::move(opening);
}

// Loads history until at least one new media item turns up or history ends, since a page of plain
// text would give the gallery nothing. With a and b known, a first page without media loops again;
// a second one bringing c returns c alone, and a, b and c are known from then on.
QCoro::Task<viewer::OlderMedia> ChatPageWiring::olderMedia(QPointer<ChatPageWiring> self, std::shared_ptr<QSet<QString>> known)
{
    viewer::OlderMedia out;
    // Stands when the page is already gone: the loop does not run, and the gallery is told that
    // nothing older exists.
    out.atStart = true;
    while (self && out.items.isEmpty()) {
        auto loading = self->s_.timeline().loadMore();
        const PageStep step = co_await std::move(loading);
        // The page may have been closed during the wait, so self is tested before it is used
        // again.
        if (!self)
            break;
        // Scans the whole shown list and not just the new page; the known ids filter out what the
        // gallery already has.
        for (const message::MediaItem& m : message::mediaItems(self->s_.timeline().shownMessages(), self->s_.myID()))
            if (!known->contains(m.id)) {
                known->insert(m.id);
                out.items << m;
            }
        // Set on each round, so it describes the last page loaded, even when that page also
        // brought items.
        out.atStart = !step.more;
        if (!step.more)
            break;
    }
    co_return out;
}

// Brings the banner in line with the present state, whatever the cause: it is made, updated or
// removed as needed. It can be called as often as wanted, and runs on each change of the shares or
// of the page.
void ChatPageWiring::updateLiveBanner()
{
    im::LiveShares* shares = im_ ? im_->storeRefs.live : nullptr;
    const std::optional<api::LiveShare> share = shares && s_.peer() ? shares->activeWith(*s_.peer()) : std::nullopt;
    if (!share) {
        // The pointer is cleared after the delete, since the next active share decides by it
        // whether to make a new banner.
        delete liveBanner_;
        liveBanner_ = nullptr;
        return;
    }
    if (!liveBanner_) {
        liveBanner_ = new viewer::LiveBanner(*share, [this] { openLiveMap(); }, &layout_);
        liveBanner_->setObjectName(QStringLiteral("liveBanner"));
        layout_.banners()->addWidget(liveBanner_);
    } else {
        liveBanner_->setShare(*share);
    }
    // Selection mode and the open search only hide the banner. The share goes on, and the same
    // widget shows again afterwards.
    liveBanner_->setVisible(!s_.selecting && !(extras_ && extras_->search().isOpen()));
}

void ChatPageWiring::openLiveMap()
{
    im::LiveShares* shares = im_ ? im_->storeRefs.live : nullptr;
    Navigator* nav = page_ ? Navigator::of(page_) : nullptr;
    // Looked up again at the tap, because the share may have ended since the banner or card was
    // drawn. Finding one implies a peer, which is why *s_.peer() needs no test below.
    const std::optional<api::LiveShare> share = shares && s_.peer() ? shares->activeWith(*s_.peer()) : std::nullopt;
    if (!nav || !share)
        return;
    const openim::ConversationInfo& c = s_.conv();
    // The title falls back to the peer's id when the conversation has no name.
    auto* map = new viewer::LiveMapPage(share->id, *s_.peer(), c.showName.value_or(*s_.peer()), c.faceURL);
    auto pushing = nav->push(map);
    Q_UNUSED(pushing);
}

void ChatPageWiring::opened()
{
    if (im_) {
        auto loading = composer::openDesktopToolbar(composer::imToolbarAccount());
        Q_UNUSED(loading);
        // The user's message-menu layout, once per user and process.
        im::MenuSync::I().ensure(s_.myID(), im::menuBackendOf(*im_));
    }
    // Fetches the first state right away; the scheduledTick hook repeats it while the page is
    // open.
    if (send_ && send_->scheduleChat())
        send_->refreshScheduled();
    // The target list is not owned by this page, so the entry holds a guarded pointer to the
    // sender. The closing hook removes it through shotTarget_.
    if (send_)
        shotTarget_ = ScreenshotTargets::add([send = QPointer<ChatSend>(send_)](const QByteArray& png) {
            if (send)
                send->pasteImage(png);
        });
}

void ChatPageWiring::refresh()
{
    // buildSend() runs before the composer is made, so a refresh asked for from there has nothing
    // to update yet.
    if (!composer_)
        return;
    // The callbacks are replaced along with the arguments, because a change of state can add or
    // remove whole actions and not just values.
    composer_->setCallbacks(callbacks());
    composer_->update(args());
}

void ChatPageWiring::refocus()
{
    // The count travels to the composer through args(), so it has to be raised before refresh()
    // collects them.
    ++focusTick_;
    refresh();
}

// Supplies the rows with data and connects their taps. It needs selection_ and composer_ from
// earlier in the constructor, and makes the viewport_ that joinFeatures() and the channel host use
// later.
void ChatPageWiring::wireRows()
{
    message::TimelineView* list = layout_.list();
    ChatRows& rows = ChatRows::of(s_);
    ChatRows::Sources sources = rows.sources();
    QPointer<QWidget> page = page_;
    // Measures the window and not the page, and gives 0 once the page is gone.
    sources.windowWidth = [page] { return page ? page->window()->width() : 0; };
    if (im_) {
        im::Im* im = im_;
        forward::SourceAccess access;
        // Each of the three ports checks signedIn at the time of use and gives null while signed
        // out, so sdk() and biz() are not touched then.
        access.groups = [im]() -> openim::GroupManager* { return im->signedIn.value() ? &im->sdk().groupManager() : nullptr; };
        access.users = [im]() -> openim::UserManager* { return im->signedIn.value() ? &im->sdk().userManager() : nullptr; };
        access.biz = [im]() -> api::BizApi* { return im->signedIn.value() ? &im->biz() : nullptr; };
        sources.forwardNames = new forward::ForwardNames(forward::trustedSources(std::move(access)), this);
        // Bot payloads are bot content only from senders with a bot profile.
        if (im->storeRefs.bots)
            layout_.model()->setBotPeers(im->storeRefs.bots);
        list->setBotCallback([im](QString conversationID, QString clientMsgID, QString data) {
            return im->biz().bots().botCallback(std::move(conversationID), std::move(clientMsgID), std::move(data));
        });
        list->setPreviewSource([im](QString url) { return im->biz().messages().linkPreview(std::move(url)); });
        if (im->storeRefs.live)
            sources.liveCard = [this](const openim::Message& m) -> std::optional<int> {
                // Gives the 150 guess until placeLiveCards() has stored a measured height under
                // the message's id. A card measured at 180 is given 180 from the next draw on.
                return liveHeights_.value(m.clientMsgID.value_or(QString()), kLiveCardGuess);
            };
        // A pair invitation tip that can still be answered shows its answer
        // buttons; a change of the pairs (answered here, in the profile or on
        // another device) turns it back into a plain line.
        if (QPointer<im::Pairs> pairs = im->storeRefs.pairs) {
            sources.coupleAnswer = [this, pairs](const openim::Message& m) { return coupleAnswerHeight(m, s_.myID(), pairs); };
            connect(pairs, &im::Pairs::changed, this, [this, pairs] {
                // The keys are collected first and dropped after the loop, because dropLiveCards()
                // removes entries from coupleRows_ and would upset the iterator.
                QStringList settled;
                for (auto it = coupleRows_.cbegin(); it != coupleRows_.cend(); ++it)
                    if (const auto* row = layout_.model()->rowAt(layout_.model()->indexOf(it.key()));
                        !row || !coupleAnswerHeight(row->message, s_.myID(), pairs))
                        settled << it.key();
                // The buttons are taken out before the rows are made again, so a tip that turns
                // into a plain line does not keep them on top.
                dropLiveCards(settled);
                s_.rebuild();
                // After the rows are made again (queued before this): a tip in
                // view that became answerable gets its buttons.
                QTimer::singleShot(0, this, [this] {
                    // placeLiveCards() passes over rows that already hold a widget, so it can be
                    // given everything in view and fills just the gaps.
                    if (viewport_)
                        placeLiveCards(viewport_->visible());
                });
            });
        }
        // The burn countdown beside burn-after-reading bubbles; the ticker keeps it current.
        if (im->stores.burn)
            sources.burnLabel = [im](const openim::Message& m) {
                const QString id = m.clientMsgID.value_or(QString());
                // A message that is not burn-after-reading gets an empty label.
                return im::isBurn(m) ? message::burnMarkText(im->burn().isKept(id), im->burn().remaining(id)) : QString();
            };
        // Offers text only for a message whose content is still held in revokedTexts. The service
        // line's tap further down looks up the same id again, as the entry may be gone by then.
        sources.reEditText = [im](const QString& id) -> std::optional<QString> {
            const auto it = im->revokedTexts.constFind(id);
            return it == im->revokedTexts.cend() ? std::nullopt : std::optional<QString>(*it);
        };
    }
    rows.setSources(std::move(sources));
    // The bubble limit follows the window's width; the page resizes with it.
    if (page_)
        page_->installEventFilter(this);

    viewport_ = new ChatViewport(list, this);
    // Entering and leaving are a pair: card widgets exist just for rows in view, which keeps a
    // long chat from holding one for each card in it.
    connect(viewport_, &ChatViewport::entered, this, &ChatPageWiring::placeLiveCards);
    connect(viewport_, &ChatViewport::left, this, &ChatPageWiring::dropLiveCards);
    connect(&s_, &ChatPageState::changed, this, [this] {
        for (const QPointer<viewer::LiveInviteCard>& card : std::as_const(liveCards_))
            if (card)
                card->setMessages(s_.messages);
    });
    selection_->watchCopyKey(page_);
    // The field is watched besides the page because a key press goes first to the widget with the
    // focus, and a text field handles the copy key itself.
    selection_->watchCopyKey(composer_->field());

    auto* delegate = list->messageDelegate();
    connect(delegate, &message::MessageDelegate::pickToggled, this, [this](const QString& id) {
        if (menus_)
            menus_->actions().togglePick(id);
    });
    // A failed message's tap opens the message menu at the centre of the page.
    connect(delegate, &message::MessageDelegate::failedTapped, this, [this, list](const QString& id) {
        if (page_)
            emit list->menuRequested(id, page_->mapToGlobal(page_->rect().center()));
    });
    connect(delegate, &message::MessageDelegate::serviceActionActivated, this, [this](const QString& id) {
        if (!im_)
            return;
        if (const auto it = im_->revokedTexts.constFind(id); it != im_->revokedTexts.cend())
            reEdit(*it);
    });
    // A quote bar jumps to the quoted message.
    connect(delegate, &message::MessageDelegate::quoteActivated, this, [this](const QString& id) {
        // The quote tap hands over just an id, so the jump goes without a sequence number.
        auto jumping = s_.jump().jumpTo(id, std::nullopt);
        Q_UNUSED(jumping);
    });
    // A pin tip jumps to the pinned message; a note mention opens the note at its comment.
    connect(delegate, &message::MessageDelegate::serviceLineActivated, this, [this](const QString& id) {
        const int at = s_.timeline().indexOf(id);
        // The tapped message may have left the loaded list, in which case there is nothing to read
        // the target from.
        if (at < 0)
            return;
        // A note mention is tried first and ends the handling; a pin tip is looked for only after
        // that.
        if (const auto mention = kesh::notes::noteMentionOf(s_.messages[at].toJson()); mention && page_) {
            auto pushing = push(page_, nav::pages().noteEditor({.id = mention->note, .focus = mention->comment}));
            Q_UNUSED(pushing);
            return;
        }
        if (const auto pin = im::pinTipOf(s_.messages[at])) {
            // The pair holds the pinned message's id and its sequence number. A number below 1
            // means none is known, so nullopt is passed instead.
            auto jumping = s_.jump().jumpTo(pin->first, pin->second >= 1 ? std::optional<qint64>(pin->second) : std::nullopt);
            Q_UNUSED(jumping);
        }
    });
}

// Puts a widget into each of the given rows that reserves room for one: answer buttons for a pair
// invitation tip, a live-location card otherwise. Rows that need nothing are passed over, so
// repeated calls with the same keys do no harm.
void ChatPageWiring::placeLiveCards(const QStringList& keys)
{
    im::LiveShares* shares = im_ ? im_->storeRefs.live : nullptr;
    message::TimelineView* list = layout_.list();
    message::TimelineModel* model = layout_.model();
    for (const QString& key : keys) {
        const int at = model->indexOf(key);
        const message::MessageRow* row = model->rowAt(at);
        // Passes over a key whose row is gone, a row without reserved height and a row that
        // already has its widget. The null test has to stand first, as the others read the row or
        // its index.
        if (!row || row->decor.widgetHeight <= 0 || list->indexWidget(model->index(at)))
            continue;
        if (im::isCoupleTip(row->message)) {
            const QString peer = row->message.sendID.value_or(QString());
            auto* answer = coupleAnswerRow(key, row->text, [this, peer](bool accept) {
                // While messages are being picked, a tap on the buttons must not answer the
                // invitation.
                if (page_ && !ChatRows::of(s_).selecting())
                    us::answerPairInviteFrom(page_, peer, accept);
            });
            list->setIndexWidget(model->index(at), answer);
            // Remembered so that a change of the pairs can find the tips that have been settled.
            coupleRows_.insert(key, answer);
            continue;
        }
        // Tested here and not before the loop, because the invitation tips above need no live
        // store.
        if (!shares)
            continue;
        im::Im* im = im_;
        auto onOp = [this, im, shares](const QString& share, const QString& op) {
            // Asked at the tap and not at placing, since selection mode can begin while the card
            // is in view.
            if (ChatRows::of(s_).selecting() || !page_)
                return;
            auto calling = viewer::liveCall(page_, shares, [im, share, op] { return runLiveOp(im, share, op); });
            Q_UNUSED(calling);
        };
        // The view stretches an index widget over the whole row. The holder takes that size, and
        // the stretches on both sides keep the card in the middle at its own width.
        auto* holder = new QWidget;
        holder->setObjectName(QStringLiteral("live-card-") + key);
        auto* lay = new QHBoxLayout(holder);
        lay->setContentsMargins(0, 6, 0, 6);
        auto* card = new viewer::LiveInviteCard(row->message, s_.myID(), shares, s_.messages, s_.conv().showName.value_or(QString()),
                                        onOp, [this](const QString&) { openLiveMap(); }, holder);
        lay->addStretch();
        lay->addWidget(card);
        lay->addStretch();
        // The view owns the holder from here on, and the card goes with it as its child.
        list->setIndexWidget(model->index(at), holder);
        // Keeps the card and not its holder, since the card is what gets the new messages on each
        // change.
        liveCards_.insert(key, card);
        // The row keeps the card's own height once it is known.
        const int height = card->placedHeight(list->viewport()->width());
        // The comparison is what ends the cycle. A row guessed at 150 whose card measures 180
        // stores 180 and asks for a draw; next time both are 180 and nothing is asked. A height of
        // 0 or less is not stored.
        if (height > 0 && height != row->decor.widgetHeight) {
            // Stored before the rebuild, because the liveCard source reads it while the rows are
            // made again.
            liveHeights_.insert(key, height);
            s_.rebuild();
        }
    }
}

// Undoes placeLiveCards() for both kinds of widget. liveHeights_ is kept on purpose of the rows: a
// card scrolled back into view has its measured height at once and does not jump.
void ChatPageWiring::dropLiveCards(const QStringList& keys)
{
    message::TimelineView* list = layout_.list();
    message::TimelineModel* model = layout_.model();
    for (const QString& key : keys) {
        liveCards_.remove(key);
        coupleRows_.remove(key);
        const int at = model->indexOf(key);
        // A row that has left the model has no index, so only its entries in the two maps are
        // removed.
        if (at >= 0 && list->indexWidget(model->index(at)))
            list->setIndexWidget(model->index(at), nullptr); // released by the view
    }
}

// Installed on the page by wireRows(). A resize asks for a draw, since the rows depend on the
// window's width; the event itself goes on to the page as usual.
bool ChatPageWiring::eventFilter(QObject* watched, QEvent* event)
{
    if (page_ && watched == page_ && event->type() == QEvent::Resize)
        s_.rebuild();
    return QObject::eventFilter(watched, event);
}

void ChatPageWiring::reEdit(const QString& text)
{
    // Reply and edit end; the stored text stays in the store and nothing is sent.
    reply_.reset();
    composer_->setText(text);
    // Kept equal to the field by hand, as in the menus' setText port.
    s_.composerText = text;
    refresh();
    refocus();
}

// Starts a reply, replaces it or, with nullopt, ends it. args() copies reply_, so the composer's
// reply bar changes only through the refresh that follows.
void ChatPageWiring::setReply(std::optional<openim::Message> message)
{
    reply_ = std::move(message);
    refresh();
}

} // namespace kesh::ui::chat

#include "moc_chat_page_wiring.cpp"
