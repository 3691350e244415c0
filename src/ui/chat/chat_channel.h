#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "openim/client/message_records.h"
#include "src/api/channels/channel_records.h"
#include "src/im/channels/view_batcher.h"
#include "src/im/im_timer.h"

namespace kesh::im {
class Im;
}

namespace kesh::channels {
class OneShotTimers;
} // namespace kesh::channels

namespace kesh::ui::chat {

class ChatPageState;

// The comments of one channel post, opened over the chat page.
struct ChatCommentsRoute {
    QString groupID;
    qint64 seq = 0;
    openim::Message post;
    std::optional<api::ChannelStat> stat;
    QString channelName, channelFace;
    // Called once when the route closes.
    std::function<void()> closed;
};

// What a channel's chat page asks of the business API.
struct ChatChannelApi {
    // The channel's settings (kept by the channel book for the process).
    std::function<QCoro::Task<api::ChannelInfo>(QString groupID)> loadInfo;
    std::function<std::optional<api::ChannelInfo>(QString groupID)> cachedInfo;
    std::function<QCoro::Task<QMap<qint64, api::ChannelStat>>(QString groupID, QList<qint64> seqs)> stats;
    std::function<QCoro::Task<>(QString groupID, qint64 seq)> reportView;
    std::function<QCoro::Task<api::Reactions>(QString groupID, qint64 seq, QString emoji)> reactPost;
    std::function<QCoro::Task<api::Reactions>(QString groupID, QString commentID, QString emoji)> reactComment;

    static ChatChannelApi fromIm(im::Im& im);
};

// What the page tells the channel controller.
struct ChatChannelFacts {
    std::function<bool()> isChannel;
    std::function<int()> role; // own role level, 0 without a member record
    // The application is on screen and the page's route is the current one.
    std::function<bool()> onScreen;
    // Seqs of the posts now visible in the list.
    std::function<QList<qint64>()> visibleSeqs;
    // Fills in the missing seqs of one's own messages.
    std::function<QCoro::Task<>()> fillSeqs;
    std::function<qint64()> now; // ms since the epoch; none: the wall clock
};

// The channel side of a chat page: the channel's settings, the statistics of
// its posts (views, comments, reactions, latest comments), the report of the
// newest post seen and the reactions to posts.
class ChatChannel : public QObject {
    Q_OBJECT
public:
    static constexpr int kSweepDelayMs = 400;
    static constexpr qint64 kStatsQuietMs = 15000;

    ChatChannel(ChatPageState& state, ChatChannelApi api, ChatChannelFacts facts, QObject* parent = nullptr);
    ~ChatChannel() override;

    // Pages built on test doubles take their calls from the test.
    void setApi(ChatChannelApi api) { api_ = std::move(api); }
    const std::optional<api::ChannelInfo>& info() const { return info_; }
    const QMap<qint64, api::ChannelStat>& stats() const { return stats_; }
    std::optional<api::ChannelStat> statOf(qint64 seq) const;
    // None until the first channel settings arrive, and after close().
    channels::ViewBatcher* batcher() const { return batcher_; }
    bool statsLoading() const { return statsLoading_; }

    QCoro::Task<> loadChannel();
    // The visible posts are looked at 400 ms after the last call (channels only).
    void sweepSoon();
    void sweepNow();
    // Raised by one on every change of the settings or statistics.
    quint64 version() const { return version_; }
    QCoro::Task<> refresh(bool force = false);
    QCoro::Task<> reactPost(qint64 seq, QString emoji);
    // A reaction to one of the latest comments held under the post of seq.
    QCoro::Task<> reactLatest(qint64 seq, api::ChannelComment comment, QString emoji);
    // The page closes: the sweep stops, the batcher reports what it holds and goes.
    void close();

signals:
    void changed();

private:
    void interactFailed(const QString& text);
    bool onScreen() const;
    qint64 nowMs() const;
    QString groupID() const;
    void putStat(qint64 seq, const api::ChannelStat& stat);
    void putLatest(qint64 seq, const QString& commentID, const api::Reactions& reactions);

    ChatPageState& s_;
    ChatChannelApi api_;
    ChatChannelFacts facts_;
    std::optional<api::ChannelInfo> info_;
    QMap<qint64, api::ChannelStat> stats_;
    qint64 statsTime_ = 0;
    bool channelLoading_ = false;
    bool statsLoading_ = false;
    bool closed_ = false;
    quint64 version_ = 0;
    std::unique_ptr<im::Timer> sweepTimer_;
    std::unique_ptr<channels::OneShotTimers> batcherTimers_;
    QPointer<channels::ViewBatcher> batcher_;
};

} // namespace kesh::ui::chat
