/*
 * Holds the two fixed palettes and answers which one a widget is drawn with. A widget's brightness
 * is a dynamic property looked up through its parents, with a process-wide value as the last
 * resort, so setting it on a root covers the whole subtree. Changing either only affects later
 * lookups; nothing here repaints or restyles.
 */
#include "src/theme/tg.h"
#include "src/theme/theme_roles.h"

#include <QVariant>
#include <QWidget>


namespace kesh {

namespace {
constexpr const char* kBrightnessProperty = "keshBrightness";
Brightness g_appBrightness = Brightness::Light;

QColor c(QRgb argb) { return QColor::fromRgba(argb); }
} // namespace

const Tg& Tg::light()
{
    // The values are positional and must keep the order of the members in Tg, row for row. They
    // are 0xAARRGGBB, so 0xE6 in front means about 90 % opaque.
    static const Tg p{
        c(0xFFC83A27), c(0xFFFFFFFF), c(0xFFC83A27), c(0xFFFFFFFF),
        c(0xFF1F1B1A), c(0xFF4F4846), c(0xFF6B6360),
        c(0xFFEEE8E6), c(0xFFF6F1EF), c(0xFFC62D32), c(0xE65E5654),
        c(0xFFFFFFFF), c(0xFF1F1B1A), c(0xFF6B6360),
        c(0xFFFFE3DC), c(0xFF3A1712), c(0xFF7A4A40),
        c(0xFFFFFFFF), c(0xFFF6F3F2), c(0xFFFBF7F5),
        c(0xFF0A6BC0), c(0xFF0A5CA6), c(0xFFD9D2D0), c(0xFF2E2A29),
    };
    return p;
}

const Tg& Tg::dark()
{
    static const Tg p{
        c(0xFFFF7B66), c(0xFF1A0D0A), c(0xFFFF7B66), c(0xFF1A0D0A),
        c(0xFFF1EEED), c(0xFFB8B1AF), c(0xFF9E9693),
        c(0xFF2B2725), c(0xFF221E1D), c(0xFFFA6863), c(0xE63C3735),
        c(0xFF272423), c(0xFFF1EEED), c(0xFFA39B98),
        c(0xFF4A2620), c(0xFFF8E7E3), c(0xFFD9B3AB),
        c(0xFF121011), c(0xFF0D0B0B), c(0xFF110D0C),
        c(0xFF7CC0FF), c(0xFF8CC8FF), c(0xFF3A3634), c(0xFFD2CDCB),
    };
    return p;
}

Brightness brightnessOf(const QWidget* w)
{
    for (; w; w = w->parentWidget()) {
        const QVariant v = w->property(kBrightnessProperty);
        if (v.isValid())
            return v.toInt() == int(Brightness::Dark) ? Brightness::Dark : Brightness::Light;
    }
    return g_appBrightness;
}

void setBrightness(QWidget* w, Brightness b) { w->setProperty(kBrightnessProperty, int(b)); }
void setAppBrightness(Brightness b) { g_appBrightness = b; }
const Tg& tg(const QWidget* w) { return Tg::of(brightnessOf(w)); }

QColor onColor(const QColor& background)
{
    // The test comes to a luminance above about 0.337. The light accent 0xFFC83A27 has about 0.155
    // and gets white; the dark accent 0xFFFF7B66 has about 0.364 and gets near-black.
    const double l = luminance(background);
    const bool light = (l + 0.05) * (l + 0.05) > 0.15;
    return light ? QColor::fromRgba(0xFF1F1B1A) : QColor::fromRgba(0xFFFFFFFF);
}

} // namespace kesh
