/*
 * Keeps the call overlays in step with the call service. Its changed signal runs onChanged(),
 * which updates the two renderers, the one-second timer and the error bar, then lets arrange()
 * show the full screen, the card or neither. The renderers initialise asynchronously; until that
 * ends no stream is attached, and its last step runs onChanged() again to catch up.
 */
#include "src/ui/calls/call_host.h"

#include <QDateTime>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "src/calls/call_service.h"
#include "src/ui/calls/call_card.h"
#include "src/ui/calls/call_parts.h"
#include "src/ui/calls/call_screen.h"

namespace kesh::ui::calls {

using kesh::calls::CallPhase;

namespace {

// The renderers are members of the host, so the host is tested after each wait before anything of
// it is touched. If one throws, done is not called and ready_ stays false: the overlays still
// work, but without video.
QCoro::Task<> initialize(QPointer<CallHost> host, rtc::VideoRenderer* local, rtc::VideoRenderer* remote,
                         std::function<void()> done)
{
    try {
        co_await local->initialize();
        if (!host)
            co_return;
        co_await remote->initialize();
        if (!host)
            co_return;
        done();
    } catch (const std::exception& e) {
        qWarning("the call's video renderers did not start: %s", e.what());
    }
}

} // namespace

CallHost::CallHost(QWidget* child, QWidget* parent) : CallHost(child, kesh::calls::CallService::I(), parent) {}

CallHost::CallHost(QWidget* child, kesh::calls::CallService& service, QWidget* parent)
    : QWidget(parent), child_(child), service_(service), tick_(new QTimer(this))
{
    setObjectName(QStringLiteral("callHost"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child_);
    screen_ = new CallScreen(service_, &local_, &remote_, this);
    screen_->hide();
    QPointer<CallHost> self(this);
    screen_->onError = [self](const QString& text) {
        if (self)
            self->showSnack(text);
    };
    card_ = new CallCard(service_, &remote_, this);
    card_->hide();
    tick_->setInterval(1000);
    connect(tick_, &QTimer::timeout, this, [this] {
        screen_->tick(now());
        card_->tick(now());
    });
    connect(&service_, &kesh::calls::CallService::changed, this, &CallHost::onChanged);
    std::function<void()> done = [self] {
        if (!self)
            return;
        self->ready_ = true;
        self->onChanged();
    };
    // The task starts at once and runs on by itself; nobody waits for it here.
    initialize(self, &local_, &remote_, done);
    // Picks up a call that was already there before the signal was connected.
    onChanged();
}

CallHost::~CallHost()
{
    local_.dispose();
    remote_.dispose();
}

qint64 CallHost::now() const { return clock ? clock() : QDateTime::currentMSecsSinceEpoch(); }

bool CallHost::ticking() const { return tick_->isActive(); }

QString CallHost::snack() const { return snack_ ? snack_->text() : QString(); }

void CallHost::onChanged()
{
    if (ready_) {
        for (auto [renderer, stream] : {std::pair{&local_, service_.localStream()}, std::pair{&remote_, service_.remoteStream()}}) {
            // A stream is set only when it differs from the renderer's present one; otherwise the
            // renderer is just refreshed.
            if (renderer->stream() != stream)
                renderer->setStream(stream);
            else
                renderer->refresh();
        }
    }
    const auto& s = service_.state();
    // Starting a running timer would begin its second anew, so frequent changes could hold back
    // the clock; hence the isActive() test.
    if (s.phase == CallPhase::active && !tick_->isActive())
        tick_->start();
    else if (s.phase != CallPhase::active)
        tick_->stop();
    const QString error = service_.takeError();
    if (!error.isEmpty())
        showSnack(error);
    arrange();
}

void CallHost::arrange()
{
    const auto& s = service_.state();
    // Idle hides both overlays; any other phase shows exactly one, the card if minimised and the
    // screen if not.
    const bool inCall = s.phase != CallPhase::idle;
    const bool full = inCall && !service_.minimized();
    screen_->setVisible(full);
    card_->setVisible(inCall && !full);
    if (full) {
        // The geometry comes before refresh(), which derives a spacing from the screen's height.
        screen_->setGeometry(rect());
        screen_->refresh(ready_, now());
        screen_->raise();
    } else if (inCall) {
        card_->refresh(ready_, now());
        card_->raise();
    }
    // Raising an overlay would cover the snack bar, so the bar is raised last.
    if (snack_)
        snack_->raise();
}

void CallHost::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // Done for a hidden screen as well, so it has the right size when it appears.
    screen_->setGeometry(rect());
    card_->place(size());
    placeCallSnack(this, snack_);
}

void CallHost::showSnack(const QString& text) { showCallSnack(this, snack_, QStringLiteral("callSnack"), text); }

} // namespace kesh::ui::calls
