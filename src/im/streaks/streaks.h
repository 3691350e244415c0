#pragma once

#include "src/api/pairs/streak_records.h"

#include <QHash>
#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace kesh::im {

// "🔥" and the count, with "⏳" when less than four hours remain; none below
// a count of 3 or once expired.
std::optional<QString> streakBadge(qint64 count, qint64 expiresMs, qint64 nowMs);

// The signed-in account's chat streaks, reloaded every five minutes while
// attached. Only the newest load of the current attachment is applied.
class Streaks : public QObject {
    Q_OBJECT
public:
    using Loader = std::function<QCoro::Task<QHash<QString, kesh::api::Streak>>()>;
    using Clock = std::function<qint64()>; // ms since the epoch

    Streaks(Loader loader, Clock clock, QObject* parent = nullptr);

    void attach();
    void detach();
    QCoro::Task<> load();
    void set(QHash<QString, kesh::api::Streak> map);

    const QHash<QString, kesh::api::Streak>& map() const { return map_; }
    bool attached() const { return attached_; }
    bool refreshing() const { return timer_.isActive(); }
    std::optional<kesh::api::Streak> of(const QString& peer) const;
    std::optional<QString> badgeFor(const QString& peer) const;

signals:
    void changed();

private:
    Loader loader_;
    Clock clock_;
    QHash<QString, kesh::api::Streak> map_;
    QTimer timer_;
    bool attached_ = false;
    quint64 generation_ = 0;
};

} // namespace kesh::im
