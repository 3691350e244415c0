/*
 * Draws the pickers, sheets and post elements of a chat from fixed sample data and passes five
 * pictures to the save callback for one brightness. chatPartsGallery puts the sample picker
 * sources in place first, then opens one backdrop window and shows three sheets over it in turn,
 * deleting each before the next is built. composeSheet flattens window, scrim and sheet into a
 * single label, so save gets one widget per picture. Once the sources are cleared again, chips
 * builds a window of its own for the post elements and the reaction sheet.
 */
#include "tests/ui_chat/gallery_parts.h"
#include "tests/ui/gallery_settle.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "src/theme/build_theme.h"
#include "src/ui/pick/mention_sheet.h"
#include "src/ui/pick/pickers.h"
#include "src/ui/post/channel_mute_bar.h"
#include "src/ui/post/forwarded_line.h"
#include "src/ui/post/post_tail.h"
#include "src/ui/post/reaction_bar.h"
#include "src/ui/post/reaction_picker.h"

namespace kesh::test {

namespace {

using namespace kesh::ui;

// The window behind a dim scrim with the sheet along its bottom edge.
QWidget* composeSheet(QWidget* window, QWidget* sheet)
{
    // Sizes are read only after this, so pending layout work is done before the window and the
    // sheet are measured.
    kesh::test::settleGallery();
    const QSize size = window->size();
    auto* shot = new QLabel;
    // Twice the pixels with a device pixel ratio of 2 keeps the painter in window coordinates: a
    // 520 by 760 window gives a 1040 by 1520 pixmap, yet everything below is placed as if it were
    // 520 by 760.
    QPixmap out(size * 2);
    out.setDevicePixelRatio(2);
    out.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has ended before the pixmap is handed to
        // the label. The order inside is the stacking order: window, scrim, sheet.
        QPainter p(&out);
        window->render(&p);
        p.fillRect(QRect(QPoint(0, 0), size), QColor(0, 0, 0, 90));
        // Widens a narrow sheet to 420 but never past the window, and leaves at least 40 of the
        // window above it. In a 520 by 760 window a sheet of 300 by 900 becomes 420 by 720, drawn
        // at x = 50, y = 40.
        const int w = std::min(size.width(), std::max(sheet->width(), 420));
        const int h = std::min(size.height() - 40, sheet->height());
        sheet->resize(w, h);
        // The resize can change the sheet's inner layout, so it settles again before it is drawn.
        kesh::test::settleGallery();
        sheet->render(&p, QPoint((size.width() - w) / 2, size.height() - h), QRegion(), QWidget::DrawChildren);
    }
    shot->setPixmap(out);
    shot->resize(size);
    // The label has no parent; the caller deletes it.
    return shot;
}


// An empty user or group leaves that field unset rather than storing an empty string. The samples
// pass exactly one of the two: a user for a one-to-one chat, a group for a group chat.
openim::ConversationInfo conversation(const QString& id, const QString& user, const QString& group, const QString& name)
{
    openim::ConversationInfo c;
    c.conversationID = id;
    if (!user.isEmpty())
        c.userID = user;
    if (!group.isEmpty())
        c.groupID = group;
    c.showName = name;
    return c;
}

// The remark is set only when one is given, so the samples cover friends with and without it.
openim::FriendInfo friendOf(const QString& id, const QString& nickname, const QString& remark = {})
{
    openim::FriendInfo f;
    f.userID = id;
    f.nickname = nickname;
    if (!remark.isEmpty())
        f.remark = remark;
    return f;
}

openim::GroupMembersInfo member(const QString& id, const QString& nick)
{
    openim::GroupMembersInfo m;
    m.userID = id;
    m.nickname = nick;
    return m;
}

void setSampleSources()
{
    // The lambdas capture nothing, so they stay valid after this function returns and can be
    // called whenever a picker asks for data.
    pick::PickerSources s;
    s.conversations = [] {
        return QList<openim::ConversationInfo>{
            conversation("si_me_amy", "amy", {}, QStringLiteral("陈艾米")),
            conversation("sg_trip", {}, "trip", QStringLiteral("周末徒步小分队")),
            conversation("si_me_bruno", "bruno", {}, QStringLiteral("Bruno Silva")),
            conversation("sg_book", {}, "book", QStringLiteral("读书会 · 三月")),
            conversation("si_me_li", "li", {}, QStringLiteral("李雷")),
            conversation("sg_family", {}, "family", QStringLiteral("相亲相爱一家人")),
            conversation("si_me_han", "han", {}, QStringLiteral("韩梅梅")),
            conversation("sg_design", {}, "design", QStringLiteral("设计评审")),
        };
    };
    // Four of these friends share their ids with the one-to-one conversations above; zoe and wang
    // appear only here. For han the remark differs from the conversation's name, so the two lists
    // show that person differently.
    s.friends = []() -> QCoro::Task<QList<openim::FriendInfo>> {
        QList<openim::FriendInfo> list{friendOf("amy", QStringLiteral("Amy"), QStringLiteral("陈艾米")),
                                       friendOf("bruno", QStringLiteral("Bruno Silva")),
                                       friendOf("li", QStringLiteral("李雷")),
                                       friendOf("han", QStringLiteral("韩梅梅"), QStringLiteral("梅梅（同事）")),
                                       friendOf("zoe", QStringLiteral("Zoë")),
                                       friendOf("wang", QStringLiteral("王小明"))};
        co_return list;
    };
    // Completes at once, since the sample data needs no loading.
    s.untilReady = []() -> QCoro::Task<> { co_return; };
    pick::setPickerSources(std::move(s));
}

pick::MentionSources sampleMembers()
{
    pick::MentionSources s;
    // This id is also the first entry in the member list, so the sheet is given a list that
    // includes the user's own account.
    s.selfID = QStringLiteral("me");
    // The group id is ignored: any group gets these same six members.
    s.members = [](QString) -> QCoro::Task<QList<openim::GroupMembersInfo>> {
        QList<openim::GroupMembersInfo> list{member("me", QStringLiteral("我")), member("amy", QStringLiteral("陈艾米")),
                                             member("bruno", QStringLiteral("Bruno")), member("li", QStringLiteral("李雷")),
                                             member("han", QStringLiteral("韩梅梅")), member("zoe", QStringLiteral("Zoë"))};
        co_return list;
    };
    // Finds nothing for any query, so members can only come from the list above.
    s.search = [](QString, QString) -> QCoro::Task<QList<openim::GroupMembersInfo>> { co_return {}; };
    return s;
}

const QString kLike = QStringLiteral("\U0001F44D");
// U+FE0F asks for the emoji form of the heart, and it is part of the key. A bare U+2764 would be a
// different string and would not compare equal to this one.
const QString kHeart = QStringLiteral("\u2764\uFE0F");
const QString kLaugh = QStringLiteral("\U0001F602");
const QString kFire = QStringLiteral("\U0001F525");
const QString kParty = QStringLiteral("\U0001F389");

api::ChannelComment comment(const QString& id, const QString& name, const QString& text, api::Reactions r)
{
    api::ChannelComment c;
    c.id = id;
    c.name = name;
    c.text = text;
    c.reactions = std::move(r);
    return c;
}

// A bubble-like card that holds a post text and its tail.
QWidget* postCard(QWidget* parent, Brightness b, const QString& text, QWidget* tail)
{
    auto* card = new QWidget(parent);
    // The object name lets the style sheet match this card alone; a bare background rule would
    // also reach the labels and the tail inside it.
    card->setObjectName(QStringLiteral("postCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#postCard { background: %1; border-radius: 14px; }").arg(Tg::of(b).bubbleIn.name()));
    auto* lay = new QVBoxLayout(card);
    lay->setContentsMargins(12, 10, 12, 10);
    lay->setSpacing(8);
    auto* body = new QLabel(text, card);
    body->setWordWrap(true);
    body->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(Tg::of(b).onBubbleIn.name()));
    lay->addWidget(body);
    // The tail arrives without a parent. From here the card owns it, and it is deleted along with
    // the card.
    tail->setParent(card);
    lay->addWidget(tail);
    return card;
}

// Saves two pictures of one window: first the elements alone, then the same window under the
// reaction sheet.
void chips(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    auto* win = new QWidget;
    applyTheme(win, buildTheme(b));
    win->resize(520, 860);
    win->setAutoFillBackground(true);
    // Set after applyTheme, so that the chat background is what remains as the window colour.
    QPalette pal = win->palette();
    pal.setColor(QPalette::Window, Tg::of(b).chatBackground);
    win->setPalette(pal);
    // Two nested layouts: content has margins and takes the spare height, while the mute bar added
    // to the outer layout later runs edge to edge along the bottom.
    auto* outer = new QVBoxLayout(win);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget(win);
    outer->addWidget(content, 1);
    auto* lay = new QVBoxLayout(content);
    lay->setContentsMargins(16, 16, 16, 8);
    lay->setSpacing(10);
    const QColor accent = Tg::of(b).accent;

    // Forwarded-from lines above a bubble: a confirmed person, a channel, and hidden.
    auto* fwd = new QWidget(win);
    fwd->setObjectName(QStringLiteral("fwdCard"));
    fwd->setAttribute(Qt::WA_StyledBackground);
    fwd->setStyleSheet(QStringLiteral("#fwdCard { background: %1; border-radius: 14px; }").arg(Tg::of(b).bubbleIn.name()));
    auto* fl = new QVBoxLayout(fwd);
    fl->setContentsMargins(12, 10, 12, 10);
    fl->setSpacing(4);
    fl->addWidget(new post::ForwardedUserLine(channels::ForwardUser{"amy", QStringLiteral("陈艾米")}, accent, [] {}, fwd));
    fl->addWidget(new post::ForwardedLine(channels::ForwardedFrom{"ch1", QStringLiteral("城市骑行日报"), {}}, accent, [] {}, fwd));
    // An empty user with no click handler, in the secondary text colour instead of the accent,
    // gives the hidden case.
    fl->addWidget(new post::ForwardedUserLine(channels::ForwardUser{}, Tg::of(b).textSecondary, {}, fwd));
    auto* fwdText = new QLabel(QStringLiteral("周六早上八点，老地方集合 🚲"), fwd);
    fwdText->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(Tg::of(b).onBubbleIn.name()));
    fl->addWidget(fwdText);
    lay->addWidget(fwd);

    // Reaction chips under an ordinary message (no add button).
    auto* bar = new post::ReactionBar(api::Reactions{{{kLike, 12}, {kHeart, 3}, {kLaugh, 1}, {kFire, 7}}, kHeart},
                                      [](const QString&) {}, false, win);
    lay->addWidget(bar);

    // A channel post with its tail: signature, views, reactions, latest comments.
    api::ChannelStat stat;
    stat.views = 2381;
    stat.comments = 14;
    stat.reactions = api::Reactions{{{kLike, 96}, {kParty, 18}, {kFire, 4}}, kLike};
    api::ChannelComment quoted = comment("c3", QStringLiteral("李雷"), QStringLiteral("同意，七点半集合更稳妥。"),
                                         api::Reactions{{{kLike, 1}}, {}});
    quoted.chain = {api::QuotedFloor{QStringLiteral("Bruno"), QStringLiteral("终于等到新路线了！周末一起？"), false},
                    api::QuotedFloor{QStringLiteral("韩梅梅"), QStringLiteral("建议早点出发，中午会很晒。"), false}};
    stat.latest = {quoted, comment("c1", QStringLiteral("Bruno"), QStringLiteral("终于等到新路线了！周末一起？"),
                           api::Reactions{{{kLike, 3}}, {}}),
                   comment("c2", QStringLiteral("韩梅梅"),
                           QStringLiteral("上次那条江边的路真的很美，建议早点出发，中午会很晒。带好水和防晒霜，"
                                          "路上补给点不多。"),
                           api::Reactions{{{kLike, 5}, {kHeart, 2}}, kHeart})};
    // Drops c1 and leaves c3 and c2. The text of c1 still appears as the first quoted floor of c3.
    // This has to happen before the tail is built, because the tail is given both stat.latest and
    // stat.
    stat.latest.removeAt(1);
    post::ChannelPostTail::Actions actions;
    actions.openComments = [] {};
    actions.reactPost = [](const QString&) {};
    actions.reactLatest = [](const api::ChannelComment&, const QString&) {};
    auto* tail = new post::ChannelPostTail(channels::PostTail{true, false, stat.latest, 14}, stat, QStringLiteral("编辑部 · 小周"),
                                           actions);
    lay->addWidget(postCard(win, b, QStringLiteral("📍 本周末新路线：沿江绿道 28 公里，全程平坦，适合新手。"), tail));

    // A folded post: only the comment link.
    api::ChannelStat folded;
    folded.views = 512;
    folded.comments = 3;
    auto* foldedTail = new post::ChannelPostTail(channels::PostTail{true, true, {}, 0}, folded, {}, actions);
    lay->addWidget(postCard(win, b, QStringLiteral("今晚 8 点直播答疑，欢迎提问。"), foldedTail));
    // Takes up the leftover height, so the cards keep their own height at the top.
    lay->addStretch(1);
    outer->addWidget(new post::ChannelMuteBar(false, [] {}, win));
    win->show();
    save(win, QStringLiteral("post-chips"));

    // Created after the first save, so the chips picture has no sheet in it. adjustSize gives the
    // sheet a real size, which composeSheet reads.
    auto* picker = new post::ReactionPicker(win, kHeart);
    picker->adjustSize();
    QWidget* shot = composeSheet(win, picker);
    save(shot, QStringLiteral("post-reaction-picker"));
    // save has to be done with the widget when it returns, as the label goes right away. The
    // picker goes before win, because a child widget would already be deleted with its parent.
    delete shot;
    delete picker;
    delete win;
}

} // namespace

// The window has no parent, so the caller deletes it. A host returned through bottomHost belongs
// to the window and goes with it.
QWidget* chatBackdrop(Brightness b, const QString& title, QSize size, QWidget** bottomHost)
{
    auto* win = new QWidget;
    applyTheme(win, buildTheme(b));
    setBrightness(win, b);
    win->resize(size);
    auto* lay = new QVBoxLayout(win);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    auto* bar = new QLabel(title, win);
    bar->setAlignment(Qt::AlignCenter);
    bar->setFixedHeight(52);
    bar->setStyleSheet(QStringLiteral("background: %1; color: %2; font-size: 16px; font-weight: 600;")
                           .arg(Tg::of(b).paper.name(), Tg::of(b).textPrimary.name()));
    lay->addWidget(bar);
    auto* body = new QWidget(win);
    body->setAutoFillBackground(true);
    QPalette pal = body->palette();
    pal.setColor(QPalette::Window, Tg::of(b).chatBackground);
    body->setPalette(pal);
    lay->addWidget(body, 1);
    // With a null bottomHost no area is added, and the body fills all the height below the 52 high
    // title bar: 708 of the default 760.
    if (bottomHost) {
        auto* host = new QWidget(win);
        new QVBoxLayout(host);
        host->layout()->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(host);
        *bottomHost = host;
    }
    win->show();
    return win;
}

void chatPartsGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    setSampleSources();
    {
        QWidget* win = chatBackdrop(b, QStringLiteral("周末徒步小分队"));
        // The options keep a pointer to this local, so it has to outlive the sheet. The sheet is
        // deleted further down, before the block ends.
        Observable<bool> showAuthor(true);
        pick::PickConversationOptions options;
        options.showAuthor = &showAuthor;
        pick::PickerSheet* sheet = pick::conversationPickerSheet(win, options);
        kesh::test::settleGallery();
        QWidget* shot = composeSheet(win, sheet);
        save(shot, QStringLiteral("chat-conversation-picker"));
        delete shot;
        delete sheet;

        sheet = pick::friendPickerSheet(win, {}, {});
        kesh::test::settleGallery();
        shot = composeSheet(win, sheet);
        save(shot, QStringLiteral("chat-friend-picker"));
        delete shot;
        delete sheet;

        auto* mentions = new pick::MentionSheet(win, QStringLiteral("trip"), true, sampleMembers());
        kesh::test::settleGallery();
        shot = composeSheet(win, mentions);
        save(shot, QStringLiteral("chat-mention-sheet"));
        delete shot;
        delete mentions;
        delete win;
    }
    // Removes the samples so they do not outlast the gallery. Anything that needs them has to run
    // before this line.
    pick::setPickerSources({});
    chips(b, save);
}

} // namespace kesh::test
