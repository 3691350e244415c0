/*
 * Carries the live note protocol over the business API and turns its HTTP failures into the few
 * exceptions a session acts on. connect opens a stream and wraps it in a BizSubscription, which
 * feeds arriving text through an SSE parser and hands each event to the caller's handlers. Sending
 * changes, reporting presence and asking for the version are separate coroutines that share no
 * state with the stream.
 */
#include "src/notes/live_transport.h"

#include "src/api/biz_exception.h"
#include "src/api/notes/notes_client.h"
#include "src/notes/collab.h"
#include "src/notes/sse_parser.h"
#include "src/util/caught.h"

#include <QPointer>

namespace kesh::notes {

namespace {

// 403 and 404 of the stream or the version: the note is gone for this user.
std::exception_ptr goneOr(std::exception_ptr error)
{
    // Rethrowing is the way to look inside an exception_ptr, and it must not be null. Other
    // statuses and other exception types come back unchanged; the latter are logged as well.
    try {
        std::rethrow_exception(error);
    } catch (const api::BizException& e) {
        if (e.status() == 403 || e.status() == 404)
            return std::make_exception_ptr(LiveGone());
    } catch (...) {
        logCaught(lcImCaught(), "a live note step");
    }
    return error;
}

class BizSubscription : public LiveSubscription {
public:
    BizSubscription(std::unique_ptr<api::NoteLiveStream> stream, LiveStreamHandlers handlers)
        : stream_(stream.release()), handlers_(std::move(handlers))
    {
        api::NoteLiveStream* s = stream_;
        // The stream is the context object, so these connections end with it. The lambda holds its
        // own copy of the alive flag, which can still be read after a handler has destroyed the
        // subscription and its members.
        QObject::connect(s, &api::NoteLiveStream::text, s, [this, alive = alive_](const QString& chunk) {
            // A handler may destroy this subscription: keep what the loop needs.
            const QStringList events = parser_.add(chunk);
            // The handler is copied because destroying the subscription from inside it would
            // otherwise destroy the function while it runs.
            const auto onData = handlers_.onData;
            for (const QString& e : events) {
                if (!*alive)
                    return;
                onData(e);
            }
        });
        QObject::connect(s, &api::NoteLiveStream::failed, s, [this, s] {
            const auto onError = handlers_.onError;
            onError(goneOr(s->error()));
        });
        QObject::connect(s, &api::NoteLiveStream::ended, s, [this] {
            const auto onEnd = handlers_.onEnd;
            onEnd();
        });
        // Listening starts last, when all three signals are connected.
        s->listen();
    }
    ~BizSubscription() override
    {
        *alive_ = false;
        // The QPointer is null if the stream was deleted elsewhere. Disconnecting comes first,
        // since deleteLater leaves the stream alive for a while and its signals would reach
        // lambdas whose `this` is gone.
        if (stream_) {
            stream_->disconnect();
            // Possibly inside the stream's own signal: delete it from the loop.
            stream_->deleteLater();
        }
    }

private:
    QPointer<api::NoteLiveStream> stream_;
    LiveStreamHandlers handlers_;
    SseParser parser_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

std::unique_ptr<LiveSubscription> BizLiveTransport::connect(const QString& noteId, const QString& cid, qint64 since,
                                                            LiveStreamHandlers handlers)
{
    return std::make_unique<BizSubscription>(biz_.notes().noteLive(noteId, cid, since), std::move(handlers));
}

// The coroutines below keep their client in their own frame: the transport
// may be gone when they resume.
QCoro::Task<> BizLiveTransport::postOps(QString noteId, qint64 base, delta::Delta change, QString cid)
{
    api::NotesClient notes = biz_.notes();
    try {
        co_await notes.postNoteOps(noteId, base, deltaToWire(change), cid);
    } catch (const api::BizException& e) {
        const int status = e.status();
        if (status == 400 || status == 409)
            throw OpsRejected();
        if (status == 404)
            throw LiveGone();
        // Any other HTTP status, 403 and 500 alike, ends here. A BizException without a positive
        // status is rethrown as it is.
        if (status > 0)
            throw OpsRetry();
        throw;
    }
}

QCoro::Task<> BizLiveTransport::presence(QString noteId, QString cid, std::optional<api::NoteSel> sel)
{
    api::NotesClient notes = biz_.notes();
    std::optional<std::pair<qint64, qint64>> range;
    if (sel)
        range = std::pair{sel->index, sel->length};
    // Failures are not translated here, so the caller sees the API's own exceptions.
    co_await notes.notePresence(noteId, cid, range);
}

QCoro::Task<qint64> BizLiveTransport::version(QString noteId)
{
    api::NotesClient notes = biz_.notes();
    try {
        // The version is read from the fetched note record, so each call requests the note itself.
        const api::Note note = co_await notes.note(noteId);
        co_return note.version;
    } catch (const api::BizException& e) {
        if (e.status() == 403 || e.status() == 404)
            throw LiveGone();
        throw;
    }
}

} // namespace kesh::notes
