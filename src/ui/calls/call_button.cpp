/*
 * Draws a round call button from a CallButtonFace. setFace() keeps a copy and derives the name,
 * texts and checked state from it; paintEvent() takes the colours, icon and label from that copy.
 * The size hint is the same for any label, and a label that is too long is shortened with an
 * ellipsis.
 */
#include "src/ui/calls/call_button.h"

#include <QPainter>

#include "src/ui/widgets/call_icons.h"

namespace kesh::ui::calls {

namespace {
constexpr int kDisc = 60;
constexpr int kIcon = 28;
constexpr int kLabelGap = 6;
constexpr int kLabelPx = 12;
constexpr int kWidth = 84;
} // namespace

CallButton::CallButton(const CallButtonFace& face, QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFace(face);
}

void CallButton::setFace(const CallButtonFace& face)
{
    face_ = face;
    setObjectName(face.name);
    setText(face.label);
    setAccessibleName(face.label);
    // A click toggles the checked state, but painting follows face_.fill, so the look changes only
    // with the next setFace().
    setCheckable(face.fill == ButtonFill::on || face.fill == ButtonFill::off);
    setChecked(face.fill == ButtonFill::on);
    update();
}

// The height is 60 + 6 + 12 + 6 = 84; the last 6 give the letters room beyond their pixel size, as
// in the label rectangle of paintEvent().
QSize CallButton::sizeHint() const { return {kWidth, kDisc + kLabelGap + kLabelPx + 6}; }

void CallButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Centred across the width: at 84 the disc starts at x = 12.
    const QRectF disc((width() - kDisc) / 2.0, 0, kDisc, kDisc);
    QColor fill;
    QColor icon = Qt::white;
    switch (face_.fill) {
    case ButtonFill::red: fill = kRed; break;
    case ButtonFill::green: fill = kGreen; break;
    case ButtonFill::on:
        fill = Qt::white;
        icon = kScreenColor;
        break;
    case ButtonFill::off:
    case ButtonFill::plain: fill = QColor(255, 255, 255, 41); break;
    }
    if (isDown())
        fill = fill.darker(120);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(disc);
    const QPixmap pm = callIcon(face_.icon, icon, kIcon, devicePixelRatioF());
    p.drawPixmap(QPointF(disc.center().x() - kIcon / 2.0, disc.center().y() - kIcon / 2.0), pm);
    QFont f = font();
    f.setPixelSize(kLabelPx);
    p.setFont(f);
    p.setPen(QColor(255, 255, 255, 217));
    const QRect label(0, kDisc + kLabelGap, width(), kLabelPx + 6);
    p.drawText(label, Qt::AlignHCenter | Qt::AlignTop,
               QFontMetrics(f).elidedText(face_.label, Qt::ElideRight, width()));
}

} // namespace kesh::ui::calls
