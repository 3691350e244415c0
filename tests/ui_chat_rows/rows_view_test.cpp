/*
 * Tests the timeline view and its delegate on rows built by hand, without a chat page. A test adds
 * rows to the fixture's model, asks for the layout of a row by its id, and aims clicks and drags
 * at points worked out from that layout; signal spies then tell what the input led to. Layout
 * rects start at the row's own top-left corner, so rowRect(id).topLeft() is added before a point
 * goes to the viewport. After a row is changed it is added again and its layout fetched anew, as
 * the earlier one describes the old row.
 */
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QSignalSpy>

#include "src/i18n/i18n.h"
#include "src/ui/chat/chat_text_selection.h"
#include "src/ui/post/forwarded_line.h"
#include "tests/ui_message/timeline_fixture.h"

namespace kesh::ui::message::testing {
namespace {

// Adds to the timeline fixture what these tests need for selecting text, opening menus and
// searching a layout.
class RowsViewTest : public TimelineFixture {
protected:
    // A point on the boundary before text offset (at + extra) of the first
    // text of the row holding needle.
    QPoint boundary(const QString& id, const QString& needle, int extra = 0)
    {
        const auto layout = layoutOf(id);
        for (const TextBox& box : layout->texts) {
            // The first text box with the needle wins, so choose a needle that does not occur
            // earlier in the row, in a sender's name for instance.
            const qsizetype at = box.layout->text().indexOf(needle);
            if (at < 0)
                continue;
            const int pos = int(at) + extra;
            // A wrapped text has several lines, and cursorToX must be asked of the one that holds
            // pos.
            const QTextLine line = box.layout->lineForTextPosition(pos);
            // The 0.4 offsets the rounding to whole pixels: a boundary at x = 20.3 would round to
            // 20, left of it and inside the previous character, while 20.7 gives 21.
            const QPointF local = box.pos + QPointF(line.cursorToX(pos) + 0.4, line.y() + line.height() / 2);
            return view->rowRect(id).topLeft() + local.toPoint();
        }
        ADD_FAILURE() << "no text holding " << needle.toStdString();
        return {};
    }

    void drag(QPoint from, QPoint to)
    {
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
        const QPoint mid = (from + to) / 2;
        // Two moves, one halfway and one at the end, with the left button held, so the view sees
        // the pointer travel across the rows between.
        for (const QPoint p : {mid, to}) {
            QMouseEvent move(QEvent::MouseMove, QPointF(p), QPointF(view->viewport()->mapToGlobal(p)), Qt::NoButton,
                             Qt::LeftButton, {});
            QCoreApplication::sendEvent(view->viewport(), &move);
        }
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
    }

    // upsert replaces a row whose id is already there, so tests change their local copy and add it
    // again.
    void addRow(MessageRow row) { model->upsert(std::move(row)); }

    static MessageRow rowOf(openim::Message m, bool mine = false)
    {
        MessageRow r;
        r.message = std::move(m);
        r.mine = mine;
        return r;
    }

    static int countZones(const RowLayout& layout, ZoneKind kind)
    {
        return int(std::count_if(layout.zones.cbegin(), layout.zones.cend(), [&](const Zone& z) { return z.kind == kind; }));
    }

    // Gives the first piece of the kind, or null. The pointer leads into the layout, so hold the
    // layout for as long as the piece is used.
    static const Piece* pieceOf(const RowLayout& layout, PieceKind kind)
    {
        for (const Piece& p : layout.pieces)
            if (p.kind == kind)
                return &p;
        return nullptr;
    }

    void rightClick(QPoint at)
    {
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(view->viewport(), &e);
    }
};

TEST_F(RowsViewTest, DragAcrossThreeRowsCopiesExactlyTheSelectedText)
{
    add(textMessage(QStringLiteral("t1"), QStringLiteral("peer"), QStringLiteral("alpha beta gamma")));
    add(textMessage(QStringLiteral("t2"), QStringLiteral("me"), QStringLiteral("delta epsilon")), true);
    add(textMessage(QStringLiteral("t3"), QStringLiteral("peer"), QStringLiteral("iota kappa lambda")));
    chat::ChatTextSelection selection(view.get());
    // From "beta" to the end of t1, the whole of t2, then "iota " and three letters of "kappa" in
    // t3; rows are joined by a line break.
    const QString expected = QStringLiteral("beta gamma\ndelta epsilon\niota kap");

    drag(boundary(QStringLiteral("t1"), QStringLiteral("beta")), boundary(QStringLiteral("t3"), QStringLiteral("kappa"), 3));
    EXPECT_EQ(selection.selectedText(), expected);
    // A known text goes in first, so the check cannot pass on what an earlier copy left behind.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    selection.copySelection();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);

    // Dragged upwards the same stretch gives the same text.
    drag(boundary(QStringLiteral("t3"), QStringLiteral("kappa"), 3), boundary(QStringLiteral("t1"), QStringLiteral("beta")));
    EXPECT_EQ(selection.selectedText(), expected);

    // The copy key in a watched field without a selection of its own copies
    // the list's text; a field's own selection wins.
    QLineEdit field;
    selection.watchCopyKey(&field);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(&field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
    field.setText(QStringLiteral("own words"));
    field.selectAll();
    QTest::keyClick(&field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("own words"));

    // A press elsewhere clears it, and there is nothing to copy.
    click(boundary(QStringLiteral("t2"), QStringLiteral("delta")));
    EXPECT_EQ(selection.selectedText(), QString());
    // Copying with nothing selected must leave the clipboard as it is, not empty it.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    selection.copySelection();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
}

TEST_F(RowsViewTest, SelectionSkipsBurnAfterReadingTextsBetweenTheEnds)
{
    add(textMessage(QStringLiteral("t1"), QStringLiteral("peer"), QStringLiteral("alpha beta gamma")));
    openim::Message burn = textMessage(QStringLiteral("t2"), QStringLiteral("peer"), QStringLiteral("secret words"));
    burn.ex = QStringLiteral("{\"burn\":10}");
    add(burn);
    add(textMessage(QStringLiteral("t3"), QStringLiteral("peer"), QStringLiteral("iota kappa lambda")));
    // t2 lies between the two ends but gives neither its words nor a blank line. The end stands
    // before "kappa", so the space after "iota" is still included.
    drag(boundary(QStringLiteral("t1"), QStringLiteral("gamma")), boundary(QStringLiteral("t3"), QStringLiteral("kappa")));
    EXPECT_EQ(view->selectedText(), QStringLiteral("gamma\niota "));
}

TEST_F(RowsViewTest, SelectionModeRowTakesOnlyTheToggleTap)
{
    openim::Message m = textMessage(QStringLiteral("s1"), QStringLiteral("peer"), QStringLiteral("see https://a.example/x now"));
    MessageRow row = rowOf(m);
    row.selecting = true;
    // Reacting is allowed, so the missing hover button below is due to selection mode and not to a
    // lack of permission.
    row.canReact = true;
    addRow(row);
    auto* delegate = view->messageDelegate();
    QSignalSpy toggled(delegate, &MessageDelegate::pickToggled);
    QSignalSpy links(delegate, &MessageDelegate::linkActivated);
    QSignalSpy menu(view.get(), &TimelineView::menuRequested);
    const auto layout = layoutOf(QStringLiteral("s1"));
    EXPECT_EQ(countZones(*layout, ZoneKind::HoverReact), 0);
    ASSERT_NE(pieceOf(*layout, PieceKind::PickMark), nullptr);
    EXPECT_FALSE(pieceOf(*layout, PieceKind::PickMark)->picked);
    EXPECT_EQ(pieceOf(*layout, PieceKind::PickBackground), nullptr);

    // A tap on the link and one in the row's corner both count as a toggle, hence two toggles and
    // no link; the right click asks for no menu.
    click(pointAt(QStringLiteral("s1"), QStringLiteral("a.example")));
    click(view->rowRect(QStringLiteral("s1")).topLeft() + QPoint(4, 4));
    rightClick(pointAt(QStringLiteral("s1"), QStringLiteral("see")));
    EXPECT_EQ(links.count(), 0);
    EXPECT_EQ(toggled.count(), 2);
    EXPECT_EQ(menu.count(), 0);

    // Picked: a filled mark over the tinted row.
    row.selected = true;
    addRow(row);
    const auto picked = layoutOf(QStringLiteral("s1"));
    ASSERT_NE(pieceOf(*picked, PieceKind::PickMark), nullptr);
    EXPECT_TRUE(pieceOf(*picked, PieceKind::PickMark)->picked);
    ASSERT_NE(pieceOf(*picked, PieceKind::PickBackground), nullptr);
    EXPECT_NEAR(pieceOf(*picked, PieceKind::PickBackground)->color.alphaF(), 0.12, 0.01);
}

TEST(BubbleMaxTest, FollowsTheWindowAndTheSplitThreshold)
{
    // The numbers fit 70% of the width, kept between 220 and 560, with 360 taken off first from
    // 900 on: 700 gives 490, 300 would give 210 and is raised to 220, 899 is capped at 560, and
    // 900 gives 540 * 0.7 = 378.
    const struct {
        int window, expected;
    } cases[] = {{1200, 560}, {700, 490}, {300, 220}, {899, 560}, {900, 378}, {1000, 448}, {200, 220}};
    for (const auto& c : cases)
        EXPECT_EQ(bubbleMaxFor(c.window), c.expected) << c.window;
}

TEST_F(RowsViewTest, BubbleKeepsWithinItsLimitAndFarSide)
{
    // 400 characters, long enough to reach either limit, so the bubble is really held back by it.
    const QString longText = QString(QStringLiteral("word ")).repeated(80);
    MessageRow row = rowOf(textMessage(QStringLiteral("w1"), QStringLiteral("peer"), longText));
    row.decor.bubbleMax = 300;
    addRow(row);
    EXPECT_LE(layoutOf(QStringLiteral("w1"))->bubble.width(), 300);
    // Zero means that the row sets no limit of its own; the bubble then still leaves 48 pixels
    // free at the far side.
    row.decor.bubbleMax = 0;
    addRow(row);
    const auto wide = layoutOf(QStringLiteral("w1"));
    EXPECT_LE(wide->bubble.right(), view->viewport()->width() - 48);
}

TEST_F(RowsViewTest, ForwardLinesShowOnlyConfirmedNamesAndTapOnlyThen)
{
    // Default-built and so without a confirmed name, which must give the anonymous label and no
    // zone.
    forward::ForwardLine hidden;
    MessageRow a = rowOf(textMessage(QStringLiteral("f1"), QStringLiteral("peer"), QStringLiteral("passed on")));
    a.decor.forward = hidden;
    addRow(a);
    forward::ForwardLine channel{forward::ForwardLine::Kind::Channel, QStringLiteral("Real News"), std::nullopt,
                                 channels::ForwardedFrom{QStringLiteral("g1"), QStringLiteral("Real News"), {}}};
    MessageRow b = rowOf(textMessage(QStringLiteral("f2"), QStringLiteral("peer"), QStringLiteral("passed on too")));
    b.decor.forward = channel;
    addRow(b);
    QSignalSpy forwards(view->messageDelegate(), &MessageDelegate::forwardActivated);

    const auto la = layoutOf(QStringLiteral("f1"));
    ASSERT_NE(pieceOf(*la, PieceKind::Forward), nullptr);
    EXPECT_EQ(pieceOf(*la, PieceKind::Forward)->label, t(QStringLiteral("forward.hidden")));
    EXPECT_EQ(countZones(*la, ZoneKind::Forward), 0);
    // There is no zone to aim at, so the click goes to the line itself. The single signal counted
    // at the end, from f2, shows that this click sent none.
    click(view->rowRect(QStringLiteral("f1")).topLeft() + pieceOf(*la, PieceKind::Forward)->rect.center().toPoint());

    const auto lb = layoutOf(QStringLiteral("f2"));
    ASSERT_NE(pieceOf(*lb, PieceKind::Forward), nullptr);
    EXPECT_EQ(pieceOf(*lb, PieceKind::Forward)->label, post::forwardLineText(channel));
    // The line heads the bubble, above the text.
    EXPECT_LT(pieceOf(*lb, PieceKind::Forward)->rect.bottom(), lb->texts.first().pos.y() + 1);
    click(zoneCenter(QStringLiteral("f2"), ZoneKind::Forward));
    ASSERT_EQ(forwards.count(), 1);
    EXPECT_EQ(forwards.at(0).at(0).toString(), QStringLiteral("f2"));
}

TEST_F(RowsViewTest, FailedBubbleShowsItsLineAndOpensTheMenuOnTap)
{
    openim::Message m = textMessage(QStringLiteral("x1"), QStringLiteral("me"), QStringLiteral("did not go"));
    m.status = 3;
    MessageRow row = rowOf(m, true);
    row.decor.failure = QStringLiteral("Not sent: blocked");
    addRow(row);
    add(textMessage(QStringLiteral("x2"), QStringLiteral("me"), QStringLiteral("went fine")), true);
    QSignalSpy failed(view->messageDelegate(), &MessageDelegate::failedTapped);
    const auto layout = layoutOf(QStringLiteral("x1"));
    const auto line = std::find_if(layout->texts.cbegin(), layout->texts.cend(),
                                   [](const TextBox& b) { return b.layout->text() == QStringLiteral("Not sent: blocked"); });
    ASSERT_NE(line, layout->texts.cend());
    // The reason stands under the bubble as a text of its own and is not part of the message.
    EXPECT_GE(line->pos.y(), layout->bubble.bottom());
    EXPECT_EQ(line->color, Tg::of(Brightness::Light).negative);

    // A sent bubble is tapped first, to show that the signal depends on the failure and not on a
    // tap in any bubble.
    click(view->rowRect(QStringLiteral("x2")).topLeft() + layoutOf(QStringLiteral("x2"))->bubble.center().toPoint());
    EXPECT_EQ(failed.count(), 0);
    click(view->rowRect(QStringLiteral("x1")).topLeft() + layout->bubble.center().toPoint());
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), QStringLiteral("x1"));
}

TEST_F(RowsViewTest, GroupAvatarOnTheLastBubbleOpensProfileOrPersonMenu)
{
    MessageRow first = rowOf(textMessage(QStringLiteral("g1"), QStringLiteral("ann"), QStringLiteral("one")));
    first.first = true;
    // The two rows form one run: g1 carries the name, g2 the avatar, and both reserve the slot.
    first.last = false;
    first.showName = true;
    first.decor.avatarSlot = true;
    MessageRow last = rowOf(textMessage(QStringLiteral("g2"), QStringLiteral("ann"), QStringLiteral("two")));
    last.first = false;
    last.last = true;
    last.decor.avatarSlot = true;
    last.decor.avatar = true;
    last.decor.avatarID = QStringLiteral("ann");
    last.decor.avatarName = QStringLiteral("Ann");
    first.message.senderNickname = QStringLiteral("Ann");
    addRow(first);
    addRow(last);
    auto* delegate = view->messageDelegate();
    QSignalSpy avatar(delegate, &MessageDelegate::avatarActivated);
    QSignalSpy person(view.get(), &TimelineView::personMenuRequested);

    const auto l1 = layoutOf(QStringLiteral("g1")), l2 = layoutOf(QStringLiteral("g2"));
    EXPECT_EQ(pieceOf(*l1, PieceKind::Avatar), nullptr);
    ASSERT_NE(pieceOf(*l2, PieceKind::Avatar), nullptr);
    // Both bubbles stand past the slot, the avatar at the bottom of its row.
    EXPECT_GE(l1->bubble.left(), 14 + 44);
    // Were the slot kept for g2 alone, the bubbles of one run would not share a left edge.
    EXPECT_DOUBLE_EQ(l1->bubble.left(), l2->bubble.left());
    EXPECT_DOUBLE_EQ(pieceOf(*l2, PieceKind::Avatar)->rect.bottom(), l2->bubble.bottom());

    click(zoneCenter(QStringLiteral("g2"), ZoneKind::Avatar));
    ASSERT_EQ(avatar.count(), 1);
    EXPECT_EQ(avatar.at(0).at(0).toString(), QStringLiteral("g2"));
    rightClick(zoneCenter(QStringLiteral("g2"), ZoneKind::Avatar));
    // The name on g1 opens the same menu as the avatar on g2, so a run can be addressed from its
    // first row as well.
    rightClick(zoneCenter(QStringLiteral("g1"), ZoneKind::SenderName));
    ASSERT_EQ(person.count(), 2);
    EXPECT_EQ(person.at(1).at(0).toString(), QStringLiteral("g1"));
}

TEST_F(RowsViewTest, ReactionChipsPickOnlyWhileTheUserMayReact)
{
    MessageRow row = rowOf(textMessage(QStringLiteral("r1"), QStringLiteral("peer"), QStringLiteral("nice")));
    row.reactions = {ReactionCount{QStringLiteral("👍"), 3, true}, ReactionCount{QStringLiteral("❤️"), 1, false}};
    row.canReact = true;
    addRow(row);
    QSignalSpy picked(view->messageDelegate(), &MessageDelegate::reactionActivated);
    const auto layout = layoutOf(QStringLiteral("r1"));
    ASSERT_EQ(layout->chips.chips.size(), 2);
    EXPECT_GT(layout->chipsOrigin.y(), layout->bubble.bottom());
    // Index 1 is the second chip, and the emoji in the signal proves that the right one was hit.
    click(zoneCenter(QStringLiteral("r1"), ZoneKind::Reaction, 1));
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked.at(0).at(1).toString(), QStringLiteral("❤️"));

    // Losing the right to react takes away the zones, not the chips: the counts stay readable.
    row.canReact = false;
    addRow(row);
    const auto still = layoutOf(QStringLiteral("r1"));
    EXPECT_EQ(still->chips.chips.size(), 2);
    EXPECT_EQ(countZones(*still, ZoneKind::Reaction), 0);
    // Without a zone the chip's place is worked out from its rect, which starts at chipsOrigin, to
    // click the very spot that answered before.
    click(view->rowRect(QStringLiteral("r1")).topLeft() + (still->chips.chips[1].rect.translated(still->chipsOrigin)).center().toPoint());
    EXPECT_EQ(picked.count(), 1);
}

TEST_F(RowsViewTest, PostTailAnswersItsActionsOnly)
{
    openim::Message m = textMessage(QStringLiteral("p1"), QStringLiteral("peer"), QStringLiteral("a post"));
    m.seq = 5;
    auto tail = std::make_shared<RowPostTail>();
    tail->input.tail.open = true;
    tail->input.tail.count = 2;
    tail->input.stat = api::ChannelStat{};
    tail->input.stat->views = 12;
    tail->input.stat->comments = 2;
    tail->input.canOpenComments = true;
    tail->version = 1;
    MessageRow row = rowOf(m);
    row.decor.postTail = tail;
    row.decor.asChannel = true;
    row.decor.name = QStringLiteral("Daily");
    // Reactions and the right to react are set on purpose; on an ordinary message they would bring
    // chips and a hover button, which a post must not have.
    row.reactions = {ReactionCount{QStringLiteral("👍"), 1, false}};
    row.canReact = true;
    addRow(row);
    QSignalSpy tails(view->messageDelegate(), &MessageDelegate::postTailActivated);
    const auto layout = layoutOf(QStringLiteral("p1"));
    ASSERT_TRUE(layout->tail.has_value());
    // Posts have no chips of their own and no hover button: the tail has them.
    EXPECT_TRUE(layout->chips.chips.isEmpty());
    EXPECT_EQ(countZones(*layout, ZoneKind::HoverReact), 0);
    ASSERT_TRUE(layout->tail->seeAllRect.has_value());
    // Rects in the tail start at tailOrigin, so this origin and the row's corner are both added to
    // reach the viewport.
    const QPointF link = layout->tailOrigin + layout->tail->seeAllRect->center();
    click(view->rowRect(QStringLiteral("p1")).topLeft() + link.toPoint());
    ASSERT_EQ(tails.count(), 1);
    EXPECT_EQ(tails.at(0).at(1).value<post::PostTailHit>().kind, post::PostTailHit::Kind::OpenComments);
    // The views count is not an action.
    click(view->rowRect(QStringLiteral("p1")).topLeft() + (layout->tailOrigin + layout->tail->viewsRect.center()).toPoint());
    EXPECT_EQ(tails.count(), 1);
}

TEST_F(RowsViewTest, ServiceLineActionAndWholeLineTaps)
{
    MessageRow notice;
    notice.kind = MessageRow::Kind::Service;
    notice.message.clientMsgID = QStringLiteral("v1");
    notice.message.contentType = 2101;
    notice.text = QStringLiteral("You recalled a message");
    notice.decor.action = QStringLiteral("Edit again");
    addRow(notice);
    MessageRow pin;
    pin.kind = MessageRow::Kind::Service;
    pin.message.clientMsgID = QStringLiteral("v2");
    pin.message.contentType = 110;
    pin.text = QStringLiteral("Ann pinned a message");
    pin.decor.tapLine = true;
    addRow(pin);
    auto* delegate = view->messageDelegate();
    QSignalSpy action(delegate, &MessageDelegate::serviceActionActivated);
    QSignalSpy line(delegate, &MessageDelegate::serviceLineActivated);

    // A row with an action answers on the action alone; its text is dead, unlike the pin line
    // below, where tapLine makes the text itself a target.
    click(pointAt(QStringLiteral("v1"), QStringLiteral("recalled")));
    EXPECT_EQ(action.count(), 0);
    click(zoneCenter(QStringLiteral("v1"), ZoneKind::PillAction));
    ASSERT_EQ(action.count(), 1);
    EXPECT_EQ(action.at(0).at(0).toString(), QStringLiteral("v1"));
    click(pointAt(QStringLiteral("v2"), QStringLiteral("pinned")));
    ASSERT_EQ(line.count(), 1);
    EXPECT_EQ(line.at(0).at(0).toString(), QStringLiteral("v2"));
    // The tap on the pin line must not count as an action too.
    EXPECT_EQ(action.count(), 1);
}

TEST_F(RowsViewTest, WidgetHeldServiceLineKeepsItsHeightAndDrawsNothing)
{
    MessageRow tip;
    tip.kind = MessageRow::Kind::Service;
    tip.message.clientMsgID = QStringLiteral("l1");
    tip.message.contentType = 110;
    tip.text = QStringLiteral("shared a live location");
    // A widget of this height takes the line's place; the row is 12 pixels higher, so 180 gives
    // 192.
    tip.decor.widgetHeight = 180;
    addRow(tip);
    const auto layout = layoutOf(QStringLiteral("l1"));
    EXPECT_EQ(layout->size.height(), 192);
    // The row has a text, yet nothing of it may be drawn, tapped or selected, since it would lie
    // under the widget.
    EXPECT_TRUE(layout->pieces.isEmpty());
    EXPECT_TRUE(layout->zones.isEmpty());
    EXPECT_TRUE(layout->selectable.isEmpty());
    EXPECT_EQ(view->rowRect(QStringLiteral("l1")).height(), 192);
}

TEST_F(RowsViewTest, JumpHighlightTintsTheWholeRow)
{
    MessageRow row = rowOf(textMessage(QStringLiteral("h1"), QStringLiteral("peer"), QStringLiteral("here")));
    addRow(row);
    // Checked without the flag first, so the tint found later is known to come from it.
    EXPECT_EQ(pieceOf(*layoutOf(QStringLiteral("h1")), PieceKind::Highlight), nullptr);
    row.decor.highlighted = true;
    addRow(row);
    const auto layout = layoutOf(QStringLiteral("h1"));
    const Piece* tint = pieceOf(*layout, PieceKind::Highlight);
    ASSERT_NE(tint, nullptr);
    // The tint covers the full row from its corner, not just the bubble.
    EXPECT_EQ(tint->rect, QRectF(QPointF(0, 0), QSizeF(layout->size)));
    EXPECT_NEAR(tint->color.alphaF(), 0.18, 0.01);
    // In selection mode too, beside the mark column.
    row.selecting = true;
    // The mark column shifts the content, but the tint must still start at zero and span the new
    // layout's size.
    addRow(row);
    const auto marked = layoutOf(QStringLiteral("h1"));
    ASSERT_NE(pieceOf(*marked, PieceKind::Highlight), nullptr);
    EXPECT_EQ(pieceOf(*marked, PieceKind::Highlight)->rect, QRectF(QPointF(0, 0), QSizeF(marked->size)));
}

} // namespace
} // namespace kesh::ui::message::testing
