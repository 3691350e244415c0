#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

#include "openim/client/group_records.h"
#include "src/api/channels/channel_records.h"
#include "src/im/channels/channel_host.h"
#include "src/im/channels/channel_marker.h"
#include "src/util/observable.h"

namespace kesh::channels {

// Which groups are channels, kept from the IM SDK's group lists and changes and
// saved under "channelIDs" so that it is known before the SDK answers after a
// restart; and the channel settings loaded by chat pages. One per process.
class ChannelBook : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kPageSize = 200;
    static constexpr int kJoinTries = 12;
    static constexpr int kJoinPauseMs = 400;
    static inline const QString kSettingKey = QStringLiteral("channelIDs");

    static ChannelBook& I();
    // Tests make their own books.
    explicit ChannelBook(QObject* parent = nullptr);

    // The IM service sets its host before the first start (and may replace it).
    void setHost(std::shared_ptr<ChannelHost> host);

    bool isChannel(const std::optional<QString>& groupID) const;
    QStringList channels() const { return order_; }
    // Raised by one on every change of the channel set.
    Observable<int>& tick() { return tick_; }

    // Looks a group not yet known as a channel up once per run.
    QCoro::Task<> ensure(QString groupID);
    // Asks the IM SDK for the group, records it and tells whether it is a channel.
    QCoro::Task<bool> check(QString groupID);
    void note(const openim::GroupInfo& group);
    // Loads the saved set, listens to group changes (once per host) and starts a refresh.
    void start();
    // Rebuilds the set from the joined groups; stops recording as soon as a newer start began.
    QCoro::Task<> refresh();
    // The channel settings through the business API; failures reach the caller.
    QCoro::Task<api::ChannelInfo> load(QString groupID);
    std::optional<api::ChannelInfo> infoOf(const QString& groupID) const;
    // Waits until the IM SDK shows the group and my membership, then records it.
    QCoro::Task<> waitJoined(QString groupID);

private:
    void set(const QString& groupID, bool channel);
    void save();

    std::shared_ptr<ChannelHost> host_;
    const ChannelHost* listening_ = nullptr;
    QStringList order_;
    QSet<QString> set_;
    QSet<QString> lookedUp_;
    QHash<QString, api::ChannelInfo> infos_;
    Observable<int> tick_{0};
    quint64 generation_ = 0;
};

} // namespace kesh::channels
