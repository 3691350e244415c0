/*
 * Fetches pairs through an injected coroutine and announces each replacement. A counter raised by
 * every started load and every detach lets a late answer be recognised and dropped.
 */
#include "src/im/pairs/pairs_store.h"

#include <QPointer>

namespace kesh::im {

Pairs::Pairs(Loader loader, QObject* parent) : QObject(parent), loader_(std::move(loader)) {}

void Pairs::attach()
{
    attached_ = true;
    load();
}

void Pairs::detach()
{
    attached_ = false;
    ++generation_;
    // Listeners hear of a detach only when there was something to clear.
    if (!status_.isEmpty())
        set({});
}

QCoro::Task<> Pairs::load()
{
    if (!attached_)
        co_return;
    const quint64 gen = ++generation_;
    QPointer self(this);
    try {
        kesh::api::PairsStatus status = co_await loader_();
        if (!self || !self->attached_ || self->generation_ != gen)
            co_return;
        self->set(std::move(status));
    } catch (...) {
        // The previous status stays.
    }
}

void Pairs::set(kesh::api::PairsStatus status)
{
    status_ = std::move(status);
    emit changed();
}

} // namespace kesh::im

#include "moc_pairs_store.cpp"
