/*
 * Extends the application font with fallback families, so that characters the base font can't draw
 * can still find glyphs.
 */
#include "src/ui/app/app_font.h"

#include <QGuiApplication>

namespace kesh::ui {

QStringList fallbackFamilies()
{
    return {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Color Emoji")};
}

QFont appFont(const QFont& base)
{
    QStringList families = base.families();
    if (families.isEmpty())
        families << base.family();
    for (const QString& family : fallbackFamilies()) {
        // Skipping known families keeps a second installAppFont from growing the list.
        if (!families.contains(family))
            families << family;
    }
    QFont font = base;
    font.setFamilies(families);
    return font;
}

void installAppFont() { QGuiApplication::setFont(appFont(QGuiApplication::font())); }

} // namespace kesh::ui
