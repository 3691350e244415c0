#pragma once

#include "src/api/biz_api.h"
#include "src/api/notes/note_records.h"
#include "src/delta/delta.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

// What a live note session asks of the server, and the failures it tells apart.
namespace kesh::notes {

// The note is gone for this user (deleted, or access withdrawn).
class LiveGone : public std::runtime_error {
public:
    LiveGone() : std::runtime_error("note gone") {}
};
// The server refused a change as not applicable to the note.
class OpsRejected : public std::runtime_error {
public:
    OpsRejected() : std::runtime_error("change rejected") {}
};
// The server did not take a change for another reason; worth sending again.
class OpsRetry : public std::runtime_error {
public:
    OpsRetry() : std::runtime_error("change not taken") {}
};

// An open event stream; destroying it closes the stream, and no handler runs
// after that (also when it is destroyed from inside one).
class LiveSubscription {
public:
    virtual ~LiveSubscription() = default;
};

struct LiveStreamHandlers {
    std::function<void(const QString&)> onData;       // one event text
    std::function<void(std::exception_ptr)> onError;  // LiveGone, or what the stream failed with
    std::function<void()> onEnd;                      // the server closed the stream
};

class LiveTransport {
public:
    virtual ~LiveTransport() = default;
    // since 0: the whole note.
    virtual std::unique_ptr<LiveSubscription> connect(const QString& noteId, const QString& cid, qint64 since,
                                                      LiveStreamHandlers handlers) = 0;
    // OpsRejected for 400 and 409, LiveGone for 404, OpsRetry for another
    // status; a failure without a status passes through.
    virtual QCoro::Task<> postOps(QString noteId, qint64 base, delta::Delta change, QString cid) = 0;
    virtual QCoro::Task<> presence(QString noteId, QString cid, std::optional<api::NoteSel> sel) = 0;
    // The note's current version; LiveGone for 403 and 404.
    virtual QCoro::Task<qint64> version(QString noteId) = 0;
};

// The live note protocol over the business API.
class BizLiveTransport : public LiveTransport {
public:
    explicit BizLiveTransport(api::BizApi biz) : biz_(std::move(biz)) {}

    std::unique_ptr<LiveSubscription> connect(const QString& noteId, const QString& cid, qint64 since,
                                              LiveStreamHandlers handlers) override;
    QCoro::Task<> postOps(QString noteId, qint64 base, delta::Delta change, QString cid) override;
    QCoro::Task<> presence(QString noteId, QString cid, std::optional<api::NoteSel> sel) override;
    QCoro::Task<qint64> version(QString noteId) override;

private:
    api::BizApi biz_;
};

} // namespace kesh::notes
