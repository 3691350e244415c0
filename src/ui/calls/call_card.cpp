/*
 * Shows a running call as a small floating card with either the peer's video or an icon on green.
 * refresh() chooses between the two, sets the size and places the card again, while tick()
 * rewrites just the text and suits frequent calls. A tap only clears the minimised flag in the
 * service; hiding the card is left to its owner.
 */
#include "src/ui/calls/call_card.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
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
    : FloatingBox(kTop, kRight, parent), service_(service)
{
    setObjectName(QStringLiteral("callCard"));
    onTap = [this] { service_.setMinimized(false); };
    video_ = new VideoView(this);
    video_->setRenderer(remote);
    video_->setCornerRadius(kRadius);
    // Presses pass through the video, and through the text below, to the card itself, which
    // handles taps and drags.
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
    // Until the renderers are ready the card keeps its icon form, even if the peer sends video.
    showsVideo_ = ready && showsPeerVideo(service_);
    video_->setVisible(showsVideo_);
    setFixedSize(showsVideo_ ? QSize(96, 136) : QSize(84, 64));
    video_->setGeometry(rect());
    // The text sits at the bottom of this rectangle, 8 above the card's edge: on the 84 by 64 card
    // it is 76 wide and 56 high.
    line_->setGeometry(4, 0, width() - 8, height() - 8);
    tick(nowMs);
    // The size may just have changed, so the position is worked out again from the parent's size.
    if (parentWidget())
        place(parentWidget()->size());
    update();
}

void CallCard::tick(qint64 nowMs)
{
    const auto& s = service_.state();
    // The running time makes sense only in the active phase; every other phase shows its status.
    line_->setText(s.phase == CallPhase::active ? callTimer(s, nowMs) : callStatus(s, nowMs));
}

QString CallCard::line() const { return line_->text(); }

void CallCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    p.fillPath(shape, showsVideo_ ? QColor(Qt::black) : kGreen);
    if (!showsVideo_) {
        const QPixmap icon = callIcon(QStringLiteral("handset"), Qt::white, 20, devicePixelRatioF());
        // On the 84 wide card the 20 wide icon starts at x = 32.
        p.drawPixmap(QPointF((width() - 20) / 2.0, 12), icon);
    }
}

} // namespace kesh::ui::calls
