// The chat page's send controller: what it reads of the page and the
// screens behind its platform seams.
#include "src/ui/chat/chat_page_wiring.h"

#include "src/api/biz_api.h"
#include "src/desktop/screenshot.h"
#include "src/im/bots/bot_peers.h"
#include "src/im/burn/burn.h"
#include "src/im/im.h"
#include "src/im/im_send.h"
#include "src/im/im_upload.h"
#include "src/im/outbox/outbox.h"
#include "src/session/session_store.h"
#include "src/ui/article/article_editor.h"
#include "src/ui/chat/chat_edit.h"
#include "src/ui/chat/chat_extras.h"
#include "src/ui/chat/chat_extras_host.h"
#include "src/ui/chat/chat_layout.h"
#include "src/ui/chat/chat_live_invite.h"
#include "src/ui/chat/chat_menu_wiring.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/chat/chat_read.h"
#include "src/ui/chat/chat_send.h"
#include "src/ui/chat/chat_timeline.h"
#include "src/ui/chat/chat_translate.h"
#include "src/ui/composer/composer.h"
#include "src/ui/nav/pages.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/viewer/image_editor.h"
#include "src/ui/pick/location_sheet.h"
#include "src/ui/pick/pickers.h"
#include "src/ui/message/scheduled_page.h"
#include "src/ui/message/timeline_view.h"

namespace kesh::ui::chat {
namespace {

// The favourites page in pick mode: the stored message of the chosen favourite.
QCoro::Task<std::optional<QJsonObject>> pickFavorite(QWidget* context)
{
    auto picking = push(context, nav::pages().favoritesPick());
    const QVariant picked = co_await std::move(picking);
    const QJsonObject stored = picked.toJsonObject();
    // QVariant::toJsonObject() gives an empty object when the page's result is invalid or holds
    // something else, so a result without a stored message comes back as nullopt rather than as an
    // empty favourite.
    if (stored.isEmpty())
        co_return std::nullopt;
    co_return stored;
}

// The platform of the send paths with the screens of this tree behind its seams.
ChatSendPlatform pagePlatform(im::Im* im)
{
    // The upload, article and scheduled-list lambdas keep the plain im pointer and use it when
    // called, so the service has to outlive the ChatSendPlatform that holds them.
    ChatSendPlatform p;
    p.editImage = [](QWidget* context, QByteArray bytes) { return viewer::editImage(context, std::move(bytes)); };
    p.location = [](QWidget* context, bool liveOffered) -> QCoro::Task<std::optional<LocationChoice>> {
        auto showing = pick::showLocationSheet(context, liveOffered);
        const std::optional<pick::LocationPick> pick = co_await std::move(showing);
        if (!pick)
            co_return std::nullopt;
        LocationChoice choice;
        // A live share and a fixed place exclude each other. A pick of 15 minutes sets liveMinutes
        // to 15 and leaves the name, address and coordinates at their defaults; a picked place
        // fills those and leaves liveMinutes unset.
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
        auto picking = pick::pickFriend(context);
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
    p.favorite = &pickFavorite;
    p.article = [im](QWidget* context) { return article::openArticleEditor(context, article::ArticleCalls::ofIm(im)); };
    p.scheduledMsgsPage = [im](QWidget* context, QString conversationID,
                               std::function<void(const QList<api::ScheduledMsg>&)> changed) {
        return message::openScheduledMsgsPage(context, std::move(conversationID), std::move(changed),
                                              message::ScheduledPageCalls::ofBiz(&im->biz()));
    };
    return p;
}

// Wraps the text in a task that is already finished, so that outgoingText below can return the
// same type with or without a translator.
QCoro::Task<std::optional<QString>> keepText(QString text) { co_return text; }


} // namespace

// Fills the send controller's context from the page. im_ is dereferenced at once, so this may run
// only with an IM service. The conversation and the own ID are read once here, while the lambdas
// read the page at each call; extras_, menus_ and composer_ may therefore still be null, and the
// lambdas that use them test for that.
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
    c.editing = [this] { return s_.editing.has_value(); };
    c.disabledReason = [this]() -> std::optional<QString> { return extras_ ? extras_->extras().disabledReason() : std::nullopt; };
    c.isChannel = [this] { return extras_ && extras_->extras().isChannel(); };
    // The store check comes before bots() is asked, and only a cached entry counts: a peer that
    // cached() does not know is treated as an ordinary person.
    c.peerIsBot = [this] {
        const QString peer = s_.peer().value_or(QString());
        return !peer.isEmpty() && im_->storeRefs.bots && im_->bots().cached(peer).has_value();
    };
    c.readsSoon = [this] { s_.read().readsSoon(); };
    c.outgoingText = [this](QString text) -> QCoro::Task<std::optional<QString>> {
        ChatTranslate* translate = extras_ ? extras_->translate() : nullptr;
        return translate ? translate->outgoingText(std::move(text)) : keepText(std::move(text));
    };
    c.selecting = [this] { return s_.selecting; };
    c.mentions = [this] { return s_.mentions; };
    c.role = [this] { return menus_ ? int(menus_->role()) : 0; };
    // Does nothing unless an edit is under way. The save is started and its task dropped; a QCoro
    // coroutine runs on without its task, so nothing here waits for the result.
    c.saveEdit = [this](const QString& text) {
        if (!menus_ || !s_.editing)
            return;
        auto saving = menus_->edit().save(*s_.editing, text);
        Q_UNUSED(saving);
    };
    // The give-back is tried before either write. If it succeeds, the clearing that follows a send
    // must not go on, or it would wipe the text just restored.
    c.setComposerText = [this](const QString& text) {
        // A sent re-edit gives back what it set aside.
        if (text.isEmpty() && menus_ && menus_->edit().giveBackAfterSend())
            return;
        if (composer_)
            composer_->setText(text);
        // Written with or without a composer, because composerText above reads this copy when
        // there is none.
        s_.composerText = text;
    };
    c.replyTarget = [this] { return reply_; };
    c.clearReply = [this] { setReply(std::nullopt); };
    // Zero seconds stands for no burning, and is also the answer while the burn store is absent.
    c.burnSeconds = [this, im = im_]() -> qint64 {
        return im->stores.burn ? im->burn().secondsFor(s_.cid()) : 0;
    };
    c.hasMessage = [this](const QString& id) { return s_.timeline().indexOf(id) >= 0; };
    // The timeline takes the message first, so that the rebuild already finds it there.
    c.upsert = [this](const openim::Message& m) {
        s_.timeline().upsert(m);
        s_.rebuild();
    };
    // A null reason clears an earlier failure. Both cases rebuild, so the row gains or loses its
    // failure text at once.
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
    // This is the composer's refresh(), not the s_.rebuild() that upsert and setFailReason use for
    // the rows.
    c.rebuild = [this] { refresh(); };
    // The count is stored before refresh(), which rebuilds the composer from the page's facts and
    // would otherwise run with the old number.
    c.scheduledChanged = [this](const QList<api::ScheduledMsg>& list) {
        scheduledCount_ = int(list.size());
        refresh();
    };
    c.toast = [this](const QString& text) { s_.say(text); };
    c.liveOffered = [this] {
        return liveShareOffered(s_.isGroup(), layout_.facts().botProfile, s_.peer().value_or(QString()));
    };
    c.inviteLive = [this](int minutes) {
        auto inviting = inviteToLiveShare(page_, im_, s_.peer().value_or(QString()), minutes);
        Q_UNUSED(inviting);
    };
    ChatSendPlatform platform = pagePlatform(im_);
    // The paste chord and hot-key screenshots belong to the chat page opened last.
    platform.lastScreenshotTarget = [this] { return shotTarget_ != 0 && ScreenshotTargets::lastId() == shotTarget_; };
    // Both structs are moved away here, so every callback has to be set above this line. The
    // controller is a child of this object and is deleted with it.
    send_ = new ChatSend(std::move(c), std::move(platform), this);
}

} // namespace kesh::ui::chat
