#pragma once

#include <QColor>
#include <QPainterPath>
#include <QWidget>

namespace kesh::ui {

// The filled heart that marks couples, drawn at a given size (16, 20 or 30).
class CoupleHeart : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kColor = 0xFFD4537E;

    explicit CoupleHeart(int size, QWidget* parent = nullptr);

    // The heart's outline inside a square of that side.
    static QPainterPath heartPath(qreal side);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int size_;
};

} // namespace kesh::ui
