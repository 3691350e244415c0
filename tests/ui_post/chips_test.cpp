/*
 * Checks the parts shown with a channel post: reaction chips and their picker, the post's tail,
 * quoted comment stacks, seen tracking, forwarded lines and the mute bar. The layout tests feed
 * plain data to a layout function, then compare the returned rectangles or pass their centers back
 * to the matching hit function. The widget tests show a real widget, send it mouse or hover events
 * and watch what its callback receives, so they need a running QApplication. Small builders at the
 * top and between the tests make the input, and expected labels go through t() so that they follow
 * the active language.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <QAbstractButton>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "src/i18n/i18n.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/post/channel_mute_bar.h"
#include "src/ui/post/comment_reactions.h"
#include "src/ui/post/comment_stack.h"
#include "src/ui/post/forwarded_line.h"
#include "src/ui/post/post_tail.h"
#include "src/ui/post/reaction_bar.h"
#include "src/ui/post/reaction_picker.h"
#include "src/ui/post/seen_marks.h"

using namespace kesh;
using namespace kesh::ui::post;

namespace {

const QString kLike = QStringLiteral("\U0001F44D");
// Two code points: the heart and the variation selector U+FE0F. Emojis are compared as whole
// strings, so a bare U+2764 would not equal this one.
const QString kHeart = QStringLiteral("\u2764\uFE0F");
const QString kFire = QStringLiteral("\U0001F525");
const QString kPray = QStringLiteral("\U0001F64F");
const QString kPizza = QStringLiteral("\U0001F355");

// The counts are a list of pairs, not a map, so a test can pass entries out of order, repeat an
// emoji or use a negative count. An empty mine is the default, for tests in which the reader has
// not reacted.
api::Reactions reactions(QList<std::pair<QString, qint64>> counts, QString mine = {})
{
    return api::Reactions{std::move(counts), std::move(mine)};
}

// Reduces a layout to its emojis in chip order, so one comparison checks both which chips are
// there and how they are sorted.
QStringList emojis(const ReactionBarLayout& l)
{
    QStringList out;
    for (const ReactionChip& c : l.chips)
        out << c.emoji;
    return out;
}

TEST(ReactionBarLayoutTest, ShowsTheFixedSetInOrderAndHitsEachChip)
{
    // The default font differs between machines, so the checks below compare chips with each other
    // or with layout constants, not with fixed text widths.
    const QFont font;
    // Out of order, an emoji outside the set, counts of 0 and below.
    const api::Reactions r = reactions({{kPray, 1}, {kPizza, 9}, {kHeart, 0}, {kFire, 3}, {kLike, 2}, {kHeart, -1}}, kFire);
    // Three entries survive: the pizza is outside the set, and the heart has only the counts 0 and
    // -1. The expected order is that of the set; the input order would give pray, fire, like, and
    // sorting by count would give fire 3, like 2, pray 1.
    const ReactionBarLayout wide = layoutReactionBar(r, 1000, false, font);
    EXPECT_EQ(emojis(wide), (QStringList{kLike, kFire, kPray}));
    EXPECT_FALSE(wide.addButton);
    for (const ReactionChip& c : wide.chips) {
        EXPECT_EQ(c.mine, c.emoji == kFire);
        EXPECT_EQ(hitReactionBar(wide, c.rect.center()), (ReactionHit{ReactionHit::Kind::Chip, c.emoji}));
    }
    // Between two chips (the 5 px gap) and below the row nothing is hit.
    const QRectF a = wide.chips[0].rect, b = wide.chips[1].rect;
    EXPECT_DOUBLE_EQ(b.left() - a.right(), kChipGap);
    // The y stays at the middle of the chips, so a miss here can only come from the horizontal
    // gap.
    EXPECT_EQ(hitReactionBar(wide, QPointF((a.right() + b.left()) / 2, a.center().y())), ReactionHit{});
    EXPECT_EQ(hitReactionBar(wide, QPointF(a.center().x(), a.bottom() + 2)), ReactionHit{});

    // Narrow: the chips wrap into rows 5 px apart and the add button follows.
    const qreal narrow = wide.chips[0].rect.width() + 2;
    const ReactionBarLayout tall = layoutReactionBar(r, narrow, true, font);
    // Fatal, because the next check indexes chips[1]. The width is that of the first chip plus 2
    // px, too little for the 5 px gap and a second chip, so the second one starts a new row.
    ASSERT_EQ(tall.chips.size(), 3);
    EXPECT_DOUBLE_EQ(tall.chips[1].rect.top(), kChipHeight + kChipGap);
    ASSERT_TRUE(tall.addButton);
    EXPECT_GE(tall.addButton->width(), 30);
    EXPECT_GE(tall.addButton->height(), 28);
    EXPECT_EQ(hitReactionBar(tall, tall.addButton->center()).kind, ReactionHit::Kind::Add);
    // Four rows with three gaps between them: one row for each of the three chips and a last one
    // for the add button.
    EXPECT_DOUBLE_EQ(tall.size.height(), 4 * kChipHeight + 3 * kChipGap);

    // Nothing shown and no button: an empty bar.
    EXPECT_TRUE(layoutReactionBar(reactions({{kPizza, 4}}), 300, false, font).empty());
}

TEST(ReactionBarWidgetTest, ChipsReportOnlyWithACallback)
{
    const api::Reactions r = reactions({{kLike, 2}, {kHeart, 1}}, kLike);
    // Declared before the bar whose callback refers to it, so it is destroyed after that bar.
    QStringList reported;
    ReactionBar active(r, [&](const QString& e) { reported << e; }, true);
    // Asks for the add button like the other bar but passes an empty callback, which shows that
    // the missing callback wins over the request.
    ReactionBar inert(r, {}, true);
    for (ReactionBar* bar : {&active, &inert}) {
        bar->resize(300, 80);
        bar->show();
        for (const ReactionChip& c : bar->barLayout().chips)
            QTest::mouseClick(bar, Qt::LeftButton, {}, c.rect.center().toPoint());
    }
    // Pressing the reader's own like reports the like emoji, just as pressing the heart reports
    // the heart; the callback gets no separate signal for taking a reaction back.
    EXPECT_EQ(reported, (QStringList{kLike, kHeart}));
    EXPECT_TRUE(active.barLayout().addButton);
    EXPECT_FALSE(inert.barLayout().addButton) << "no callback, no add button";
}

TEST(ReactionPickerTest, ChoosingMineOrAnotherAndDismissing)
{
    QWidget screen;
    screen.show();
    // The empty string stands for closing the sheet without a choice. The heart is also passed as
    // the current reaction, so the first round picks the emoji that is already set.
    for (const QString& choice : {kHeart, kFire, QString()}) {
        // The outer optional tells whether the task has finished, the inner one what it returned.
        // Without the two levels, a dismissed sheet (inner nullopt) would look the same as one
        // still open.
        std::optional<std::optional<QString>> result;
        QCoro::connect(pickReaction(&screen, kHeart), &screen, [&result](std::optional<QString> e) { result = e; });
        auto* sheet = screen.findChild<ReactionPicker*>();
        ASSERT_NE(sheet, nullptr);
        QList<QAbstractButton*> cells = sheet->findChildren<QAbstractButton*>();
        // One cell for each emoji on offer, whichever of them is the current reaction.
        ASSERT_EQ(cells.size(), 10);
        if (choice.isEmpty())
            sheet->reject();
        else
            QTest::mouseClick(sheet->findChild<QAbstractButton*>("reaction-" + choice), Qt::LeftButton);
        // The result comes from a coroutine, so the event loop has to run until the callback has
        // stored it; 2000 ms is the upper limit, not a fixed delay.
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 2000));
        EXPECT_EQ(*result, choice.isEmpty() ? std::nullopt : std::optional<QString>(choice));
        // Carries out pending deleteLater() calls now. A sheet still waiting for deletion would
        // remain a child of screen, and findChild() could return it in the next round.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The name is derived from the id, so "c1" becomes "Reader c1" and comments stay distinguishable;
// fields not set here keep their defaults.
api::ChannelComment comment(const QString& id, const QString& text, api::Reactions r = {})
{
    api::ChannelComment c;
    c.id = id;
    c.name = "Reader " + id;
    c.text = text;
    c.reactions = std::move(r);
    return c;
}

TEST(PostTailTest, WhatTheTailShowsAndWhatItsRegionsHit)
{
    const QFont font;
    // Shared by the cases below: 120 views, 2 comments and a like from the reader, with only the
    // second comment having a reaction.
    api::ChannelStat stat;
    stat.views = 120;
    stat.comments = 2;
    stat.reactions = reactions({{kLike, 5}}, kLike);
    stat.latest = {comment("c1", "first"), comment("c2", "second", reactions({{kHeart, 2}}))};

    // No channel information or comments off: the footer only, no link.
    PostTailInput off{channels::PostTail{}, stat, "Ann", true, true, true};
    // The statistics hold comments and reactions and the actions are switched on, so the missing
    // link, bar and panel come from the default PostTail alone.
    PostTailLayout l = layoutPostTail(off, 360, font);
    EXPECT_EQ(l.views, "120");
    EXPECT_FALSE(l.commentLinkRect);
    EXPECT_TRUE(l.bar.empty());
    EXPECT_FALSE(l.panel);

    // Folded, or no comment yet: the link with the statistics' count, no panel.
    PostTailInput folded{channels::PostTail{true, true, {}, 0}, stat, {}, true, true, true};
    l = layoutPostTail(folded, 360, font);
    ASSERT_TRUE(l.commentLinkRect);
    // The tail's own count is 0 and the statistics say 2; expecting 2 proves which of them feeds
    // the link while the tail is folded.
    EXPECT_EQ(l.commentLink, t("channels.commentCount", {{"n", 2}}));
    EXPECT_FALSE(l.panel);
    EXPECT_EQ(hitPostTail(folded, l, l.commentLinkRect->center()).kind, PostTailHit::Kind::OpenComments);

    // Missing statistics: 0 views, an empty bar with its add button, no panel.
    PostTailInput missing{channels::PostTail{true, true, {}, 0}, std::nullopt, {}, true, true, true};
    l = layoutPostTail(missing, 360, font);
    EXPECT_EQ(l.views, "0");
    EXPECT_TRUE(l.bar.chips.isEmpty());
    // No chip to show, yet the bar must keep its button, or nobody could add the first reaction.
    EXPECT_TRUE(l.bar.addButton);
    EXPECT_EQ(l.commentLink, t("channels.commentCount", {{"n", 0}}));

    // Open with comments: the bar and the panel; every region hits its action.
    PostTailInput open{channels::PostTail{true, false, stat.latest, 2}, stat, {}, true, true, true};
    l = layoutPostTail(open, 360, font);
    ASSERT_TRUE(l.panel);
    // Fatal, because the checks below index both comments.
    ASSERT_EQ(l.comments.size(), 2);
    EXPECT_EQ(emojis(l.comments[0].chips), QStringList{kLike}) << "the like chip is always first";
    EXPECT_EQ(emojis(l.comments[1].chips), (QStringList{kLike, kHeart}));
    // Chip rectangles are relative to their bar, while hitPostTail() takes points relative to the
    // tail, so the bar's origin has to be added first.
    const QPointF postChip = l.barOrigin + l.bar.chips[0].rect.center();
    // Chip 1 is the heart, since the like chip takes index 0 even though this comment has no
    // likes. chipsOrigin is added straight to the chip's center, so it too is measured from the
    // tail.
    const QPointF commentChip = l.comments[1].chipsOrigin + l.comments[1].chips.chips[1].rect.center();
    EXPECT_EQ(hitPostTail(open, l, postChip), (PostTailHit{PostTailHit::Kind::ReactPost, kLike, {}}));
    EXPECT_EQ(hitPostTail(open, l, l.barOrigin + l.bar.addButton->center()).kind, PostTailHit::Kind::AddReaction);
    // The third field carries the comment's id; for a reaction to the post itself it stays empty,
    // which is how the two targets differ besides their kind.
    EXPECT_EQ(hitPostTail(open, l, commentChip), (PostTailHit{PostTailHit::Kind::ReactComment, kHeart, "c2"}));
    EXPECT_EQ(hitPostTail(open, l, l.seeAllRect->center()).kind, PostTailHit::Kind::OpenComments);
    EXPECT_EQ(l.seeAll, t("channels.seeAllComments", {{"n", 2}}));

    // Without actions (selecting, or a reader without a role) the same regions are inert.
    PostTailInput inert = open;
    // Only the permissions change in this copy, so any difference from the open case comes from
    // them.
    inert.canOpenComments = inert.canReactPost = inert.canReactLatest = false;
    // Laid out again instead of reusing l, because the permissions also affect the layout: the add
    // button disappears.
    const PostTailLayout li = layoutPostTail(inert, 360, font);
    for (const QPointF at : {li.barOrigin + li.bar.chips[0].rect.center(), li.seeAllRect->center(),
                             li.comments[1].chipsOrigin + li.comments[1].chips.chips[1].rect.center()})
        EXPECT_EQ(hitPostTail(inert, li, at), PostTailHit{});
    EXPECT_FALSE(li.bar.addButton);
}

TEST(PostTailTest, LongCommentsAreCutToFourLines)
{
    // 1000 characters, far more than four lines can hold at a width of 240.
    const QString longText = QString("word ").repeated(200);
    PostTailInput in{channels::PostTail{true, false, {comment("c1", longText)}, 1}, std::nullopt, {}, false, false, false};
    const PostTailLayout l = layoutPostTail(in, 240, QFont());
    ASSERT_EQ(l.comments.size(), 1);
    EXPECT_EQ(l.comments[0].textLines.size(), 4);
    EXPECT_TRUE(l.comments[0].textLines.last().endsWith(QStringLiteral("\u2026")));
}

TEST(CommentReactionsTest, LikeFirstHoverChipsOnlyWithACallback)
{
    // No reactions at all: one like chip without a number.
    const QList<ReactionChip> bare = commentReactionChips(api::Reactions{}, false);
    ASSERT_EQ(bare.size(), 1);
    EXPECT_EQ(bare[0].emoji, kLike);
    // The chip stays although its count is 0, unlike in the post's bar, which drops an emoji
    // without a positive count.
    EXPECT_EQ(bare[0].count, 0);
    // The like moves to the front without being added a second time: two emojis in, two chips out.
    EXPECT_EQ(commentReactionChips(reactions({{kFire, 2}, {kLike, 1}}, kLike), false).size(), 2);

    QStringList reported;
    CommentReactions active(reactions({{kFire, 2}}, kFire), [&](const QString& e) { reported << e; });
    CommentReactions inert(reactions({{kFire, 2}}, kFire), {});
    for (CommentReactions* row : {&active, &inert}) {
        row->resize(600, 80);
        row->show();
        // Sent directly, so the test does not depend on where the real mouse pointer is. Both rows
        // must report the hover; the difference checked below then comes from the callback and not
        // from a lost event.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(row, &enter);
        EXPECT_TRUE(row->hovered());
    }
    // Hovered with a callback: all ten, the like chip first, then fire, then the rest in order.
    const QStringList all = emojis(active.chipsLayout());
    EXPECT_EQ(all.size(), 10);
    EXPECT_EQ(all.mid(0, 2), (QStringList{kLike, kFire}));
    EXPECT_EQ(emojis(inert.chipsLayout()), (QStringList{kLike, kFire})) << "no callback, nothing added on hover";
    // The layout is read after the hover, since this chip exists only then. Pray has no count
    // here, so the click below shows that an added chip can be pressed like a counted one.
    const ReactionChip pray = active.chipsLayout().chips.last();
    EXPECT_EQ(pray.emoji, kPray);
    QTest::mouseClick(&active, Qt::LeftButton, {}, pray.rect.center().toPoint());
    QTest::mouseClick(&inert, Qt::LeftButton, {}, inert.chipsLayout().chips[0].rect.center().toPoint());
    EXPECT_EQ(reported, QStringList{kPray});

    // Leaving drops the hover chips.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&active, &leave);
    EXPECT_EQ(emojis(active.chipsLayout()), (QStringList{kLike, kFire}));

    // A long press on the like chip opens the sheet; its choice is reported.
    active.longPressLike();
    // The row has no parent, so window() is the row itself and the sheet is searched among its
    // descendants.
    auto* sheet = active.window()->findChild<ReactionPicker*>();
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->findChild<QAbstractButton*>("reaction-" + kHeart), Qt::LeftButton);
    // The second report, after pray from the click above; it arrives through the event loop, hence
    // the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported.size() == 2; }, 2000));
    EXPECT_EQ(reported.last(), kHeart);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Builds n layers that are not deleted, numbered from 1 to match the layer numbers the layout
// shows; 0 gives an empty chain.
QList<api::QuotedFloor> floors(int n)
{
    QList<api::QuotedFloor> out;
    for (int i = 1; i <= n; ++i)
        out << api::QuotedFloor{QStringLiteral("Reader %1").arg(i), QStringLiteral("quote %1").arg(i), false};
    return out;
}

TEST(CommentStackTest, LayersCollapseNestAndStopGrowingAfterSix)
{
    const QFont font;
    using Kind = CommentStackLayout::Entry::Kind;
    // Turns the entries into comparable strings. A collapse marker keeps its label in name, while
    // for the other kinds the layer number is what identifies them.
    auto numbers = [](const CommentStackLayout& l) {
        QStringList out;
        for (const auto& e : l.entries)
            out << (e.kind == Kind::Marker ? e.name : e.number);
        return out;
    };
    EXPECT_EQ(numbers(layoutCommentStack(floors(6), false, 2, 300, font)), (QStringList{"1", "2", "3", "4", "5", "6"}));
    const CommentStackLayout seven = layoutCommentStack(floors(7), false, 2, 300, font);
    // Six layers are still shown in full, seven are not: the first two and last two remain, and
    // the marker counts the 7 - 4 = 3 between them, layers 3 to 5.
    EXPECT_EQ(numbers(seven), (QStringList{"1", "2", t("channels.expandLayers", {{"n", 3}}), "6", "7"}));
    // With the second argument true the same chain is expanded, so there are seven layers and no
    // marker.
    EXPECT_EQ(numbers(layoutCommentStack(floors(7), true, 2, 300, font)).size(), 7);
    EXPECT_TRUE(layoutCommentStack({}, false, 2, 300, font).boxes.isEmpty());

    // Each box holds the one before it; the last is the whole stack, the first
    // layer sits innermost and the last layer is read at the bottom.
    const CommentStackLayout eight = layoutCommentStack(floors(8), true, 2, 300, font);
    ASSERT_EQ(eight.boxes.size(), 8);
    // Entry k belongs to box k. It must lie inside that box and start at least 5 px below box k -
    // 1, which places the newer layer's text under the stack it encloses.
    for (int k = 1; k < 8; ++k) {
        EXPECT_TRUE(eight.boxes[k].contains(eight.boxes[k - 1])) << k;
        EXPECT_TRUE(eight.boxes[k].contains(eight.entries[k].rect)) << k;
        EXPECT_GE(eight.entries[k].rect.top(), eight.boxes[k - 1].bottom() + 5) << k;
    }
    EXPECT_EQ(eight.boxes.last(), QRectF(QPointF(0, 0), eight.size));
    EXPECT_DOUBLE_EQ(eight.boxes.last().width(), 300);
    // Only the six outermost boxes are inset at the sides.
    EXPECT_DOUBLE_EQ(eight.boxes[0].width(), eight.boxes[1].width());
    // Of the boxes 0 to 7, the six outermost are 2 to 7. Going inwards from 3 to 2 still costs 12
    // px, from 1 to 0 nothing. If each layer cost 12 px, 25 of them would use up the whole width
    // of 300.
    EXPECT_DOUBLE_EQ(eight.boxes[2].width(), eight.boxes[3].width() - 12);

    // A deleted floor: its text and number, no name or quote.
    QList<api::QuotedFloor> chain = floors(2);
    // Only the flag changes; the name and quote are still in the data, so the layout itself has to
    // leave them out.
    chain[0].deleted = true;
    const CommentStackLayout withDeleted = layoutCommentStack(chain, false, 2, 300, font);
    EXPECT_EQ(withDeleted.entries[0].kind, Kind::Deleted);
    EXPECT_EQ(withDeleted.entries[0].name, t("channels.commentDeleted"));
    EXPECT_EQ(withDeleted.entries[0].number, "1");
    EXPECT_TRUE(withDeleted.entries[0].lines.isEmpty());
    EXPECT_EQ(withDeleted.entries[1].name, "Reader 2");

    // The line limit cuts long quotes.
    chain = {api::QuotedFloor{"A", QString("long words ").repeated(80), false}};
    // The third argument is the limit of lines for each quote: 880 characters at a width of 200
    // come down to 2 lines.
    EXPECT_EQ(layoutCommentStack(chain, false, 2, 200, font).entries[0].lines.size(), 2);
}

// Drawn stacks and chips are kept between paints: each drawing still follows
// what it shows (text, reactions) and the palette, and one drawn again is the same.
TEST(CommentStackTest, KeptDrawingsFollowTheTextAndThePalette)
{
    const QFont font;
    const Tg& light = *buildTheme(Brightness::Light).tg;
    const Tg& dark = *buildTheme(Brightness::Dark).tg;
    // Draws onto a fresh image, with the stack 4 px down and 8 px of extra height, so that strokes
    // at its top and bottom edges are not cut off.
    auto stackImage = [&](const QList<api::QuotedFloor>& chain, const Tg& pal) {
        const CommentStackLayout l = layoutCommentStack(chain, false, 2, 300, font);
        QImage image(300, int(std::ceil(l.size.height())) + 8, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels; without the fill, two equal drawings could compare as
        // different.
        image.fill(Qt::white);
        QPainter p(&image);
        paintCommentStack(p, l, QPointF(0, 4), pal, font);
        return image;
    };
    const QImage first = stackImage(floors(3), light);
    QList<api::QuotedFloor> edited = floors(3);
    edited[1].text = QStringLiteral("Another quote");
    // Same boxes (one line each), other words.
    ASSERT_EQ(layoutCommentStack(edited, false, 2, 300, font).boxes, layoutCommentStack(floors(3), false, 2, 300, font).boxes);
    // With equal boxes, a kept drawing looked up by geometry alone would show the old words here.
    EXPECT_NE(stackImage(edited, light), first);
    EXPECT_NE(stackImage(floors(3), dark), first);
    // Drawn last on purpose: the edited and the dark version came in between, and neither may have
    // replaced the light original.
    EXPECT_EQ(stackImage(floors(3), light), first);

    auto chipsImage = [&](const api::Reactions& r, const Tg& pal) {
        const ReactionBarLayout l = layoutCommentReactions(r, false, 300, font);
        QImage image(300, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        paintReactionBar(p, l, QPointF(0, 4), pal, font);
        return image;
    };
    // The baseline for chips, used like the stack above: another emoji with the same count, then
    // another palette, then the same input again.
    const QImage liked = chipsImage(reactions({{kLike, 2}}), light);
    EXPECT_NE(chipsImage(reactions({{kFire, 2}}), light), liked);
    EXPECT_NE(chipsImage(reactions({{kLike, 2}}), dark), liked);
    EXPECT_EQ(chipsImage(reactions({{kLike, 2}}), light), liked);
}

TEST(SeenMarksTest, SweepCountsStrictOverlapsOfPostsOnScreen)
{
    // Must outlive the PostSeen objects, which refer to it and leave the registry when destroyed;
    // being declared first, it is destroyed last.
    SeenMarks marks;
    const QRect viewport(0, 100, 400, 300); // y 100 to 400
    std::optional<QRect> notLaidOut;
    // Wraps a fixed rectangle as a callable, because a post is registered with a function that
    // supplies its geometry and not with the geometry itself.
    auto at = [](QRect r) { return [r]() -> std::optional<QRect> { return r; }; };
    // Covers y 50 to 110, so 10 px lie inside the viewport. Held by pointer so that it can be
    // destroyed in the middle of the test.
    auto seen = std::make_unique<PostSeen>(marks, 1, at(QRect(0, 50, 400, 60)));     // overlaps the top by 10
    PostSeen touchingTop(marks, 2, at(QRect(0, 40, 400, 60)));                      // ends exactly at 100
    PostSeen inside(marks, 3, at(QRect(10, 200, 300, 50)));
    PostSeen touchingBottom(marks, 4, at(QRect(0, 400, 400, 50)));                  // starts exactly at 400
    // Captures the variable by reference, so setting it later changes the answer without
    // registering the post again. While it is empty, the sweep skips the post.
    PostSeen pending(marks, 5, [&notLaidOut] { return notLaidOut; });
    PostSeen beside(marks, 6, at(QRect(400, 200, 50, 50)));                         // touches the right edge
    QList<qint64> swept;
    marks.sweep(viewport, [&](qint64 seq) { swept << seq; });
    EXPECT_EQ(swept, (QList<qint64>{1, 3}));

    // Once laid out it counts; a discarded post is gone from the registry.
    notLaidOut = QRect(0, 300, 400, 20);
    seen.reset();
    swept.clear();
    marks.sweep(viewport, [&](qint64 seq) { swept << seq; });
    EXPECT_EQ(swept, (QList<qint64>{3, 5}));
    // Six were registered and one was destroyed. Posts outside the viewport still count, since
    // size() is about registration and not visibility.
    EXPECT_EQ(marks.size(), 5);

    // A widget's geometry is none until it is shown.
    QWidget w;
    w.resize(100, 40);
    PostSeen ofWidget(marks, 7, PostSeen::ofWidget(&w));
    // The widget already has a size of 100 by 40, so having a size is not enough.
    EXPECT_FALSE(ofWidget.globalRect());
    w.show();
    ASSERT_TRUE(ofWidget.globalRect());
    EXPECT_EQ(ofWidget.globalRect()->size(), QSize(100, 40));
}

TEST(ForwardedLinesTest, TextsAndTaps)
{
    int taps = 0;
    const auto tap = [&taps] { ++taps; };
    // An empty user gives a line that ignores clicks even though it was handed a callback.
    ForwardedUserLine hidden(channels::ForwardUser{}, Qt::blue, tap);
    ForwardedUserLine user(channels::ForwardUser{"carol", "Carol"}, Qt::blue, tap);
    ForwardedLine channel(channels::ForwardedFrom{"ch1", "Real Channel", {}}, Qt::blue, tap);
    // Shows the same text as the hidden user but carries the channel id "ch9", which makes it
    // tappable; the text alone therefore does not tell whether a line reacts.
    ForwardLineWidget unresolved(forward::ForwardLine{forward::ForwardLine::Kind::Hidden, {}, std::nullopt,
                                                      channels::ForwardedFrom{"ch9", {}, {}}},
                                 Qt::blue, tap);
    // Points to the widgets above without owning them, so they have to outlive the list.
    struct Case {
        ForwardLineWidget* line;
        QString text;
        bool tappable;
    };
    const QList<Case> cases{
        {&hidden, t("forward.hidden"), false},
        {&user, t("forward.fromUser", {{"name", "Carol"}}), true},
        {&channel, t("channels.forwardedFrom", {{"name", "Real Channel"}}), true},
        {&unresolved, t("forward.hidden"), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.line->text(), c.text);
        EXPECT_EQ(c.line->tappable(), c.tappable) << c.text.toStdString();
        // Sized to its own hint, so the click 4 px from the left at half height falls where the
        // line is drawn.
        c.line->resize(c.line->sizeHint());
        c.line->show();
        // The lines share one counter, so each is judged by the difference its own click makes.
        const int before = taps;
        QTest::mouseClick(c.line, Qt::LeftButton, {}, QPoint(4, c.line->height() / 2));
        EXPECT_EQ(taps - before, c.tappable ? 1 : 0) << c.text.toStdString();
    }
}

TEST(ChannelMuteBarTest, TextFollowsTheStateAndAClickToggles)
{
    // The bar is labelled with what a click will do, not with the current state: while muted is
    // true it reads "unmute".
    bool muted = true;
    ChannelMuteBar bar(muted, [&] { muted = !muted; });
    bar.resize(300, 52);
    bar.show();
    EXPECT_EQ(bar.text(), t("channels.unmute"));
    // Near the right edge and the top, away from the middle, to show that the bar reacts across
    // its area.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(290, 10));
    EXPECT_FALSE(muted);
    // The callback has only flipped the test's variable; this call hands the new value to the bar.
    bar.setMuted(muted);
    EXPECT_EQ(bar.text(), t("channels.mute"));
    EXPECT_EQ(bar.height(), 52);
}

} // namespace
