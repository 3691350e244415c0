#pragma once

#include <QPalette>
#include <QString>

#include "src/theme/tg.h"

class QWidget;

namespace kesh {

// The look of one brightness: the widget palette and the component style sheet,
// both derived from the palette Tg.
struct Theme {
    Brightness brightness = Brightness::Light;
    const Tg* tg = nullptr;
    QPalette palette;
    QString styleSheet;
};

// Equal brightness gives equal themes.
Theme buildTheme(Brightness brightness);

// Installs the theme on a window (or any subtree): palette, style sheet and the
// brightness that tg() reads.
void applyTheme(QWidget* root, const Theme& theme);

// Style-sheet kinds of buttons: setProperty("kind", ...) with one of these.
inline constexpr const char* kFilledButton = "filled";
inline constexpr const char* kOutlinedButton = "outlined";
inline constexpr const char* kTextButton = "text";

} // namespace kesh
