// The media viewer's frame: bar, zoomable content, arrows, keys and saving.
#include "src/ui/viewer/media_pages.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

#include "src/i18n/i18n.h"
#include "src/media/download_cache.h"
#include "src/ui/viewer/media_pages_icons.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::viewer {

namespace {

// Slightly above 1, so that rounding left over from multiplied transforms does not count as
// zoomed.
constexpr qreal kZoomed = 1.001;
constexpr qreal kMaxScale = 5.0;
// Horizontal distance a drag must exceed to change the item.
constexpr qreal kSwipe = 60;

QToolButton* arrowButton(MediaIcon icon, const QString& tooltip, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setIcon(mediaIcon(icon, Qt::white, 24));
    b->setIconSize(QSize(24, 24));
    b->setToolTip(tooltip);
    b->setFixedSize(44, 44);
    b->setCursor(Qt::PointingHandCursor);
    // Keeps the keyboard focus on the frame, whose keyPressEvent handles Escape and the arrow keys
    // even after a click here.
    b->setFocusPolicy(Qt::NoFocus);
    // The radius is half of the fixed 44, which makes the button a circle.
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 22px; background: rgba(0,0,0,0.45); }"
                                    "QToolButton:hover { background: rgba(0,0,0,0.65); }"));
    return b;
}

} // namespace

// The frame holds the shared transform, viewport size and drag distance, while the zoom area turns
// mouse, wheel and pinch input into changes to them and paints with the result.
MediaFrame::MediaFrame(ZoomArea* content, Options options, QWidget* parent)
    : QWidget(parent), content_(content), options_(std::move(options))
{
    setObjectName(QStringLiteral("mediaFrame"));
    setFocusPolicy(Qt::StrongFocus);
    // Gives the area its way back to the frame; until this is set it ignores drags, wheel and
    // pinch.
    content_->frame_ = this;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("mediaBar"));
    bar->setFixedHeight(48);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(0);
    auto* out = mediaButton(MediaIcon::ZoomOut, Qt::white, t(QStringLiteral("common.zoomOut")), bar);
    out->setObjectName(QStringLiteral("zoomOut"));
    // 0.8 is the inverse of the 1.25 used for zooming in, so one click each way returns to the
    // same scale unless a limit was hit.
    connect(out, &QToolButton::clicked, this, [this] { zoom(0.8); });
    percent_ = new QLabel(QStringLiteral("100%"), bar);
    percent_->setObjectName(QStringLiteral("zoomPercent"));
    percent_->setFixedWidth(52);
    percent_->setAlignment(Qt::AlignCenter);
    percent_->setStyleSheet(QStringLiteral("color: white; font-size: 13px;"));
    auto* in = mediaButton(MediaIcon::ZoomIn, Qt::white, t(QStringLiteral("common.zoomIn")), bar);
    in->setObjectName(QStringLiteral("zoomIn"));
    connect(in, &QToolButton::clicked, this, [this] { zoom(1.25); });
    row->addWidget(out);
    row->addWidget(percent_);
    row->addWidget(in);
    row->addStretch(1);
    if (options_.nav) {
        auto* label = new QLabel(options_.nav->label, bar);
        label->setObjectName(QStringLiteral("navLabel"));
        label->setStyleSheet(QStringLiteral("color: white; font-size: 13px; padding: 0 6px;"));
        row->addWidget(label);
        auto* all = mediaButton(MediaIcon::Grid, Qt::white, t(QStringLiteral("common.viewAll")), bar);
        all->setObjectName(QStringLiteral("viewAll"));
        connect(all, &QToolButton::clicked, this, [this] {
            if (options_.nav && options_.nav->viewAll)
                options_.nav->viewAll();
        });
        row->addWidget(all);
    }
    // save_ exists only when there is a source. save() checks the source first and may then use
    // the button without a check of its own.
    if (options_.saveSource) {
        save_ = mediaButton(MediaIcon::Save, Qt::white, t(QStringLiteral("common.save")), bar);
        save_->setObjectName(QStringLiteral("save"));
        connect(save_, &QToolButton::clicked, this, [this] { save(); });
        row->addWidget(save_);
    }
    auto* close = mediaButton(MediaIcon::Close, Qt::white, t(QStringLiteral("common.close")), bar);
    close->setObjectName(QStringLiteral("close"));
    connect(close, &QToolButton::clicked, this, [this] { closeMediaViewer(this); });
    row->addWidget(close);
    column->addWidget(bar);

    content_->setParent(this);
    column->addWidget(content_, 1);
    if (options_.controls)
        column->addWidget(options_.controls);

    // An arrow is built only for a direction that has a callback, so the other pointer stays null
    // and each loop over the two must test for it.
    if (options_.nav && options_.nav->previous) {
        left_ = arrowButton(MediaIcon::ChevronLeft, t(QStringLiteral("common.previous")), this);
        left_->setObjectName(QStringLiteral("previousArrow"));
        connect(static_cast<QToolButton*>(left_.data()), &QToolButton::clicked, this, [this] {
            if (options_.nav && options_.nav->previous)
                options_.nav->previous();
        });
    }
    if (options_.nav && options_.nav->next) {
        right_ = arrowButton(MediaIcon::ChevronRight, t(QStringLiteral("common.next")), this);
        right_->setObjectName(QStringLiteral("nextArrow"));
        connect(static_cast<QToolButton*>(right_.data()), &QToolButton::clicked, this, [this] {
            if (options_.nav && options_.nav->next)
                options_.nav->next();
        });
    }
    // They stay hidden until showEvent, when the window that will hold them is known.
    for (QWidget* a : {left_.data(), right_.data()})
        if (a)
            a->hide();
}

MediaFrame::~MediaFrame()
{
    // The arrows live on the dialog, outside the frame.
    delete left_.data();
    delete right_.data();
}

// Moves the arrows onto the top-level window, so they can sit at its edges outside the frame, and
// watches that window's size. Taking the focus lets the keys work without a click first.
void MediaFrame::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    QWidget* host = window();
    if (host != this) {
        for (QWidget* a : {left_.data(), right_.data()}) {
            // Changing the parent hides a widget, so placeArrows() has to follow and show it
            // again.
            if (a && a->parentWidget() != host)
                a->setParent(host);
        }
        host->removeEventFilter(this);
        host->installEventFilter(this);
    }
    placeArrows();
    setFocus(Qt::OtherFocusReason);
}

void MediaFrame::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    // The arrows belong to the single view, not to a grid shown in its place.
    for (QWidget* a : {left_.data(), right_.data()})
        if (a)
            a->hide();
}

bool MediaFrame::eventFilter(QObject* watched, QEvent* e)
{
    // placeArrows() also shows the arrows, so it must not run while the frame is hidden. The event
    // is only observed here and still reaches the window.
    if (watched == window() && isVisible() && (e->type() == QEvent::Resize || e->type() == QEvent::Show))
        placeArrows();
    return QWidget::eventFilter(watched, e);
}

void MediaFrame::placeArrows()
{
    QWidget* host = window();
    for (QWidget* a : {left_.data(), right_.data()}) {
        if (!a)
            continue;
        // In a window of 1200 by 800 both arrows get y = (800 - 44) / 2 = 378, the left one x = 8
        // and the right one x = 1200 - 8 - 44 = 1148.
        const int y = (host->height() - a->height()) / 2;
        const int x = a == left_ ? 8 : host->width() - 8 - a->width();
        // The position is in window coordinates and is converted if the arrow still has another
        // parent.
        const QPoint at = a->parentWidget() == host ? QPoint(x, y) : a->parentWidget()->mapFrom(host, QPoint(x, y));
        a->move(at);
        a->show();
        // Puts the arrow above its siblings in the window, which could otherwise cover it.
        a->raise();
    }
}

void MediaFrame::setTransform(const QTransform& t)
{
    transform_ = t;
    changed();
}

// Measures the lengths of the transformed unit axes, so the offset from panning has no influence.
qreal MediaFrame::scale() const
{
    const qreal sx = std::hypot(transform_.m11(), transform_.m12());
    const qreal sy = std::hypot(transform_.m21(), transform_.m22());
    return std::max(sx, sy);
}

// Zooms about the centre of the viewport and keeps the total between 1 and kMaxScale. From 4.5 a
// factor of 1.25 would give 5.625, so the target is 5 and the factor applied is 5 / 4.5.
void MediaFrame::zoom(qreal factor)
{
    const qreal s = scale();
    const qreal target = std::clamp(factor * s, 1.0, kMaxScale);
    if (target > kZoomed) {
        const QPointF c(viewport_.width() / 2, viewport_.height() / 2);
        const qreal f = target / s;
        // Applied from left to right: the existing transform, the centre moved to the origin, the
        // scaling, and the move back.
        setTransform(transform_ * QTransform::fromTranslate(-c.x(), -c.y()) * QTransform::fromScale(f, f) *
                     QTransform::fromTranslate(c.x(), c.y()));
    } else {
        // Back at normal size the whole transform is reset, which also drops any offset left by
        // panning.
        setTransform(QTransform());
    }
}

// Collects the distance for swiped(). While zoomed, a drag pans the content and must not change
// the item.
void MediaFrame::dragBy(qreal dx)
{
    if (options_.nav && scale() <= kZoomed)
        drag_ += dx;
}

void MediaFrame::swiped()
{
    // Read and cleared before a callback runs, so the old distance cannot count towards another
    // swipe.
    const qreal d = std::exchange(drag_, 0);
    if (!options_.nav)
        return;
    // Dragging right by 80 goes to the previous item and left by 80 to the next; exactly 60 does
    // nothing.
    if (d > kSwipe && options_.nav->previous)
        options_.nav->previous();
    else if (d < -kSwipe && options_.nav->next)
        options_.nav->next();
}

void MediaFrame::changed()
{
    percent_->setText(QString::number(qRound(scale() * 100)) + QLatin1Char('%'));
    content_->update();
}

void MediaFrame::keyPressEvent(QKeyEvent* e)
{
    const bool hasPrev = options_.nav && options_.nav->previous;
    const bool hasNext = options_.nav && options_.nav->next;
    if (e->key() == Qt::Key_Escape) {
        closeMediaViewer(this);
    } else if (e->key() == Qt::Key_Left && hasPrev) {
        options_.nav->previous();
    } else if (e->key() == Qt::Key_Right && hasNext) {
        options_.nav->next();
    } else {
        // An arrow key without a matching callback also ends up here, so a parent may still use
        // it.
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
}

// Downloads a web source if needed, then hands the file to saveMediaFile. saving_ and the disabled
// button block a second run, and self is checked after waits because the frame may be gone by
// then.
QCoro::Task<> MediaFrame::save()
{
    if (!options_.saveSource || saving_)
        co_return;
    QPointer<MediaFrame> self(this);
    saving_ = true;
    save_->setEnabled(false);
    // Copied before the first wait, because options_ disappears with the frame.
    const QString source = *options_.saveSource;
    const bool video = options_.video;
    try {
        const QString name = mediaSaveName(source, video);
        QString file = source;
        if (isWebUrl(source)) {
            auto fetching = media::cachedDownload(source, video ? name : QStringLiteral("image"));
            file = co_await std::move(fetching);
        }
        // If the viewer was closed or hidden during the download, the saving step is skipped.
        if (self && self->isVisible()) {
            auto saving = saveMediaFile(self, file, name);
            co_await std::move(saving);
        }
    } catch (const std::exception&) {
        if (self && self->isVisible())
            toast(self, t(QStringLiteral("common.saveFailed")));
    }
    // Reached after success and failure alike, so the button becomes usable again in both cases.
    if (!self)
        co_return;
    saving_ = false;
    save_->setEnabled(true);
}

ZoomArea::ZoomArea(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("zoomArea"));
    setAttribute(Qt::WA_AcceptTouchEvents);
    setMinimumSize(1, 1);
}

void ZoomArea::setImage(QImage image)
{
    image_ = std::move(image);
    update();
}

// Takes ownership of w and deletes the previous overlay. Passing the current one again must return
// early, or it would be deleted and then used.
void ZoomArea::setOverlay(QWidget* w)
{
    if (overlay_ == w)
        return;
    delete overlay_.data();
    overlay_ = w;
    if (w) {
        w->setParent(this);
        w->adjustSize();
        w->move((width() - w->width()) / 2, (height() - w->height()) / 2);
        // A child added to a parent that is already visible stays hidden until shown explicitly.
        w->show();
    }
    update();
}

void ZoomArea::setPlaySymbol(bool on)
{
    if (playSymbol_ == on)
        return;
    playSymbol_ = on;
    update();
}

// Centres the picture and shrinks it to fit, but does not enlarge it. In an area of 800 by 450, a
// 1600 by 1200 picture gets k = min(1, 0.5, 0.375) and becomes 600 by 450 at x = 100, while one of
// 200 by 100 keeps its size.
QRectF ZoomArea::fittedRect() const
{
    if (image_.isNull())
        return {};
    const QSizeF img = image_.deviceIndependentSize();
    const qreal k = std::min({1.0, width() / img.width(), height() / img.height()});
    const QSizeF s = img * k;
    return {QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), s};
}

void ZoomArea::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    if (frame_ && !frame_->options_.controls) {
        // The content ends the rounded frame: its lower corners follow it.
        QPainterPath clip;
        // Starting 20 above the area puts the upper corners, with their radius of 14, out of
        // sight, so the top edge stays straight.
        clip.addRoundedRect(QRectF(rect()).adjusted(0, -20, 0, 0), 14, 14);
        p.setClipPath(clip);
    }
    if (!image_.isNull()) {
        p.save();
        // Combined with the painter's own transform instead of replacing it. The surrounding save
        // and restore keep the zoom away from the play symbol.
        if (frame_)
            p.setTransform(frame_->transform(), true);
        p.drawImage(fittedRect(), image_);
        p.restore();
    }
    if (playSymbol_) {
        const QPointF c = rect().center();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 90));
        p.drawEllipse(c, 40, 40);
        paintMediaIcon(p, MediaIcon::Play, QRectF(c.x() - 36, c.y() - 36, 72, 72), QColor(255, 255, 255, 215));
    }
}

void ZoomArea::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // MediaFrame::zoom() takes its centre from this size, so it has to follow each resize.
    if (frame_)
        frame_->viewport_ = QSizeF(size());
    if (overlay_) {
        overlay_->adjustSize();
        overlay_->move((width() - overlay_->width()) / 2, (height() - overlay_->height()) / 2);
    }
}

void ZoomArea::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(e);
    pressed_ = true;
    moved_ = false;
    pressAt_ = lastAt_ = e->position();
    e->accept();
}

void ZoomArea::mouseMoveEvent(QMouseEvent* e)
{
    if (!pressed_ || !frame_)
        return QWidget::mouseMoveEvent(e);
    const QPointF d = e->position() - lastAt_;
    lastAt_ = e->position();
    // Up to 4 pixels of jitter still count as a click. Once set, the flag lasts until the next
    // press, so dragging back to the start does not turn into a tap.
    if ((e->position() - pressAt_).manhattanLength() > 4)
        moved_ = true;
    if (frame_->scale() > kZoomed)
        pan(d);
    else
        frame_->dragBy(d.x());
    e->accept();
}

void ZoomArea::mouseReleaseEvent(QMouseEvent* e)
{
    if (!pressed_ || e->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(e);
    pressed_ = false;
    if (frame_) {
        // One press ends either as a tap or as a drag, so changing the item by swipe does not also
        // toggle a video.
        if (!moved_) {
            if (frame_->options_.tap)
                frame_->options_.tap();
        } else {
            frame_->swiped();
        }
    }
    e->accept();
}

void ZoomArea::wheelEvent(QWheelEvent* e)
{
    const int dy = e->angleDelta().y();
    if (dy == 0 || !frame_)
        return QWidget::wheelEvent(e);
    // The power makes equal turns up and down cancel out. An angle of 120 gives a factor of about
    // 1.2, and -120 about 0.84.
    scaleAbout(std::pow(1.0015, dy), e->position());
    e->accept();
}

bool ZoomArea::event(QEvent* e)
{
    if (e->type() == QEvent::NativeGesture && frame_) {
        auto* g = static_cast<QNativeGestureEvent*>(e);
        if (g->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture reports a relative change, so a value of 0.05 means a factor of 1.05.
            scaleAbout(1.0 + g->value(), g->position());
            return true;
        }
    }
    return QWidget::event(e);
}

// Scales so that the point at stays where it is: with f = 2 and at = (100, 100), a point at (150,
// 100) moves to (200, 100). Callers must have checked frame_.
void ZoomArea::scaleAbout(qreal factor, QPointF at)
{
    const qreal s = frame_->scale();
    const qreal target = std::clamp(s * factor, 1.0, kMaxScale);
    if (target <= kZoomed) {
        frame_->setTransform(QTransform());
        return;
    }
    const qreal f = target / s;
    frame_->transform_ = frame_->transform_ * QTransform::fromTranslate(-at.x(), -at.y()) *
                         QTransform::fromScale(f, f) * QTransform::fromTranslate(at.x(), at.y());
    // A zero move pulls uncovered edges back into place and, through setTransform(), updates the
    // percentage and repaints, which the direct assignment above does not do.
    pan(QPointF());
}

// Moves the content by d and then corrects any gap at the edges. The scale is at least 1 here, so
// the mapped area is no smaller than the area itself and at most one side per axis can be
// uncovered.
void ZoomArea::pan(QPointF d)
{
    QTransform t = frame_->transform_ * QTransform::fromTranslate(d.x(), d.y());
    // The zoomed content keeps covering the whole area.
    const QRectF area(QPointF(0, 0), QSizeF(size()));
    const QRectF mapped = t.mapRect(area);
    qreal dx = 0;
    qreal dy = 0;
    // With a width of 800 and scale 2, a left edge at 30 gives dx = -30; a right edge at 780 gives
    // dx = 20.
    if (mapped.left() > 0)
        dx = -mapped.left();
    else if (mapped.right() < area.right())
        dx = area.right() - mapped.right();
    if (mapped.top() > 0)
        dy = -mapped.top();
    else if (mapped.bottom() < area.bottom())
        dy = area.bottom() - mapped.bottom();
    frame_->setTransform(t * QTransform::fromTranslate(dx, dy));
}

} // namespace kesh::ui::viewer
