/*
 * Keeps a drag offset from a top-right anchor and moves the box to the sum of both. Mouse moves
 * change the offset and place() clamps it, while a left press and release short of the drag
 * distance calls onTap.
 */
#include "src/ui/calls/floating_box.h"

#include <QApplication>
#include <QMouseEvent>

namespace kesh::ui::calls {

FloatingBox::FloatingBox(int top, int right, QWidget* parent) : QWidget(parent), top_(top), right_(right)
{
    setCursor(Qt::PointingHandCursor);
}

void FloatingBox::place(const QSize& window)
{
    const int x0 = window.width() - right_ - width();
    const int y0 = qMin(top_, qMax(0, window.height() - height()));
    const int minX = -x0, maxX = window.width() - width() - x0;
    const int minY = -y0, maxY = window.height() - height() - y0;
    // In a window 400 wide, a box 100 wide with right_ 16 has x0 284 and may be offset from -284
    // to 16. Including 0 in the range keeps the bounds in order even when the window is smaller
    // than the box.
    offset_.setX(qBound(qMin(minX, 0), offset_.x(), qMax(maxX, 0)));
    offset_.setY(qBound(qMin(minY, 0), offset_.y(), qMax(maxY, 0)));
    move(x0 + offset_.x(), y0 + offset_.y());
}

void FloatingBox::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    pressed_ = true;
    dragged_ = false;
    pressAt_ = e->globalPosition().toPoint();
    offsetAtPress_ = offset_;
}

void FloatingBox::mouseMoveEvent(QMouseEvent* e)
{
    if (!pressed_)
        return;
    const QPoint delta = e->globalPosition().toPoint() - pressAt_;
    if (!dragged_ && delta.manhattanLength() < QApplication::startDragDistance())
        return;
    dragged_ = true;
    // Counted from the offset at the press, not added up move by move, so clamping at an edge does
    // not shift the box against the pointer afterwards.
    offset_ = offsetAtPress_ + delta;
    if (parentWidget())
        place(parentWidget()->size());
}

void FloatingBox::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !pressed_)
        return;
    pressed_ = false;
    if (!dragged_ && onTap)
        onTap();
}

} // namespace kesh::ui::calls
