/*
 * Paints a strip of folder tabs and turns clicks and context menu requests into signals that carry
 * the folder of the tab under the pointer. setTabs replaces the tabs and the selection together
 * and asks for a repaint. Painting and hit testing both take their rectangles from layoutTabs,
 * which measures afresh at each call, so what is drawn and what is hit stay in agreement.
 */
#include "src/ui/home/folder_tabs.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

#include "src/im/home/chat_list.h"
#include "src/theme/tg.h"

namespace kesh::ui::home {

namespace {
QFont labelFont(const QFont& base, bool selected)
{
    QFont f = base;
    f.setPixelSize(15);
    f.setWeight(selected ? QFont::DemiBold : QFont::Medium);
    return f;
}
QFont countFont(const QFont& base)
{
    QFont f = base;
    f.setPixelSize(12);
    f.setWeight(QFont::DemiBold);
    return f;
}
constexpr qreal kPad = 14;
} // namespace

FolderTabs::FolderTabs(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("folderTabs"));
    setFixedHeight(40);
}

// The selection is not checked against the tabs: an id that matches none leaves the strip without
// a highlighted tab.
void FolderTabs::setTabs(QList<Tab> tabs, std::optional<QString> selected)
{
    tabs_ = std::move(tabs);
    selected_ = std::move(selected);
    update();
}

// Lays the tabs edge to edge from x = 6. A 30 px label without a badge gives a width of 30 + 28 =
// 58, so the next tab starts at 64.
QList<QRectF> FolderTabs::layoutTabs() const
{
    QList<QRectF> out;
    qreal x = 6;
    for (const Tab& t : tabs_) {
        // Two empty optionals compare equal, so an empty selection highlights the tab without a
        // folder id.
        const bool sel = t.folderID == selected_;
        qreal w = QFontMetricsF(labelFont(font(), sel)).horizontalAdvance(t.label) + 2 * kPad;
        const QString count = kesh::home::tabBadgeText(t.count);
        if (!count.isEmpty())
            w += qMax<qreal>(18, QFontMetricsF(countFont(font())).horizontalAdvance(count) + 10) + 5;
        out.append(QRectF(x, 0, w, height()));
        x += w;
    }
    return out;
}

int FolderTabs::tabAt(const QPoint& pos) const
{
    const QList<QRectF> rects = layoutTabs();
    for (int i = 0; i < rects.size(); ++i)
        if (rects[i].contains(pos))
            return i;
    return -1;
}

void FolderTabs::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tg& pal = tg(this);
    p.fillRect(QRectF(0, height() - 0.5, width(), 0.5), pal.hairline);
    const QList<QRectF> rects = layoutTabs();
    for (int i = 0; i < tabs_.size(); ++i) {
        const Tab& t = tabs_[i];
        const bool sel = t.folderID == selected_;
        const QRectF r = rects[i];
        p.setFont(labelFont(font(), sel));
        p.setPen(sel ? pal.textPrimary : pal.textMuted);
        const qreal lw = QFontMetricsF(p.font()).horizontalAdvance(t.label);
        p.drawText(QRectF(r.left() + kPad, 0, lw + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, t.label);
        const QString count = kesh::home::tabBadgeText(t.count);
        if (!count.isEmpty()) {
            const QFont cf = countFont(font());
            // Must stay the same formula as in layoutTabs, or the pill no longer fits the room
            // reserved for it.
            const qreal cw = qMax<qreal>(18, QFontMetricsF(cf).horizontalAdvance(count) + 10);
            const QRectF pill(r.left() + kPad + lw + 5, height() / 2.0 - 9, cw, 18);
            p.setPen(Qt::NoPen);
            p.setBrush(sel ? pal.accent : pal.badgeMuted);
            p.drawRoundedRect(pill, 9, 9);
            p.setFont(cf);
            p.setPen(sel ? pal.onAccent : pal.onBadgeMuted);
            p.drawText(pill, Qt::AlignCenter, count);
        }
        if (sel) {
            p.setPen(Qt::NoPen);
            p.setBrush(pal.accent);
            // Runs 2 px past the content on both sides: a 58 px tab gets a 34 px line.
            p.drawRoundedRect(QRectF(r.left() + kPad - 2, height() - 2, r.width() - 2 * kPad + 4, 2), 1, 1);
        }
    }
}

void FolderTabs::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const int i = tabAt(e->position().toPoint());
    if (i >= 0)
        emit picked(tabs_[i].folderID);
}

void FolderTabs::contextMenuEvent(QContextMenuEvent* e)
{
    const int i = tabAt(e->pos());
    if (i >= 0)
        emit menuAsked(tabs_[i].folderID, e->globalPos());
}

} // namespace kesh::ui::home

#include "moc_folder_tabs.cpp"
