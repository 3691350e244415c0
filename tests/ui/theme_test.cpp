/*
 * Checks the colour arithmetic and the colour tables of both themes. The first tests cover the
 * readable foreground for a background, the blend of the navigation bar towards its look over
 * video, and the flag that drives that blend. The contrast tests then measure pairs of colours
 * from Tg and ThemeRoles, so a changed colour in either table can fail here even when no code has
 * changed.
 */
#include <gtest/gtest.h>

#include "src/theme/theme_roles.h"
#include "src/theme/tg.h"
#include "src/theme/video_tint.h"

using namespace kesh;

TEST(OnColor, PicksReadableForegroundAroundTheBoundary)
{
    // The closest pair around the switch is 0xFFA39B98, with a relative luminance of about 0.335
    // and white text, and 0xFFFF7B66, with about 0.364 and dark text. A limit moved outside that
    // gap breaks one of the two rows.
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
    // The selected label has no weight and the other has 700, so the weights checked below cannot
    // have come from the base.
    NavBarStyle base;
    base.background = QColor::fromRgba(0xFFFFFFFF);
    base.iconSelected.color = QColor::fromRgba(0xFFC83A27);
    base.iconUnselected.color = QColor::fromRgba(0xFF6B6360);
    base.labelSelected = {11, QColor::fromRgba(0xFFC83A27), std::nullopt};
    base.labelUnselected = {11, QColor::fromRgba(0xFF6B6360), 700};

    const NavBarStyle none = videoNavBarTheme(base, 0);
    EXPECT_EQ(none.background->rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(none.iconSelected.color->rgba(), 0xFFC83A27u);
    // The weights do not blend: 600 and 400 apply already at 0, where the background and selected
    // icon still have their base colours.
    EXPECT_EQ(none.labelSelected.weight, 600);
    EXPECT_EQ(none.labelUnselected.weight, 400);

    const NavBarStyle full = videoNavBarTheme(base, 1);
    EXPECT_EQ(full.background->rgba(), 0xD1110D0Cu);
    EXPECT_EQ(full.iconSelected.color->rgba(), 0xFFFF7B66u);
    EXPECT_EQ(full.iconUnselected.color->rgb(), QColor(Qt::white).rgb());
    EXPECT_NEAR(full.iconUnselected.color->alphaF(), 0.72, 0.01);

    // Halfway the expected values are alpha 232, red 136, green 134 and blue 133.5; the tolerance
    // of 1 leaves room for rounding. The channels blend without being weighted by alpha, which
    // would put red near 148.
    const QColor half = *videoNavBarTheme(base, 0.5).background;
    EXPECT_NEAR(half.alpha(), (0xFF + 0xD1) / 2.0, 1);
    EXPECT_NEAR(half.red(), (0xFF + 0x11) / 2.0, 1);
    EXPECT_NEAR(half.green(), (0xFF + 0x0D) / 2.0, 1);
    EXPECT_NEAR(half.blue(), (0xFF + 0x0C) / 2.0, 1);
}

TEST(VideoNavBarTheme, AbsentBaseStylesTakeDefaultsAndTheTargetColour)
{
    // With no base colour there is nothing to blend from, so even at 0.3 the result is the full
    // video colour and not a mix with black or transparent. Missing sizes become 24 for icons and
    // 11 for labels.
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
    // Starts at a value the tint does not report, so the 0 below proves that the constructor
    // already called back.
    double seen = -1;
    VideoTint tint(false, [&](QWidget*, double f) { seen = f; }, new QWidget);
    EXPECT_EQ(seen, 0);
    tint.setOn(true);
    // No event loop runs between setOn and this check, so with reduced motion the step to 1 has to
    // happen inside the call.
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(videoFadeMs(false), 250);
    // The environment belongs to the whole process; left set, it would switch off motion for later
    // tests.
    qunsetenv("KESH_REDUCE_MOTION");
}

namespace {

// One pair to measure. The colours are functions and not values, so the same row can be read for
// either theme, and each side may come from Tg or from ThemeRoles. Lambdas without captures
// convert to these pointers.
struct ThemeContrastCase {
    const char* what;
    QColor (*fg)(const Tg&, const ThemeRoles&);
    QColor (*bg)(const Tg&, const ThemeRoles&);
    double min;
};

} // namespace

// The pairs each screen relies on, in both themes: text reaches 4.5:1 on every
// surface it sits on, marks and rings 3:1, and fills that tell rows or items
// apart differ from the page at all.
TEST(ThemeContrast, RolePairsReadInBothThemes)
{
    // The limits are contrast ratios, where two equal colours give 1.0. A minimum of 1.05 or 1.2
    // therefore only asks for a visible difference, while 3.0 and 4.5 ask for marks and text that
    // can be made out. A new pairing on a screen needs its own row here.
    const ThemeContrastCase cases[] = {
        {"text on page", [](const Tg& p, const ThemeRoles&) { return p.textPrimary; },
         [](const Tg& p, const ThemeRoles&) { return p.paper; }, 4.5},
        {"secondary text on page", [](const Tg& p, const ThemeRoles&) { return p.textSecondary; },
         [](const Tg& p, const ThemeRoles&) { return p.paper; }, 4.5},
        {"placeholder on page", [](const Tg&, const ThemeRoles& r) { return r.placeholder; },
         [](const Tg& p, const ThemeRoles&) { return p.paper; }, 4.5},
        {"placeholder in a filled field", [](const Tg&, const ThemeRoles& r) { return r.placeholder; },
         [](const Tg& p, const ThemeRoles&) { return p.sunken; }, 4.5},
        {"hint on a raised surface", [](const Tg& p, const ThemeRoles&) { return p.textMuted; },
         [](const Tg&, const ThemeRoles& r) { return r.pinnedRow; }, 4.5},
        {"text on the open chat's row", [](const Tg& p, const ThemeRoles&) { return p.textPrimary; },
         [](const Tg&, const ThemeRoles& r) { return r.selectedRow; }, 4.5},
        {"open chat's mark on its row", [](const Tg&, const ThemeRoles& r) { return r.selectedMark; },
         [](const Tg&, const ThemeRoles& r) { return r.selectedRow; }, 3.0},
        {"open chat's mark on a pinned row", [](const Tg&, const ThemeRoles& r) { return r.selectedMark; },
         [](const Tg&, const ThemeRoles& r) { return r.pinnedRow; }, 3.0},
        {"focus ring on page", [](const Tg&, const ThemeRoles& r) { return r.focusRing; },
         [](const Tg& p, const ThemeRoles&) { return p.paper; }, 3.0},
        {"focus ring on a filled field", [](const Tg&, const ThemeRoles& r) { return r.focusRing; },
         [](const Tg& p, const ThemeRoles&) { return p.sunken; }, 3.0},
        {"label on a filled button", [](const Tg& p, const ThemeRoles&) { return p.onAccent; },
         [](const Tg& p, const ThemeRoles&) { return p.accent; }, 4.5},
        {"label on a destructive action", [](const Tg&, const ThemeRoles& r) { return r.onDanger; },
         [](const Tg& p, const ThemeRoles&) { return p.negative; }, 4.5},
        {"error text on page", [](const Tg& p, const ThemeRoles&) { return p.negative; },
         [](const Tg& p, const ThemeRoles&) { return p.paper; }, 4.5},
        {"menu item under the pointer", [](const Tg&, const ThemeRoles& r) { return r.hover; },
         [](const Tg& p, const ThemeRoles&) { return p.paper; }, 1.2},
        {"text on a menu item under the pointer", [](const Tg& p, const ThemeRoles&) { return p.textPrimary; },
         [](const Tg&, const ThemeRoles& r) { return r.hover; }, 4.5},
        {"pinned row against the page", [](const Tg&, const ThemeRoles& r) { return r.pinnedRow; },
         [](const Tg& p, const ThemeRoles&) { return p.paper; }, 1.05},
        {"filled field's edge against the page", [](const Tg&, const ThemeRoles& r) { return r.fieldOutline; },
         [](const Tg& p, const ThemeRoles&) { return p.paper; }, 1.05},
    };
    for (const Brightness b : {Brightness::Light, Brightness::Dark}) {
        const Tg& p = Tg::of(b);
        const ThemeRoles& r = themeRoles(b);
        for (const auto& c : cases) {
            const double ratio = contrastRatio(c.fg(p, r), c.bg(p, r));
            // EXPECT_GE carries on after a failure, so one run lists every pair that falls short,
            // with its theme and measured ratio.
            EXPECT_GE(ratio, c.min) << c.what << (b == Brightness::Dark ? " (dark) " : " (light) ") << ratio;
        }
    }
}

// Surfaces that stand out of the page are lighter than it in the dark theme;
// the open chat's row differs from a pinned one.
TEST(ThemeContrast, RaisedSurfacesAndRowsKeepTheirOrder)
{
    const Tg& dark = Tg::dark();
    // The contrast ratio is the same in both directions and cannot tell which colour is lighter,
    // so the order is checked by luminance.
    EXPECT_GT(luminance(themeRoles(Brightness::Dark).pinnedRow), luminance(dark.paper));
    EXPECT_GT(luminance(themeRoles(Brightness::Dark).hover), luminance(dark.paper));
    for (const Brightness b : {Brightness::Light, Brightness::Dark}) {
        const ThemeRoles& r = themeRoles(b);
        EXPECT_NE(r.selectedRow.rgb(), r.pinnedRow.rgb());
        EXPECT_NE(r.hover.rgb(), Tg::of(b).paper.rgb());
    }
    // Laying a colour over another: opaque wins, transparent leaves, half mixes.
    const QColor white = Qt::white;
    EXPECT_EQ(over(QColor(10, 20, 30), white).rgb(), QColor(10, 20, 30).rgb());
    EXPECT_EQ(over(QColor(0, 0, 0, 0), white).rgb(), white.rgb());
    // An alpha of 128 is 128 / 255, about 0.502, which leaves 0.498 of the white: 255 * 0.498 is
    // about 127.
    EXPECT_NEAR(over(QColor(0, 0, 0, 128), white).red(), 127, 1);
    // The largest possible ratio: (1 + 0.05) / (0 + 0.05) = 21. Swapping the colours must not turn
    // it into 1 / 21, since the table above lists them as foreground and background whichever is
    // lighter.
    EXPECT_DOUBLE_EQ(contrastRatio(Qt::black, Qt::white), 21.0);
    EXPECT_DOUBLE_EQ(contrastRatio(Qt::white, Qt::black), 21.0);
}
