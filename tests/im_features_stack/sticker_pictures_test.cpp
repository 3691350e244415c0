// The rendered sticker pictures: every mascot in every pose exists, and
// nothing drawn runs into the picture's edge, where it would be cut off.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include "src/im/stickers/stickers.h"

namespace {

// Transparent pixels required along every edge of a 240-pixel picture.
constexpr int kMargin = 8;

// The edges (left, top, right, bottom) with a visible pixel within the margin.
QStringList touchedEdges(const QImage& image)
{
    const int w = image.width();
    const int h = image.height();
    bool left = false, top = false, right = false, bottom = false;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (qAlpha(image.pixel(x, y)) < 16)
                continue;
            left = left || x < kMargin;
            right = right || x >= w - kMargin;
            top = top || y < kMargin;
            bottom = bottom || y >= h - kMargin;
        }
    }
    QStringList out;
    for (const auto& [hit, name] : {std::pair{left, "left"}, {top, "top"}, {right, "right"}, {bottom, "bottom"}})
        if (hit)
            out << QString::fromLatin1(name);
    return out;
}

TEST(StickerPictures, EveryPictureExistsAndKeepsClearOfItsEdges)
{
    const QDir root(QStringLiteral(KESH_STICKER_PICTURES));
    for (const QString& mascot : kesh::im::stickerMascots()) {
        for (const QString& id : kesh::im::stickerIds()) {
            const QString key = mascot + QLatin1Char('/') + id;
            const QImage image(root.filePath(key + QStringLiteral(".png")));
            ASSERT_FALSE(image.isNull()) << key.toStdString() << " is missing";
            EXPECT_EQ(image.size(), QSize(240, 240)) << key.toStdString();
            EXPECT_EQ(touchedEdges(image), QStringList()) << key.toStdString() << " is cut off";
        }
    }
}

TEST(StickerPictures, TheEdgeCheckSeesAStrokeAtTheEdge)
{
    QImage image(240, 240, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    EXPECT_EQ(touchedEdges(image), QStringList());
    image.setPixel(239, 44, qRgba(224, 138, 0, 255));
    image.setPixel(120, 1, qRgba(224, 138, 0, 255));
    EXPECT_EQ(touchedEdges(image), (QStringList{"top", "right"}));
}

} // namespace
