/*
 * Gathers feed events and sends them in batches after a delay. add builds an event, notes the
 * sender of the current account and starts the timer; flush takes out what is pending and sends it
 * slice by slice. Pending events belong to one account, so a change of account sends them before
 * its sender is dropped.
 */
#include "src/square/feed_events.h"

#include "src/util/caught.h"

#include <QPointer>

namespace kesh::square {

namespace {

// Each slice gets two attempts, and a slice that fails twice does not stop the next. Sender and
// events are held by value, since owner_ may change during a wait.
QCoro::Task<> sendFeedSlices(FeedSender sender, QList<OrderedJsonObject> events)
{
    for (const QList<OrderedJsonObject>& slice : kesh::api::feedEventSlices(events)) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                co_await sender.send(slice);
                break;
            } catch (...) {
                logCaught(lcImCaught(), attempt == 0 ? "sending feed events" : "sending feed events again (dropped)");
            }
        }
    }
}

} // namespace

FeedEvents& FeedEvents::I()
{
    static auto* events = new FeedEvents;
    return *events;
}

FeedEvents::FeedEvents(Seams seams, QObject* parent) : QObject(parent) { setSeams(std::move(seams)); }

FeedEvents::~FeedEvents() = default;

void FeedEvents::setSeams(Seams seams)
{
    seams_ = std::move(seams);
    if (!seams_.timers)
        seams_.timers = kesh::im::qtTimers();
    timer_ = seams_.timers();
}

void FeedEvents::add(const QString& t, const QString& p, const QString& page, kesh::api::FeedEventMeasures measures)
{
    auto event = kesh::api::feedEvent(t, p, page, measures, personalized_);
    if (!event)
        return;
    std::optional<FeedSender> sender = seams_.sender ? seams_.sender() : std::nullopt;
    if (!sender)
        return;
    if (owner_ && owner_->account != sender->account)
        accountChanged();
    owner_ = std::move(sender);
    pending_.append(*event);
    // A running timer is not restarted, so a steady stream of events cannot put off the send.
    if (!timer_->isActive())
        timer_->start(kSendDelayMs, [this] { flush(); });
}

QCoro::Task<> FeedEvents::flush()
{
    timer_->stop();
    if (pending_.isEmpty() || !owner_)
        co_return;
    // Taken before the first wait: events from now on go to the next send.
    QList<OrderedJsonObject> events = std::exchange(pending_, {});
    co_await sendFeedSlices(*owner_, std::move(events));
}

void FeedEvents::accountChanged()
{
    if (!pending_.isEmpty() && owner_)
        flush();
    owner_.reset();
}

QCoro::Task<> FeedEvents::loadSettings()
{
    if (!seams_.personalized)
        co_return;
    QPointer<FeedEvents> self(this);
    try {
        auto reading = seams_.personalized();
        const bool on = co_await std::move(reading);
        if (self)
            self->personalized_ = on;
    } catch (...) {
        // A failed read leaves the setting as it was.
        logCaught(lcImCaught(), "reading the feed setting");
    }
}

} // namespace kesh::square
