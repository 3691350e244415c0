/*
 * Works out, from a post's media and the width on offer, one rectangle for each shown picture and
 * the size that encloses them.
 */
#include "src/ui/moments/media_grid.h"

#include <algorithm>

#include "src/im/moments/moment_rules.h"

namespace kesh::ui::moments {

GridLayout mediaGridLayout(const QList<kesh::api::MomentMedia>& media, qreal available)
{
    GridLayout out;
    if (media.isEmpty())
        return out;
    const qreal w = std::clamp<qreal>(available, 0, 300);
    if (media.size() == 1) {
        const qreal side = std::clamp<qreal>(w * 0.7, 120, 220);
        const QSizeF size = kesh::im::singleMediaSize(media.first(), side);
        out.size = size;
        out.cells.append({QRectF(QPointF(0, 0), size), 0});
        return out;
    }
    const int columns = media.size() == 4 ? 2 : 3;
    // The side is a third of the width even for four pictures: 300 gives (300 - 8) / 3 = 97.3, so
    // their two columns span 198.7.
    const qreal c = (w - 8) / 3;
    const int shown = int(std::min<qsizetype>(media.size(), 9));
    for (int i = 0; i < shown; ++i)
        out.cells.append({QRectF((i % columns) * (c + 4), (i / columns) * (c + 4), c, c), i});
    const int rows = (shown + columns - 1) / columns;
    out.size = QSizeF(columns == 2 ? 2 * c + 4 : w, rows * c + (rows - 1) * 4);
    return out;
}

} // namespace kesh::ui::moments
