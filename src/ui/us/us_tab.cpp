/*
 * Shows the couple space as one list of pairs, invitations and grouped chats, or an unlock screen
 * in its place while the space is locked. Changes in the stores go through queueRebuild() to
 * rebuild(), which reads the current values afresh and hands new row entries to the model. Taps,
 * secondary clicks and long presses arrive as a list position, are resolved to a row entry, and
 * from there open a page, a menu or a store action. Pages and chats opened from rows are
 * remembered, so that rebuild() can close them when it finds the space locked. The flows for
 * adding and moving chats are free functions, which installUsTab() also registers for use outside
 * the tab.
 */
#include "src/ui/us/us_tab.h"

#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "src/i18n/i18n.h"
#include "src/im/home/chat_list.h"
#include "src/im/im.h"
#include "src/im/msg/message_texts.h"
#include "src/im/pairs/pair_kinds.h"
#include "src/im/pairs/pairs_store.h"
#include "src/im/streaks/streaks.h"
#include "src/im/us/circle_store.h"
#include "src/im/us/us_lock.h"
#include "src/im/us/us_lock_state.h"
#include "src/im/wiring/im_stores.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/groups/info_rows.h"
#include "src/ui/home/chat_tile_delegate.h"
#include "src/ui/nav/pages.h"
#include "src/ui/pick/pickers.h"
#include "src/ui/us/long_press.h"
#include "src/ui/us/pair_timeline.h"
#include "src/ui/us/us_rows.h"
#include "src/ui/us/us_lock_pages.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::us {

namespace {

// Passed to each prompt for a group name (rename, new group, new group while moving a chat), so
// these stay in step.
constexpr int kUsGroupNameMax = 20;

// For display only. A group with an empty name is valid and shows the translated default, so code
// that edits a name must use g.name, or the translation would be saved as a real name.
QString usGroupLabel(const api::CircleGroup& g)
{
    return g.name.isEmpty() ? t(QStringLiteral("us.defaultGroup")) : g.name;
}

// The one-to-one chats by peer.
QHash<QString, const openim::ConversationInfo*> usChatsByPeer(const QList<openim::ConversationInfo>& list)
{
    // The values point into the caller's list, which must outlive the map and stay unchanged. If
    // two chats share a peer, the first in the list wins.
    QHash<QString, const openim::ConversationInfo*> byPeer;
    for (const openim::ConversationInfo& c : list)
        if (!kesh::home::isGroup(c) && !c.userID.value_or(QString()).isEmpty() && !byPeer.contains(*c.userID))
            byPeer.insert(*c.userID, &c);
    return byPeer;
}

// A missing chat, message or send time counts as 0, which puts such pairs last in the newest-first
// order of addPairs().
qint64 usLatestTime(const openim::ConversationInfo* c)
{
    return c && c->latestMsg ? c->latestMsg->sendTime.value_or(0) : 0;
}

} // namespace

UsTabSource UsTabSource::fromIm()
{
    UsTabSource s;
    s.us = home::UsSpace::fromIm();
    im::Im& im = im::Im::I();
    s.conversations = &im.conversations;
    s.userID = &im.userID;
    s.names = PeerNameSource::fromIm();
    // circle() throws when there is no store. The pointer then stays null, and groupAction(),
    // chatMenu() and moveToUs() return without doing anything.
    try {
        s.circle = &im::circle();
    } catch (...) {
        // Stores not installed: no circle.
    }
    s.streaks = im.storeRefs.streaks;
    s.actions = PairActions::fromIm();
    return s;
}

UsTab::UsTab(UsTabSource source, QWidget* parent) : QWidget(parent), src_(std::move(source))
{
    setObjectName(QStringLiteral("usTab"));
    setProperty("pageName", QStringLiteral("usTab"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // An empty placeholder, because rebuild() puts its list or unlock screen in by swapping out an
    // existing body.
    body_ = new QWidget(this);
    col->addWidget(body_, 1);
    auto later = [this] { queueRebuild(); };
    src_.us.listen(this, later);
    // The new value is ignored: rebuild() reads all its sources itself, so every kind of change
    // can share one handler.
    if (src_.conversations)
        src_.conversations->listen(this, [later](const auto&) { later(); });
    if (src_.streaks)
        connect(src_.streaks, &im::Streaks::changed, this, later);
    // A picture that arrives changes no row data, so a repaint is enough. While the space is
    // locked there is no list to repaint.
    connect(&AvatarPictures::I(), &AvatarPictures::ready, this, [this] {
        if (list_)
            list_->viewport()->update();
    });
    // Called directly rather than queued, so the tab has its content as soon as it is constructed.
    rebuild();
}

void UsTab::queueRebuild()
{
    // Changes come in bursts (a reply sets groups, then pairs...): one rebuild per turn.
    if (queued_)
        return;
    queued_ = true;
    // With the tab as context, the call is dropped if the tab is destroyed first. The flag is
    // cleared before rebuild(), so a change signalled during the rebuild queues another one
    // instead of being lost.
    QTimer::singleShot(0, this, [this] {
        queued_ = false;
        rebuild();
    });
}

bool UsTab::showsUnlock() const
{
    // The type of the current body is the record of which screen is up; there is no separate flag
    // to keep in step.
    return qobject_cast<UsUnlock*>(body_) != nullptr;
}

QListView* UsTab::rows() const
{
    return list_;
}

QModelIndex UsTab::rowOf(const QString& key) const
{
    return model_ ? model_->index(model_->rowOf(key)) : QModelIndex();
}

const UsRowEntry* UsTab::entryOf(const QString& key) const
{
    const QModelIndex ix = rowOf(key);
    return ix.isValid() ? &model_->at(ix.row()) : nullptr;
}

void UsTab::rebuild()
{
    if (src_.us.locked()) {
        // While locked nothing of the space is built behind the unlock screen.
        closeOpened();
        // Changes can arrive while the unlock screen is up. Keeping the same widget preserves what
        // has been typed into it.
        if (showsUnlock())
            return;
        auto* unlock = new UsUnlock(src_.us.lock, this);
        groups::swapBody(this, body_, unlock);
        // Both are cleared together: the model is a child of the list, and model_ is a plain
        // pointer that would dangle once the list is deleted. A null list_ also makes the next
        // unlocked rebuild create a new list.
        list_ = nullptr;
        model_ = nullptr;
        unlock->show();
        return;
    }
    // While the space stays unlocked the list widget is kept and only its rows are replaced.
    if (!list_)
        makeList();
    // This copy must live until the end of the rebuild, since addPairs() works with pointers into
    // it.
    const QList<openim::ConversationInfo> chats = src_.conversations ? src_.conversations->value() : QList<openim::ConversationInfo>{};
    QList<UsRowEntry> rows;
    addPairs(rows, chats);
    rows.append(UsRowEntry{UsRowKind::divider, QStringLiteral("divider")});
    // Chat rows refer to this list by position through chatRow, so the rows and the list have to
    // reach the model in the same call.
    QList<openim::ConversationInfo> circleChats;
    addCircle(rows, chats, circleChats);
    model_->setRows(std::move(rows), circleChats);
}

void UsTab::makeList()
{
    auto* list = new QListView(this);
    list->setObjectName(QStringLiteral("usRows"));
    list->setFrameShape(QFrame::NoFrame);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setResizeMode(QListView::Adjust);
    list->setMouseTracking(true);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    list->viewport()->setCursor(Qt::PointingHandCursor);
    // The viewport fills its background separately from the list, so both are turned off to let
    // the tab's background show through.
    list->setAutoFillBackground(false);
    list->viewport()->setAutoFillBackground(false);
    // Parented to the list, as the delegate is, so that swapping the list out disposes of all
    // three together.
    auto* model = new UsRowsModel(list);
    const QString me = src_.userID ? src_.userID->value().value_or(QString()) : QString();
    auto* delegate = new UsRowsDelegate([me](const openim::ConversationInfo&) {
        // Filled in on each call, so times shown relative to now follow the clock without a
        // rebuild.
        home::TileInputs in;
        in.me = me;
        in.now = QDateTime::currentDateTime();
        return in;
    }, list);
    list->setItemDelegate(delegate);
    list->setModel(model);
    connect(delegate, &UsRowsDelegate::tapped, this, &UsTab::tapped);
    // Activation, for example by the keyboard, counts as a tap on the row itself, which tapped()
    // takes as an empty button name.
    connect(list, &QListView::activated, this, [this](const QModelIndex& ix) { tapped(ix, {}); });
    connect(list, &QWidget::customContextMenuRequested, this, &UsTab::rowMenu);
    // rowMenu() looks up its point in viewport coordinates, so presses are watched on the viewport
    // and not on the list.
    onLongPress(list->viewport(), [this](QPoint at) { rowMenu(at); });
    groups::swapBody(this, body_, list);
    list_ = list;
    model_ = model;
    list->show();
}

// Tries the chat's own name, then a name loaded earlier, then one available at once. Failing these
// it starts a load and returns the peer id as the name for now; a successful load queues a rebuild
// that comes back here and finds it in looks_.
PeerLook UsTab::lookOf(const QString& peer, const openim::ConversationInfo* chat)
{
    const QString chatFace = chat ? chat->faceURL.value_or(QString()) : QString();
    PeerLook look{peer, {}};
    if (chat && !chat->showName.value_or(QString()).isEmpty())
        look = PeerLook{*chat->showName, chatFace};
    else if (const auto found = looks_.constFind(peer); found != looks_.cend())
        look = *found;
    else if (const auto known = src_.names.now ? src_.names.now(peer) : std::nullopt)
        look = *known;
    else if (src_.names.load && !asked_.contains(peer)) {
        // Marked before the load starts and never unmarked, so a peer is asked about once in the
        // tab's life. Otherwise each rebuild would ask again for a peer that has no name to find.
        asked_.insert(peer);
        auto loading = loadName(peer);
        Q_UNUSED(loading);
    }
    // A picture from the chat wins whatever source gave the name: a chat with a face but no name
    // can combine its own face with a loaded name.
    if (!chatFace.isEmpty())
        look.face = chatFace;
    return look;
}

QCoro::Task<> UsTab::loadName(QString peer)
{
    QPointer<UsTab> self(this);
    // A copy held by the coroutine, since src_ goes away with the tab while the load may still be
    // running.
    const auto load = src_.names.load;
    auto loading = load(peer);
    const std::optional<PeerLook> found = co_await std::move(loading);
    // The tab may have been destroyed during the wait, so self is tested before any member is
    // touched.
    if (!self || !found)
        co_return;
    looks_.insert(peer, *found);
    queueRebuild();
}

void UsTab::showSpaceChat(const openim::ConversationInfo& c)
{
    const QString id = c.conversationID.value_or(QString());
    Navigator* root = Navigator::rootOf(this);
    if (!root)
        return;
    // showChat() does not say where the chat went, so the top page is compared before and after
    // the call. The conversation id is recorded in either case.
    QWidget* before = root->topPage();
    showChat(root, Conversation{id, QVariant(c.toJson())});
    // Narrow: the chat is a page on the root navigator; wide: it is in the pane.
    opened(root->topPage() != before ? root->topPage() : nullptr, id);
}

void UsTab::opened(QWidget* page, const QString& conversationID)
{
    // Entries stay until closeOpened() runs. A page deleted in the meantime reads as null there
    // and is skipped.
    if (page)
        openedPages_.append(page);
    if (!conversationID.isEmpty())
        openedChats_.append(conversationID);
}

void UsTab::closeOpened()
{
    // The list is emptied before anything is popped, so a nested call set off by a pop finds
    // nothing left to close.
    const QList<QPointer<QWidget>> pages = std::exchange(openedPages_, {});
    // If the stack is root, pair page, child page, the child is popped first, then the pair page,
    // and the loop ends once that page is gone. The pointer is tested on each turn because a pop
    // may delete the page.
    for (const QPointer<QWidget>& page : pages) {
        // Pops down to the page and the page itself; pages above it belong to it.
        while (page && Navigator::isStillShown(page)) {
            // A page without a navigator, or one at the bottom of its stack, cannot be popped;
            // without this exit the loop would never end.
            Navigator* nav = Navigator::of(page);
            if (!nav || !nav->canPop() || nav->page(0) == page.data())
                break;
            nav->pop();
        }
    }
    for (const QString& id : std::exchange(openedChats_, {}))
        closePaneChat(id);
}

// Row order is header, incoming invitations, pairs, outgoing invitations, invite button. Without a
// pairs store the status is a default one.
void UsTab::addPairs(QList<UsRowEntry>& rows, const QList<openim::ConversationInfo>& chats)
{
    rows.append(UsRowEntry{UsRowKind::header, QStringLiteral("pairsHeader"), t(QStringLiteral("pairs.section"))});
    const api::PairsStatus status = src_.actions.pairs ? src_.actions.pairs->status() : api::PairsStatus{};
    if (status.isEmpty())
        rows.append(UsRowEntry{UsRowKind::note, QStringLiteral("pairsEmpty"), t(QStringLiteral("pairs.empty"))});
    const QHash<QString, const openim::ConversationInfo*> byPeer = usChatsByPeer(chats);
    auto inviteRow = [&](const api::PairInvite& inv, bool incoming) {
        const PeerLook look = lookOf(inv.user, byPeer.value(inv.user));
        // The direction is part of the key, so invitations to and from the same user stay
        // distinct: user 42 gives "incoming-42" or "outgoing-42".
        UsRowEntry row{UsRowKind::invitation, (incoming ? QStringLiteral("incoming-") : QStringLiteral("outgoing-")) + inv.user, look.name};
        row.subtitle = incoming ? t(QStringLiteral("pairs.incoming"), {{QStringLiteral("name"), look.name},
                                                                      {QStringLiteral("kind"), im::pairKindName(inv.kind)}})
                                : t(QStringLiteral("pairs.outgoing"));
        row.userID = inv.user;
        row.face = look.face;
        row.pairKind = inv.kind;
        // The whole invitation travels with the row, so tapped() can answer it without looking it
        // up again.
        row.invite = inv;
        row.incoming = incoming;
        rows.append(row);
    };
    for (const api::PairInvite& inv : status.incoming)
        inviteRow(inv, true);
    QList<api::Pair> pairs = status.pairs;
    // Latest message first, and on a tie the larger "at" first. With message times 500, 0 and 0
    // and "at" values 5, 10 and 20, the order is the 500 pair, then the one at 20, then the one at
    // 10.
    std::stable_sort(pairs.begin(), pairs.end(), [&](const api::Pair& a, const api::Pair& b) {
        const qint64 ta = usLatestTime(byPeer.value(a.peer));
        const qint64 tb = usLatestTime(byPeer.value(b.peer));
        return ta != tb ? ta > tb : a.at > b.at;
    });
    const QString me = src_.userID ? src_.userID->value().value_or(QString()) : QString();
    const QDateTime now = QDateTime::currentDateTime();
    for (const api::Pair& pair : std::as_const(pairs)) {
        const openim::ConversationInfo* chat = byPeer.value(pair.peer);
        const PeerLook look = lookOf(pair.peer, chat);
        UsRowEntry row{UsRowKind::pair, QStringLiteral("pair-") + pair.peer, look.name};
        row.userID = pair.peer;
        row.face = look.face;
        row.pairKind = pair.kind;
        row.isPublic = pair.isPublic;
        // A pending change takes over the whole subtitle. It is accented only when the pending
        // entry was not made by this user.
        if (const auto pending = im::pendingText(pair)) {
            row.subtitle = *pending;
            row.subtitleAccent = pair.pending && !pair.pending->byMe;
        } else {
            // Parts without data are left out, so no stray separators appear: a streak of 5 and no
            // message gives the days text, " · " and "🔥5".
            QStringList parts{im::daysText(pair, now)};
            if (src_.streaks)
                if (const auto s = src_.streaks->of(pair.peer); s && s->count > 0)
                    parts << QStringLiteral("🔥") + QString::number(s->count);
            if (chat && chat->latestMsg)
                parts << im::msg::summaryOf(*chat->latestMsg, me, {true, look.name});
            row.subtitle = parts.join(QStringLiteral(" · "));
        }
        // A pair without a listed chat keeps an empty conversationID, which makes tapped() open
        // the chat by user id instead.
        if (chat) {
            row.conversationID = chat->conversationID.value_or(QString());
            row.unread = chat->unreadCount.value_or(0);
            row.unreadMuted = chat->recvMsgOpt.value_or(0) != 0;
        }
        rows.append(row);
    }
    for (const api::PairInvite& inv : status.outgoing)
        inviteRow(inv, false);
    rows.append(UsRowEntry{UsRowKind::add, QStringLiteral("invitePair"), t(QStringLiteral("pairs.invite"))});
}

void UsTab::addCircle(QList<UsRowEntry>& rows, const QList<openim::ConversationInfo>& chats, QList<openim::ConversationInfo>& circleChats)
{
    // Kept as a member so that menus and groupNamed() work on the same groups the visible rows
    // were built from.
    groups_ = src_.us.groups ? src_.us.groups->value() : QList<api::CircleGroup>{};
    // A single unnamed group gets no heading of its own; its chats sit directly under the section
    // header, and headerMenu() offers that group's actions there. A second group, or a name,
    // brings the headings back.
    const bool soleDefault = groups_.size() == 1 && groups_.first().name.isEmpty();
    rows.append(UsRowEntry{UsRowKind::header, QStringLiteral("circleHeader"), t(QStringLiteral("pairs.closeSection"))});
    if (groups_.isEmpty())
        rows.append(UsRowEntry{UsRowKind::note, QStringLiteral("circleEmpty"), t(QStringLiteral("pairs.closeEmpty"))});
    for (const api::CircleGroup& g : std::as_const(groups_)) {
        if (!soleDefault) {
            UsRowEntry head{UsRowKind::group, QStringLiteral("group-") + g.id, usGroupLabel(g)};
            head.groupID = g.id;
            rows.append(head);
        }
        // A set, because every chat is tested against every group. Members that are not in the
        // conversation list get no row.
        const QSet<QString> members(g.chats.begin(), g.chats.end());
        bool any = false;
        // In the chat list's order.
        for (const openim::ConversationInfo& c : chats) {
            const QString id = c.conversationID.value_or(QString());
            if (!members.contains(id))
                continue;
            UsRowEntry row{UsRowKind::chat, QStringLiteral("chat-") + id, c.showName.value_or(QString())};
            row.conversationID = id;
            row.groupID = g.id;
            // Taken before the append, so it is the index the chat is about to get: with two chats
            // already collected it is 2. Counting runs on across groups.
            row.chatRow = int(circleChats.size());
            circleChats.append(c);
            rows.append(row);
            any = true;
        }
        // Depends on the rows added, not on g.chats, so a group whose members are all absent from
        // the list also gets the note. The id in the key tells several empty groups apart.
        if (!any)
            rows.append(UsRowEntry{UsRowKind::note, QStringLiteral("groupEmpty-") + g.id, t(QStringLiteral("us.groupEmpty"))});
    }
    rows.append(UsRowEntry{UsRowKind::add, QStringLiteral("usAdd"), t(QStringLiteral("us.add"))});
}

// Matches by id, not by name. Returns a copy, which stays usable after a rebuild replaces groups_.
std::optional<api::CircleGroup> UsTab::groupNamed(const QString& id) const
{
    for (const api::CircleGroup& g : groups_)
        if (g.id == id)
            return g;
    return std::nullopt;
}

void UsTab::openPairPage(const QString& peer)
{
    QWidget* page = nav::pages().pairPage(peer, true);
    // Tracked before it is pushed, so a lock that engages at any time afterwards finds the page in
    // the list.
    opened(page);
    auto pushing = push(this, page);
    Q_UNUSED(pushing);
}

void UsTab::tapped(const QModelIndex& index, const QString& button)
{
    if (!model_ || !index.isValid())
        return;
    // A copy, because the menus below run their own event loop, in which a rebuild can replace the
    // model's rows.
    const UsRowEntry row = model_->at(index.row());
    const QPoint under = list_->viewport()->mapToGlobal(usRowButtonBox(list_, index, button).bottomLeft());
    switch (row.kind) {
    case UsRowKind::header:
        if (button == QLatin1String("more"))
            headerMenu(row.key, under);
        break;
    case UsRowKind::group:
        if (button == QLatin1String("edit"))
            groupMenu(under, groupNamed(row.groupID));
        break;
    case UsRowKind::invitation: {
        // Only the buttons act here; a tap elsewhere on an invitation does nothing, so it cannot
        // be answered by accident.
        if (button == QLatin1String("accept") || button == QLatin1String("decline")) {
            auto answering = answerPairInvite(this, src_.actions, row.invite, button == QLatin1String("accept"));
            Q_UNUSED(answering);
        } else if (button == QLatin1String("cancel")) {
            auto cancelling = cancelPairInvite(this, src_.actions, row.invite.user);
            Q_UNUSED(cancelling);
        }
        break;
    }
    case UsRowKind::pair:
        if (button == QLatin1String("detail"))
            openPairPage(row.userID);
        else if (const auto chat = chatOf(row.conversationID))
            showSpaceChat(*chat);
        else {
            auto opening = openChat(this, ChatTarget{row.userID, {}});
            Q_UNUSED(opening);
        }
        break;
    case UsRowKind::add:
        // Both add rows share one kind, so the key decides between inviting a partner and adding a
        // chat.
        if (row.key == QLatin1String("invitePair")) {
            auto picking = invitePairPick(this, src_.actions);
            Q_UNUSED(picking);
        } else {
            auto adding = openUsAdd(this, src_);
            Q_UNUSED(adding);
        }
        break;
    case UsRowKind::chat:
        // The chat may have left the conversation list since the row was built; the tap then does
        // nothing.
        if (const auto chat = chatOf(row.conversationID))
            showSpaceChat(*chat);
        break;
    case UsRowKind::note:
    case UsRowKind::divider: break;
    }
}

std::optional<openim::ConversationInfo> UsTab::chatOf(const QString& conversationID) const
{
    // Without the empty check, an empty id would match the first conversation that has no id
    // itself.
    if (conversationID.isEmpty() || !src_.conversations)
        return std::nullopt;
    for (const openim::ConversationInfo& c : src_.conversations->value())
        if (c.conversationID.value_or(QString()) == conversationID)
            return c;
    return std::nullopt;
}

void UsTab::rowMenu(QPoint pos)
{
    if (!list_)
        return;
    const QModelIndex ix = list_->indexAt(pos);
    if (!ix.isValid())
        return;
    const UsRowEntry row = model_->at(ix.row());
    const QPoint at = list_->viewport()->mapToGlobal(pos);
    switch (row.kind) {
    case UsRowKind::pair: openPairPage(row.userID); break;
    case UsRowKind::chat: {
        auto menu = chatMenu(row.conversationID, at, true);
        Q_UNUSED(menu);
        break;
    }
    case UsRowKind::header: headerMenu(row.key, at); break;
    case UsRowKind::group: groupMenu(at, groupNamed(row.groupID)); break;
    case UsRowKind::invitation: {
        // The row's buttons as a menu, for the keyboard and long presses.
        QMenu menu(list_);
        // The entries come from the delegate's own buttons, so menu and row offer the same
        // choices. The persistent index becomes invalid if the model is reset while the menu is
        // open, and tapped() ignores an invalid index.
        for (const UsRowsDelegate::Button& b : static_cast<UsRowsDelegate*>(list_->itemDelegate())->buttons(row, list_->visualRect(ix)))
            menu.addAction(b.text, this, [this, ix = QPersistentModelIndex(ix), name = b.name] { tapped(ix, name); });
        menu.exec(at);
        break;
    }
    default: break;
    }
}

void UsTab::headerMenu(const QString& key, QPoint at)
{
    if (key == QLatin1String("pairsHeader")) {
        QMenu menu(this);
        menu.addAction(t(QStringLiteral("pairs.invite")), this, [this] {
            auto picking = invitePairPick(this, src_.actions);
            Q_UNUSED(picking);
        });
        menu.exec(at);
        return;
    }
    // With the sole unnamed group the header stands in for the missing heading and offers rename
    // and delete; otherwise it offers only a new group.
    const bool soleDefault = groups_.size() == 1 && groups_.first().name.isEmpty();
    groupMenu(at, soleDefault ? std::optional<api::CircleGroup>(groups_.first()) : std::nullopt);
}

void UsTab::groupMenu(QPoint at, std::optional<api::CircleGroup> group)
{
    QMenu menu(this);
    const QString id = group ? group->id : QString();
    // Renaming gets the raw name, which may be empty, to prefill the prompt; deleting gets the
    // label, so that the question always has a name to show.
    const QString name = group ? group->name : QString();
    const QString label = group ? usGroupLabel(*group) : QString();
    auto run = [this](QString action, QString gid, QString n) {
        auto acting = groupAction(std::move(action), std::move(gid), std::move(n));
        Q_UNUSED(acting);
    };
    if (group)
        menu.addAction(t(QStringLiteral("us.renameGroup")), this, [run, id, name] { run(QStringLiteral("rename"), id, name); });
    menu.addAction(t(QStringLiteral("us.newGroup")), this, [run] { run(QStringLiteral("new"), {}, {}); });
    if (group)
        menu.addAction(t(QStringLiteral("us.deleteGroup")), this, [run, id, label] { run(QStringLiteral("delete"), id, label); });
    menu.exec(at);
}

QCoro::Task<> UsTab::groupAction(QString action, QString groupID, QString name)
{
    QPointer<UsTab> self(this);
    // Held locally because the tab may be gone after a wait, when reading src_ would no longer be
    // valid.
    im::CircleStore* circle = src_.circle;
    if (!circle)
        co_return;
    try {
        if (action == QLatin1String("delete")) {
            auto asking = confirm(this, t(QStringLiteral("us.deleteGroup")),
                                  ConfirmOptions{t(QStringLiteral("us.deleteGroupConfirm"), {{QStringLiteral("name"), name}}), true,
                                                 t(QStringLiteral("common.delete"))});
            // The answer is awaited first and the tab tested after it, since it can disappear
            // while the question is open.
            if (!co_await std::move(asking) || !self)
                co_return;
            auto deleting = circle->deleteGroup(groupID);
            co_await std::move(deleting);
            co_return;
        }
        const bool rename = action == QLatin1String("rename");
        auto asking = prompt(this, t(rename ? QStringLiteral("us.renameGroup") : QStringLiteral("us.newGroup")), kUsGroupNameMax,
                             PromptOptions{t(QStringLiteral("us.groupName")), rename ? name : QString()});
        const std::optional<QString> answer = co_await std::move(asking);
        // A blank name counts as cancelling. Other names are stored trimmed, so " Family " becomes
        // "Family".
        if (!self || !answer || answer->trimmed().isEmpty())
            co_return;
        if (rename) {
            auto renaming = circle->rename(groupID, answer->trimmed());
            co_await std::move(renaming);
        } else {
            auto adding = circle->addGroup(answer->trimmed());
            co_await std::move(adding);
        }
    } catch (const std::exception& e) {
        // The error is caught even when the tab is no longer shown; only the message is then left
        // out.
        if (self && Navigator::isStillShown(self))
            toast(this, errText(e));
    }
}

QCoro::Task<> UsTab::chatMenu(QString conversationID, QPoint at, bool atPoint)
{
    im::CircleStore* circle = src_.circle;
    // The row may be out of date, so membership is asked of the store before a menu is offered.
    if (!circle || !circle->contains(conversationID))
        co_return;
    QPointer<UsTab> self(this);
    QString choice;
    if (atPoint) {
        QMenu menu(this);
        QAction* out = menu.addAction(t(QStringLiteral("us.moveOut")));
        QAction* move = menu.addAction(t(QStringLiteral("us.moveToGroup")));
        QAction* picked = menu.exec(at);
        // Dismissing the menu returns a null action, which matches neither entry and leaves the
        // choice empty.
        choice = picked == out ? QStringLiteral("out") : picked == move ? QStringLiteral("move") : QString();
    }
    if (!self || choice.isEmpty())
        co_return;
    if (choice == QLatin1String("move")) {
        // moveToUs() reports its own success and errors, so nothing is shown here afterwards.
        auto moving = moveToUs(this, circle, conversationID, true);
        co_await std::move(moving);
        co_return;
    }
    try {
        auto out = circle->moveOut(conversationID);
        co_await std::move(out);
        if (self && Navigator::isStillShown(self))
            toast(this, t(QStringLiteral("us.movedOut")));
    } catch (const std::exception& e) {
        if (self && Navigator::isStillShown(self))
            toast(this, errText(e));
    }
}

QCoro::Task<> moveToUs(QWidget* context, im::CircleStore* circle, QString conversationID, bool moving)
{
    QPointer<QWidget> ctx(context);
    if (!circle)
        co_return;
    try {
        const QList<api::CircleGroup> groupsList = circle->groups.value();
        // With no groups there is nothing to choose from, so the sheet is skipped and the store is
        // given the conversation alone.
        if (groupsList.isEmpty()) {
            auto in = circle->moveIn(conversationID);
            co_await std::move(in);
        } else {
            // When moving, the group the chat is already in is left out of the choices; when
            // adding, all groups are listed.
            const std::optional<QString> current = moving ? circle->groupOf(conversationID) : std::nullopt;
            auto* sheet = new ModalDialog(context, ModalDialog::Kind::Sheet);
            sheet->setObjectName(QStringLiteral("usPickGroup"));
            sheet->body()->addWidget(dialogTitle(t(QStringLiteral("us.pickGroup")), sheet));
            for (const api::CircleGroup& g : groupsList) {
                if (current && *current == g.id)
                    continue;
                auto* b = dialogTextButton(usGroupLabel(g), QStringLiteral("pick-") + g.id, sheet);
                sheet->body()->addWidget(b);
                QObject::connect(b, &QPushButton::clicked, sheet, [sheet, id = g.id] { sheet->closeWith(id); });
            }
            auto* fresh = dialogTextButton(t(QStringLiteral("us.newGroup")), QStringLiteral("pickNew"), sheet);
            sheet->body()->addWidget(fresh);
            // An empty string means "new group", while closing the sheet without a choice gives no
            // value at all. The two must stay distinct below.
            QObject::connect(fresh, &QPushButton::clicked, sheet, [sheet] { sheet->closeWith(QString()); });
            auto running = sheet->run();
            const std::optional<QVariant> picked = co_await std::move(running);
            if (!ctx || !picked || !Navigator::isStillShown(ctx))
                co_return;
            QString group = picked->toString();
            QString name;
            if (group.isEmpty()) {
                auto asking = prompt(ctx, t(QStringLiteral("us.newGroup")), kUsGroupNameMax, PromptOptions{t(QStringLiteral("us.groupName")), {}});
                const std::optional<QString> answer = co_await std::move(asking);
                // Checked again because the prompt was another wait, during which the context
                // could be closed or covered.
                if (!ctx || !answer || answer->trimmed().isEmpty() || !Navigator::isStillShown(ctx))
                    co_return;
                // The new group's id is made here and passed along with its name. For an existing
                // group "g1" the call gets "g1" and an empty name.
                group = im::newGroupID();
                name = answer->trimmed();
            }
            auto in = circle->moveIn(conversationID, group, name);
            co_await std::move(in);
        }
        if (ctx && Navigator::isStillShown(ctx))
            toast(ctx, t(QStringLiteral("us.movedIn")));
    } catch (const std::exception& e) {
        if (ctx && Navigator::isStillShown(ctx))
            toast(ctx, errText(e));
    }
}

QCoro::Task<> openUsAdd(QWidget* context, UsTabSource source)
{
    QPointer<QWidget> ctx(context);
    const im::UsMembers members = source.us.members();
    const QList<openim::ConversationInfo> chats = source.conversations ? source.conversations->value() : QList<openim::ConversationInfo>{};
    // Looks for a chat with a user or group id that is still outside the space, so that the user
    // gets a message instead of an empty picker.
    const bool any = std::any_of(chats.begin(), chats.end(), [&](const openim::ConversationInfo& c) {
        return (!c.userID.value_or(QString()).isEmpty() || !c.groupID.value_or(QString()).isEmpty()) && !members.has(c);
    });
    if (!any) {
        toast(context, t(QStringLiteral("us.allIn")));
        co_return;
    }
    pick::PickConversationOptions options;
    options.title = t(QStringLiteral("us.add"));
    // Captures the members by value, so the filter does not depend on this function's locals.
    options.only = [members](const openim::ConversationInfo& c) { return !members.has(c); };
    auto picking = pick::pickConversation(context, options);
    const std::optional<openim::ConversationInfo> picked = co_await std::move(picking);
    if (!ctx || !picked || !Navigator::isStillShown(ctx))
        co_return;
    auto moving = moveToUs(ctx, source.circle, picked->conversationID.value_or(QString()), false);
    co_await std::move(moving);
}

void installUsTab()
{
    nav::Pages& pages = nav::pages();
    pages.usTab.install([]() -> QWidget* { return new UsTab; });
    // The stores are looked up when the flow starts, not at installation, so it uses what is
    // current at that time.
    pages.invitePair.install([](QWidget* context) {
        auto picking = invitePairPick(context, PairActions::fromIm());
        Q_UNUSED(picking);
    });
    // Captures nothing on purpose: a coroutine lambda reads its captures from the lambda object,
    // which need not outlive the wait. The parameters are kept by the coroutine itself.
    home::moveToUsFlow() = [](QWidget* context, QString conversationID) -> QCoro::Task<> {
        im::CircleStore* circle = UsTabSource::fromIm().circle;
        co_await moveToUs(context, circle, std::move(conversationID), false);
    };
    pages.usAdd.install([](QWidget* context) {
        auto adding = openUsAdd(context, UsTabSource::fromIm());
        Q_UNUSED(adding);
    });
}

} // namespace kesh::ui::us

#include "moc_us_tab.cpp"
