/*
 * Renders a fixed set of chat rows into an offscreen-built window and hands it to a save callback,
 * once in normal mode and once in selection mode. The rows are made by hand, without a page or a
 * service: small builders turn texts into messages and messages into rows, and the sample sets the
 * decorations that differ. The builders share a counter that supplies seq and send time, so the
 * order of the calls is the order of the chat. In normal mode a synthetic mouse drag adds a text
 * selection before the picture is saved.
 */
#include "tests/ui_chat_rows/gallery_rows.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "src/theme/build_theme.h"
#include "src/ui/message/timeline_view.h"

namespace kesh::test {

using namespace kesh::ui::message;

namespace {

// Number of messages built so far in the current sample; it gives them rising seqs and times.
qint64 g_rowsClock = 0;

openim::Message rowsGalleryMessage(const QString& id, const QString& from, const QString& name, const QString& body)
{
    openim::Message m;
    m.clientMsgID = id;
    m.sendID = from;
    m.senderNickname = name;
    m.contentType = 101;
    m.status = 2;
    // Raised before it is used for the time below, so seq starts at 1 and the two stay in step.
    m.seq = ++g_rowsClock;
    // Messages are 61 seconds apart, so neighbours never share a minute: the first is at 10:05:01,
    // the second at 10:06:02.
    m.sendTime = QDateTime(QDate(2026, 12, 16), QTime(10, 4)).toMSecsSinceEpoch() + g_rowsClock * 61000;
    m.textElem.emplace().content = body;
    return m;
}

MessageRow rowsGalleryRow(openim::Message m, bool mine, bool first, bool last, bool group)
{
    MessageRow r;
    r.message = std::move(m);
    r.mine = mine;
    r.first = first;
    r.last = last;
    // The name belongs to the first bubble of another member's run and the avatar to the last,
    // while the slot is kept along the whole run so that its bubbles line up.
    r.showName = group && !mine && first;
    r.nameColor = QColor::fromRgba(0xFF2E7EC2);
    r.delivery = mine ? std::optional<Delivery>(Delivery::read) : std::nullopt;
    r.decor.avatarSlot = group && !mine;
    r.decor.avatar = r.decor.avatarSlot && last;
    r.decor.avatarID = r.message.sendID.value_or(QString());
    r.decor.avatarName = r.message.senderNickname.value_or(QString());
    // 760 is the width of the gallery window below; change the two together.
    r.decor.bubbleMax = bubbleMaxFor(760);
    return r;
}

MessageRow rowsGalleryService(const QString& id, const QString& text, const QString& action = {}, bool tap = false)
{
    MessageRow r;
    r.kind = MessageRow::Kind::Service;
    r.message.clientMsgID = id;
    r.message.contentType = 2101;
    r.text = text;
    r.decor.action = action;
    r.decor.tapLine = tap;
    return r;
}

QList<MessageRow> rowsGallerySample(bool selecting)
{
    // Started again for each sample, so both pictures show the same seqs and times.
    g_rowsClock = 0;
    QList<MessageRow> rows;
    MessageRow date;
    date.kind = MessageRow::Kind::Date;
    date.text = QStringLiteral("12月16日 星期三");
    rows.append(date);
    // first and last are passed by hand and must fit the neighbours: r1 opens the run of u_lin and
    // r2 closes it.
    rows.append(rowsGalleryRow(rowsGalleryMessage("r1", "u_lin", "林晓", "周末的徒步大家都报名了吗？"), false, true, false, true));
    MessageRow chips = rowsGalleryRow(rowsGalleryMessage("r2", "u_lin", "林晓", "集合地点在东湖南门，早上八点。"), false, false, true, true);
    chips.reactions = {ReactionCount{QStringLiteral("👍"), 4, true}, ReactionCount{QStringLiteral("❤️"), 2, false},
                       ReactionCount{QStringLiteral("🎉"), 1, false}};
    chips.canReact = true;
    rows.append(chips);
    MessageRow fwdUser = rowsGalleryRow(rowsGalleryMessage("r3", "u_zhou", "周航", "路线图我转发一下"), false, true, false, true);
    fwdUser.decor.forward = forward::ForwardLine{forward::ForwardLine::Kind::User, QStringLiteral("王老师"),
                                                 channels::ForwardUser{QStringLiteral("u_wang"), QStringLiteral("王老师")}, std::nullopt};
    rows.append(fwdUser);
    MessageRow fwdHidden = rowsGalleryRow(rowsGalleryMessage("r4", "u_zhou", "周航", "这条来源不明，先别信"), false, false, false, true);
    // A default ForwardLine carries no name and no origin, which gives the anonymous line.
    fwdHidden.decor.forward = forward::ForwardLine{};
    rows.append(fwdHidden);
    MessageRow fwdChannel = rowsGalleryRow(rowsGalleryMessage("r5", "u_zhou", "周航", "天气预报说周六晴"), false, false, true, true);
    fwdChannel.decor.forward =
        forward::ForwardLine{forward::ForwardLine::Kind::Channel, QStringLiteral("城市天气"), std::nullopt,
                             channels::ForwardedFrom{QStringLiteral("ch_w"), QStringLiteral("城市天气"), {}}};
    rows.append(fwdChannel);
    rows.append(rowsGalleryService("r6", QStringLiteral("你撤回了一条消息"), QStringLiteral("重新编辑")));
    rows.append(rowsGalleryService("r7", QStringLiteral("林晓 置顶了“集合地点在东湖南门…”"), {}, true));
    MessageRow mine = rowsGalleryRow(rowsGalleryMessage("r8", "me", "我", "我报名了，带上相机"), true, true, false, true);
    rows.append(mine);
    openim::Message failedMsg = rowsGalleryMessage("r9", "me", "我", "这条没发出去");
    // Set before the row is built, as the row takes its own copy of the message.
    failedMsg.status = 3;
    MessageRow failed = rowsGalleryRow(failedMsg, true, false, true, true);
    // Replaces the read mark that the builder gives to the user's own rows.
    failed.delivery = Delivery::failed;
    failed.decor.failure = QStringLiteral("发送失败：对方已拒收你的消息");
    rows.append(failed);
    MessageRow jump = rowsGalleryRow(rowsGalleryMessage("r10", "u_lin", "林晓", "这是跳转定位到的那条消息"), false, true, true, true);
    jump.decor.highlighted = true;
    rows.append(jump);
    // A channel post: the channel's name and picture, then its tail.
    MessageRow post = rowsGalleryRow(rowsGalleryMessage("r11", "u_admin", "管理员", "本周活动：东湖绿道徒步，欢迎报名！"), false, true, true, true);
    post.decor.asChannel = true;
    post.decor.name = QStringLiteral("户外俱乐部");
    post.decor.avatar = true;
    post.decor.avatarID = QStringLiteral("g_club");
    post.decor.avatarName = QStringLiteral("户外俱乐部");
    post.showName = true;
    auto tail = std::make_shared<RowPostTail>();
    tail->input.tail.open = true;
    tail->input.tail.count = 3;
    api::ChannelStat stat;
    stat.views = 1280;
    stat.comments = 3;
    stat.reactions.counts = {{QStringLiteral("👍"), 25}, {QStringLiteral("🔥"), 7}};
    stat.reactions.mine = QStringLiteral("👍");
    tail->input.stat = stat;
    tail->input.signature = QStringLiteral("管理员");
    tail->input.canOpenComments = true;
    tail->input.canReactPost = true;
    tail->version = 1;
    post.decor.postTail = tail;
    rows.append(post);
    // Date and service rows are left out of the mode. r2 and r8 are picked, so the picture has a
    // picked row from each side beside unpicked ones.
    if (selecting)
        for (MessageRow& r : rows)
            if (r.kind == MessageRow::Kind::Message) {
                r.selecting = true;
                r.selected = r.id() == QLatin1String("r2") || r.id() == QLatin1String("r8");
            }
    return rows;
}

void rowsGalleryDrag(TimelineView* view, const QString& fromID, const QString& toID)
{
    const QRect a = view->rowRect(fromID), b = view->rowRect(toID);
    const auto la = view->messageDelegate()->layoutFor(view->timeline()->index(view->timeline()->indexOf(fromID)), a.width());
    const auto lb = view->messageDelegate()->layoutFor(view->timeline()->index(view->timeline()->indexOf(toID)), b.width());
    // selectable holds indexes into texts, and both rows must have a text. la and lb stay in scope
    // because ta and tb refer into them.
    const TextBox& ta = la->texts[la->selectable.value(0)];
    const TextBox& tb = lb->texts[lb->selectable.value(0)];
    // The drag starts 40% into the first text and ends halfway through the last, at mid-height, so
    // both end rows are selected in part.
    const QPoint from = a.topLeft() + (ta.pos + QPointF(ta.size.width() * 0.4, ta.size.height() / 2)).toPoint();
    const QPoint to = b.topLeft() + (tb.pos + QPointF(tb.size.width() * 0.5, tb.size.height() / 2)).toPoint();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(from), QPointF(view->viewport()->mapToGlobal(from)), Qt::LeftButton,
                      Qt::LeftButton, {});
    QCoreApplication::sendEvent(view->viewport(), &press);
    // A move has no button of its own; the held left button is given in the buttons argument,
    // which makes it a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(view->viewport()->mapToGlobal(to)), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view->viewport(), &move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(to), QPointF(view->viewport()->mapToGlobal(to)), Qt::LeftButton,
                        Qt::NoButton, {});
    QCoreApplication::sendEvent(view->viewport(), &release);
}

} // namespace

void chatRowsGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    for (const bool selecting : {false, true}) {
        auto* win = new QWidget;
        applyTheme(win, buildTheme(b));
        setBrightness(win, b);
        win->resize(760, 1500);
        auto* lay = new QVBoxLayout(win);
        lay->setContentsMargins(0, 0, 0, 0);
        auto* view = new TimelineView(win);
        auto* model = new TimelineModel(view);
        model->setRows(rowsGallerySample(selecting));
        view->setTimeline(model);
        // Read, changed and written back, so the delegate's other settings are kept. The id
        // matches the sender of r8 and r9.
        LayoutEnv env = view->messageDelegate()->env();
        env.selfID = QStringLiteral("me");
        view->messageDelegate()->setEnv(env);
        lay->addWidget(view);
        win->show();
        // Lets the layout give the view its size first, since the drag below asks for row rects
        // and widths.
        QCoreApplication::processEvents();
        if (!selecting)
            rowsGalleryDrag(view, QStringLiteral("r1"), QStringLiteral("r3"));
        view->messageDelegate()->setHovered(QStringLiteral("r2"));
        save(win, selecting ? QStringLiteral("chat-rows-selecting") : QStringLiteral("chat-rows"));
        // The window has no parent and is freed here, with the view and the model as its
        // descendants; save has to be done with it by then.
        delete win;
    }
}

} // namespace kesh::test
