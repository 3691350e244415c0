#pragma once

#include "src/api/live/live_records.h"

#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace kesh::im {

// The signed-in account's live-location shares. Only the answer of the
// newest refresh of the current attachment is applied.
class LiveShares : public QObject {
    Q_OBJECT
public:
    using Loader = std::function<QCoro::Task<QList<kesh::api::LiveShare>>()>;
    using Clock = std::function<qint64()>; // ms since the epoch

    LiveShares(Loader loader, Clock clock, QObject* parent = nullptr);

    void attach();
    void reset();
    QCoro::Task<> refresh();

    const QList<kesh::api::LiveShare>& shares() const { return shares_; }
    bool loaded() const { return loaded_; }
    qint64 now() const { return clock_(); }

    std::optional<kesh::api::LiveShare> byId(const QString& shareID) const;
    // The first pending or active share with that peer.
    std::optional<kesh::api::LiveShare> shareWith(const QString& peer) const;
    std::optional<kesh::api::LiveShare> activeWith(const QString& peer) const;
    // Some share is active and not paused by the user.
    bool reporting() const;

signals:
    void changed();

private:
    Loader loader_;
    Clock clock_;
    QList<kesh::api::LiveShare> shares_;
    bool loaded_ = false;
    bool attached_ = false;
    quint64 generation_ = 0;
};

} // namespace kesh::im
