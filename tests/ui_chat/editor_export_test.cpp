#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>

#include <cmath>

#include "src/ui/viewer/image_editor_paint.h"

using namespace kesh::ui::viewer;

namespace {

constexpr QRgb kRed = 0xFFF5222D;
constexpr QRgb kBlue = 0xFF1890FF;

QImage filled(int w, int h, QColor color)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(color);
    return img;
}

// A picture whose neighbouring pixels differ, so that a block's average is
// like none of its pixels, and in which no pixel is near red.
QImage pattern(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 7 + y * 3) % 200, (x * y) % 180 + 40, 110 + (x % 2) * 40 + (y % 3) * 20));
    return img;
}

QImage exported(const QImage& picture, const QList<Mark>& marks)
{
    const QImage small = pixelate(picture, mosaicBlock(picture.size()));
    const std::optional<QByteArray> png = exportPicture(picture, small, marks);
    EXPECT_TRUE(png.has_value());
    if (!png)
        return {};
    EXPECT_TRUE(png->startsWith("\x89PNG"));
    QImage out;
    EXPECT_TRUE(out.loadFromData(*png, "PNG"));
    return out.convertToFormat(QImage::Format_ARGB32);
}

bool near(QRgb a, QRgb b, int tolerance = 8)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

} // namespace

TEST(EditorExportTest, BlockSizeAndPixelatedCopy)
{
    const struct {
        QSize picture;
        int block;
        QSize small;
    } cases[] = {
        {{400, 300}, 6, {67, 50}},     {{4000, 3000}, 44, {91, 69}}, {{300, 4000}, 44, {7, 91}},
        {{900, 200}, 10, {90, 20}},    {{1, 1}, 6, {1, 1}},          {{584, 10}, 6, {98, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.picture.width()).arg(c.picture.height()).toStdString());
        EXPECT_EQ(mosaicBlock(c.picture), c.block);
        EXPECT_EQ(pixelate(filled(c.picture.width(), c.picture.height(), Qt::gray), c.block).size(), c.small);
    }
    // The small copy averages its blocks.
    QImage halves = filled(12, 6, Qt::black);
    QPainter(&halves).fillRect(QRect(6, 0, 6, 6), Qt::white);
    const QImage small = pixelate(halves, 6);
    EXPECT_TRUE(near(small.pixel(0, 0), qRgb(0, 0, 0)));
    EXPECT_TRUE(near(small.pixel(1, 0), qRgb(255, 255, 255)));
}

TEST(EditorExportTest, PenClickLeavesRoundDotOfStrokeWidth)
{
    const QImage picture = filled(100, 100, Qt::white);
    const QImage out = exported(picture, {PathMark{EditTool::Pen, kBlue, 10, {QPointF(50, 50)}}});
    ASSERT_EQ(out.size(), QSize(100, 100));
    // Inside the radius of 5 it is the colour, all around; outside it stays white.
    for (const QPoint p : {QPoint(50, 50), QPoint(47, 50), QPoint(53, 50), QPoint(50, 47), QPoint(50, 53), QPoint(48, 48)})
        EXPECT_TRUE(near(out.pixel(p), kBlue)) << p.x() << "," << p.y();
    for (const QPoint p : {QPoint(57, 50), QPoint(43, 50), QPoint(50, 57), QPoint(50, 43), QPoint(54, 54)})
        EXPECT_TRUE(near(out.pixel(p), qRgb(255, 255, 255))) << p.x() << "," << p.y();
}

TEST(EditorExportTest, ShapesAreStrokedNeverFilled)
{
    const QImage picture = filled(200, 200, Qt::white);
    // Drawn from the bottom right to the top left: the rectangle is the same.
    const QImage out = exported(picture, {ShapeMark{EditTool::Rect, kRed, 4, {150, 150}, {50, 50}},
                                          ShapeMark{EditTool::Ellipse, kBlue, 4, {10, 10}, {190, 190}}});
    EXPECT_TRUE(near(out.pixel(50, 100), kRed));
    EXPECT_TRUE(near(out.pixel(100, 150), kRed));
    EXPECT_TRUE(near(out.pixel(100, 100), qRgb(255, 255, 255)));
    // The ellipse touches the middle of each side of its rectangle, not its corners.
    EXPECT_TRUE(near(out.pixel(10, 100), kBlue));
    EXPECT_TRUE(near(out.pixel(100, 190), kBlue));
    EXPECT_TRUE(near(out.pixel(12, 12), qRgb(255, 255, 255)));
}

TEST(EditorExportTest, ArrowHeadIsCappedAndShortArrowsDrawNothing)
{
    const QImage picture = filled(400, 200, Qt::white);
    // Width 3: the head is min(0.6 * 380, 4 * 3 + 8) = 20 long and 20 wide.
    QImage out = exported(picture, {ShapeMark{EditTool::Arrow, kRed, 3, {10, 100}, {390, 100}}});
    EXPECT_TRUE(near(out.pixel(200, 100), kRed));    // shaft
    EXPECT_TRUE(near(out.pixel(376, 105), kRed));    // inside the head (half width 7 at 14 from the tip)
    EXPECT_TRUE(near(out.pixel(372, 106), kRed));    // near the head's base
    EXPECT_TRUE(near(out.pixel(366, 108), qRgb(255, 255, 255))); // an uncapped head would reach here
    EXPECT_TRUE(near(out.pixel(200, 106), qRgb(255, 255, 255)));
    EXPECT_TRUE(near(out.pixel(392, 100), qRgb(255, 255, 255)));  // nothing past the tip

    // A short arrow: the head is 0.6 of its length (12 of 20, half as wide),
    // not the cap of 20 that would reach back to the start.
    out = exported(picture, {ShapeMark{EditTool::Arrow, kRed, 3, {100, 100}, {120, 100}}});
    EXPECT_TRUE(near(out.pixel(110, 103), kRed));
    EXPECT_TRUE(near(out.pixel(102, 105), qRgb(255, 255, 255)));
    EXPECT_TRUE(near(out.pixel(110, 106), qRgb(255, 255, 255)));

    // Under one pixel long: nothing at all.
    out = exported(picture, {ShapeMark{EditTool::Arrow, kRed, 8, {100, 100}, {100.6, 100.6}}});
    EXPECT_EQ(out, picture.convertToFormat(QImage::Format_ARGB32));
}

TEST(EditorExportTest, MosaicOverRedRectangleShowsPictureBlocks)
{
    const QImage picture = pattern(900, 900); // block size 10
    const QImage small = pixelate(picture, mosaicBlock(picture.size()));
    ASSERT_EQ(mosaicBlock(picture.size()), 10);
    const QList<Mark> marks = {
        ShapeMark{EditTool::Rect, kRed, 60, {100, 100}, {800, 800}},
        PathMark{EditTool::Mosaic, kRed, 80, {QPointF(50, 450), QPointF(850, 450)}},
    };
    const QImage out = exported(picture, marks);
    ASSERT_EQ(out.size(), picture.size());
    // Where the stroke crosses the rectangle's left side (x 70..130): whole
    // 10 x 10 blocks of the unmarked picture, no red.
    for (int bx = 80; bx < 130; bx += 10) {
        for (int by = 430; by < 470; by += 10) {
            const QRgb block = small.pixel(bx / 10, by / 10);
            for (const QPoint d : {QPoint(0, 0), QPoint(9, 0), QPoint(0, 9), QPoint(9, 9), QPoint(4, 5)}) {
                const QRgb got = out.pixel(QPoint(bx, by) + d);
                EXPECT_TRUE(near(got, block, 2)) << bx + d.x() << "," << by + d.y();
                EXPECT_FALSE(near(got, kRed, 40));
            }
        }
    }
    // The rectangle stays red away from the stroke, and the picture shows
    // untouched where neither went.
    EXPECT_TRUE(near(out.pixel(100, 300), kRed));
    EXPECT_TRUE(near(out.pixel(800, 600), kRed));
    EXPECT_EQ(out.pixel(450, 300), picture.pixel(450, 300));
    // Under the stroke away from the rectangle: blocks of the picture too.
    EXPECT_TRUE(near(out.pixel(451, 451), small.pixel(45, 45), 2));
    EXPECT_TRUE(near(out.pixel(458, 458), small.pixel(45, 45), 2));

    // A diagonal stroke: blocks along it, the picture untouched beside it.
    const QImage diagonal = exported(picture, {PathMark{EditTool::Mosaic, kRed, 40, {QPointF(100, 100), QPointF(800, 800)}}});
    EXPECT_TRUE(near(diagonal.pixel(455, 455), small.pixel(45, 45), 2));
    for (const QPoint p : {QPoint(700, 200), QPoint(200, 700), QPoint(455, 300)})
        EXPECT_EQ(diagonal.pixel(p), picture.pixel(p)) << p.x() << "," << p.y();
}

TEST(EditorExportTest, TextLabelIsDrawnInItsColour)
{
    const QImage picture = filled(300, 120, Qt::white);
    const QImage out = exported(picture, {TextMark{QPointF(20, 20), QStringLiteral("WWWW"), kRed, 40}});
    int red = 0;
    int elsewhere = 0;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            if (!near(out.pixel(x, y), kRed, 30))
                continue;
            (QRect(20, 20, 280, 48).contains(x, y) ? red : elsewhere)++;
        }
    EXPECT_GT(red, 200);
    EXPECT_EQ(elsewhere, 0);
}

TEST(EditorExportTest, DecodingRejectsBadBytes)
{
    EXPECT_FALSE(decodePicture(QByteArray("not a picture")).has_value());
    EXPECT_FALSE(decodePicture(QByteArray()).has_value());
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(filled(7, 5, Qt::green).save(&buffer, "PNG"));
    const std::optional<QImage> ok = decodePicture(png);
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->size(), QSize(7, 5));
    // A failing encoder gives no result.
    const QImage picture = filled(10, 10, Qt::white);
    EXPECT_FALSE(exportPicture(picture, pixelate(picture, 6), {PathMark{EditTool::Pen, kRed, 3, {QPointF(1, 1)}}},
                               [](const QImage&) { return std::optional<QByteArray>(); })
                     .has_value());
}
