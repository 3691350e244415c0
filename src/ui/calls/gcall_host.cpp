/*
 * Lays the group call's incoming page, full screen and small box over a child widget and shows at
 * most one of them, chosen by the service's phase. Each change signal runs onChanged(), which
 * matches the video renderers to the current streams, starts or stops the one-second timer, shows
 * a pending error and finally arranges the overlays. Renderers are kept by stream key and start
 * asynchronously; the screen gets one through renderer() once its key is in ready_.
 */
#include "src/ui/calls/gcall_host.h"

#include <QDateTime>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "src/gcalls/gcall_service.h"
#include "src/rtc/video_renderer.h"
#include "src/ui/calls/call_parts.h"
#include "src/ui/calls/gcall_pages.h"
#include "src/ui/calls/gcall_view_model.h"

namespace kesh::ui::calls {

using kesh::gcalls::GcallPhase;

namespace {

// The two "me" keys name this device's own streams; another key is looked up among the remote ones
// and gives an empty pointer when it is missing.
rtc::StreamPtr gcallStreamOf(const kesh::gcalls::GcallService& service, const QString& key)
{
    if (key == QLatin1String("me/video"))
        return service.cameraStream();
    if (key == QLatin1String("me/screen"))
        return service.screenStream();
    return service.remoteStreams().value(key);
}

} // namespace

GcallHost::GcallHost(QWidget* child, QWidget* parent) : GcallHost(child, kesh::gcalls::GcallService::I(), parent) {}

GcallHost::GcallHost(QWidget* child, kesh::gcalls::GcallService& service, QWidget* parent)
    : QWidget(parent), child_(child), service_(service), tick_(new QTimer(this))
{
    setObjectName(QStringLiteral("gcallHost"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child_);
    // The overlays stay out of the layout, which holds just the child; arrange() and resizeEvent()
    // place them by hand.
    incoming_ = new GcallIncoming(service_, this);
    incoming_->hide();
    screen_ = new GcallScreen(service_, [this](const QString& key) { return renderer(key); }, this);
    screen_->hide();
    mini_ = new GcallMini(service_, this);
    mini_->hide();
    std::function<void(QString)> snack = [this](const QString& text) { showSnack(text); };
    incoming_->onError = snack;
    screen_->onError = snack;
    tick_->setInterval(1000);
    connect(tick_, &QTimer::timeout, this, [this] {
        screen_->tick(now());
        if (mini_->isVisible())
            mini_->refresh(now());
    });
    connect(&service_, &kesh::gcalls::GcallService::changed, this, &GcallHost::onChanged);
    // Picks up a call that was already under way before the host existed.
    onChanged();
}

GcallHost::~GcallHost()
{
    // The renderers are created without a parent, so Qt would not delete them with the host.
    for (rtc::VideoRenderer* r : std::as_const(renderers_)) {
        r->dispose();
        delete r;
    }
}

qint64 GcallHost::now() const { return clock ? clock() : QDateTime::currentMSecsSinceEpoch(); }

bool GcallHost::ticking() const { return tick_->isActive(); }

QString GcallHost::snack() const { return snack_ ? snack_->text() : QString(); }

rtc::VideoRenderer* GcallHost::renderer(const QString& key) const
{
    // Null until the renderer has started, even though it is already in renderers_.
    return ready_.contains(key) ? renderers_.value(key) : nullptr;
}

void GcallHost::onChanged()
{
    syncRenderers();
    // A running timer is left alone, because start() would begin its second again and frequent
    // changes could hold back the tick.
    if (service_.phase() == GcallPhase::active && !tick_->isActive())
        tick_->start();
    else if (service_.phase() != GcallPhase::active)
        tick_->stop();
    const QString error = service_.takeError();
    if (!error.isEmpty())
        showSnack(error);
    arrange();
}

void GcallHost::syncRenderers()
{
    const QStringList keys = gcallStreamKeys(service_);
    for (auto it = renderers_.begin(); it != renderers_.end();) {
        if (keys.contains(it.key())) {
            ++it;
            continue;
        }
        // Once the key has left ready_, renderer() no longer hands this object out. deleteLater()
        // keeps it alive until control returns to the event loop, so it outlasts the arrange()
        // that ends onChanged().
        ready_.remove(it.key());
        it.value()->setStream(nullptr);
        it.value()->dispose();
        it.value()->deleteLater();
        it = renderers_.erase(it);
    }
    for (const QString& key : keys) {
        if (rtc::VideoRenderer* r = renderers_.value(key)) {
            // A renderer that is still starting is left alone; the coroutine below gives it its
            // stream.
            if (ready_.contains(key)) {
                const rtc::StreamPtr stream = gcallStreamOf(service_, key);
                if (r->stream() != stream)
                    r->setStream(stream);
                else
                    r->refresh();
            }
            continue;
        }
        auto* r = new rtc::VideoRenderer;
        // Inserted before the wait, so a change arriving during the start finds the key and makes
        // no second renderer. If the start fails, the entry stays without being ready and is not
        // tried again until its key has gone and come back.
        renderers_.insert(key, r);
        QPointer<GcallHost> self(this);
        QPointer<rtc::VideoRenderer> made(r);
        [](QPointer<GcallHost> self, QPointer<rtc::VideoRenderer> made, QString key) -> QCoro::Task<> {
            try {
                co_await made->initialize();
            } catch (const std::exception& e) {
                qWarning("a group-call video renderer did not start: %s", e.what());
                co_return;
            }
            // During the wait the key may have been dropped, or dropped and added again with a new
            // renderer; just the one still in the map may go on. The stream is looked up now,
            // since it may have changed as well.
            if (!self || !made || self->renderers_.value(key) != made.data())
                co_return;
            made->setStream(gcallStreamOf(self->service_, key));
            self->ready_.insert(key);
            self->arrange();
        }(self, made, key);
    }
}

void GcallHost::arrange()
{
    const GcallPhase phase = service_.phase();
    const bool incoming = phase == GcallPhase::incoming;
    // Ended counts as in the call, so the screen or the small box stays up during that phase.
    // Minimizing has no effect on an incoming call.
    const bool inCall = phase == GcallPhase::joining || phase == GcallPhase::active || phase == GcallPhase::ended;
    const bool full = inCall && !service_.minimized();
    incoming_->setVisible(incoming);
    screen_->setVisible(full);
    mini_->setVisible(inCall && !full);
    if (incoming) {
        incoming_->setGeometry(rect());
        incoming_->refresh();
        incoming_->raise();
    } else if (full) {
        screen_->setGeometry(rect());
        screen_->refresh(now());
        screen_->raise();
    } else if (inCall) {
        mini_->refresh(now());
        mini_->place(size());
        mini_->raise();
    }
    // Each raise() above puts an overlay on top, so the snack has to be raised last to stay
    // readable.
    if (snack_)
        snack_->raise();
}

void GcallHost::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // Hidden overlays are resized too.
    incoming_->setGeometry(rect());
    screen_->setGeometry(rect());
    mini_->place(size());
    placeCallSnack(this, snack_);
}

void GcallHost::showSnack(const QString& text) { showCallSnack(this, snack_, QStringLiteral("gcallSnack"), text); }

} // namespace kesh::ui::calls
