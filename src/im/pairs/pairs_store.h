#pragma once

#include "src/api/pairs/pair_records.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>

namespace kesh::im {

// The signed-in account's pairs and pending invitations. Only the answer of
// the newest load of the current attachment is applied.
class Pairs : public QObject {
    Q_OBJECT
public:
    using Loader = std::function<QCoro::Task<kesh::api::PairsStatus>()>;

    explicit Pairs(Loader loader, QObject* parent = nullptr);

    void attach();
    void detach();
    QCoro::Task<> load();
    void set(kesh::api::PairsStatus status);

    const kesh::api::PairsStatus& status() const { return status_; }
    bool attached() const { return attached_; }
    bool isCouple(const QString& userID) const { return status_.isCouple(userID); }
    QStringList peers() const { return status_.peers(); }
    std::optional<kesh::api::Pair> of(const QString& userID) const { return status_.of(userID); }

signals:
    void changed();

private:
    Loader loader_;
    kesh::api::PairsStatus status_;
    bool attached_ = false;
    quint64 generation_ = 0;
};

} // namespace kesh::im
