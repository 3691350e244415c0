#include "src/ui/calls/call_card.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "src/calls/call_service.h"
#include "src/ui/widgets/call_icons.h"
#include "src/ui/calls/call_view_model.h"
#include "src/ui/calls/video_view.h"

namespace kesh::ui::calls {

using kesh::calls::CallPhase;

namespace {
constexpr int kTop = 62;
constexpr int kRight = 12;
constexpr int kRadius = 14;
} // namespace

CallCard::CallCard(kesh::calls::CallService& service, rtc::VideoRenderer* remote, QWidget* parent)
    : QWidget(parent), service_(service)
{
    setObjectName(QStringLiteral("callCard"));
    setCursor(Qt::PointingHandCursor);
    video_ = new VideoView(this);
    video_->setRenderer(remote);
    video_->setCornerRadius(kRadius);
    video_->setAttribute(Qt::WA_TransparentForMouseEvents);
    line_ = new QLabel(this);
    line_->setObjectName(QStringLiteral("callCardLine"));
    line_->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    line_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont f = line_->font();
    f.setPixelSize(12);
    // The application's fonts have figures of equal width.
    line_->setFont(f);
    line_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 90));
    setGraphicsEffect(shadow);
}

void CallCard::refresh(bool ready, qint64 nowMs)
{
    showsVideo_ = ready && showsPeerVideo(service_);
    video_->setVisible(showsVideo_);
    setFixedSize(showsVideo_ ? QSize(96, 136) : QSize(84, 64));
    video_->setGeometry(rect());
    line_->setGeometry(4, 0, width() - 8, height() - 8);
    tick(nowMs);
    if (parentWidget())
        place(parentWidget()->size());
    update();
}

void CallCard::tick(qint64 nowMs)
{
    const auto& s = service_.state();
    line_->setText(s.phase == CallPhase::active ? callTimer(s, nowMs) : callStatus(s, nowMs));
}

QString CallCard::line() const { return line_->text(); }

void CallCard::place(const QSize& window)
{
    // Anchored at the top right; the drag offset is held within the window
    // (on resize too), so the call can always be reached.
    const int x0 = window.width() - kRight - width();
    const int y0 = kTop;
    const int minX = -x0, maxX = window.width() - width() - x0;
    const int minY = -y0, maxY = window.height() - height() - y0;
    offset_.setX(qBound(qMin(minX, 0), offset_.x(), qMax(maxX, 0)));
    offset_.setY(qBound(qMin(minY, 0), offset_.y(), qMax(maxY, 0)));
    move(x0 + offset_.x(), y0 + offset_.y());
}

void CallCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    p.fillPath(shape, showsVideo_ ? QColor(Qt::black) : kGreen);
    if (!showsVideo_) {
        const QPixmap icon = callIcon(QStringLiteral("handset"), Qt::white, 20, devicePixelRatioF());
        p.drawPixmap(QPointF((width() - 20) / 2.0, 12), icon);
    }
}

void CallCard::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    pressed_ = true;
    dragged_ = false;
    pressAt_ = e->globalPosition().toPoint();
    offsetAtPress_ = offset_;
}

void CallCard::mouseMoveEvent(QMouseEvent* e)
{
    if (!pressed_)
        return;
    const QPoint delta = e->globalPosition().toPoint() - pressAt_;
    if (!dragged_ && delta.manhattanLength() < QApplication::startDragDistance())
        return;
    dragged_ = true;
    offset_ = offsetAtPress_ + delta;
    if (parentWidget())
        place(parentWidget()->size());
}

void CallCard::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !pressed_)
        return;
    pressed_ = false;
    if (!dragged_)
        service_.setMinimized(false);
}

} // namespace kesh::ui::calls
