/*
 * Thin wrappers that draw the composer's icons from the shared line set; only the tool bar's
 * variant checks its id first.
 */
#include "src/ui/composer/composer_icons.h"

#include "src/ui/composer/desktop_toolbar.h"
#include "src/ui/widgets/line_icons.h"

namespace kesh::ui::composer {

QPixmap composerPixmap(const QString& name, const QColor& color, int side, qreal dpr)
{
    return linePixmap(name, color, side, dpr);
}

QIcon composerIcon(const QString& name, const QColor& color, int side) { return lineIcon(name, color, side); }

QIcon toolbarIcon(const QString& id, const QColor& color, int side)
{
    // An id outside toolIds() is drawn as "unknown".
    return composerIcon(toolIds().contains(id) ? id : QStringLiteral("unknown"), color, side);
}

} // namespace kesh::ui::composer
