#pragma once

#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

namespace kesh::square {

// Sends a collection's order to the server one request at a time. While one
// is on its way, the newest wanted order waits and replaces any older one not
// sent yet, so a slow early request can never leave an older order behind a
// newer one. A refusal drops what waits and reports the last order the server
// accepted.
class CollOrder : public QObject {
    Q_OBJECT
public:
    using Put = std::function<QCoro::Task<>(QStringList ids)>;
    using Failed = std::function<void(const QStringList& accepted, std::exception_ptr failure)>;

    CollOrder(QStringList accepted, Put put, Failed failed, QObject* parent = nullptr);

    // The order as the screen shows it now.
    void want(QStringList ids);
    // A note left the collection (the server removed it).
    void forget(const QString& id);

    const QStringList& accepted() const { return accepted_; }
    bool sending() const { return sending_; }
    const std::optional<QStringList>& waiting() const { return waiting_; }

private:
    QCoro::Task<> pump();

    QStringList accepted_;
    Put put_;
    Failed failed_;
    std::optional<QStringList> waiting_;
    bool sending_ = false;
};

} // namespace kesh::square
