#include "src/ui/us/us_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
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

constexpr int kUsGroupNameMax = 20;

QString usGroupLabel(const api::CircleGroup& g)
{
    return g.name.isEmpty() ? t(QStringLiteral("us.defaultGroup")) : g.name;
}

QString usUnreadText(qint64 n)
{
    return n >= 1000 ? QStringLiteral("999+") : QString::number(n);
}

QPushButton* usButton(const QString& name, const QString& text, const char* kind, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setProperty("kind", kind);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QLabel* usMuted(const QString& name, const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setMinimumWidth(1);
    l->setContentsMargins(16, 6, 16, 6);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(tg(parent).textSecondary.name(QColor::HexArgb)));
    return l;
}

// A row that reacts to a primary and a secondary click.
class UsRow : public QWidget {
public:
    UsRow(const QString& name, std::function<void()> tap, std::function<void()> secondary, QWidget* parent)
        : QWidget(parent), tap_(std::move(tap)), secondary_(std::move(secondary))
    {
        setObjectName(name);
        setCursor(Qt::PointingHandCursor);
        if (secondary_)
            onLongPress(this, [this](QPoint) { secondary_(); });
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (!rect().contains(e->position().toPoint()))
            return;
        if (e->button() == Qt::LeftButton && tap_)
            tap_();
        else if (e->button() == Qt::RightButton && secondary_)
            secondary_();
    }

private:
    std::function<void()> tap_;
    std::function<void()> secondary_;
};

// A part header: the title and a "more" button whose menu the caller fills.
QWidget* usPartHeader(const QString& name, const QString& title, const QString& tip, QToolButton** more, QWidget* parent)
{
    auto* head = new QWidget(parent);
    head->setObjectName(name);
    auto* line = new QHBoxLayout(head);
    line->setContentsMargins(16, 12, 8, 4);
    auto* label = new QLabel(title, head);
    label->setObjectName(QStringLiteral("title"));
    label->setStyleSheet(QStringLiteral("font-weight: 600; color: %1;").arg(tg(parent).textSecondary.name(QColor::HexArgb)));
    line->addWidget(label, 1);
    *more = new QToolButton(head);
    (*more)->setObjectName(QStringLiteral("more"));
    (*more)->setIcon(lineIcon(QStringLiteral("moreH"), tg(parent).textSecondary, 20));
    (*more)->setToolTip(tip);
    (*more)->setAccessibleName(tip);
    (*more)->setAutoRaise(true);
    (*more)->setCursor(Qt::PointingHandCursor);
    line->addWidget(*more);
    return head;
}

// An add row: a round "+" and the text in the accent colour.
QWidget* usAddRow(const QString& name, const QString& text, std::function<void()> tap, QWidget* parent)
{
    auto* row = new UsRow(name, std::move(tap), {}, parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 8, 16, 8);
    const QColor accent = tg(parent).accent;
    auto* plus = new QLabel(QStringLiteral("+"), row);
    plus->setFixedSize(32, 32);
    plus->setAlignment(Qt::AlignCenter);
    plus->setStyleSheet(QStringLiteral("border-radius: 16px; background: %1; color: %2; font-size: 18px;")
                            .arg(accent.name(QColor::HexArgb), tg(parent).onAccent.name(QColor::HexArgb)));
    line->addWidget(plus);
    auto* label = new QLabel(text, row);
    label->setObjectName(QStringLiteral("title"));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(accent.name(QColor::HexArgb)));
    line->addWidget(label, 1);
    return row;
}

std::optional<openim::ConversationInfo> usPeerChat(const QList<openim::ConversationInfo>& list, const QString& peer)
{
    for (const openim::ConversationInfo& c : list)
        if (!kesh::home::isGroup(c) && c.userID.value_or(QString()) == peer)
            return c;
    return std::nullopt;
}

// The peer's names as a row finds them: the peer's chat first.
PeerNameSource usRowNames(const PeerNameSource& names, const std::optional<openim::ConversationInfo>& chat)
{
    PeerNameSource row = names;
    row.now = [chat, known = names.now](const QString& id) -> std::optional<PeerLook> {
        if (chat && !chat->showName.value_or(QString()).isEmpty())
            return PeerLook{*chat->showName, chat->faceURL.value_or(QString())};
        return known ? known(id) : std::nullopt;
    };
    return row;
}

qint64 usLatestTime(const std::optional<openim::ConversationInfo>& c)
{
    return c && c->latestMsg ? c->latestMsg->sendTime.value_or(0) : 0;
}

// A circle group's chats as chat-list tiles, as tall as its rows.
class UsChatList : public QListView {
public:
    UsChatList(const QList<openim::ConversationInfo>& chats, const QString& me, QWidget* parent) : QListView(parent)
    {
        auto* model = new kesh::home::ChatListModel(this);
        model->setConversations(chats);
        setModel(model);
        setItemDelegate(new home::ChatTileDelegate([me](const openim::ConversationInfo&) {
            home::TileInputs in;
            in.me = me;
            in.now = QDateTime::currentDateTime();
            return in;
        }, this));
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFixedHeight(int(chats.size()) * home::ChatTileDelegate::kRowHeight);
        setContextMenuPolicy(Qt::CustomContextMenu);
    }
    const openim::ConversationInfo& at(int row) const
    {
        return static_cast<kesh::home::ChatListModel*>(model())->at(row);
    }
};

} // namespace

UsTabSource UsTabSource::fromIm()
{
    UsTabSource s;
    s.us = home::UsSpace::fromIm();
    im::Im& im = im::Im::I();
    s.conversations = &im.conversations;
    s.userID = &im.userID;
    s.names = PeerNameSource::fromIm();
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
    body_ = new QWidget(this);
    col->addWidget(body_, 1);
    // Changes come in bursts (a reply sets groups, then pairs...): one rebuild per turn.
    auto later = [this] {
        if (queued_)
            return;
        queued_ = true;
        QTimer::singleShot(0, this, [this] {
            queued_ = false;
            rebuild();
        });
    };
    src_.us.listen(this, later);
    if (src_.conversations)
        src_.conversations->listen(this, [later](const auto&) { later(); });
    if (src_.streaks)
        connect(src_.streaks, &im::Streaks::changed, this, later);
    rebuild();
}

bool UsTab::showsUnlock() const
{
    return qobject_cast<UsUnlock*>(body_) != nullptr;
}

void UsTab::rebuild()
{
    if (src_.us.locked()) {
        // While locked nothing of the space is built behind the unlock screen.
        closeOpened();
        if (showsUnlock())
            return;
        auto* unlock = new UsUnlock(src_.us.lock, this);
        groups::swapBody(this, body_, unlock);
        unlock->show();
        return;
    }
    QVBoxLayout* column = nullptr;
    QScrollArea* area = groups::rowsArea(QStringLiteral("usRows"), this, &column);
    QWidget* content = area->widget();
    addPairs(column, content);
    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(tg(this).hairline.name(QColor::HexArgb)));
    column->addWidget(divider);
    addCircle(column, content);
    column->addStretch(1);
    groups::swapBody(this, body_, area);
    area->show();
}

void UsTab::showSpaceChat(const openim::ConversationInfo& c)
{
    const QString id = c.conversationID.value_or(QString());
    Navigator* root = Navigator::rootOf(this);
    if (!root)
        return;
    QWidget* before = root->topPage();
    showChat(root, Conversation{id, QVariant(c.toJson())});
    // Narrow: the chat is a page on the root navigator; wide: it is in the pane.
    opened(root->topPage() != before ? root->topPage() : nullptr, id);
}

void UsTab::opened(QWidget* page, const QString& conversationID)
{
    if (page)
        openedPages_.append(page);
    if (!conversationID.isEmpty())
        openedChats_.append(conversationID);
}

void UsTab::closeOpened()
{
    const QList<QPointer<QWidget>> pages = std::exchange(openedPages_, {});
    for (const QPointer<QWidget>& page : pages) {
        // Pops down to the page and the page itself; pages above it belong to it.
        while (page && Navigator::isStillShown(page)) {
            Navigator* nav = Navigator::of(page);
            if (!nav || !nav->canPop() || nav->page(0) == page.data())
                break;
            nav->pop();
        }
    }
    for (const QString& id : std::exchange(openedChats_, {}))
        closePaneChat(id);
}

void UsTab::addPairs(QVBoxLayout* column, QWidget* content)
{
    QToolButton* more = nullptr;
    column->addWidget(usPartHeader(QStringLiteral("pairsHeader"), t(QStringLiteral("pairs.section")), t(QStringLiteral("common.more")),
                                   &more, content));
    auto invite = [this] {
        auto picking = invitePairPick(this, src_.actions);
        Q_UNUSED(picking);
    };
    connect(more, &QToolButton::clicked, this, [this, more, invite] {
        QMenu menu(more);
        menu.addAction(t(QStringLiteral("pairs.invite")), this, invite);
        menu.exec(more->mapToGlobal(QPoint(0, more->height())));
    });
    const api::PairsStatus status = src_.actions.pairs ? src_.actions.pairs->status() : api::PairsStatus{};
    const QList<openim::ConversationInfo> chats = src_.conversations ? src_.conversations->value() : QList<openim::ConversationInfo>{};
    if (status.isEmpty())
        column->addWidget(usMuted(QStringLiteral("pairsEmpty"), t(QStringLiteral("pairs.empty")), content));
    auto inviteTile = [&](const api::PairInvite& inv, bool incoming) {
        const auto chat = usPeerChat(chats, inv.user);
        const QString chatFace = chat ? chat->faceURL.value_or(QString()) : QString();
        auto* row = new QWidget(content);
        row->setObjectName((incoming ? QStringLiteral("incoming-") : QStringLiteral("outgoing-")) + inv.user);
        auto* rowBox = new QVBoxLayout(row);
        rowBox->setContentsMargins(0, 0, 0, 0);
        rowBox->addWidget(new PeerName(inv.user, [this, inv, incoming, chatFace](QWidget* host, const QString& name, const QString& face) {
            // The texts take the full width beside the face; the buttons go under them.
            auto* line = new QHBoxLayout(host);
            line->setContentsMargins(16, 10, 16, 10);
            line->setSpacing(12);
            line->addWidget(new Avatar(inv.user, name, chatFace.isEmpty() ? face : chatFace, 44, host), 0, Qt::AlignTop);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(4);
            auto* titleLine = new QHBoxLayout;
            titleLine->setSpacing(6);
            auto* title = new QLabel(name, host);
            title->setObjectName(QStringLiteral("title"));
            title->setTextFormat(Qt::PlainText);
            title->setMinimumWidth(1);
            title->setStyleSheet(QStringLiteral("font-weight: 600;"));
            titleLine->addWidget(title, 0);
            titleLine->addWidget(pairKindChip(inv.kind, host));
            titleLine->addStretch(1);
            texts->addLayout(titleLine);
            const QString sub = incoming ? t(QStringLiteral("pairs.incoming"), {{QStringLiteral("name"), name},
                                                                               {QStringLiteral("kind"), im::pairKindName(inv.kind)}})
                                         : t(QStringLiteral("pairs.outgoing"));
            auto* second = usMuted(QStringLiteral("subtitle"), sub, host);
            second->setContentsMargins(0, 0, 0, 0);
            second->setMaximumHeight(second->fontMetrics().lineSpacing() * 2 + 2);
            texts->addWidget(second);
            auto* buttons = new QHBoxLayout;
            buttons->setSpacing(8);
            if (incoming) {
                auto* accept = usButton(QStringLiteral("accept"), t(QStringLiteral("pairs.accept")), kFilledButton, host);
                auto* decline = usButton(QStringLiteral("decline"), t(QStringLiteral("pairs.decline")), kOutlinedButton, host);
                buttons->addWidget(accept);
                buttons->addWidget(decline);
                connect(accept, &QPushButton::clicked, this, [this, inv] {
                    auto answering = answerPairInvite(this, src_.actions, inv, true);
                    Q_UNUSED(answering);
                });
                connect(decline, &QPushButton::clicked, this, [this, inv] {
                    auto answering = answerPairInvite(this, src_.actions, inv, false);
                    Q_UNUSED(answering);
                });
            } else {
                auto* cancel = usButton(QStringLiteral("cancel"), t(QStringLiteral("pairs.cancel")), kOutlinedButton, host);
                buttons->addWidget(cancel);
                connect(cancel, &QPushButton::clicked, this, [this, user = inv.user] {
                    auto cancelling = cancelPairInvite(this, src_.actions, user);
                    Q_UNUSED(cancelling);
                });
            }
            buttons->addStretch(1);
            texts->addSpacing(2);
            texts->addLayout(buttons);
            line->addLayout(texts, 1);
        }, usRowNames(src_.names, chat), row));
        column->addWidget(row);
    };
    for (const api::PairInvite& inv : status.incoming)
        inviteTile(inv, true);
    QList<api::Pair> pairs = status.pairs;
    std::stable_sort(pairs.begin(), pairs.end(), [&](const api::Pair& a, const api::Pair& b) {
        const qint64 ta = usLatestTime(usPeerChat(chats, a.peer));
        const qint64 tb = usLatestTime(usPeerChat(chats, b.peer));
        return ta != tb ? ta > tb : a.at > b.at;
    });
    const QString me = src_.userID ? src_.userID->value().value_or(QString()) : QString();
    for (const api::Pair& pair : std::as_const(pairs)) {
        const auto chat = usPeerChat(chats, pair.peer);
        const QString peer = pair.peer;
        auto openPage = [this, peer] {
            QWidget* page = nav::pages().pairPage(peer, true);
            opened(page);
            auto pushing = push(this, page);
            Q_UNUSED(pushing);
        };
        auto openPeerChat = [this, peer, chat] {
            if (chat)
                showSpaceChat(*chat);
            else {
                auto opening = openChat(this, ChatTarget{peer, {}});
                Q_UNUSED(opening);
            }
        };
        auto* row = new UsRow(QStringLiteral("pair-") + peer, openPeerChat, openPage, content);
        auto* rowBox = new QVBoxLayout(row);
        rowBox->setContentsMargins(0, 0, 0, 0);
        const QString streak = [&] {
            if (src_.streaks)
                if (const auto s = src_.streaks->of(peer); s && s->count > 0)
                    return QStringLiteral("🔥") + QString::number(s->count);
            return QString();
        }();
        rowBox->addWidget(new PeerName(peer, [this, pair, chat, me, streak, openPage](QWidget* host, const QString& name, const QString& face) {
            const Tg& c = tg(this);
            const QString& peer = pair.peer;
            auto* line = new QHBoxLayout(host);
            line->setContentsMargins(16, 8, 8, 8);
            const QString chatFace = chat ? chat->faceURL.value_or(QString()) : QString();
            line->addWidget(new Avatar(peer, name, chatFace.isEmpty() ? face : chatFace, 48, host));
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            auto* titleLine = new QHBoxLayout;
            titleLine->setSpacing(6);
            auto* title = new QLabel(name, host);
            title->setObjectName(QStringLiteral("title"));
            title->setTextFormat(Qt::PlainText);
            title->setMinimumWidth(1);
            titleLine->addWidget(title, 0);
            titleLine->addWidget(pairKindChip(pair.kind, host));
            if (pair.isPublic)
                titleLine->addWidget(pairPublicChip(host));
            titleLine->addStretch(1);
            texts->addLayout(titleLine);
            QString second;
            QColor secondColor = c.textSecondary;
            if (const auto pending = im::pendingText(pair)) {
                second = *pending;
                if (pair.pending && !pair.pending->byMe)
                    secondColor = c.accent;
            } else {
                QStringList parts{im::daysText(pair, QDateTime::currentDateTime())};
                if (!streak.isEmpty())
                    parts << streak;
                if (chat && chat->latestMsg)
                    parts << im::msg::summaryOf(*chat->latestMsg, me, {true, name});
                second = parts.join(QStringLiteral(" · "));
            }
            auto* sub = new QLabel(second, host);
            sub->setObjectName(QStringLiteral("subtitle"));
            sub->setTextFormat(Qt::PlainText);
            sub->setMinimumWidth(1);
            sub->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(secondColor.name(QColor::HexArgb)));
            texts->addWidget(sub);
            line->addLayout(texts, 1);
            const qint64 unread = chat ? chat->unreadCount.value_or(0) : 0;
            if (unread > 0) {
                const bool muted = chat->recvMsgOpt.value_or(0) != 0;
                auto* badge = new QLabel(usUnreadText(unread), host);
                badge->setObjectName(QStringLiteral("unread"));
                badge->setFixedHeight(18);
                badge->setAlignment(Qt::AlignCenter);
                badge->setStyleSheet(QStringLiteral("border-radius: 9px; padding: 1px 6px; background: %1; color: %2;")
                                         .arg((muted ? c.badgeMuted : c.accent).name(QColor::HexArgb),
                                              (muted ? c.onBadgeMuted : c.onAccent).name(QColor::HexArgb)));
                line->addWidget(badge, 0, Qt::AlignVCenter);
            }
            auto* detail = new QToolButton(host);
            detail->setObjectName(QStringLiteral("detail"));
            detail->setIcon(lineIcon(QStringLiteral("chevronRight"), c.textMuted, 18));
            detail->setToolTip(t(QStringLiteral("pairs.detail")));
            detail->setAccessibleName(detail->toolTip());
            detail->setAutoRaise(true);
            connect(detail, &QToolButton::clicked, this, openPage);
            line->addWidget(detail);
        }, usRowNames(src_.names, chat), row));
        column->addWidget(row);
    }
    for (const api::PairInvite& inv : status.outgoing)
        inviteTile(inv, false);
    column->addWidget(usAddRow(QStringLiteral("invitePair"), t(QStringLiteral("pairs.invite")), invite, content));
}

void UsTab::addCircle(QVBoxLayout* column, QWidget* content)
{
    const QList<api::CircleGroup> groupsList = src_.us.groups ? src_.us.groups->value() : QList<api::CircleGroup>{};
    const bool soleDefault = groupsList.size() == 1 && groupsList.first().name.isEmpty();
    QToolButton* more = nullptr;
    column->addWidget(usPartHeader(QStringLiteral("circleHeader"), t(QStringLiteral("pairs.closeSection")), t(QStringLiteral("common.more")),
                                   &more, content));
    const api::CircleGroup sole = soleDefault ? groupsList.first() : api::CircleGroup{};
    connect(more, &QToolButton::clicked, this, [this, more, soleDefault, sole] { groupMenu(more, soleDefault ? &sole : nullptr); });
    if (groupsList.isEmpty())
        column->addWidget(usMuted(QStringLiteral("circleEmpty"), t(QStringLiteral("pairs.closeEmpty")), content));
    const QList<openim::ConversationInfo> chats = src_.conversations ? src_.conversations->value() : QList<openim::ConversationInfo>{};
    const QString me = src_.userID ? src_.userID->value().value_or(QString()) : QString();
    for (const api::CircleGroup& g : groupsList) {
        if (!soleDefault) {
            auto* head = new QWidget(content);
            head->setObjectName(QStringLiteral("group-") + g.id);
            auto* line = new QHBoxLayout(head);
            line->setContentsMargins(16, 8, 8, 0);
            auto* label = new QLabel(usGroupLabel(g), head);
            label->setObjectName(QStringLiteral("label"));
            label->setStyleSheet(QStringLiteral("font-weight: 600;"));
            line->addWidget(label, 1);
            auto* edit = new QToolButton(head);
            edit->setObjectName(QStringLiteral("edit"));
            edit->setIcon(lineIcon(QStringLiteral("edit"), tg(this).textSecondary, 18));
            edit->setToolTip(t(QStringLiteral("us.edit")));
            edit->setAccessibleName(edit->toolTip());
            edit->setAutoRaise(true);
            connect(edit, &QToolButton::clicked, this, [this, edit, g] { groupMenu(edit, &g); });
            line->addWidget(edit);
            column->addWidget(head);
        }
        QList<openim::ConversationInfo> listed;
        for (const openim::ConversationInfo& c : chats)
            if (g.chats.contains(c.conversationID.value_or(QString())))
                listed.append(c);
        if (listed.isEmpty()) {
            column->addWidget(usMuted(QStringLiteral("groupEmpty-") + g.id, t(QStringLiteral("us.groupEmpty")), content));
            continue;
        }
        auto* list = new UsChatList(listed, me, content);
        list->setObjectName(QStringLiteral("chats-") + g.id);
        connect(list, &QListView::clicked, this, [this, list](const QModelIndex& ix) {
            showSpaceChat(list->at(ix.row()));
        });
        auto rowMenu = [this, list](QPoint pos) {
            const QModelIndex ix = list->indexAt(pos);
            if (!ix.isValid())
                return;
            auto menu = chatMenu(list->at(ix.row()).conversationID.value_or(QString()), list->viewport()->mapToGlobal(pos), true);
            Q_UNUSED(menu);
        };
        connect(list, &QWidget::customContextMenuRequested, this, rowMenu);
        onLongPress(list->viewport(), rowMenu);
        column->addWidget(list);
    }
    column->addWidget(usAddRow(QStringLiteral("usAdd"), t(QStringLiteral("us.add")), [this] {
        auto adding = openUsAdd(this, src_);
        Q_UNUSED(adding);
    }, content));
}

void UsTab::groupMenu(QWidget* anchor, const api::CircleGroup* group)
{
    QMenu menu(anchor);
    const QString id = group ? group->id : QString();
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
    menu.exec(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

QCoro::Task<> UsTab::groupAction(QString action, QString groupID, QString name)
{
    QPointer<UsTab> self(this);
    im::CircleStore* circle = src_.circle;
    if (!circle)
        co_return;
    try {
        if (action == QLatin1String("delete")) {
            auto asking = confirm(this, t(QStringLiteral("us.deleteGroup")),
                                  ConfirmOptions{t(QStringLiteral("us.deleteGroupConfirm"), {{QStringLiteral("name"), name}}), true,
                                                 t(QStringLiteral("common.delete"))});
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
        if (self && Navigator::isStillShown(self))
            toast(this, errText(e));
    }
}

QCoro::Task<> UsTab::chatMenu(QString conversationID, QPoint at, bool atPoint)
{
    im::CircleStore* circle = src_.circle;
    if (!circle || !circle->contains(conversationID))
        co_return;
    QPointer<UsTab> self(this);
    QString choice;
    if (atPoint) {
        QMenu menu(this);
        QAction* out = menu.addAction(t(QStringLiteral("us.moveOut")));
        QAction* move = menu.addAction(t(QStringLiteral("us.moveToGroup")));
        QAction* picked = menu.exec(at);
        choice = picked == out ? QStringLiteral("out") : picked == move ? QStringLiteral("move") : QString();
    }
    if (!self || choice.isEmpty())
        co_return;
    if (choice == QLatin1String("move")) {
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
        if (groupsList.isEmpty()) {
            auto in = circle->moveIn(conversationID);
            co_await std::move(in);
        } else {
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
                if (!ctx || !answer || answer->trimmed().isEmpty() || !Navigator::isStillShown(ctx))
                    co_return;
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
    const bool any = std::any_of(chats.begin(), chats.end(), [&](const openim::ConversationInfo& c) {
        return (!c.userID.value_or(QString()).isEmpty() || !c.groupID.value_or(QString()).isEmpty()) && !members.has(c);
    });
    if (!any) {
        toast(context, t(QStringLiteral("us.allIn")));
        co_return;
    }
    pick::PickConversationOptions options;
    options.title = t(QStringLiteral("us.add"));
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
    pages.invitePair.install([](QWidget* context) {
        auto picking = invitePairPick(context, PairActions::fromIm());
        Q_UNUSED(picking);
    });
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
