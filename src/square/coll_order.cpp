/*
 * Sends orders through a single pump loop: want starts it when none is running, and otherwise
 * leaves the order for the loop to take up after its current request.
 */
#include "src/square/coll_order.h"

#include <QPointer>

namespace kesh::square {

CollOrder::CollOrder(QStringList accepted, Put put, Failed failed, QObject* parent)
    : QObject(parent), accepted_(std::move(accepted)), put_(std::move(put)), failed_(std::move(failed))
{
}

void CollOrder::want(QStringList ids)
{
    waiting_ = std::move(ids);
    if (!sending_)
        pump();
}

void CollOrder::forget(const QString& id)
{
    accepted_.removeAll(id);
    if (waiting_)
        waiting_->removeAll(id);
}

QCoro::Task<> CollOrder::pump()
{
    QPointer<CollOrder> self(this);
    sending_ = true;
    while (waiting_) {
        const QStringList ids = *waiting_;
        // Emptied before the wait, so an order that want sets during the request is seen as new.
        waiting_.reset();
        std::exception_ptr failure;
        try {
            QCoro::Task<> putting = put_(ids);
            co_await std::move(putting);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            // The state is reset before the callback, so failed_ may call want and start a new
            // loop.
            waiting_.reset();
            sending_ = false;
            if (failed_)
                failed_(accepted_, failure);
            co_return;
        }
        accepted_ = ids;
    }
    sending_ = false;
}

} // namespace kesh::square
