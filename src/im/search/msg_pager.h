#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <optional>

#include "openim/client/message_records.h"
#include "src/im/search/search_rows.h"
#include "src/util/one_shot.h"

namespace kesh::im::search {

// Collects search hits page by page, drops duplicates and keeps a selected hit
// to step older and newer through. Pages fetched before a clear or restart are
// dropped. Emits changed() on every change until disposed.
class MsgPager : public QObject {
    Q_OBJECT
public:
    // The page at a cursor (0: from the newest).
    using Fetch = std::function<QCoro::Task<SearchPage>(qint64 cursor)>;
    static constexpr int kDefaultWant = 20;

    explicit MsgPager(Fetch fetch, int want = kDefaultWant, QObject* parent = nullptr);

    // Loads up to `want` new hits; while a load runs, waits for that one.
    // A failed fetch sets failed() and does not throw.
    QCoro::Task<> more();
    // Selects the next older hit, loading more when needed; none at the end.
    QCoro::Task<std::optional<openim::Message>> older();
    // Selects the next newer hit; none at the newest or without a selection.
    std::optional<openim::Message> newer();
    // Ignored outside the hits.
    void select(int index);
    void restart(Fetch fetch);
    void clear();
    void dispose();

    // "3 / 40+" while more may come, "3 / 40" when done; empty without a selection.
    QString label() const;
    // The search finished without a hit.
    bool empty() const { return started_ && done_ && hits_.empty(); }

    // In arrival order; held one by one, so gathering never moves them.
    const std::deque<openim::Message>& hits() const { return hits_; }
    int hitCount() const { return int(hits_.size()); }
    int selected() const { return selected_; }
    int want() const { return want_; }
    bool started() const { return started_; }
    bool loading() const { return loading_; }
    bool failed() const { return failed_; }
    bool done() const { return done_; }

signals:
    void changed();

private:
    void notify();
    // Appends the hits not held yet; the number added.
    int take(QList<openim::Message> messages);

    Fetch fetch_;
    int want_;
    std::deque<openim::Message> hits_;
    QSet<QString> ids_;
    qint64 cursor_ = 0;
    quint64 generation_ = 0;
    bool started_ = false;
    bool loading_ = false;
    bool failed_ = false;
    bool done_ = false;
    bool disposed_ = false;
    int selected_ = -1;
    std::optional<OneShot<bool>> running_;
};

} // namespace kesh::im::search
