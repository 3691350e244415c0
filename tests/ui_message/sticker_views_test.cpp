/*
 * Checks that the sticker grid and the suggestion bar lay out one tile per sticker in the given
 * order and report a clicked tile's sticker through their picked signal.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "src/ui/message/sticker_views.h"

using namespace kesh;
using namespace kesh::ui::message;

namespace {
// Takes the first n ids of the shared list, so the sticker at index i can be named again as
// stickerIds().value(i) when a pick is checked.
QList<im::Sticker> stickers(const QString& mascot, int n)
{
    QList<im::Sticker> out;
    for (int i = 0; i < n; ++i)
        out.append({mascot, im::stickerIds().value(i)});
    return out;
}
} // namespace

TEST(StickerViewsTest, EmptyGridShowsOnlyItsText)
{
    StickerGrid grid({}, QStringLiteral("nothing yet"));
    ASSERT_NE(grid.emptyLabel(), nullptr);
    EXPECT_EQ(grid.emptyLabel()->text(), QStringLiteral("nothing yet"));
    EXPECT_TRUE(grid.tiles().isEmpty());
}

TEST(StickerViewsTest, GridTilesPickTheirSticker)
{
    StickerGrid grid(stickers(QStringLiteral("ruv"), 9), QStringLiteral("x"));
    grid.resize(420, 300);
    grid.show();
    ASSERT_EQ(grid.tiles().size(), 9);
    for (auto* tile : grid.tiles()) {
        EXPECT_LE(tile->width(), 96);
        EXPECT_EQ(tile->height(), 94);
    }
    // Four columns fit 420 less the margins; the fifth tile opens the second row.
    EXPECT_EQ(grid.tiles()[4]->y(), grid.tiles()[0]->y() + 98);
    QSignalSpy picked(&grid, &StickerGrid::picked);
    // Index 5 is the second tile of the second row, so a pick that mixed up rows and columns would
    // report another sticker.
    QTest::mouseClick(grid.tiles()[5], Qt::LeftButton);
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked.at(0).at(0).value<im::Sticker>(), (im::Sticker{QStringLiteral("ruv"), im::stickerIds().value(5)}));
}

TEST(StickerViewsTest, SuggestionsKeepTheirOrder)
{
    // All three share one id and differ only by mascot; the order is not alphabetical, so a bar
    // that sorted them would fail.
    const QList<im::Sticker> order = {{"ruv", im::stickerIds().value(2)}, {"rariza", im::stickerIds().value(2)},
                                      {"vaz", im::stickerIds().value(2)}};
    StickerSuggestBar bar(order);
    bar.resize(400, 72);
    bar.show();
    ASSERT_EQ(bar.tiles().size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bar.tiles()[i]->sticker(), order[i]);
    EXPECT_EQ(bar.height(), 72);
    QSignalSpy picked(&bar, &StickerSuggestBar::picked);
    QTest::mouseClick(bar.tiles()[0], Qt::LeftButton);
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked.at(0).at(0).value<im::Sticker>(), order[0]);
}
