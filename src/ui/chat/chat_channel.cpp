/*
 * Keeps a channel's settings and post statistics for a chat page and redraws the rows when they
 * change. Settings come first: loadChannel stores them, creates the view batcher and schedules a
 * sweep, which hands the visible posts to the batcher and asks for statistics that are missing.
 * Reactions are shown at once, then replaced by the server's answer or put back on failure. The
 * coroutines resume on an object that may be gone or closed, so they check a QPointer before
 * touching members, and loading flags keep a second request of the same sort from starting.
 */
#include "src/ui/chat/chat_channel.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>

#include "src/api/channels/channels_client.h"
#include "src/im/channels/channel_book.h"
#include "src/im/channels/channel_rules.h"
#include "src/im/channels/one_shot_timers.h"
#include "src/im/channels/view_batcher.h"
#include "src/im/im.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/widgets/err_text.h"

namespace kesh::ui::chat {

namespace {

// The batcher's one-shot timers over the page's timer factory (tests fire them by hand).
class ChannelPageShots : public channels::OneShotTimers {
public:
    explicit ChannelPageShots(im::TimerFactory make) : make_(std::move(make)) {}
    int start(int ms, std::function<void()> fire) override
    {
        // Spent shots go here, never from inside their own callback.
        for (auto it = shots_.begin(); it != shots_.end();)
            it = it.value()->isActive() ? std::next(it) : shots_.erase(it);
        // The counter is raised before use, so ids start at 1 and 0 is not handed out.
        const int id = ++next_;
        std::shared_ptr<im::Timer> timer = make_();
        timer->start(ms, std::move(fire));
        shots_.insert(id, std::move(timer));
        return id;
    }
    void cancel(int id) override { shots_.remove(id); }

private:
    im::TimerFactory make_;
    int next_ = 0;
    QHash<int, std::shared_ptr<im::Timer>> shots_;
};

QCoro::Task<> channelReportView(im::Im* im, QString groupID, qint64 seq)
{
    auto reporting = im->biz().channels().reportChannelView(std::move(groupID), seq);
    co_await std::move(reporting);
}

} // namespace

// The lambdas that take im hold it by reference, so it must outlive every copy of the returned
// api. The settings go through the shared ChannelBook instead, so they need no im.
ChatChannelApi ChatChannelApi::fromIm(im::Im& im)
{
    ChatChannelApi a;
    a.loadInfo = [](QString groupID) { return channels::ChannelBook::I().load(std::move(groupID)); };
    a.cachedInfo = [](QString groupID) { return channels::ChannelBook::I().infoOf(groupID); };
    a.stats = [&im](QString groupID, QList<qint64> seqs) { return im.biz().channels().channelStats(std::move(groupID), std::move(seqs)); };
    a.reportView = [&im](QString groupID, qint64 seq) { return channelReportView(&im, std::move(groupID), seq); };
    a.reactPost = [&im](QString groupID, qint64 seq, QString emoji) {
        return im.biz().channels().reactChannelPost(std::move(groupID), seq, std::move(emoji));
    };
    a.reactComment = [&im](QString groupID, QString commentID, QString emoji) {
        return im.biz().channels().reactChannelComment(std::move(groupID), std::move(commentID), std::move(emoji));
    };
    return a;
}

ChatChannel::ChatChannel(ChatPageState& state, ChatChannelApi api, ChatChannelFacts facts, QObject* parent)
    : QObject(parent), s_(state), api_(std::move(api)), facts_(std::move(facts)), sweepTimer_(state.makeTimer()),
      batcherTimers_(std::make_unique<ChannelPageShots>(state.deps().timers ? state.deps().timers : im::qtTimers()))
{
    // Settings already in the book let the first rows be drawn with them, without a request. No
    // batcher is made here; that waits for loadChannel to succeed.
    if (api_.cachedInfo && s_.groupID())
        info_ = api_.cachedInfo(*s_.groupID());
}

// The batcher is also a QObject child, but children are deleted in the base destructor, after
// batcherTimers_ has already gone. Deleting it here keeps the order right; after close() the
// pointer is null and the delete does nothing.
ChatChannel::~ChatChannel()
{
    // The batcher uses the timers; it goes first.
    delete batcher_.data();
}

std::optional<api::ChannelStat> ChatChannel::statOf(qint64 seq) const
{
    const auto it = stats_.constFind(seq);
    return it == stats_.cend() ? std::nullopt : std::optional<api::ChannelStat>(*it);
}

QString ChatChannel::groupID() const { return s_.groupID().value_or(QString()); }

qint64 ChatChannel::nowMs() const { return facts_.now ? facts_.now() : QDateTime::currentMSecsSinceEpoch(); }

bool ChatChannel::onScreen() const { return facts_.onScreen ? facts_.onScreen() : s_.inFront(); }

QCoro::Task<> ChatChannel::loadChannel()
{
    QPointer<ChatChannel> self(this);
    if (channelLoading_ || closed_ || !api_.loadInfo || groupID().isEmpty())
        co_return;
    channelLoading_ = true;
    try {
        auto loading = api_.loadInfo(groupID());
        api::ChannelInfo record = co_await std::move(loading);
        if (!self)
            co_return;
        // The flag must be cleared on this early way out as well, or later loads would return at
        // the first check for good.
        if (!s_.shown() || closed_) {
            channelLoading_ = false;
            co_return;
        }
        info_ = record;
        // The batcher is made once, on the first successful load. Its send function holds copies
        // of the call and the group ID, not this object. Later loads only move its floor, so what
        // it has already seen is kept.
        if (!batcher_ && api_.reportView) {
            const QString gid = groupID();
            channels::ViewBatcher::Send send = [report = api_.reportView, gid](qint64 seq) { return report(gid, seq); };
            batcher_ = new channels::ViewBatcher(std::move(send), record.convertedSeq, batcherTimers_.get(), this);
        } else if (batcher_) {
            batcher_->setFloor(record.convertedSeq);
        }
        ++version_;
        s_.rebuild();
        emit changed();
        sweepSoon();
    } catch (const std::exception& e) {
        qWarning("channel information: %s", e.what());
    }
    if (!self)
        co_return;
    channelLoading_ = false;
}

void ChatChannel::sweepSoon()
{
    if (closed_ || !facts_.isChannel || !facts_.isChannel())
        return;
    sweepTimer_->start(kSweepDelayMs, [this] { sweepNow(); });
}

void ChatChannel::sweepNow()
{
    if (closed_ || !s_.shown() || !onScreen())
        return;
    const QList<qint64> seqs = facts_.visibleSeqs ? facts_.visibleSeqs() : QList<qint64>();
    // Views are reported only with a role above 0, so a reader without a member record adds none.
    if (batcher_ && facts_.role && facts_.role() > 0)
        for (qint64 seq : seqs)
            batcher_->saw(seq);
    // Judged over all visible seqs, while refresh looks only at those statSeqs keeps, so this can
    // start a refresh that ends without a request.
    const bool missing = std::any_of(seqs.cbegin(), seqs.cend(), [this](qint64 seq) { return !stats_.contains(seq); });
    if (missing) {
        auto refreshing = refresh(false);
        Q_UNUSED(refreshing);
    }
}

QCoro::Task<> ChatChannel::refresh(bool force)
{
    QPointer<ChatChannel> self(this);
    if (closed_ || !s_.shown() || !facts_.isChannel || !facts_.isChannel() || !onScreen())
        co_return;
    // Awaited before the visible seqs are read, so that one's own posts that have just received a
    // seq are counted among them.
    if (facts_.fillSeqs) {
        auto filling = facts_.fillSeqs();
        co_await std::move(filling);
        if (!self || !s_.shown() || closed_)
            co_return;
    }
    // Without settings there is no convertedSeq to filter by. A successful load ends in sweepSoon,
    // which comes back here if statistics are still missing.
    if (!info_) {
        auto loading = loadChannel();
        co_await std::move(loading);
        co_return;
    }
    QList<std::optional<qint64>> visible;
    if (facts_.visibleSeqs)
        for (qint64 seq : facts_.visibleSeqs())
            visible.append(seq);
    const QList<qint64> seqs = channels::statSeqs(visible, info_->convertedSeq);
    // A request in flight stops even a forced refresh; force only passes over the quiet time
    // below.
    if (seqs.isEmpty() || statsLoading_ || !api_.stats)
        co_return;
    const qint64 now = nowMs();
    const bool allKnown = std::all_of(seqs.cbegin(), seqs.cend(), [this](qint64 seq) { return stats_.contains(seq); });
    // With all seqs known, a call 10000 ms after the last request returns here and one at 15000 ms
    // asks again. A single unknown seq is asked for at once.
    if (!force && now - statsTime_ < kStatsQuietMs && allKnown)
        co_return;
    // Set before the request, so a failed one also starts the quiet time for posts already known.
    statsTime_ = now;
    statsLoading_ = true;
    try {
        auto asking = api_.stats(groupID(), seqs);
        const QMap<qint64, api::ChannelStat> answer = co_await std::move(asking);
        if (!self)
            co_return;
        if (s_.shown()) {
            for (auto it = answer.cbegin(); it != answer.cend(); ++it)
                stats_.insert(it.key(), it.value());
            ++version_;
            s_.rebuild();
            emit changed();
        }
    } catch (const std::exception& e) {
        qWarning("channel statistics: %s", e.what());
    }
    if (!self)
        co_return;
    statsLoading_ = false;
}

void ChatChannel::putStat(qint64 seq, const api::ChannelStat& stat)
{
    stats_.insert(seq, stat);
    ++version_;
    s_.rebuild();
    emit changed();
}

// Shows the tap before the server has answered. stat is the state before the tap: the request is
// worked out from it, and a failure puts its reactions back. Both outcomes replace only the
// reactions in the statistics held by then, so a refresh that arrived meanwhile keeps its other
// figures. A seq below 1 means the message has none yet, and nothing happens.
QCoro::Task<> ChatChannel::reactPost(qint64 seq, QString emoji)
{
    QPointer<ChatChannel> self(this);
    if (!api_.reactPost || seq < 1)
        co_return;
    const api::ChannelStat stat = statOf(seq).value_or(api::ChannelStat{});
    putStat(seq, stat.copyWith(std::nullopt, stat.reactions.tapped(emoji)));
    QString failure;
    try {
        auto reacting = api_.reactPost(groupID(), seq, stat.reactions.requestFor(emoji));
        const api::Reactions answer = co_await std::move(reacting);
        if (!self || !s_.shown())
            co_return;
        putStat(seq, statOf(seq).value_or(stat).copyWith(std::nullopt, answer));
        co_return;
    } catch (...) {
        failure = errText(std::current_exception());
    }
    if (!self || !s_.shown())
        co_return;
    putStat(seq, statOf(seq).value_or(stat).copyWith(std::nullopt, stat.reactions));
    interactFailed(failure);
}

void ChatChannel::putLatest(qint64 seq, const QString& commentID, const api::Reactions& reactions)
{
    // Only statistics held for the post are changed; a comment gone from them stays gone.
    const auto it = stats_.constFind(seq);
    if (it == stats_.cend() || !s_.shown())
        return;
    QList<api::ChannelComment> latest = it->latest;
    for (api::ChannelComment& c : latest)
        if (c.id == commentID)
            c = c.withReactions(reactions);
    putStat(seq, it->copyWith(latest));
}

// Follows the same steps as reactPost, with comment as the state before the tap. It needs no check
// of its own for a hidden page, since putLatest and interactFailed both make it.
QCoro::Task<> ChatChannel::reactLatest(qint64 seq, api::ChannelComment comment, QString emoji)
{
    QPointer<ChatChannel> self(this);
    if (!api_.reactComment || comment.id.isEmpty())
        co_return;
    putLatest(seq, comment.id, comment.reactions.tapped(emoji));
    QString failure;
    try {
        auto reacting = api_.reactComment(groupID(), comment.id, comment.reactions.requestFor(emoji));
        const api::Reactions answer = co_await std::move(reacting);
        if (!self)
            co_return;
        putLatest(seq, comment.id, answer);
        co_return;
    } catch (...) {
        failure = errText(std::current_exception());
    }
    if (!self)
        co_return;
    putLatest(seq, comment.id, comment.reactions);
    interactFailed(failure);
}

void ChatChannel::interactFailed(const QString& text)
{
    if (!s_.shown())
        return;
    s_.say(text);
    // The channel's settings and statistics are asked for again.
    [](QPointer<ChatChannel> self) -> QCoro::Task<> {
        // The lambda captures nothing and takes the pointer as a parameter: a parameter is copied
        // into the coroutine's frame, while captures would die with the temporary lambda at the
        // first suspension.
        auto loading = self->loadChannel();
        co_await std::move(loading);
        if (!self)
            co_return;
        auto refreshing = self->refresh(true);
        co_await std::move(refreshing);
    }(QPointer<ChatChannel>(this));
}

void ChatChannel::close()
{
    if (closed_)
        return;
    // Set first, so that sweeps, loads and refreshes from here on return early and a load still
    // waiting cannot create a new batcher. The flush must come before dispose, while the batcher
    // can still send what it holds.
    closed_ = true;
    sweepTimer_->stop();
    if (batcher_) {
        batcher_->flush();
        batcher_->dispose();
        // A report in flight ends on its own; the batcher no longer hears of it.
        batcher_->deleteLater();
        batcher_ = nullptr;
    }
}

} // namespace kesh::ui::chat

#include "moc_chat_channel.cpp"
