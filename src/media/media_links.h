#pragma once

#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace kesh::media {

// Remembers where media addresses redirect to, for one hour.
class MediaLinks {
public:
    using Clock = std::function<qint64()>; // microseconds

    static MediaLinks& I();
    MediaLinks();

    // The address to fetch in place of url; never fails.
    QCoro::Task<QString> resolve(QString url);

    void setClock(Clock clock) { clock_ = std::move(clock); }
    void clear() { table_.clear(); }

private:
    struct Resolved {
        QString url;
        qint64 at = 0;
    };
    QHash<QString, Resolved> table_;
    Clock clock_;
};

} // namespace kesh::media
