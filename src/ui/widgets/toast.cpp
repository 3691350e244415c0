/*
 * Shows one short message bubble at a time across all windows. toast() finds the overlay for a
 * widget and toastOn() removes the previous bubble, inserts a new one and starts its removal
 * timer. g_current tracks the live bubble and becomes null by itself if the bubble is destroyed
 * with its overlay.
 */
#include "src/ui/widgets/toast.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

#include "src/ui/widgets/overlay.h"

namespace kesh::ui {

namespace {
QPointer<ToastBubble> g_current;
constexpr int kMaxWidth = 300;
} // namespace

// 10 units give 2400 ms; 75 or more give 5000 ms.
int toastDurationMs(const QString& text) { return 2000 + 40 * int(qBound(qsizetype(0), text.size(), qsizetype(75))); }

ToastBubble::ToastBubble(const QString& text, QWidget* parent)
    : QWidget(parent), label_(new QLabel(text, this)), timer_(new QTimer(this))
{
    setObjectName(QStringLiteral("toast"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignCenter);
    // Markup in a message is shown literally instead of being rendered.
    label_->setTextFormat(Qt::PlainText);
    QFont f = label_->font();
    f.setPixelSize(14);
    label_->setFont(f);
    label_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(16, 10, 16, 10);
    lay->addWidget(label_);
    timer_->setSingleShot(true);

    auto* fade = new QGraphicsOpacityEffect(this);
    fade->setOpacity(0);
    setGraphicsEffect(fade);
    auto* anim = new QPropertyAnimation(fade, "opacity", this);
    anim->setDuration(150);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->start();
}

QString ToastBubble::text() const { return label_->text(); }

// The 32 and 20 are the layout's margins (16 + 16 and 10 + 10) and must change with them. Text
// measuring 100 by 17 gives 134 by 37; wider text is capped at 300.
QSize ToastBubble::sizeHint() const
{
    const QFontMetrics fm(label_->font());
    const int inner = kMaxWidth - 32;
    const QRect r = fm.boundingRect(QRect(0, 0, inner, 10000), Qt::TextWordWrap | Qt::AlignCenter, label_->text());
    return {qMin(kMaxWidth, r.width() + 32 + 2), r.height() + 20};
}

void ToastBubble::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(0xE6202124));
    p.drawRoundedRect(rect(), 10, 10);
}

// Without an overlay the current toast stays, whereas toastOn() with a null overlay still removes
// it.
void toast(QWidget* context, const QString& text)
{
    if (auto* overlay = OverlayLayer::of(context))
        toastOn(overlay, text);
}

void toastOn(OverlayLayer* overlay, const QString& text)
{
    if (g_current) {
        g_current->timer()->stop();
        // Deleted at once, not deferred, so two bubbles are never on screen together; this also
        // nulls g_current.
        delete g_current.data();
    }
    if (!overlay)
        return;
    auto* bubble = new ToastBubble(text);
    g_current = bubble;
    overlay->insert(bubble, Qt::AlignCenter);
    QObject::connect(bubble->timer(), &QTimer::timeout, bubble, [bubble] {
        // Cleared before the deferred deletion, so currentToast() no longer returns an expired
        // bubble.
        if (g_current == bubble)
            g_current.clear();
        bubble->deleteLater();
    });
    bubble->timer()->start(toastDurationMs(text));
}

ToastBubble* currentToast() { return g_current.data(); }

} // namespace kesh::ui

#include "moc_toast.cpp"
