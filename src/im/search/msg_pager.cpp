/*
 * Collects search hits page by page from a fetch coroutine and moves a selection through them. One
 * fetch loop runs per generation; other callers of more() wait for it, and older() calls more()
 * when the selection reaches the end. clear() and dispose() raise the generation, which a
 * suspended loop compares on resuming, so a late page is dropped.
 */
#include "src/im/search/msg_pager.h"

#include <QPointer>


namespace kesh::im::search {

MsgPager::MsgPager(Fetch fetch, int want, QObject* parent) : QObject(parent), fetch_(std::move(fetch)), want_(want) {}

void MsgPager::notify()
{
    if (!disposed_)
        emit changed();
}

int MsgPager::take(QList<openim::Message> messages)
{
    int added = 0;
    for (openim::Message& m : messages) {
        QString id = m.clientMsgID.value_or(QString());
        // Repeated ids aren't counted, so the target in more() refers to new hits. Messages
        // without an id share the empty one, and only the first is kept.
        if (ids_.contains(id))
            continue;
        ids_.insert(std::move(id));
        hits_.push_back(std::move(m));
        ++added;
    }
    return added;
}

QCoro::Task<> MsgPager::more()
{
    if (started_ && done_)
        co_return;
    QPointer<MsgPager> self(this);
    if (running_) {
        // A local copy, since clear() or dispose() can reset the member during the wait.
        const OneShot<bool> running = *running_;
        QCoro::Task<bool> waiting = running.wait();
        co_await std::move(waiting);
        co_return;
    }
    const quint64 generation = generation_;
    OneShot<bool> finished;
    running_ = finished;
    loading_ = true;
    failed_ = false;
    notify();

    int added = 0;
    for (;;) {
        // The copy in the coroutine frame stays valid when restart() replaces the member while
        // this call is suspended.
        const Fetch fetch = fetch_;
        const qint64 cursor = cursor_;
        SearchPage page;
        bool ok = true;
        try {
            QCoro::Task<SearchPage> pending = fetch(cursor);
            page = co_await std::move(pending);
        } catch (...) {
            ok = false;
        }
        // The pointer is tested first because the generation can't be read from a deleted object.
        // The flags may belong to a newer load by now and are left alone, but waiters must still
        // be released.
        if (!self || generation != generation_) {
            finished.complete(false);
            co_return;
        }
        // The cursor stays where it was, so the next more() asks for the same page again.
        if (!ok) {
            failed_ = true;
            break;
        }
        const qint64 next = page.next;
        added += take(std::move(page.messages));
        // After the first page the cursor has to fall: 50 then 30 goes on, but 30 then 30 ends the
        // paging, which could otherwise repeat one page forever.
        const bool progress = cursor == 0 || next < cursor;
        cursor_ = next;
        started_ = true;
        if (next == 0 || !progress)
            done_ = true;
        notify();
        if (done_ || added >= want_)
            break;
    }
    loading_ = false;
    // Reset before completing, so that a waiter calling more() on resuming finds no load running.
    running_.reset();
    notify();
    finished.complete(true);
}

QCoro::Task<std::optional<openim::Message>> MsgPager::older()
{
    QPointer<MsgPager> self(this);
    // This also holds with no hits and nothing selected, as -1 >= -1, so the first call loads.
    if (selected_ >= hitCount() - 1 && (!started_ || !done_)) {
        QCoro::Task<> loading = more();
        co_await std::move(loading);
        if (!self)
            co_return std::nullopt;
    }
    if (selected_ + 1 >= hitCount())
        co_return std::nullopt;
    ++selected_;
    notify();
    // A copy first: QCoro moves from an lvalue of another type given to co_return.
    std::optional<openim::Message> hit = hits_[selected_];
    co_return hit;
}

std::optional<openim::Message> MsgPager::newer()
{
    if (selected_ <= 0)
        return std::nullopt;
    --selected_;
    notify();
    return hits_[selected_];
}

void MsgPager::select(int index)
{
    if (index < 0 || index >= hitCount())
        return;
    selected_ = index;
    notify();
}

void MsgPager::restart(Fetch fetch)
{
    fetch_ = std::move(fetch);
    clear();
}

void MsgPager::clear()
{
    ++generation_;
    running_.reset();
    hits_.clear();
    ids_.clear();
    cursor_ = 0;
    selected_ = -1;
    started_ = loading_ = failed_ = done_ = false;
    notify();
}

void MsgPager::dispose()
{
    // Unlike clear(), this keeps the hits and silences notify() for good.
    disposed_ = true;
    ++generation_;
    running_.reset();
}

QString MsgPager::label() const
{
    if (selected_ < 0)
        return {};
    // The plus marks a count that may still grow: "3 / 20+" becomes "3 / 20" once paging is done.
    const QString more = started_ && done_ ? QString() : QStringLiteral("+");
    return QStringLiteral("%1 / %2%3").arg(selected_ + 1).arg(hitCount()).arg(more);
}

} // namespace kesh::im::search

#include "moc_msg_pager.cpp"
