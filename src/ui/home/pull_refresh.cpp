/*
 * Adds pull-to-refresh by mouse wheel to a scroll area. An event filter on the viewport sums
 * upward wheel movement while the list is at its top; once the sum reaches the threshold, and no
 * refresh is running or forbidden, a coroutine shows the spinner, awaits the refresh and hides it
 * again. The filter never consumes the wheel event, so normal scrolling goes on.
 */
#include "src/ui/home/pull_refresh.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include "src/theme/tg.h"
#include "src/ui/home/spin_mark.h"

namespace kesh::ui::home {

namespace {

// The refresh mark: an arc turning while the refresh runs (stroke 2.5).
class PullSpinner : public SpinMark {
public:
    explicit PullSpinner(QWidget* parent) : SpinMark(parent)
    {
        setObjectName(QStringLiteral("pullSpinner"));
        setFixedSize(28, 28);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Tg& pal = tg(this);
        p.setPen(Qt::NoPen);
        p.setBrush(pal.paper);
        p.drawEllipse(rect().adjusted(1, 1, -1, -1));
        p.setPen(QPen(pal.accent, 2.5, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock, so the minus
        // sign makes a growing angle turn clockwise. At angle 90 the arc starts at -1440, six
        // o'clock; the 270-degree span leaves a quarter open.
        p.drawArc(QRectF(7, 7, 14, 14), -angle() * 16, 270 * 16);
    }
};

} // namespace

PullRefresh::PullRefresh(QAbstractScrollArea* list, std::function<QCoro::Task<>()> refresh,
                         std::function<bool()> allowed, QObject* parent)
    : QObject(parent), list_(list), viewport_(list->viewport()), refresh_(std::move(refresh)),
      allowed_(std::move(allowed)), indicator_(new PullSpinner(list))
{
    indicator_->hide();
    list_->viewport()->installEventFilter(this);
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { pulled_ = 0; });
}

bool PullRefresh::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Wheel || watched != viewport_ || !list_)
        return false;
    const auto* wheel = static_cast<QWheelEvent*>(event);
    const int dy = wheel->angleDelta().y();
    const QScrollBar* bar = list_->verticalScrollBar();
    // Only an unbroken upward pull at the top counts: a downward or purely horizontal wheel step,
    // or a list not at its minimum, starts the sum again.
    if (dy <= 0 || bar->value() > bar->minimum()) {
        pulled_ = 0;
        return false;
    }
    pulled_ += dy;
    // An empty allowed_ means no restriction.
    if (pulled_ >= kPullDelta && !running_ && (!allowed_ || allowed_())) {
        pulled_ = 0;
        run();
    }
    return false;
}

QCoro::Task<> PullRefresh::run()
{
    QPointer<PullRefresh> self(this);
    // Set before the first suspension, so further wheel events cannot start a second refresh
    // meanwhile.
    running_ = true;
    if (list_ && indicator_) {
        // Centred near the top edge: in a list 400 wide, the 28-pixel mark sits at x = 186.
        indicator_->move((list_->width() - indicator_->width()) / 2, 8);
        indicator_->show();
        indicator_->raise();
    }
    // A failure is swallowed so that the lines after it still run; otherwise running_ would stay
    // true and block later pulls.
    try {
        if (refresh_) {
            auto refreshing = refresh_();
            co_await std::move(refreshing);
        }
    } catch (...) {
        // The list stays as it is.
    }
    // This object may be destroyed during the await, so no member may be touched before this test.
    if (!self)
        co_return;
    running_ = false;
    if (indicator_)
        indicator_->hide();
}

} // namespace kesh::ui::home

#include "moc_pull_refresh.cpp"
