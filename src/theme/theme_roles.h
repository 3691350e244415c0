#pragma once

#include <QColor>

#include "src/theme/tg.h"

namespace kesh {

// Colours with one job each that the palette leaves open, derived from it.
// Translucent ones are given already laid over `paper`.
struct ThemeRoles {
    QColor selectedRow;  // background of the open chat's row (the accent at 8 %)
    QColor selectedMark; // bar at the leading edge of the open chat's row
    QColor pinnedRow;    // background of a pinned row
    QColor hover;        // menu item and row under the pointer
    QColor focusRing;    // ring around the control that holds the keyboard focus
    QColor placeholder;  // hint text inside an empty field
    QColor fieldOutline; // edge of a filled field, so it stands apart from the page
    QColor onDanger;     // label on a destructive action filled in the error colour
};

const ThemeRoles& themeRoles(Brightness b);

// Colour `top` laid over the opaque colour `bottom`.
QColor over(const QColor& top, const QColor& bottom);

// WCAG 2 relative luminance (alpha ignored) and the contrast ratio of two colours (1 to 21).
double luminance(const QColor& c);
double contrastRatio(const QColor& a, const QColor& b);

} // namespace kesh
