#include "src/i18n/i18n.h"
#include "src/ui/us/couple_heart.h"

#include <QImage>

#include <gtest/gtest.h>

using kesh::ui::CoupleHeart;

namespace {

TEST(CoupleHeartView, DrawsAFilledHeartAtEachSize)
{
    for (int size : {16, 20, 30}) {
        CoupleHeart heart(size);
        EXPECT_EQ(heart.size(), QSize(size, size));
        EXPECT_EQ(heart.objectName(), "couple-heart");
        EXPECT_EQ(heart.accessibleName(), kesh::t("couple.heart"));

        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        heart.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // The middle of the lower half is the heart's colour; the corners stay clear
        // and so does the notch between the lobes at the top.
        EXPECT_EQ(image.pixel(size / 2, size * 6 / 10), CoupleHeart::kColor) << size;
        EXPECT_EQ(qAlpha(image.pixel(0, size - 1)), 0) << size;
        EXPECT_EQ(qAlpha(image.pixel(size - 1, size - 1)), 0) << size;
        EXPECT_EQ(qAlpha(image.pixel(size / 2, 0)), 0) << size;
        EXPECT_GT(qAlpha(image.pixel(size / 4, size / 3)), 200) << size; // a lobe
    }
}

} // namespace
