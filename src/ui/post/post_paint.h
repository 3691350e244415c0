#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include <functional>

class QPainter;

// Small drawing helpers shared by the post elements.
namespace kesh::ui::post {

inline QFont sized(const QFont& base, int px, QFont::Weight weight = QFont::Normal, bool italic = false)
{
    QFont f = base;
    f.setPixelSize(px);
    f.setWeight(weight);
    f.setItalic(italic);
    return f;
}

inline QFont nameFont(const QFont& base) { return sized(base, 13, QFont::Bold); }

inline QColor withAlpha(QColor c, qreal a)
{
    c.setAlphaF(a);
    return c;
}

// Draws through a picture kept in QPixmapCache under key (with the pixel
// ratio): draw paints rect's content in the painter's own coordinates. For
// parts that cost far more to draw than to copy (emoji glyphs, nested boxes).
void paintCached(QPainter& p, const QString& key, const QRectF& rect, const std::function<void(QPainter&)>& draw);

} // namespace kesh::ui::post
