#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>

#include "src/api/moments/moment_records.h"

namespace kesh::ui::moments {

// Where a post's pictures go in the width a tile offers (at most 300 px
// used): one picture keeps its shape within 120..220 px; four make two rows
// of two; others rows of three squares with 4 px gaps, nine at most.
struct GridCell {
    QRectF rect;
    int index = 0; // into the post's media
};
struct GridLayout {
    QSizeF size;
    QList<GridCell> cells;
};
GridLayout mediaGridLayout(const QList<kesh::api::MomentMedia>& media, qreal available);

} // namespace kesh::ui::moments
