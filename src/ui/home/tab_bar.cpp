/*
 * Draws a row of equally wide tabs and reports which one was clicked. Painting and hit testing
 * both take their geometry from entryRect(), so a click lands on the tab drawn there. A click does
 * not change the selection: it only emits the entry's id, and the highlight moves when
 * setEntries() is called again.
 */
#include "src/ui/home/tab_bar.h"

#include <QMouseEvent>
#include <QPainter>

#include "src/theme/tg.h"

namespace kesh::ui::home {

TabBar::TabBar(QWidget* parent) : QWidget(parent) { setFixedHeight(52); }

void TabBar::setEntries(QList<Entry> entries, int selected)
{
    entries_ = std::move(entries);
    // An id, not a position; if no entry carries it, no tab is highlighted.
    selected_ = selected;
    setAccessibleName(QString());
    update();
}

QRect TabBar::entryRect(int index) const
{
    if (entries_.isEmpty())
        return {};
    const int n = int(entries_.size());
    // Each right edge uses the same formula as the next left edge, so rounding leaves no gap:
    // width 100 with three entries gives edges 0, 33, 66 and 100.
    const int x0 = width() * index / n;
    const int x1 = width() * (index + 1) / n;
    return QRect(x0, 0, x1 - x0, height());
}

void TabBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const Tg& pal = tg(this);
    p.fillRect(rect(), pal.paper);
    for (int i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        const QRect r = entryRect(i);
        const bool sel = e.id == selected_;
        const QColor c = sel ? pal.accent : pal.textMuted;
        const QRectF icon(r.center().x() - 12, r.top() + 5, 24, 24);
        drawGlyph(p, e.glyph, icon, c, sel);
        QFont f = font();
        f.setPixelSize(11);
        f.setWeight(sel ? QFont::DemiBold : QFont::Medium);
        p.setFont(f);
        p.setPen(c);
        p.drawText(QRectF(r.left(), icon.bottom() + 1, r.width(), 16), Qt::AlignHCenter | Qt::AlignTop, e.label);
        // The dot wins over a badge text when an entry has both.
        if (e.dot) {
            p.setPen(Qt::NoPen);
            p.setBrush(pal.negative);
            p.drawEllipse(QPointF(icon.right(), icon.top() + 2), 4, 4);
        } else if (!e.badge.isEmpty()) {
            QFont bf = font();
            bf.setPixelSize(11);
            bf.setWeight(QFont::Bold);
            // A text 6 wide would need 16, so the minimum of 18 applies and the pill becomes a
            // circle with radius 9.
            const qreal w = qMax<qreal>(18, QFontMetricsF(bf).horizontalAdvance(e.badge) + 10);
            const QRectF pill(icon.right() - 8, icon.top() - 4, w, 18);
            p.setPen(QPen(pal.paper, 2));
            p.setBrush(pal.negative);
            p.drawRoundedRect(pill, 9, 9);
            p.setFont(bf);
            p.setPen(Qt::white);
            p.drawText(pill, Qt::AlignCenter, e.badge);
        }
    }
}

void TabBar::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    for (int i = 0; i < entries_.size(); ++i)
        if (entryRect(i).contains(e->position().toPoint())) {
            emit picked(entries_[i].id);
            return;
        }
}

} // namespace kesh::ui::home

#include "moc_tab_bar.cpp"
