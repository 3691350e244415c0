#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QMenu;
class QWidget;

namespace kesh::ui {

// Where a popup of size opening at point (its top-left corner) stands inside
// area: to the left of or above the point where it would cross the right or
// bottom edge, then pushed in to fit; an area smaller than the popup keeps its
// top-left edge.
QPoint placeInside(const QRect& area, const QSize& size, QPoint point);

// The same inside the window of context, in global coordinates.
QPoint placeInWindow(QWidget* context, const QSize& size, QPoint globalPos);

// Opens menu at globalPos, kept inside the window of context rather than
// reaching out of it (Qt keeps menus only inside the screen).
void popupInWindow(QMenu* menu, QPoint globalPos, QWidget* context);

} // namespace kesh::ui
