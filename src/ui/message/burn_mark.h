#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

#include "openim/client/message_records.h"

namespace kesh {
class ObservableSignal;
}

namespace kesh::ui::message {

class TimelineModel;

// The countdown beside a burn-after-reading bubble: the fire sign with the
// kept text, with the seconds left, or alone.
QString burnMarkText(bool kept, std::optional<qint64> remaining);

// Keeps the burn marks of a timeline current: on every change of ticks each
// burn-after-reading row gets its mark again, and only rows whose mark
// changed are updated.
class BurnMarkTicker : public QObject {
    Q_OBJECT
public:
    struct Source {
        std::function<bool(const openim::Message&)> isBurn;
        std::function<bool(const QString& clientMsgID)> kept;
        std::function<std::optional<qint64>(const QString& clientMsgID)> remaining;
    };
    BurnMarkTicker(TimelineModel* model, ObservableSignal* ticks, Source source, QObject* parent = nullptr);

    // Marks every row now; gives how many rows changed.
    int refresh();

private:
    QPointer<TimelineModel> model_;
    Source source_;
    bool refreshing_ = false;
};

} // namespace kesh::ui::message
