/*
 * Derives the role colours from each palette and supplies the colour arithmetic behind them.
 * themeRoles builds both sets on its first call and hands out references that stay valid; over
 * flattens translucent tints on the paper, and contrastRatio picks the label colour for the error
 * fill.
 */
#include "src/theme/theme_roles.h"

#include <algorithm>
#include <cmath>

namespace kesh {

namespace {
QColor rolesAlpha(QColor c, qreal a)
{
    c.setAlphaF(float(a));
    return c;
}

ThemeRoles rolesFor(const Tg& p)
{
    ThemeRoles r;
    r.selectedRow = over(rolesAlpha(p.accent, 0.08), p.paper);
    r.selectedMark = p.accent;
    r.pinnedRow = p.fillRaised;
    r.hover = over(rolesAlpha(p.textPrimary, 0.10), p.paper);
    r.focusRing = p.accent;
    r.placeholder = p.textMuted;
    r.fieldOutline = p.hairline;
    // White or the dark text colour, whichever reads better on the error colour.
    const QColor ink = p.textPrimary.lightness() < 128 ? p.textPrimary : p.paper;
    // Light: white has a ratio of about 5.5 on the error colour against 3.1 for the text colour,
    // so white wins. Dark: about 2.9 against 6.5 for the paper, so the paper is used.
    r.onDanger = contrastRatio(Qt::white, p.negative) >= contrastRatio(ink, p.negative) ? QColor(Qt::white) : ink;
    return r;
}
} // namespace

const ThemeRoles& themeRoles(Brightness b)
{
    static const ThemeRoles light = rolesFor(Tg::light());
    static const ThemeRoles dark = rolesFor(Tg::dark());
    return b == Brightness::Dark ? dark : light;
}

QColor over(const QColor& top, const QColor& bottom)
{
    const qreal a = top.alphaF();
    auto mix = [a](qreal t, qreal b) { return t * a + b * (1 - a); };
    return QColor::fromRgbF(float(mix(top.redF(), bottom.redF())), float(mix(top.greenF(), bottom.greenF())),
                            float(mix(top.blueF(), bottom.blueF())));
}

double luminance(const QColor& c)
{
    auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The 0.05 keeps the divisor above zero for black; white on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace kesh
