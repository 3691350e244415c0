// The latest comments under a channel post in the chat list: hover chips on
// the reaction row under the pointer, and the like chip's emoji sheet.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPaintEvent>
#include <QScrollBar>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QtMath>

#include "src/api/channels/channel_records.h"
#include "src/i18n/i18n.h"
#include "src/ui/post/post_tail.h"
#include "src/ui/post/reaction_picker.h"
#include "tests/ui_chat_channel/chips_fixture.h"

namespace kesh::ui::chat {
namespace {

using testing::ChipsPage;
using testing::kChipsHeart;
using testing::kChipsPost;
using testing::kChipsPray;
using testing::kChipsThumb;

// The fixed set without the emojis given, in its order.
QStringList setWithout(const QStringList& shown)
{
    // The shown emojis come first and the rest of the display set follows in its own order, so
    // setWithout({kChipsThumb}) gives the whole hovered row with the thumb in front.
    QStringList out = shown;
    for (const QString& e : api::Reactions::displaySet())
        if (!shown.contains(e))
            out << e;
    return out;
}

// Polls for up to three seconds for a reaction sheet under the page's window and returns null on
// timeout, so callers assert on the result. It makes no gesture itself: the press or click has to
// come first, and for a long press the button stays down while this waits.
post::ReactionPicker* openPicker(ChipsPage& p)
{
    post::ReactionPicker* sheet = nullptr;
    const bool opened = QTest::qWaitFor(
        [&] {
            sheet = p.page->window()->findChild<post::ReactionPicker*>();
            return sheet != nullptr;
        },
        3000);
    return opened ? sheet : nullptr;
}

// A narrow page: the hover chips wrap and the post's row grows while shown.
TEST(ChatChipsHover, TheHoveredRowGetsEveryMissingChipInOrderAndLosesThemOnLeaving)
{
    ChipsPage p(20, 480);
    // Both rows must start with the like chip alone, or the growth checked below would prove
    // nothing.
    ASSERT_EQ(p.chipsOf(0), QStringList{kChipsThumb});
    ASSERT_EQ(p.chipsOf(1), QStringList{kChipsThumb});
    // The resting geometry is the yardstick for the whole test: the row has to return to exactly
    // this rectangle each time the hover ends.
    const QRect before = p.list().rowRect(kChipsPost);
    const QPoint thumbBefore = p.chipsPoint(1, kChipsThumb);

    p.moveTo(p.chipsPoint(1));
    EXPECT_EQ(p.list().chipsHoverComment(), QStringLiteral("k2"));
    EXPECT_EQ(p.chipsOf(1), setWithout({kChipsThumb})) << "all ten, the like chip first, the rest in the fixed order";
    EXPECT_EQ(p.chipsOf(0), QStringList{kChipsThumb}) << "the other comment's row is not hovered";
    // The chips wrap: the row grows below while its top and the chip under
    // the pointer stay where they were.
    const QRect hovered = p.list().rowRect(kChipsPost);
    EXPECT_GT(hovered.height(), before.height());
    EXPECT_EQ(hovered.top(), before.top());
    // If the chip under the pointer moved when the row grew, the pointer could fall off the
    // reaction row and the hover would end itself.
    EXPECT_EQ(p.chipsPoint(1, kChipsThumb), thumbBefore);

    // Over the other comment's row: the chips move there.
    p.moveTo(p.chipsPoint(0));
    EXPECT_EQ(p.chipsOf(1), QStringList{kChipsThumb});
    EXPECT_EQ(p.chipsOf(0), setWithout({kChipsThumb}));

    // Onto the post's text: none, and the row is as tall as before.
    const auto layout = p.tail();
    ASSERT_TRUE(layout);
    // The bubble is laid out in row coordinates, so the row's top-left corner in the viewport is
    // added to get a pointer position.
    p.moveTo(p.list().rowRect(kChipsPost).topLeft() + layout->bubble.center().toPoint());
    EXPECT_TRUE(p.list().chipsHoverComment().isEmpty());
    EXPECT_EQ(p.chipsOf(0), QStringList{kChipsThumb});
    EXPECT_EQ(p.list().rowRect(kChipsPost), before);

    // Leaving the list clears them too.
    p.moveTo(p.chipsPoint(1));
    // Proves the hover is back before the leave event; without it the checks after leaving could
    // pass on a row that was never hovered.
    ASSERT_EQ(p.chipsOf(1).size(), 10);
    // sendEvent delivers at once, so the result can be read on the next line without waiting.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&p.list(), &leave);
    EXPECT_EQ(p.chipsOf(1), QStringList{kChipsThumb});
    EXPECT_EQ(p.list().rowRect(kChipsPost), before);

    // The list is at its end again: a new post scrolls into view.
    QScrollBar* bar = p.list().verticalScrollBar();
    // Growing and shrinking the row changes the scroll range. Being at the maximum here is the
    // precondition for the new post to be followed into view.
    ASSERT_EQ(bar->value(), bar->maximum());
    p.chat.newMessages.publish(testing::channelPosts(13).last());
    p.page->state().flush();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // An empty rectangle means the row is not laid out yet. The post counts as in view
            // only when its bottom edge is inside the viewport and the bar has reached its end.
            const QRect newest = p.list().rowRect(QStringLiteral("p013"));
            return !newest.isEmpty() && newest.bottom() < p.list().viewport()->height() && bar->value() == bar->maximum();
        },
        3000));
}

// A wide post: the chips fit beside the like chip, nothing moves and only the
// post's row is painted again.
TEST(ChatChipsHover, ChipsThatFitOnTheLineRepaintOnlyTheHoveredRow)
{
    // Twelve repeats give 168 characters, which on a 1200-wide page make the bubble broad enough
    // for ten chips on one line; the 480-wide pages of the other tests make them wrap.
    ChipsPage p(20, 1200, QString(QStringLiteral("Trail report: ")).repeated(12));
    const QRect before = p.list().rowRect(kChipsPost);
    QRegion painted;
    struct PaintLog : QObject {
        QRegion* log;
        explicit PaintLog(QRegion* l) : log(l) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            // Adds up the region of every paint event that reaches the viewport, so several small
            // repaints are judged together.
            if (e->type() == QEvent::Paint)
                *log += static_cast<QPaintEvent*>(e)->region();
            // False passes the event on, so the viewport still paints as usual while being
            // watched.
            return false;
        }
    } filter(&painted);
    // The pointer on the post's text first: the row is the hovered one, and
    // whatever that and the setup paint goes first.
    const auto layout = p.tail();
    ASSERT_TRUE(layout);
    // Taken before the pointer moves, while the row is at rest; the point stays valid because this
    // row does not change its height.
    const QPoint chips = p.chipsPoint(1);
    p.moveTo(before.topLeft() + layout->bubble.center().toPoint());
    // Paints at once, and the event pass after it handles updates already queued. The filter goes
    // in only then, so a leftover full repaint is not mistaken for one caused by the hover.
    p.list().viewport()->repaint();
    QCoreApplication::processEvents();
    p.list().viewport()->installEventFilter(&filter);
    painted = QRegion();

    p.moveTo(chips);
    ASSERT_EQ(p.chipsOf(1).size(), 10);
    EXPECT_EQ(p.list().rowRect(kChipsPost), before) << "one line of chips: the row keeps its height";
    // An update request is painted later from the event loop, so wait for the first paint and then
    // run one more pass to catch others that are queued.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !painted.isEmpty(); }, 3000));
    QCoreApplication::processEvents();
    // Both regions are in viewport coordinates. What remains after taking the row away is paint
    // that touched other rows, and an empty rectangle means there was none.
    const QRect outside = painted.subtracted(QRegion(before)).boundingRect();
    EXPECT_TRUE(outside.isEmpty()) << "painted outside the row: " << outside.y() << "+" << outside.height();
    p.list().viewport()->removeEventFilter(&filter);
}

// One state in which the comment chips must stay inert. The selecting case keeps role 20, the role
// that gets hover chips in the other tests, so the selection alone accounts for the difference.
struct InertChipsCase {
    const char* name;
    int role;
    bool selecting;
};

class ChatChipsInert : public ::testing::TestWithParam<InertChipsCase> {};

TEST_P(ChatChipsInert, WithoutTheCallbackHoverAddsNothingAndTheLikeChipOpensNoSheet)
{
    const InertChipsCase& c = GetParam();
    ChipsPage p(c.role, 480);
    // Setting the flag does not change rows that are already built; the rebuild and the flush
    // bring it into them before the hover is tried.
    if (c.selecting) {
        p.page->state().selecting = true;
        p.page->state().rebuild();
        p.page->state().flush();
    }
    const QRect before = p.list().rowRect(kChipsPost);
    p.moveTo(p.chipsPoint(1));
    EXPECT_TRUE(p.list().chipsHoverComment().isEmpty());
    EXPECT_EQ(p.chipsOf(1), QStringList{kChipsThumb});
    EXPECT_EQ(p.list().rowRect(kChipsPost), before);
    QSignalSpy menus(&p.list(), &message::TimelineView::menuRequested);
    p.secondaryClick(p.chipsPoint(0, kChipsThumb));
    QCoreApplication::processEvents();
    // The sheet is looked for once, after a single event pass, because openPicker would spend its
    // full three seconds waiting for something that must not come.
    EXPECT_EQ(p.page->window()->findChild<post::ReactionPicker*>(), nullptr);
    EXPECT_TRUE(p.api.commentReactCalls.isEmpty());
}

// The generator makes failures read as NoMemberRecord or Selecting instead of an index. Such names
// must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Table, ChatChipsInert,
                         ::testing::Values(InertChipsCase{"NoMemberRecord", 0, false}, InertChipsCase{"Selecting", 20, true}),
                         [](const ::testing::TestParamInfo<InertChipsCase>& info) { return std::string(info.param.name); });

TEST(ChatChipsHover, ATapOnAHoverChipReactsWithThatEmoji)
{
    ChipsPage p(20, 480);
    // The fake's answer has to be in place before the click, since the request it replies to
    // starts there.
    p.api.reactAnswer = api::Reactions{{{kChipsPray, 1}}, kChipsPray};
    p.moveTo(p.chipsPoint(1));
    // The prayer chip exists only while the row is hovered, so the pointer moves first; a null
    // point means the chip was not laid out.
    const QPoint pray = p.chipsPoint(1, kChipsPray);
    ASSERT_FALSE(pray.isNull());
    QTest::mouseClick(p.list().viewport(), Qt::LeftButton, {}, pray);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.api.commentReactCalls.isEmpty(); }, 5000));
    EXPECT_EQ(p.api.commentReactCalls, (QList<std::pair<QString, QString>>{{QStringLiteral("k2"), kChipsPray}}));
    // Reactions to the post itself are recorded in a separate list, so this shows that the tap
    // went to the comment.
    EXPECT_TRUE(p.api.reactCalls.isEmpty());
    // Still hovered, the row draws the prayer as a chip of its own, mine, after the like chip.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // The answer holds only the prayer, yet the row still has ten chips: the like chip at
            // 0, the prayer at 1 and the eight remaining emojis. Flushing on each poll brings the
            // settled reactions into the rows.
            p.page->state().flush();
            const auto layout = p.tail();
            return layout && layout->tail->comments.size() == 2 && layout->tail->comments.at(1).chips.chips.size() == 10 &&
                   layout->tail->comments.at(1).chips.chips.at(1).emoji == kChipsPray &&
                   layout->tail->comments.at(1).chips.chips.at(1).mine;
        },
        5000));
}

TEST(ChatChipsLike, ALongPressOpensTheSheetAndReportsItsChoiceNotATap)
{
    ChipsPage p(20, 480);
    p.api.reactAnswer = api::Reactions{{{kChipsThumb, 1}, {kChipsHeart, 1}}, kChipsHeart};
    const QPoint thumb = p.chipsPoint(0, kChipsThumb);
    // Only a press, with no release: the long press runs out while openPicker keeps the event loop
    // going.
    QTest::mousePress(p.list().viewport(), Qt::LeftButton, {}, thumb);
    post::ReactionPicker* sheet = openPicker(p);
    ASSERT_NE(sheet, nullptr);
    // The release that ends the long press taps nothing.
    QTest::mouseRelease(p.list().viewport(), Qt::LeftButton, {}, thumb);
    QCoreApplication::processEvents();
    EXPECT_TRUE(p.api.commentReactCalls.isEmpty());
    QTest::mouseClick(sheet->findChild<QAbstractButton*>(QStringLiteral("reaction-") + kChipsHeart), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.api.commentReactCalls.isEmpty(); }, 5000));
    EXPECT_EQ(p.api.commentReactCalls, (QList<std::pair<QString, QString>>{{QStringLiteral("k1"), kChipsHeart}}));
    // Runs pending deleteLater calls, so the used sheet cannot be found by the last check, which
    // is about the short press.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A short press is a tap on the like chip.
    QTest::mouseClick(p.list().viewport(), Qt::LeftButton, {}, p.chipsPoint(1, kChipsThumb));
    // The sheet's choice was the first call, so the short press must bring the count to two.
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.api.commentReactCalls.size() == 2; }, 5000));
    EXPECT_EQ(p.api.commentReactCalls.last(), (std::pair<QString, QString>{QStringLiteral("k2"), kChipsThumb}));
    EXPECT_EQ(p.page->window()->findChild<post::ReactionPicker*>(), nullptr);
}

TEST(ChatChipsLike, TheLikeChipAndTheAddButtonAreNamed)
{
    ChipsPage p(20, 480);
    const auto layout = p.tail();
    ASSERT_TRUE(layout && layout->tail->bar.addButton);
    // The button's centre is relative to the bar, the bar to the tail and the tail to the row. The
    // offsets are summed as fractions and rounded once, then the row's viewport position is added.
    const QPoint add = p.list().rowRect(kChipsPost).topLeft() +
                       (layout->tail->barOrigin + layout->tail->bar.addButton->center() + layout->tailOrigin).toPoint();
    const std::pair<QPoint, QString> cases[] = {{p.chipsPoint(1, kChipsThumb), t(QStringLiteral("channels.likeComment"))},
                                                {add, t(QStringLiteral("channels.addReaction"))}};
    for (const auto& [at, name] : cases) {
        // Sending the help event directly skips the usual delay before a tooltip. It needs both
        // the viewport position, which finds the chip, and the global one, which places the tip.
        QHelpEvent help(QEvent::ToolTip, at, p.list().viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(p.list().viewport(), &help);
        EXPECT_TRUE(QToolTip::isVisible());
        EXPECT_EQ(QToolTip::text(), name);
        QToolTip::hideText();
    }
}

TEST(ChatChipsLike, ASecondaryClickOpensTheSheetAndDismissingReportsNothing)
{
    ChipsPage p(20, 480);
    QSignalSpy menus(&p.list(), &message::TimelineView::menuRequested);
    p.secondaryClick(p.chipsPoint(1, kChipsThumb));
    post::ReactionPicker* sheet = openPicker(p);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(menus.count(), 0) << "the like chip's sheet, not the message menu";
    sheet->reject();
    // Waits until the sheet object is gone, not merely hidden, and the event pass after it gives a
    // late report the chance to show up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.page->window()->findChild<post::ReactionPicker*>() == nullptr; }, 3000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(p.api.commentReactCalls.isEmpty());

    // Elsewhere on the reaction row (a hover chip) the message menu opens as before.
    p.moveTo(p.chipsPoint(1));
    p.secondaryClick(p.chipsPoint(1, kChipsPray));
    EXPECT_EQ(menus.count(), 1);
    EXPECT_EQ(p.page->window()->findChild<post::ReactionPicker*>(), nullptr);
}

// A long quoted chain under a latest comment opens from its marker, in the list.
TEST(ChatChipsChain, TheMarkerOfACollapsedChainShowsEveryLayer)
{
    QList<api::ChannelComment> latest = testing::chipsLatest();
    // Seven quotes collapse to five entries with the marker at index 2. Two entries stand on
    // either side of it, so the marker takes the place of three.
    for (int i = 1; i <= 7; ++i)
        latest[0].chain << api::QuotedFloor{QStringLiteral("Reader %1").arg(i), QStringLiteral("quote %1").arg(i), false};
    ChipsPage p(0, 480, {}, latest);
    const auto layout = p.tail();
    ASSERT_TRUE(layout);
    // This reference and the marker below point into the held layout, so it must stay alive until
    // the click position is computed. The expanded state is read from a fresh p.tail().
    const post::LatestCommentLayout& c = layout->tail->comments.at(0);
    ASSERT_EQ(c.chain.entries.size(), 5);
    const post::CommentStackLayout::Entry& marker = c.chain.entries.at(2);
    ASSERT_EQ(marker.kind, post::CommentStackLayout::Entry::Kind::Marker);
    const QRect before = p.list().rowRect(kChipsPost);
    // Even a reader without a role opens it: it only changes the view.
    QTest::mouseClick(p.list().viewport(), Qt::LeftButton, {},
                      (QPointF(before.topLeft()) + layout->tailOrigin + c.chainOrigin + marker.rect.center()).toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.tail() && p.tail()->tail->comments.at(0).chain.entries.size() == 7; }, 3000));
    for (const post::CommentStackLayout::Entry& e : p.tail()->tail->comments.at(0).chain.entries)
        EXPECT_EQ(e.kind, post::CommentStackLayout::Entry::Kind::Quote);
    // The row's height is checked with a wait of its own, as the list may take up the new tail
    // layout later than the tail itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.list().rowRect(kChipsPost).height() > before.height(); }, 3000));
    EXPECT_TRUE(p.routes.isEmpty()) << "the marker opens no comments page";
}

} // namespace
} // namespace kesh::ui::chat

namespace kesh::ui::post {
namespace {

// The tail as a widget (pages that are not painted lists) follows the same rule.
TEST(PostTailWidgetChips, HoverChipsFollowThePointerOnlyWithTheLatestCallback)
{
    api::ChannelStat stat;
    stat.comments = 1;
    stat.latest = {chat::testing::chipsComment(QStringLiteral("k1"), QStringLiteral("Mia"), {})};
    const channels::PostTail tail{true, false, stat.latest, 1};
    QStringList reported;
    ChannelPostTail::Actions actions;
    actions.reactLatest = [&](const api::ChannelComment& c, const QString& emoji) { reported << c.id + emoji; };
    // Both widgets get the same tail and statistics and differ only in their actions, so a
    // difference on hover comes from the callback.
    ChannelPostTail active(tail, stat, {}, actions);
    ChannelPostTail inert(tail, stat, {}, {});
    for (ChannelPostTail* w : {&active, &inert}) {
        w->resize(360, w->heightForWidth(360));
        w->show();
        const LatestCommentLayout& c = w->tailLayout().comments.at(0);
        // A point two pixels short of the text's right edge, at half a chip's height. It shows
        // that the row's empty part beside the lone like chip counts as hovered too.
        const QPointF at = c.chipsOrigin + QPointF(c.textRect.width() - 2, kChipHeight / 2);
        QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &move);
    }
    const QList<ReactionChip>& chips = active.tailLayout().comments.at(0).chips.chips;
    ASSERT_EQ(chips.size(), 10);
    EXPECT_EQ(inert.tailLayout().comments.at(0).chips.chips.size(), 1) << "no callback, nothing added on hover";
    // The layout height is fractional and the widget's is whole; rounding up keeps the last line
    // of chips from being cut.
    EXPECT_EQ(active.heightForWidth(360), qCeil(active.tailLayout().size.height())) << "the widget asks for the grown height";
    // The last chip is one that only the hover added, so a report for it proves that added chips
    // take clicks as well.
    QTest::mouseClick(&active, Qt::LeftButton, {}, (active.tailLayout().comments.at(0).chipsOrigin + chips.last().rect.center()).toPoint());
    EXPECT_EQ(reported, QStringList{QStringLiteral("k1") + chat::testing::kChipsPray});
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&active, &leave);
    EXPECT_EQ(active.tailLayout().comments.at(0).chips.chips.size(), 1);
}

} // namespace
} // namespace kesh::ui::post
