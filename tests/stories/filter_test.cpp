/*
 * Checks the story colour filters on single pixels. Each case runs one filter name over an image
 * of an opaque and a half transparent pixel, then compares the colour of the first and the alpha
 * of the second. At the end each listed name must resolve to a filter.
 */
#include "src/stories/story_filter.h"

#include <gtest/gtest.h>

using namespace kesh::stories;

TEST(StoryFilter, Pixels)
{
    struct Case {
        const char* filter;
        QRgb in;
        QRgb out;
    };
    // Mono turns full red into 54, a weight of about 0.21 for red, and not into the plain average
    // of 85.
    const Case cases[] = {
        {"mono", qRgb(255, 0, 0), qRgb(54, 54, 54)},
        {"fade", qRgb(0, 0, 0), qRgb(30, 30, 30)},
        {"warm", qRgb(0, 0, 0), qRgb(10, 5, 0)},        // blue offset clamped at 0
        {"warm", qRgb(255, 255, 255), qRgb(255, 255, 207)}, // red clamped at 255
        {"cool", qRgb(100, 100, 100), qRgb(85, 100, 130)},
        {"vivid", qRgb(0, 255, 0), qRgb(0, 255, 0)},    // negatives clamp at 0
        {"sepia", qRgb(12, 34, 56), qRgb(12, 34, 56)},   // no such filter
        {"", qRgb(12, 34, 56), qRgb(12, 34, 56)},
    };
    for (const Case& c : cases) {
        QImage image(2, 1, QImage::Format_ARGB32);
        image.fill(c.in);
        image.setPixel(1, 0, qRgba(qRed(c.in), qGreen(c.in), qBlue(c.in), 128));
        const QImage out = applyStoryFilter(image, QString::fromLatin1(c.filter));
        EXPECT_EQ(out.pixel(0, 0), c.out) << c.filter;
        EXPECT_EQ(qAlpha(out.pixel(1, 0)), 128) << c.filter << ": alpha is kept";
    }
    EXPECT_EQ(storyFilterNames().size(), 6);
    for (const QString& name : storyFilterNames())
        EXPECT_TRUE(storyColorFilter(name).has_value()) << name.toStdString();
}
