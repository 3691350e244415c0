/*
 * Keeps a ring around the focused widget while the keyboard is in use, driven by an event filter
 * on the whole application. Key and mouse presses switch the mode, follow picks the target, and
 * place fits the mark to it whenever the target or one of its ancestors moves, resizes, shows or
 * hides. A single mark is kept and rebuilt when the focus enters another window. The filter only
 * observes: it returns false for each event.
 */
#include "src/ui/widgets/focus_ring.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include "src/theme/theme_roles.h"

namespace kesh::ui {

namespace {
constexpr int kRingWidth = 2;
constexpr int kRingGap = 1;
constexpr qreal kRingRadius = 8;

bool wantsRing(const QWidget* w)
{
    if (!w || w->isWindow() || !(w->focusPolicy() & Qt::TabFocus))
        return false;
    // An unset property reads as an invalid variant, whose toBool is false, so validity is tested
    // first to make the ring the default.
    const QVariant opt = w->property("focusRing");
    return !opt.isValid() || opt.toBool();
}
} // namespace

// The ring itself: a child of the target's window, above its pages, that lets
// every click through.
class FocusRingMark : public QWidget {
public:
    explicit FocusRingMark(QWidget* window) : QWidget(window)
    {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }
    QColor colour;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(colour, kRingWidth));
        p.setBrush(Qt::NoBrush);
        // The pen is centred on its path; without this inset the outer half of the stroke would be
        // cut off at the widget's edge.
        const qreal half = kRingWidth / 2.0;
        p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), kRingRadius, kRingRadius);
    }
};

FocusRing& FocusRing::install()
{
    // The QApplication must exist by the first call, because the ring becomes its child and
    // filters its events.
    static FocusRing* ring = [] {
        auto* r = new FocusRing;
        r->setParent(qApp);
        qApp->installEventFilter(r);
        return r;
    }();
    return *ring;
}

FocusRing::FocusRing() = default;

QWidget* FocusRing::target() const { return mark_ && mark_->isVisible() ? target_.data() : nullptr; }

bool FocusRing::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
        // A key taken by a shortcut may arrive only as ShortcutOverride, so both events count.
        // Only the first key after a mouse press needs to look up the focus; later changes come
        // through FocusIn.
        if (!keyboard_) {
            keyboard_ = true;
            follow(QApplication::focusWidget());
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        keyboard_ = false;
        hide();
        break;
    case QEvent::FocusIn:
        if (keyboard_ && watched->isWidgetType() && watched == QApplication::focusWidget())
            follow(static_cast<QWidget*>(watched));
        break;
    case QEvent::FocusOut:
        // Focus passing to another widget is left to that widget's FocusIn; the ring goes here
        // only when no widget has the focus.
        if (watched == target_ && !QApplication::focusWidget())
            hide();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        // Requiring a visible mark keeps a moving target from bringing back a ring that a mouse
        // press hid. The mark's own move events do nothing, as it is neither the target nor its
        // ancestor.
        if (target_ && watched->isWidgetType() && mark_ && mark_->isVisible()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w == target_ || w->isAncestorOf(target_))
                place();
        }
        break;
    default:
        break;
    }
    return false;
}

void FocusRing::follow(QWidget* w)
{
    if (!wantsRing(w)) {
        hide();
        return;
    }
    target_ = w;
    QWidget* window = w->window();
    if (!mark_ || mark_->parentWidget() != window) {
        // The mark is a child of the old window and cannot show in the new one. If that window is
        // gone, the pointer is already null and the delete does nothing.
        delete mark_.data();
        mark_ = new FocusRingMark(window);
    }
    place();
}

void FocusRing::place()
{
    if (!target_ || !mark_)
        return;
    if (!target_->isVisible() || target_->window() != mark_->parentWidget()) {
        mark_->hide();
        return;
    }
    // The ring stands 3 px outside the target on each side: a 100x30 widget at (10, 20) gets a
    // 106x36 mark at (7, 17).
    const int out = kRingWidth + kRingGap;
    const QRect box(target_->mapTo(target_->window(), QPoint(0, 0)), target_->size());
    mark_->colour = themeRoles(brightnessOf(target_)).focusRing;
    mark_->setGeometry(box.adjusted(-out, -out, out, out));
    mark_->raise();
    mark_->show();
    mark_->update();
}

// target_ stays set; target() still returns nothing because it checks that the mark is visible.
void FocusRing::hide()
{
    if (mark_)
        mark_->hide();
}

} // namespace kesh::ui
