/*
 * Connects the chat page's menu, edit, delete, reaction and selection logic to the messaging
 * services, the dialogs and the widgets. Events from the list and the selection bar go to
 * ChatActions, which reaches back out through two sets of callbacks: an API made from im::Im and
 * seams made from the page and its ports. The constructor builds these in a fixed order, then adds
 * reactions and the hooks on the page state. ChatActions reports a changed selection back, and
 * that is pushed into the rows and the bottom bar. Without an Im, the API stays empty and there
 * are no reactions, reader sheets or reports.
 */
#include "src/ui/chat/chat_menu_wiring.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>

#include "openim/client/group_manager.h"
#include "openim/client/message_manager.h"
#include "src/api/account/account_client.h"
#include "src/api/favorites/favorites_client.h"
#include "src/api/app_config.h"
#include "src/api/messages/messages_client.h"
#include "src/api/support/support_client.h"
#include "src/api/users/users_client.h"
#include "src/i18n/i18n.h"
#include "src/im/admins/group_admins.h"
#include "src/im/im.h"
#include "src/im/im_send.h"
#include "src/im/msg/edit_rules.h"
#include "src/im/msg/message_texts.h"
#include "src/im/bots/bot_peers.h"
#include "src/notes/from_messages.h"
#include "src/session/session_store.h"
#include "src/ui/chat/chat_layout.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/chat/chat_reactions_page.h"
#include "src/ui/chat/chat_row_taps.h"
#include "src/ui/chat/chat_rows.h"
#include "src/ui/chat/chat_selection_bar.h"
#include "src/ui/chat/chat_timeline.h"
#include "src/ui/pick/mention_sheet.h"
#include "src/ui/pick/pickers.h"
#include "src/ui/pick/send_preview.h"
#include "src/ui/contacts/ask_nudge.h"
#include "src/ui/message/message_delegate.h"
#include "src/ui/message/message_menu.h"
#include "src/ui/message/readers_lookup.h"
#include "src/ui/message/readers_sheet.h"
#include "src/ui/message/report_sheet.h"
#include "src/ui/message/timeline_model.h"
#include "src/ui/message/timeline_view.h"
#include "src/ui/nav/pages.h"
#include "src/ui/widgets/nav.h"

namespace kesh::ui::chat {
namespace {

// A finished task, so that sendHere can hand its caller something to await even when the page gave
// no send port.
QCoro::Task<> menuWiringNothing() { co_return; }

// Arguments come by value because the coroutine can outlive the caller's variables while it waits.
// The same holds for the other coroutines here.
QCoro::Task<> menuWiringDeleteOnServer(im::Im* im, QString cid, QList<qint64> seqs, bool both)
{
    auto deleting = im->biz().messages().deleteMessages(std::move(cid), std::move(seqs), both);
    co_await std::move(deleting);
}

// Looks one message up again by its client id. An unknown id gives nullopt; an error from the
// search is passed on to whoever awaits the task.
QCoro::Task<std::optional<openim::Message>> menuWiringReload(im::Im* im, QString cid, QString id)
{
    QStringList ids{id};
    auto finding = im->findMessages(std::move(cid), std::move(ids));
    const QList<openim::Message> found = co_await std::move(finding);
    if (found.isEmpty())
        co_return std::nullopt;
    co_return found.first();
}

// The server finds the message by seq, not by client id, which is why fillEditServices also
// supplies seqOf.
QCoro::Task<> menuWiringEdit(im::Im* im, QString cid, qint64 seq, QString text)
{
    auto editing = im->biz().messages().editMessage(std::move(cid), seq, std::move(text));
    co_await std::move(editing);
}

// Gives nullopt when the page is already gone. The position is global and is turned into window
// coordinates: with the window's corner at (100, 50), the point (400, 300) becomes (300, 250).
// Without a position the menu goes to the middle of the page.
QCoro::Task<std::optional<QString>> menuWiringPick(QPointer<QWidget> page, QList<im::MenuEntry> entries,
                                                   std::optional<QPoint> at, QStringList emojis, QString mine)
{
    if (!page)
        co_return std::nullopt;
    QWidget* window = page->window();
    const QPoint global = at ? *at : page->mapToGlobal(page->rect().center());
    auto showing = message::showMessageMenu(window, window->mapFromGlobal(global), std::move(emojis),
                                            std::move(entries), std::move(mine));
    co_return co_await std::move(showing);
}

// The observable is passed on as a bare pointer: the caller keeps owning it and must keep it alive
// while the picker is open.
QCoro::Task<std::optional<openim::ConversationInfo>> menuWiringPickChat(QPointer<QWidget> page, QString title,
                                                                        Observable<bool>* showAuthor)
{
    if (!page)
        co_return std::nullopt;
    pick::PickConversationOptions options;
    options.title = std::move(title);
    options.showAuthor = showAuthor;
    auto picking = pick::pickConversation(page, std::move(options));
    co_return co_await std::move(picking);
}

QCoro::Task<> menuWiringReport(im::Im* im, QJsonObject body)
{
    auto reporting = im->biz().support().report(std::move(body));
    co_await std::move(reporting);
}

} // namespace

// The callbacks keep a plain pointer to the Im, so it must outlive the returned object and each
// copy of it.
ChatActionApi ChatActionApi::fromIm(im::Im& imRef)
{
    im::Im* im = &imRef;
    ChatActionApi a;
    a.revoke = [im](QString cid, QString id) { return im->sdk().messageManager().revokeMessage(cid, id); };
    a.deleteLocal = [im](QString cid, QString id) {
        return im->sdk().messageManager().deleteMessageFromLocalStorage(cid, id);
    };
    a.deleteOnServer = [im](QString cid, QList<qint64> seqs, bool both) {
        return menuWiringDeleteOnServer(im, std::move(cid), std::move(seqs), both);
    };
    a.reload = [im](QString cid, QString id) { return menuWiringReload(im, std::move(cid), std::move(id)); };
    a.rememberRevoked = [im](const QString& id, const QString& text) { im->revokedTexts.insert(id, text); };
    // Read on each call, so an app config that changes later is seen without wiring again.
    a.config = [] { return api::AppConfig::I().c(); };
    // Answers from what GroupAdmins holds at the time of the call. For role levels 60 to 99,
    // loadRole is what loads those rights for the group.
    a.mayDeleteMessages = [](QString groupID, qint64 role, QString me) {
        return admins::GroupAdmins::I().rights(groupID, role, me).deleteMessages;
    };
    a.createForward = [im](openim::Message m) { return im->sdk().messageManager().createForwardMessage(m); };
    a.createText = [im](QString text) { return im->sdk().messageManager().createTextMessage(text); };
    a.nameShown = [im](QString userID) { return im->biz().users().forwardNameShown(std::move(userID)); };
    a.sendTo = [](openim::ConversationInfo c, openim::Message m) {
        return im::sendToConversation(std::move(c), std::move(m));
    };
    a.addFavorite = [im](QJsonObject favorite) { return im->biz().favorites().addFavorite(std::move(favorite)); };
    return a;
}

// Fills only the ports that need the Im; editPorts sets the others. The conversation id is copied
// into seqOf, which therefore keeps searching that one conversation.
void fillEditServices(ChatEdit::Ports& p, im::Im& imRef, const QString& conversationID)
{
    im::Im* im = &imRef;
    p.seqOf = [im, conversationID](openim::Message m) {
        // The client id is copied into the callback before the message is moved into serverSeq
        // below; read afterwards, it could already be empty.
        im::msg::Reload reload = [im, conversationID, id = m.clientMsgID.value_or(QString())]() {
            return menuWiringReload(im, conversationID, id);
        };
        return im::msg::serverSeq(std::move(m), std::move(reload));
    };
    p.saveOnServer = [im](QString cid, qint64 seq, QString text) {
        return menuWiringEdit(im, std::move(cid), seq, std::move(text));
    };
    p.setEdit = [im](const QString& id, const QString& text) { im->setEdit(id, text); };
}

ChatMenuWiring::ChatMenuWiring(QWidget* page, ChatPageState& state, ChatLayout& layout, im::Im* im, PagePorts ports,
                               QObject* parent)
    : QObject(parent), page_(page), s_(state), layout_(layout), im_(im), ports_(std::move(ports))
{
    // ChatEdit has to exist first, because ChatActions is given a reference to it.
    edit_ = new ChatEdit(s_, editPorts(), this);
    ChatActionApi api = im_ ? ChatActionApi::fromIm(*im_) : ChatActionApi{};
    actions_ = new ChatActions(s_, *edit_, std::move(api), defaultSeams(), this);

    if (im_) {
        ChatReactionsPage::Facts facts;
        facts.isChannel = ports_.isChannel;
        facts.disabled = ports_.disabled;
        reactions_ = new ChatReactionsPage(s_, ChatReactionsPage::imApi(*im_), std::move(facts), this);
        reactions_->feedRows();
        // These seams are added after construction, since they need the reactions object, which
        // exists only with an Im. Code that uses them has to test them first, as the delegate
        // connections below do.
        ChatActionSeams& seams = actions_->seams();
        seams.canReact = [this](const openim::Message& m) { return reactions_->canReact(m); };
        seams.myEmoji = [this](const openim::Message& m) { return reactions_->myEmoji(m); };
        seams.react = [this](const openim::Message& m, const QString& emoji) {
            // Nobody waits for the result. Letting go of a QCoro task does not stop its coroutine,
            // so the work runs on by itself; the other unused tasks in this class rely on that
            // too.
            auto picking = reactions_->pick(m, emoji);
            Q_UNUSED(picking);
        };
        ChatHooks& hooks = s_.hooks;
        // The hook set earlier is copied into the capture before the assignment and called first,
        // so both run. The new hook holds this object and may be called only while it lives.
        hooks.reactionsTick = [this, before = hooks.reactionsTick](ChatPageState& st) {
            if (before)
                before(st);
            auto refreshing = reactions_->refresh();
            Q_UNUSED(refreshing);
        };
        // Older history brings never-asked messages before asked ones: ask all again at once.
        hooks.rowsChanged = [this, before = hooks.rowsChanged](ChatPageState& st) {
            if (before)
                before(st);
            QList<reactions::RxMessage> loaded;
            for (const openim::Message& m : s_.messages)
                loaded << reactions::RxMessage{m.clientMsgID.value_or(QString()), m.seq.value_or(0),
                                               m.status.value_or(0), m.contentType.value_or(0)};
            // The whole loaded list is compared with what the store has asked for, so a change of
            // rows that brings nothing new starts no refresh.
            if (reactions_->store().needsFull(loaded)) {
                auto refreshing = reactions_->refresh();
                Q_UNUSED(refreshing);
            }
        };
        // The role is asked for only when the page has no role port. It arrives later, so the role
        // seam calls role() at each use instead of keeping a value.
        if (s_.isGroup() && !ports_.role) {
            auto loading = loadRole(QPointer<ChatMenuWiring>(this));
            Q_UNUSED(loading);
        }
    }

    // The selection bar takes the composer's place while messages are picked.
    bar_ = new ChatSelectionBar(layout_.bottomBar());
    // Goes behind the pages already in the stack. selectionChanged returns to index 0, so the
    // composer must have been added before this.
    layout_.bottomBar()->addWidget(bar_);
    // Using actions_ as the context object ends the connection when it is destroyed, so the lambda
    // cannot run after that.
    connect(bar_, &ChatSelectionBar::cancelled, actions_, [this] { actions_->stopSelect(); });
    connect(bar_, &ChatSelectionBar::deleteClicked, actions_, [this] {
        auto deleting = actions_->askDelete(actions_->pickedMessages());
        Q_UNUSED(deleting);
    });
    connect(bar_, &ChatSelectionBar::forwardClicked, actions_, [this] {
        auto forwarding = actions_->forwardPicked();
        Q_UNUSED(forwarding);
    });
    // Decided once, here: defaultSeams sets addToNote only if the notes hook exists at that
    // moment, so the hook must be installed before this object is made.
    bar_->noteButton()->setVisible(bool(actions_->seams().addToNote));
    connect(bar_, &ChatSelectionBar::noteClicked, actions_, [this] {
        auto adding = actions_->addPickedToNote();
        Q_UNUSED(adding);
    });
    connect(actions_, &ChatActions::selectionChanged, this, [this] { selectionChanged(); });

    list_ = layout_.list();
    model_ = layout_.model();
    if (message::TimelineView* list = list_.data()) {
        viewport_ = list->viewport();
        connect(list, &message::TimelineView::menuRequested, actions_, [this](const QString& id, QPoint global) {
            auto opening = actions_->openMenu(id, global);
            Q_UNUSED(opening);
        });
        // An item view gets its mouse events on the viewport, so a filter on the list itself would
        // not see the taps.
        list->viewport()->installEventFilter(this);
        // The reaction signals are connected only if the list already has its MessageDelegate; one
        // set later would not be connected.
        if (auto* delegate = qobject_cast<message::MessageDelegate*>(list->itemDelegate())) {
            connect(delegate, &message::MessageDelegate::reactionActivated, this,
                    [this](const QString& id, const QString& emoji) {
                        // The id is turned into an index at the time of the tap, because rows may
                        // have moved or gone since painting; a missing id gives a negative index.
                        // Timeline indexes and s_.messages must stay in the same order.
                        const int at = s_.timeline().indexOf(id);
                        if (at >= 0 && actions_->seams().react)
                            actions_->seams().react(s_.messages.at(at), emoji);
                    });
            connect(delegate, &message::MessageDelegate::reactRequested, this, [this](const QString& id, QPoint global) {
                const int at = s_.timeline().indexOf(id);
                if (at < 0 || !actions_->seams().pickAction || !actions_->seams().canReact ||
                    !actions_->seams().canReact(s_.messages.at(at)))
                    return;
                // A copy, since the message list may change while the emoji menu is open.
                const openim::Message m = s_.messages.at(at);
                // The emoji menu alone: no entries.
                auto picking = actions_->seams().pickAction({}, global, im::menuEmojis(), actions_->seams().myEmoji(m));
                QPointer<ChatMenuWiring> self(this);
                // The lambda captures nothing and takes all it needs as parameters. It is a
                // temporary, so captures would be destroyed at the end of this statement while the
                // coroutine still waits; parameters are kept in the coroutine's own frame.
                [](QPointer<ChatMenuWiring> me, QCoro::Task<std::optional<QString>> pick,
                   openim::Message message) -> QCoro::Task<> {
                    const std::optional<QString> chosen = co_await std::move(pick);
                    // The page may have closed during the wait, so the pointer is tested before
                    // use. The prefix "react:" has 6 characters, so mid(6) turns "react:X" into
                    // "X".
                    if (me && chosen && chosen->startsWith(QLatin1String("react:")) && me->actions_->seams().react)
                        me->actions_->seams().react(message, chosen->mid(6));
                }(self, std::move(picking), m);
            });
        }
    }
}

ChatMenuWiring::~ChatMenuWiring() = default;

// Reads my own member record of the group and keeps its role level. It works through a guarded
// pointer instead of this, because the wiring can be destroyed while the request runs.
QCoro::Task<> ChatMenuWiring::loadRole(QPointer<ChatMenuWiring> self)
{
    if (!self || !self->im_ || !self->s_.groupID())
        co_return;
    const QString group = *self->s_.groupID();
    const QString me = self->s_.myID();
    try {
        QStringList ids{me};
        auto asking = self->im_->sdk().groupManager().getGroupMembersInfo(group, ids);
        const QList<openim::GroupMembersInfo> members = co_await std::move(asking);
        // Tested again after the wait, before role_ is written. An empty answer leaves the role as
        // it was.
        if (!self || members.isEmpty())
            co_return;
        self->role_ = members.first().roleLevel.value_or(0);
        // Levels 60 to 99 have rights that must be loaded before mayDeleteMessages can judge them;
        // 59 and 100 skip the request.
        if (self->role_ >= 60 && self->role_ < 100) {
            auto loading = admins::GroupAdmins::I().load(group);
            co_await std::move(loading);
        }
    } catch (...) {
        // Without a member record the role stays 0.
    }
}

// Each callback looks at the page's ports when it is called. Without text ports the composer text
// lives in the page state, and reading and writing must use the same place or an edit would be
// lost.
ChatEdit::Ports ChatMenuWiring::editPorts()
{
    ChatEdit::Ports p;
    p.text = [this] { return ports_.text ? ports_.text() : s_.composerText; };
    p.setText = [this](const QString& text) {
        if (ports_.setText)
            ports_.setText(text);
        else
            s_.composerText = text;
    };
    p.reply = [this] { return ports_.reply ? ports_.reply() : std::nullopt; };
    p.setReply = [this](std::optional<openim::Message> m) {
        if (ports_.setReply)
            ports_.setReply(std::move(m));
    };
    p.changed = [this] {
        if (ports_.composerChanged)
            ports_.composerChanged();
    };
    // Without a disabled port the composer counts as enabled.
    p.enabled = [this] { return !(ports_.disabled && ports_.disabled()); };
    p.editEnabled = [] { return api::AppConfig::I().c().editEnabled; };
    p.editMinutes = [] { return qint64(api::AppConfig::I().c().editMinutes); };
    // Without an Im, seqOf, saveOnServer and setEdit stay unset.
    if (im_)
        fillEditServices(p, *im_, s_.cid());
    p.askCaption = [this](QString caption) { return pick::editCaption(page_, std::move(caption)); };
    return p;
}

// Called before actions_ and reactions_ exist, so nothing here may use them while the seams are
// being built. Seams that depend on the Im or on the notes hook are left empty when these are
// missing, and an empty seam means the feature is not there.
ChatActionSeams ChatMenuWiring::defaultSeams()
{
    ChatActionSeams s;
    s.role = [this] { return role(); };
    s.isChannel = [] { return false; };
    s.setReply = [this](std::optional<openim::Message> m) {
        if (ports_.setReply)
            ports_.setReply(std::move(m));
    };
    s.mentionSender = [this](const openim::Message& m) {
        const QString id = m.sendID.value_or(QString());
        const QString name = m.senderNickname.value_or(QString());
        // Without a user id the name could not be tied to a person, so neither the mention nor the
        // text is added.
        if (id.isEmpty() || !ports_.insertMention)
            return;
        // The id is recorded before the text goes in, so the mention is already known when the
        // composer changes. A sender named Ann gives "@Ann " with a space, ready for typing.
        s_.mentions.insert(id, name);
        ports_.insertMention(QStringLiteral("@") + name + QLatin1Char(' '));
    };
    s.sendHere = [this](openim::Message m) { return ports_.send ? ports_.send(std::move(m)) : menuWiringNothing(); };
    s.pickAction = [this](QList<im::MenuEntry> entries, std::optional<QPoint> at, QStringList emojis, QString mine) {
        return menuWiringPick(page_, std::move(entries), at, std::move(emojis), std::move(mine));
    };
    s.closeMenu = [this] {
        if (!page_)
            return;
        // The menu is opened on the window, not on the page, so the search starts there.
        // findChildren returns its own list, so dismissing a layer does not disturb the loop.
        for (message::MessageMenuLayer* layer : page_->window()->findChildren<message::MessageMenuLayer*>())
            layer->dismiss();
    };
    s.askDelete = [this](QString title, QList<DeleteOption> options) {
        return askDeleteChoice(page_, std::move(title), std::move(options));
    };
    s.pickConversation = [this](QString title, Observable<bool>* showAuthor) {
        return menuWiringPickChat(page_, std::move(title), showAuthor);
    };
    s.setClipboard = [](const QString& text) { QApplication::clipboard()->setText(text); };
    // The page's list-wide selection replaces this when there is one.
    s.selectedText = [this]() -> QString {
        message::TimelineView* list = layout_.list();
        return list ? list->selectedText() : QString();
    };
    s.openProfile = [this](const QString& userID) { openUserProfile(page_, userID); };
    // Messages kept in notes, when the notes library is there.
    if (addToNoteHook()) {
        // Set together with addToNote. The hook is fetched again at each use below, so it must
        // stay installed.
        s.canClip = [this](const openim::Message& m) { return kesh::notes::clipOf(m, s_.myID()).has_value(); };
        s.addToNote = [this](QList<openim::Message> messages) { return addToNoteHook()(page_, std::move(messages)); };
    }
    // A reminder to the peer of a one-to-one chat with a person, about my sent
    // message that is still unread, while the server offers nudges.
    s.canNudge = [this](const openim::Message& m) {
        const std::optional<QString> peer = s_.peer();
        // Only the cache is asked, so a bot that has not been cached yet counts as a person here.
        const bool bot = peer && s_.deps().bots && s_.deps().bots->cached(*peer).has_value();
        // A missing read flag counts as unread, a missing status as not sent.
        return !s_.isGroup() && peer && !peer->isEmpty() && !bot && api::AppConfig::I().c().nudge &&
               m.sendID.value_or(QString()) == s_.myID() && m.status.value_or(0) == 2 && !m.isRead.value_or(false) &&
               m.contentType.value_or(0) < 1000;
    };
    // The message only decides whether the entry shows; the reminder itself goes to the peer of
    // the chat.
    s.nudge = [this](const openim::Message&) {
        const std::optional<QString> peer = s_.peer();
        if (!page_ || !peer)
            return;
        auto asking = contacts::askNudge(page_, *peer, s_.conv().showName.value_or(QString()));
        Q_UNUSED(asking);
    };
    // The settings screens provide it; until then the registry's stand-in page.
    s.customizeMenu = [this] {
        if (page_) {
            auto pushing = push(page_, nav::pages().messageMenuSettings());
            Q_UNUSED(pushing);
        }
    };
    s.openChat = [this](const QString& userID) {
        if (!page_)
            return;
        auto opening = openChat(page_, ChatTarget{userID, QString()});
        Q_UNUSED(opening);
    };
    if (im_) {
        im::Im* im = im_;
        s.showReaders = [this, im](const openim::Message& m) {
            // A missing seq becomes 0, but the menu's readers row already requires a seq above 0.
            auto showing = message::showReadersSheet(page_, s_.cid(), s_.groupID(), m.seq.value_or(0),
                                                     message::readersLoaderOf(im), message::readersMemberLookupOf(im));
            Q_UNUSED(showing);
        };
        s.report = [this, im](const openim::Message& m) {
            const QString summary = im::msg::summaryOf(m, s_.myID());
            // Nothing is sent yet: the sheet gets this callback to submit with. It holds only the
            // Im, not this object, so it does not depend on the wiring still being there.
            message::ReportSubmit submit = [im](QJsonObject body) { return menuWiringReport(im, std::move(body)); };
            auto showing =
                message::showReportSheet(page_, message::messageReportPayload(m, s_.cid(), summary), std::move(submit));
            Q_UNUSED(showing);
        };
    }
    return s;
}

// Works only in groups; my role decides whether everyone may be mentioned. Closing the picker
// without a choice changes nothing.
QCoro::Task<> ChatMenuWiring::pickMention()
{
    QPointer<ChatMenuWiring> self(this);
    const std::optional<QString> group = s_.groupID();
    if (!group || !page_)
        co_return;
    auto picking = pick::pickMentionMember(page_, *group, pick::mayMentionEveryone(role()), pick::imMentionSources());
    const std::optional<pick::MentionPick> pick = co_await std::move(picking);
    // This is a member coroutine, so its own object may be gone after the wait; no member may be
    // touched before this test.
    if (!self || !pick)
        co_return;
    s_.mentions.insert(pick->userID, pick->name);
    // Unlike mentionSender, this inserts the name without an "@" before it.
    if (ports_.insertMention)
        ports_.insertMention(pick->name + QLatin1Char(' '));
}

// Copies the selection from the page state into the bar, the rows and the stack. It runs on each
// selectionChanged signal from ChatActions, so the state must be updated before that signal is
// sent.
void ChatMenuWiring::selectionChanged()
{
    QStackedWidget* bottom = layout_.bottomBar();
    bar_->setCount(int(s_.picked.size()));
    // The rows show the marks and picks.
    ChatRows& rows = ChatRows::of(s_);
    rows.setSelecting(s_.selecting);
    // Outside selection mode the rows get an empty set, so no old marks are drawn even if
    // s_.picked still has entries.
    rows.setPicked(s_.selecting ? s_.picked : QSet<QString>());
    if (s_.selecting) {
        bottom->setCurrentWidget(bar_);
    } else if (bottom->currentWidget() == bar_) {
        // Goes back only if the bar is the page on show, so a different page in the stack is left
        // where it is.
        bottom->setCurrentIndex(0);
    }
}

// Returning true swallows the event before the list sees it. Outside selection mode all events go
// on as usual.
bool ChatMenuWiring::eventFilter(QObject* watched, QEvent* event)
{
    // Only pointer events are looked at: others also come while the list is
    // being destroyed.
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::ContextMenu &&
        type != QEvent::MouseButtonRelease)
        return QObject::eventFilter(watched, event);
    if (!viewport_ || watched != viewport_.data() || !list_ || !model_ || !s_.selecting)
        return QObject::eventFilter(watched, event);
    message::TimelineView* list = list_.data();
    // In selection mode a tap toggles the row and the rows' own actions are off.
    switch (event->type()) {
    // Presses and double clicks are swallowed and only the release toggles. A double click sends
    // two releases, so it picks a row and unpicks it again.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::ContextMenu:
        return true;
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return true;
        // The event was sent to the viewport, so its position is already in the coordinates
        // indexAt expects. Empty space gives an invalid index and no row.
        const QModelIndex index = list->indexAt(mouse->position().toPoint());
        const message::MessageRow* row = index.isValid() ? model_->rowAt(index.row()) : nullptr;
        if (row && row->kind == message::MessageRow::Kind::Message)
            actions_->togglePick(row->id());
        // Swallowed even when no message was hit, so a tap on another kind of row or on empty
        // space does nothing in this mode.
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace kesh::ui::chat

#include "moc_chat_menu_wiring.cpp"
