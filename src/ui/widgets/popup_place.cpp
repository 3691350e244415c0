/*
 * Computes where a popup opens, treating each axis alone with the same rule.
 */
#include "src/ui/widgets/popup_place.h"

#include <QMenu>

#include <algorithm>

namespace kesh::ui {

namespace {
// One axis: the popup at p of length n within [lo, hi).
int placeAxis(int lo, int hi, int n, int p)
{
    // Within 0 to 100, length 40 at 80 flips to 40; length 80 at 30 has no room to flip and is
    // pushed to 20.
    if (p + n > hi && p - n >= lo)
        p -= n;
    return std::max(lo, std::min(p, hi - n));
}
} // namespace

QPoint placeInside(const QRect& area, const QSize& size, QPoint point)
{
    // Uses left plus width because QRect::right() is one less.
    return {placeAxis(area.left(), area.left() + area.width(), size.width(), point.x()),
            placeAxis(area.top(), area.top() + area.height(), size.height(), point.y())};
}

QPoint placeInWindow(QWidget* context, const QSize& size, QPoint globalPos)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        return globalPos;
    return placeInside(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()), size, globalPos);
}

void popupInWindow(QMenu* menu, QPoint globalPos, QWidget* context)
{
    menu->ensurePolished();
    menu->popup(placeInWindow(context, menu->sizeHint(), globalPos));
}

} // namespace kesh::ui
