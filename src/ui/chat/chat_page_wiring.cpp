#include "src/ui/chat/chat_page_wiring.h"

#include <QSet>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <QTextEdit>

#include "src/im/burn/burn.h"
#include "src/im/im.h"
#include "src/im/im_send.h"
#include "src/im/im_upload.h"
#include "src/im/live/live_shares.h"
#include "src/im/stickers/stickers.h"
#include "src/session/session_store.h"
#include "src/ui/chat/chat_layout.h"
#include "src/ui/chat/chat_page_hooks.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/chat/chat_send.h"
#include "src/ui/chat/chat_timeline.h"
#include "src/ui/chat/composer.h"
#include "src/ui/chat/composer_keys.h"
#include "src/ui/chat/desktop_toolbar.h"
#include "src/ui/chat/drop_files.h"
#include "src/ui/chat/image_editor.h"
#include "src/ui/chat/keep_typing.h"
#include "src/ui/chat/live_map_page.h"
#include "src/ui/chat/live_widgets.h"
#include "src/ui/chat/location_sheet.h"
#include "src/ui/chat/pickers.h"
#include "src/ui/chat/media_gallery.h"
#include "src/ui/message/media_items.h"
#include "src/ui/message/message_delegate.h"
#include "src/ui/message/timeline_view.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/split.h"

namespace kesh::ui::chat {
namespace {

const QString kRecentStickers = QStringLiteral("stickerRecent");

std::optional<AttachKind> attachKindOf(const QString& kind)
{
    static const QHash<QString, AttachKind> kinds{
        {QStringLiteral("media"), AttachKind::media},       {QStringLiteral("file"), AttachKind::file},
        {QStringLiteral("camera"), AttachKind::camera},     {QStringLiteral("location"), AttachKind::location},
        {QStringLiteral("contact"), AttachKind::contact},   {QStringLiteral("article"), AttachKind::article},
        {QStringLiteral("favorite"), AttachKind::favorite}, {QStringLiteral("once"), AttachKind::once},
    };
    const auto it = kinds.constFind(kind);
    return it == kinds.cend() ? std::nullopt : std::optional<AttachKind>(*it);
}

// The platform of the send paths with the screens of this tree behind its seams.
ChatSendPlatform pagePlatform(im::Im* im)
{
    ChatSendPlatform p;
    p.editImage = [](QWidget* context, QByteArray bytes) { return editImage(context, std::move(bytes)); };
    p.location = [](QWidget* context, bool liveOffered) -> QCoro::Task<std::optional<LocationChoice>> {
        auto showing = showLocationSheet(context, liveOffered);
        const std::optional<LocationPick> pick = co_await std::move(showing);
        if (!pick)
            co_return std::nullopt;
        LocationChoice choice;
        if (const auto minutes = pick->minutes()) {
            choice.liveMinutes = *minutes;
        } else if (const im::msg::Place* place = pick->place()) {
            choice.name = place->name;
            choice.address = place->address;
            choice.latitude = place->latitude;
            choice.longitude = place->longitude;
        }
        co_return choice;
    };
    p.pickFriend = [](QWidget* context) -> QCoro::Task<std::optional<openim::CardElem>> {
        auto picking = pickFriend(context);
        const std::optional<openim::FriendInfo> picked = co_await std::move(picking);
        if (!picked)
            co_return std::nullopt;
        openim::CardElem card;
        card.userID = picked->userID;
        card.nickname = picked->nickname;
        card.faceURL = picked->faceURL;
        co_return card;
    };
    p.upload = [im](QString path) { return im::uploadMomentFileWith(im, std::move(path)); };
    return p;
}

// showChat raises the shell's count; KeepTyping follows the composer's own.
void forwardChatPicks()
{
    static const bool once = [] {
        Observable<int>& shell = ui::chatPicked();
        QObject::connect(&shell, &ObservableSignal::changed, &shell,
                         [] { chatPicked().set(chatPicked().value() + 1); });
        return true;
    }();
    Q_UNUSED(once);
}

} // namespace

ChatPageWiring::ChatPageWiring(QWidget* page, ChatPageState& state, ChatLayout& layout, im::Im* im,
                               FallbackSend fallbackSend)
    : QObject(page), page_(page), s_(state), layout_(layout), im_(im), fallback_(std::move(fallbackSend))
{
    if (im_)
        buildSend();
    composer_ = new Composer(callbacks(), args(), layout_.bottomBar());
    composer_->setObjectName(QStringLiteral("chatComposer"));
    composer_->setText(s_.composerText);
    layout_.bottomBar()->insertWidget(0, composer_);
    layout_.bottomBar()->setCurrentWidget(composer_);
    connect(composer_->field(), &QTextEdit::textChanged, this, [this] { s_.composerText = composer_->text(); });

    drop_ = new DropArea(&layout_, page);
    if (send_)
        connect(drop_, &DropArea::dropped, send_, [this](const QStringList& paths) { send_->onDrop(paths); });
    else
        drop_->setAcceptDrops(false);

    keep_ = new KeepTyping(layout_.list(), [this] { refocus(); }, [] { return false; });
    keep_->setParent(this);
    forwardChatPicks();

    // Picture and video taps open the chat's media in the gallery.
    if (auto* delegate = qobject_cast<message::MessageDelegate*>(layout_.list()->itemDelegate()))
        connect(delegate, &message::MessageDelegate::mediaActivated, this,
                [this](const QString& id) { openMedia(QPointer<ChatPageWiring>(this), id); });

    // One-to-one chats: the banner of an active live-location share with the peer.
    if (im_ && im_->storeRefs.live && s_.peer()) {
        connect(im_->storeRefs.live, &im::LiveShares::changed, this, [this] { updateLiveBanner(); });
        updateLiveBanner();
    }

    // Joins the page's opening and its 30 s scheduled-message refresh.
    ChatHooks& hooks = s_.hooks;
    hooks.opened = [this, before = hooks.opened](ChatPageState& state) {
        if (before)
            before(state);
        opened();
    };
    if (send_ && send_->scheduleChat())
        hooks.scheduledTick = [this, before = hooks.scheduledTick](ChatPageState& state) {
            if (before)
                before(state);
            send_->refreshScheduled();
        };
}

ChatPageWiring::~ChatPageWiring() = default;

void ChatPageWiring::buildSend()
{
    ChatSendContext c;
    c.conversation = s_.conv();
    c.selfID = s_.myID();
    c.view = page_;
    c.messages = &im_->sdk().messageManager();
    c.outbox = &im::outbox();
    c.biz = &im_->biz();
    c.store = im_->store();
    c.ready = [im = im_] { return im->ready.value(); };
    c.routeCurrent = [this] { return page_ && page_->isVisible(); };
    c.composerText = [this] { return composer_ ? composer_->text() : s_.composerText; };
    c.setComposerText = [this](const QString& text) {
        if (composer_)
            composer_->setText(text);
        s_.composerText = text;
    };
    c.replyTarget = [this] { return reply_; };
    c.clearReply = [this] { setReply(std::nullopt); };
    c.burnSeconds = [this, im = im_]() -> qint64 {
        return im->stores.burn ? im->burn().secondsFor(s_.cid()) : 0;
    };
    c.hasMessage = [this](const QString& id) { return s_.timeline().indexOf(id) >= 0; };
    c.upsert = [this](const openim::Message& m) {
        s_.timeline().upsert(m);
        s_.rebuild();
    };
    c.setFailReason = [this](const QString& id, std::optional<QString> reason) {
        if (reason)
            s_.failureReasons.insert(id, *reason);
        else
            s_.failureReasons.remove(id);
        s_.rebuild();
    };
    c.cacheSoon = [this] { s_.timeline().cacheSoon(); };
    c.scrollToNewest = [this] {
        if (layout_.list())
            layout_.list()->scrollToBottom();
    };
    c.rebuild = [this] { refresh(); };
    c.scheduledChanged = [this](const QList<api::ScheduledMsg>& list) {
        scheduledCount_ = int(list.size());
        refresh();
    };
    c.toast = [this](const QString& text) { s_.say(text); };
    send_ = new ChatSend(std::move(c), pagePlatform(im_), this);
}

ComposerCallbacks ChatPageWiring::callbacks()
{
    ComposerCallbacks cb;
    if (send_) {
        cb.onSendText = [this] { send_->sendText(); };
        cb.onSendVoice = [this](const VoiceNote& note) { send_->sendVoice(note.path, note.seconds); };
        cb.onSticker = [this](const im::Sticker& sticker) { send_->sendSticker(sticker); };
        cb.onCommand = [this](const QString& command) { send_->sendCommand(command); };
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
    } else {
        cb.onSendText = [this] {
            const QString text = composer_->text().trimmed();
            if (text.isEmpty() || !fallback_)
                return;
            composer_->setText(QString());
            fallback_(text);
        };
    }
    cb.onCancelReply = [this] { setReply(std::nullopt); };
    return cb;
}

ComposerArgs ChatPageWiring::args() const
{
    ComposerArgs a;
    a.replyingTo = reply_;
    a.focusTick = focusTick_;
    const QString me = s_.myID();
    if (!me.isEmpty())
        a.myUserID = me;
    a.scheduledCount = scheduledCount_;
    if (im_ && im_->store())
        a.recentStickers = im::parseRecent(im_->store()->getString(kRecentStickers));
    return a;
}

QCoro::Task<> ChatPageWiring::openMedia(QPointer<ChatPageWiring> self, QString clientMsgID)
{
    if (!self || !self->page_)
        co_return;
    const QList<MediaItem> items = message::mediaItems(self->s_.timeline().shownMessages(), self->s_.myID());
    if (std::none_of(items.cbegin(), items.cend(), [&](const MediaItem& m) { return m.id == clientMsgID; }))
        co_return;
    // Older media come from older history pages; the gallery asks for them.
    auto known = std::make_shared<QSet<QString>>();
    for (const MediaItem& m : items)
        known->insert(m.id);
    LoadOlder older = [self, known]() { return olderMedia(self, known); };
    auto opening = openMediaGallery(self->page_, items, clientMsgID, self->s_.atEnd, std::move(older));
    co_await std::move(opening);
}

QCoro::Task<OlderMedia> ChatPageWiring::olderMedia(QPointer<ChatPageWiring> self, std::shared_ptr<QSet<QString>> known)
{
    OlderMedia out;
    out.atStart = true;
    while (self && out.items.isEmpty()) {
        auto loading = self->s_.timeline().loadMore();
        const PageStep step = co_await std::move(loading);
        if (!self)
            break;
        for (const MediaItem& m : message::mediaItems(self->s_.timeline().shownMessages(), self->s_.myID()))
            if (!known->contains(m.id)) {
                known->insert(m.id);
                out.items << m;
            }
        out.atStart = !step.more;
        if (!step.more)
            break;
    }
    co_return out;
}

void ChatPageWiring::updateLiveBanner()
{
    im::LiveShares* shares = im_ ? im_->storeRefs.live : nullptr;
    const std::optional<social::LiveShare> share = shares && s_.peer() ? shares->activeWith(*s_.peer()) : std::nullopt;
    if (!share) {
        delete liveBanner_;
        liveBanner_ = nullptr;
        return;
    }
    if (liveBanner_) {
        liveBanner_->setShare(*share);
        return;
    }
    liveBanner_ = new LiveBanner(*share, [this] { openLiveMap(); }, &layout_);
    liveBanner_->setObjectName(QStringLiteral("liveBanner"));
    layout_.banners()->addWidget(liveBanner_);
}

void ChatPageWiring::openLiveMap()
{
    im::LiveShares* shares = im_ ? im_->storeRefs.live : nullptr;
    Navigator* nav = page_ ? Navigator::of(page_) : nullptr;
    const std::optional<social::LiveShare> share = shares && s_.peer() ? shares->activeWith(*s_.peer()) : std::nullopt;
    if (!nav || !share)
        return;
    const openim::ConversationInfo& c = s_.conv();
    auto* map = new LiveMapPage(share->id, *s_.peer(), c.showName.value_or(*s_.peer()), c.faceURL);
    auto pushing = nav->push(map);
    Q_UNUSED(pushing);
}

void ChatPageWiring::opened()
{
    if (im_) {
        auto loading = openDesktopToolbar(imToolbarAccount());
        Q_UNUSED(loading);
    }
    if (send_ && send_->scheduleChat())
        send_->refreshScheduled();
}

void ChatPageWiring::refresh()
{
    if (composer_)
        composer_->update(args());
}

void ChatPageWiring::refocus()
{
    ++focusTick_;
    refresh();
}

void ChatPageWiring::setReply(std::optional<openim::Message> message)
{
    reply_ = std::move(message);
    refresh();
}

} // namespace kesh::ui::chat
