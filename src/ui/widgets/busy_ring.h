#pragma once

#include <QColor>
#include <QPainter>

#include <optional>

#include "src/theme/tg.h"
#include "src/ui/home/spin_mark.h"

namespace kesh::ui {

// A ring turning while something loads, centred in the widget: the theme's
// accent unless a colour is given (white over video).
class BusyRing : public home::SpinMark {
public:
    explicit BusyRing(QWidget* parent, std::optional<QColor> color = std::nullopt) : SpinMark(parent), color_(color)
    {
        setMinimumSize(36, 36);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(color_.value_or(tg(this).accent), 3, Qt::SolidLine, Qt::RoundCap));
        const QRectF box(width() / 2.0 - 14, height() / 2.0 - 14, 28, 28);
        p.drawArc(box, -angle() * 16, 270 * 16);
    }

private:
    std::optional<QColor> color_;
};

} // namespace kesh::ui
