/*
 * Builds and styles the label, collapse button and snack bar of the call overlays. The snack bar
 * is tracked through a QPointer that the caller keeps: showing a text deletes the old bar and
 * stores the new one, and the pointer becomes null by itself when the bar's time is up.
 */
#include "src/ui/calls/call_parts.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

#include "src/ui/widgets/call_icons.h"

namespace kesh::ui::calls {

namespace {
constexpr int kCallSnackMs = 4000;
} // namespace

QLabel* callLabel(QWidget* parent, const QString& name, int px, int weight, const QColor& color, bool shadow)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignHCenter);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    l->setFont(f);
    // Its own style sheet: the theme's text colour must not reach the call pages.
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
    if (shadow) {
        auto* effect = new QGraphicsDropShadowEffect(l);
        effect->setBlurRadius(4);
        // Without an offset the blur spreads evenly round the letters and makes a halo.
        effect->setOffset(0, 0);
        effect->setColor(Qt::black);
        l->setGraphicsEffect(effect);
    }
    return l;
}

QToolButton* minimizeButton(QWidget* parent, const QString& name, const QString& label, std::function<void()> pressed)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAccessibleName(label);
    b->setToolTip(label);
    b->setIcon(QIcon(callIcon(QStringLiteral("minimize"), Qt::white, 24, 2.0)));
    b->setIconSize(QSize(24, 24));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    QObject::connect(b, &QToolButton::clicked, b, std::move(pressed));
    return b;
}

// Centres the bar 24 above the bottom edge; a null snack is ignored. A 200 by 44 bar in a 400 by
// 800 host goes to (100, 732).
void placeCallSnack(QWidget* host, QLabel* snack)
{
    if (snack)
        snack->move((host->width() - snack->width()) / 2, host->height() - snack->height() - 24);
}

void showCallSnack(QWidget* host, QPointer<QLabel>& snack, const QString& name, const QString& text)
{
    // Deleting the old bar also cancels its timer, which has the label as context, so it cannot
    // cut the new text short.
    delete snack;
    auto* label = new QLabel(text, host);
    label->setObjectName(name);
    label->setWordWrap(true);
    // Leaves 24 on either side, but allows at least 200: a host 360 wide gives 312, one 220 wide
    // gives 200.
    label->setMaximumWidth(qMax(200, host->width() - 48));
    label->setStyleSheet(QStringLiteral("QLabel { background: #323232; color: white; border-radius: 6px; padding: 12px 16px;"
                                        " font-size: 14px; }"));
    // The position depends on the label's size, so the size must be settled first.
    label->adjustSize();
    placeCallSnack(host, label);
    label->show();
    label->raise();
    snack = label;
    QTimer::singleShot(kCallSnackMs, label, &QObject::deleteLater);
}

} // namespace kesh::ui::calls
