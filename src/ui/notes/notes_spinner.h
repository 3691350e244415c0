#pragma once

#include "src/theme/tg.h"
#include "src/ui/home/spin_mark.h"

#include <QPainter>

namespace kesh::ui::notes {

// A ring in the accent colour turning while something loads, centred in the widget.
class NotesSpinner : public kesh::ui::home::SpinMark {
public:
    using SpinMark::SpinMark;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(tg(this).accent, 3, Qt::SolidLine, Qt::RoundCap));
        const QRectF box(width() / 2.0 - 14, height() / 2.0 - 14, 28, 28);
        p.drawArc(box, -angle() * 16, 270 * 16);
    }
};

} // namespace kesh::ui::notes
