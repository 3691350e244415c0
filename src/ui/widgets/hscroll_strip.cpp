/*
 * Puts child widgets in a row inside a scroll area without visible scroll bars, moved by arrow
 * buttons or a vertical wheel. The horizontal scroll bar holds the only position: paging animates
 * its value, the wheel sets it directly, and updateFlags reads it to decide which arrows and edge
 * fades show. Construction, range changes and resizes queue updateFlags for the next turn of the
 * event loop, when the layout has had a chance to settle. wheelToOffset and pageTarget hold the
 * arithmetic and touch no widget.
 */
#include "src/ui/widgets/hscroll_strip.h"

#include <QAbstractButton>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include "src/i18n/i18n.h"
#include "src/theme/tg.h"

namespace kesh::ui {

// Returns nothing for a gesture at least as much sideways as vertical, for content that fits, and
// at the end the gesture pushes against, so that an outer view can scroll instead. With extent 100
// and dy 30, offset 90 gives 100, while offset 100 gives nothing.
std::optional<double> wheelToOffset(double dx, double dy, double maxExtent, double offset)
{
    if (std::abs(dx) >= std::abs(dy))
        return std::nullopt;
    if (maxExtent <= 0.5)
        return std::nullopt;
    if (dy < 0 && offset <= 0)
        return std::nullopt;
    if (dy > 0 && offset >= maxExtent - 0.5)
        return std::nullopt;
    return std::clamp(offset + dy, 0.0, maxExtent);
}

// A page is 80% of the viewport, so some of the old content stays in view, but at least 80 px. A
// 300 px viewport steps by 240: from offset 100 in the range 0 to 250, forward stops at 250 and
// back at 0.
double pageTarget(double offset, double viewport, double minExtent, double maxExtent, int direction)
{
    const double step = std::max(80.0, 0.8 * viewport);
    return std::clamp(offset + direction * step, minExtent, maxExtent);
}

// Fades the content out at the ends beyond which more content lies.
class EdgeFade : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;
    void setEnds(bool left, bool right)
    {
        left_ = left;
        right_ = right;
        update();
    }

protected:
    void draw(QPainter* painter) override
    {
        QPoint offset;
        // The pixmap comes in device coordinates with offset as its place there, which is why the
        // painter's transform is reset before the result is drawn.
        const QPixmap src = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
        if (src.isNull())
            return;
        if (!left_ && !right_) {
            drawSource(painter);
            return;
        }
        QImage img = src.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const double w = img.width() / img.devicePixelRatio();
        // The fade is 28 px wide but at most a quarter of the width, so the two fades never meet:
        // a width of 280 gives 0.1, and a width of 80 would give 0.35 and is held at 0.25.
        const double a = w <= 0 ? 0 : std::min(0.25, 28.0 / w);
        QLinearGradient g(0, 0, w, 0);
        g.setColorAt(0, left_ ? Qt::transparent : Qt::black);
        g.setColorAt(a, Qt::black);
        g.setColorAt(1 - a, Qt::black);
        g.setColorAt(1, right_ ? Qt::transparent : Qt::black);
        {
            QPainter p(&img);
            // Multiplies the image by the gradient's alpha: black stops keep the content and
            // transparent ones remove it. The colour itself is not painted. The inner scope ends
            // this painter before the image is used.
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            p.fillRect(QRectF(0, 0, w, img.height() / img.devicePixelRatio()), g);
        }
        painter->save();
        painter->setWorldTransform(QTransform());
        painter->drawImage(offset, img);
        painter->restore();
    }

private:
    bool left_ = false;
    bool right_ = false;
};

namespace {
// A small round arrow button over the strip's ends.
class ArrowButton : public QAbstractButton {
public:
    ArrowButton(int direction, QWidget* parent) : QAbstractButton(parent), dir_(direction)
    {
        setFixedSize(28, 28);
        setCursor(Qt::PointingHandCursor);
        const QString label = t(direction < 0 ? QStringLiteral("common.scrollBack")
                                              : QStringLiteral("common.scrollForward"));
        setToolTip(label);
        setAccessibleName(label);
        setObjectName(direction < 0 ? QStringLiteral("scrollBack") : QStringLiteral("scrollForward"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Tg& c = tg(this);
        const QRectF circle(2, 2, 24, 24);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 28));
        p.drawEllipse(circle.translated(0, 1));
        p.setPen(QPen(c.hairline, 0.5));
        p.setBrush(c.paper);
        p.drawEllipse(circle);
        p.setPen(QPen(c.textMuted, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF m = circle.center();
        // Mirrors the chevron: back has d = 1, which puts the tip 2.5 px left of the centre, and
        // forward has d = -1, which puts it right.
        const double d = dir_ < 0 ? 1 : -1;
        QPainterPath chevron;
        chevron.moveTo(m + QPointF(d * 2.5, -5));
        chevron.lineTo(m + QPointF(-d * 2.5, 0));
        chevron.lineTo(m + QPointF(d * 2.5, 5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(chevron);
    }

private:
    int dir_;
};
} // namespace

// The children pass to the content widget through its layout, and the scroll area owns that
// widget, so they are destroyed with the strip.
HScrollStrip::HScrollStrip(const QList<QWidget*>& children, int spacing, QMargins insets, QWidget* parent)
    : QWidget(parent), area_(new QScrollArea(this)), fade_(nullptr)
{
    setObjectName(QStringLiteral("hScrollStrip"));
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("stripContent"));
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(insets);
    row->setSpacing(0);
    for (int i = 0; i < children.size(); ++i) {
        if (i > 0 && spacing > 0)
            row->addSpacing(spacing);
        row->addWidget(children[i]);
    }
    // Takes up the spare width when the strip is wider than its row, so the children stay at the
    // left.
    row->addStretch(1);
    area_->setWidget(content);
    area_->setWidgetResizable(true);
    area_->setFrameShape(QFrame::NoFrame);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A click on a strip's button leaves the focus where it was (the text
    // field under a toolbar), not on the strip.
    area_->setFocusPolicy(Qt::NoFocus);
    area_->setStyleSheet(QStringLiteral("QScrollArea, #stripContent { background: transparent; }"));
    area_->viewport()->setAutoFillBackground(false);
    // The filter sees the viewport's wheel events before the scroll area handles them.
    area_->viewport()->installEventFilter(this);
    fade_ = new EdgeFade(area_);
    area_->setGraphicsEffect(fade_);
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(area_);
    // The height is taken once from the children as they are now; a child that grows later does
    // not change it.
    setFixedHeight(content->sizeHint().height());

    backBtn_ = new ArrowButton(-1, this);
    fwdBtn_ = new ArrowButton(1, this);
    // Hidden to match back_ and forward_, which start false: updateFlags returns early while
    // nothing changes and would not hide them itself.
    backBtn_->hide();
    fwdBtn_->hide();
    connect(backBtn_, &QAbstractButton::clicked, this, [this] { page(-1); });
    connect(fwdBtn_, &QAbstractButton::clicked, this, [this] { page(1); });

    // Animating the bar's value sends valueChanged at each step, so arrows and fades follow while
    // a page is still moving.
    anim_.setTargetObject(area_->horizontalScrollBar());
    anim_.setPropertyName("value");
    anim_.setDuration(250);
    anim_.setEasingCurve(QEasingCurve::OutCubic);
    QScrollBar* bar = area_->horizontalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &HScrollStrip::updateFlags);
    connect(bar, &QScrollBar::rangeChanged, this, [this] { QTimer::singleShot(0, this, &HScrollStrip::updateFlags); });
    QTimer::singleShot(0, this, &HScrollStrip::updateFlags);
}

double HScrollStrip::offset() const { return area_->horizontalScrollBar()->value(); }
double HScrollStrip::maxExtent() const { return area_->horizontalScrollBar()->maximum(); }

std::optional<double> HScrollStrip::page(int direction)
{
    const int viewport = area_->viewport()->width();
    if (viewport <= 0)
        return std::nullopt;
    QScrollBar* bar = area_->horizontalScrollBar();
    // Starts from the current position, even in the middle of an animation: with steps of 240, a
    // second click at 60 aims for 300, not 480, if the range allows. The returned target is where
    // the animation will end, not where the bar is now.
    const double target = pageTarget(bar->value(), viewport, bar->minimum(), bar->maximum(), direction);
    anim_.stop();
    anim_.setStartValue(bar->value());
    anim_.setEndValue(int(std::lround(target)));
    anim_.start();
    return target;
}

void HScrollStrip::updateFlags()
{
    if (area_->viewport()->width() <= 0)
        return;
    QScrollBar* bar = area_->horizontalScrollBar();
    const bool back = bar->value() > bar->minimum() + 0.5;
    const bool forward = bar->value() < bar->maximum() - 0.5;
    // Scrolling calls this for each new value; stopping here avoids redrawing the fade and moving
    // the arrows unless an end was reached or left.
    if (back == back_ && forward == forward_)
        return;
    back_ = back;
    forward_ = forward;
    backBtn_->setVisible(back_);
    fwdBtn_->setVisible(forward_);
    fade_->setEnds(back_, forward_);
    placeArrows();
}

void HScrollStrip::placeArrows()
{
    // Centres the arrows vertically: in a strip 40 px high a 28 px button stands at y = 6. Raising
    // them keeps them above the scroll area.
    const int y = (height() - backBtn_->height()) / 2;
    backBtn_->move(0, y);
    fwdBtn_->move(width() - fwdBtn_->width(), y);
    backBtn_->raise();
    fwdBtn_->raise();
}

void HScrollStrip::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    placeArrows();
    QTimer::singleShot(0, this, &HScrollStrip::updateFlags);
}

bool HScrollStrip::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != area_->viewport() || event->type() != QEvent::Wheel)
        return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    // Positive deltas scroll towards the end, as a list reads them.
    QPointF delta = wheel->pixelDelta().isNull() ? QPointF(wheel->angleDelta()) / 2.0 : QPointF(wheel->pixelDelta());
    // Qt reports a wheel turned down as negative. One usual notch of -120 is halved to -60 and
    // becomes 60 px towards the end.
    delta = -delta;
    const auto to = wheelToOffset(delta.x(), delta.y(), maxExtent(), offset());
    // Leaves the event to the scroll area's own handling, sideways gestures included.
    if (!to)
        return false;
    // A running page animation would overwrite the wheel's position at its next step.
    anim_.stop();
    area_->horizontalScrollBar()->setValue(int(std::lround(*to)));
    wheel->accept();
    return true;
}

} // namespace kesh::ui

#include "moc_hscroll_strip.cpp"
