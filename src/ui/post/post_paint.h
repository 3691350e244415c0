#pragma once

#include <QColor>
#include <QFont>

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

} // namespace kesh::ui::post
