/*
 * Checks the arithmetic behind showing a story: its age text, the place of overlays and media in a
 * frame, overlay colours, and the tests for video paths and late replies. Positions go both ways,
 * as overlayCenter turns fractions of a box into pixels and overlayFraction turns pixels back into
 * fractions. The current time is passed in, so one fixed value keeps the results repeatable.
 */
#include "src/stories/story_geometry.h"

#include <gtest/gtest.h>

using namespace kesh::stories;
using kesh::api::StoryOverlay;

namespace {

constexpr qint64 kNow = 1'700'000'000'000;

} // namespace

// The built-in pack is in effect: its texts fill in the number.
TEST(StoryGeometry, AgeLabel)
{
    const QString now = storyAgo(kNow, kNow);
    // One millisecond short of an hour: minutes are rounded down, so this reads as 59.
    const QString min59 = storyAgo(kNow - 3'599'999, kNow);
    const QString hours2 = storyAgo(kNow - 7'200'000, kNow);
    EXPECT_EQ(storyAgo(kNow - 59'999, kNow), now);
    EXPECT_EQ(storyAgo(kNow + 5'000, kNow), now);   // the future reads as now
    EXPECT_NE(storyAgo(kNow - 60'000, kNow), now);
    EXPECT_TRUE(min59.contains(QStringLiteral("59"))) << min59.toStdString();
    EXPECT_TRUE(hours2.contains(QLatin1Char('2'))) << hours2.toStdString();
    EXPECT_NE(storyAgo(kNow - 120'000, kNow), hours2); // 2 minutes is not 2 hours
}

TEST(StoryGeometry, OverlayPlacement)
{
    StoryOverlay text;
    text.x = 1.0;
    text.y = 0.25;
    text.scale = 2;
    StoryOverlay emoji = text;
    emoji.kind = QStringLiteral("emoji");
    EXPECT_EQ(overlayCenter(text, QSizeF(400, 800)), QPointF(400, 200));
    // The size is a share of the second argument times the scale: 450 * 0.08 * 2 is 72 for a text,
    // and 108 for an emoji with its larger share.
    EXPECT_DOUBLE_EQ(overlayFontSize(text, 450), 450 * 0.08 * 2);
    EXPECT_DOUBLE_EQ(overlayFontSize(emoji, 450), 450 * 0.12 * 2);

    struct Case { QPointF point; QSizeF box; double x, y; };
    for (const Case& c : {Case{{100, 200}, {400, 800}, 0.25, 0.25}, Case{{-5, 900}, {400, 800}, 0.0, 1.0},
                          Case{{100, 200}, {0, -1}, 0.5, 0.5}}) {
        // A point outside the box is held to the range 0 to 1, and a box without area gives the
        // middle instead of a division by zero.
        const auto [x, y] = overlayFraction(c.point, c.box);
        EXPECT_DOUBLE_EQ(x, c.x);
        EXPECT_DOUBLE_EQ(y, c.y);
    }
}

TEST(StoryGeometry, OverlayColor)
{
    // Only "#" with exactly six hex digits counts, in either case. Anything else becomes opaque
    // white, even the short "#f80" that QColor itself would accept.
    struct Case { const char* text; QRgb rgb; };
    for (const Case& c : {Case{"#ff8800", qRgba(255, 136, 0, 255)}, Case{"#FF8800", qRgba(255, 136, 0, 255)},
                          Case{"#ff8800 ", qRgba(255, 255, 255, 255)}, Case{"ff8800", qRgba(255, 255, 255, 255)},
                          Case{"#f80", qRgba(255, 255, 255, 255)}, Case{"", qRgba(255, 255, 255, 255)}})
        EXPECT_EQ(overlayColor(QString::fromLatin1(c.text)), c.rgb) << c.text;
}

TEST(StoryGeometry, MediaBox)
{
    struct Case { QSizeF media, frame; QRectF box; };
    // The smaller of the two side ratios is used and the rest is split evenly: 1000x500 in 400x800
    // scales by 0.4 to 400x200, which leaves 300 above and below. A media size that is not
    // positive fills the frame.
    for (const Case& c : {Case{{1000, 500}, {400, 800}, {0, 300, 400, 200}},
                          Case{{9, 16}, {900, 800}, {225, 0, 450, 800}},
                          Case{{100, 100}, {300, 200}, {50, 0, 200, 200}}, // enlarged when smaller
                          Case{{0, 0}, {400, 800}, {0, 0, 400, 800}}, Case{{-3, 10}, {40, 80}, {0, 0, 40, 80}}})
        EXPECT_EQ(mediaBox(c.media, c.frame), c.box) << c.media.width() << "x" << c.media.height();
}

TEST(StoryGeometry, VideoPathsAndStaleReplies)
{
    struct Case { const char* path; bool video; };
    for (const Case& c : {Case{"/tmp/clip.MOV", true}, Case{"a.b/c.webm", true}, Case{"x.m4v", true},
                          Case{"video.mp4.bak", false}, Case{"/tmp/noext", false}, Case{"pic.jpg", false}})
        EXPECT_EQ(isVideoPath(QString::fromLatin1(c.path)), c.video) << c.path;

    constexpr qint64 day = 86'400'000;
    // Exactly one day is still in time; one millisecond more is stale. A time of 0 does not count
    // as stale, however long before kNow it lies.
    EXPECT_FALSE(storyReplyStale(kNow - day, kNow));
    EXPECT_TRUE(storyReplyStale(kNow - day - 1, kNow));
    EXPECT_FALSE(storyReplyStale(0, kNow));
}
