#include <gtest/gtest.h>

#include "src/theme/tg.h"
#include "src/theme/video_tint.h"

using namespace kesh;

TEST(OnColor, PicksReadableForegroundAroundTheBoundary)
{
    const QRgb dark = 0xFF1F1B1A;
    const QRgb white = 0xFFFFFFFF;
    const struct {
        QRgb background;
        QRgb expected;
    } cases[] = {
        {0xFFFFFFFF, dark},  // white
        {0xFF000000, white}, // black
        {0xFFC83A27, white}, // light accent
        {0xFFA39B98, white}, // dark bubbleInMeta, just below the boundary
        {0xFFFF7B66, dark},  // dark accent
        {0xFFB8B1AF, dark},  // dark textSecondary
        {0x00FFFFFF, dark},  // alpha is ignored
    };
    for (const auto& c : cases)
        EXPECT_EQ(onColor(QColor::fromRgba(c.background)).rgba(), c.expected) << std::hex << c.background;
}

TEST(VideoNavBarTheme, BlendsTowardsTheVideoLook)
{
    NavBarStyle base;
    base.background = QColor::fromRgba(0xFFFFFFFF);
    base.iconSelected.color = QColor::fromRgba(0xFFC83A27);
    base.iconUnselected.color = QColor::fromRgba(0xFF6B6360);
    base.labelSelected = {11, QColor::fromRgba(0xFFC83A27), std::nullopt};
    base.labelUnselected = {11, QColor::fromRgba(0xFF6B6360), 700};

    const NavBarStyle none = videoNavBarTheme(base, 0);
    EXPECT_EQ(none.background->rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(none.iconSelected.color->rgba(), 0xFFC83A27u);
    EXPECT_EQ(none.labelSelected.weight, 600);
    EXPECT_EQ(none.labelUnselected.weight, 400);

    const NavBarStyle full = videoNavBarTheme(base, 1);
    EXPECT_EQ(full.background->rgba(), 0xD1110D0Cu);
    EXPECT_EQ(full.iconSelected.color->rgba(), 0xFFFF7B66u);
    EXPECT_EQ(full.iconUnselected.color->rgb(), QColor(Qt::white).rgb());
    EXPECT_NEAR(full.iconUnselected.color->alphaF(), 0.72, 0.01);

    const QColor half = *videoNavBarTheme(base, 0.5).background;
    EXPECT_NEAR(half.alpha(), (0xFF + 0xD1) / 2.0, 1);
    EXPECT_NEAR(half.red(), (0xFF + 0x11) / 2.0, 1);
    EXPECT_NEAR(half.green(), (0xFF + 0x0D) / 2.0, 1);
    EXPECT_NEAR(half.blue(), (0xFF + 0x0C) / 2.0, 1);
}

TEST(VideoNavBarTheme, AbsentBaseStylesTakeDefaultsAndTheTargetColour)
{
    const NavBarStyle r = videoNavBarTheme(NavBarStyle{}, 0.3);
    EXPECT_EQ(r.iconSelected.size, 24);
    EXPECT_EQ(r.labelUnselected.size, 11);
    EXPECT_EQ(r.iconSelected.color->rgba(), 0xFFFF7B66u);
    EXPECT_EQ(r.labelSelected.color->rgba(), 0xFFFF7B66u);
    EXPECT_EQ(r.background->rgba(), 0xD1110D0Cu);
}

TEST(VideoTint, FollowsItsFlagAtOnceWithReducedMotion)
{
    qputenv("KESH_REDUCE_MOTION", "1");
    double seen = -1;
    VideoTint tint(false, [&](QWidget*, double f) { seen = f; }, new QWidget);
    EXPECT_EQ(seen, 0);
    tint.setOn(true);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(videoFadeMs(false), 250);
    qunsetenv("KESH_REDUCE_MOTION");
}
