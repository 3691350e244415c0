#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/api/live/live_records.h"
#include "src/util/observable.h"

class QLabel;

namespace kesh::im {
class LiveShares;
}

namespace kesh::ui::us {

// The live-location side of the distance row.
struct PairDistanceSource {
    im::LiveShares* shares = nullptr;
    Observable<std::optional<api::LiveFix>>* fix = nullptr;
    std::function<QCoro::Task<api::LiveShareDetail>(QString shareID)> detail;

    // Empty parts while the account's live stores are not installed.
    static PairDistanceSource fromIm();
};

// "Distance" and how far the peer is while we share live locations, else
// "off". The peer's point is fetched once per share; only my own fix moves.
class PairDistance : public QWidget {
    Q_OBJECT
public:
    PairDistance(QString userID, PairDistanceSource source, QWidget* parent = nullptr);

    QString value() const;

private:
    void refresh();
    QCoro::Task<> fetch(QString shareID);

    QString userID_;
    PairDistanceSource src_;
    std::optional<QString> shareID_;
    bool known_ = false; // a share id (or none) was seen
    std::optional<api::LivePoint> peer_;
    QLabel* value_;
};

} // namespace kesh::ui::us
