#pragma once

#include <QPoint>
#include <QWidget>

#include <functional>

namespace kesh::ui::calls {

// A small box floating over the window, anchored at its top right: dragged,
// it moves with the pointer and stays inside the window (on resize too), so
// what it stands for can always be reached; a click without a drag taps it.
class FloatingBox : public QWidget {
    Q_OBJECT
public:
    FloatingBox(int top, int right, QWidget* parent = nullptr);

    // Places the box in a window of that size, inside it whatever the drag offset.
    void place(const QSize& window);
    QPoint offset() const { return offset_; }

    std::function<void()> onTap;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    int top_;
    int right_;
    QPoint offset_;
    QPoint pressAt_;
    QPoint offsetAtPress_;
    bool pressed_ = false;
    bool dragged_ = false;
};

} // namespace kesh::ui::calls
