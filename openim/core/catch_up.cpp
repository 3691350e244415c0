/*
 * Brings the local store level with the server's sequence numbers, one conversation after another.
 * A run asks for the newest numbers, creates missing conversations, applies settings and read
 * marks, then stores the missing messages page by page. Conversations changed meanwhile gather in
 * batch_ and are announced together when the round ends. The store may close while a coroutine is
 * suspended, so isOpen() is checked again after a pull before anything is written. History
 * requests share the same splitting pull but leave the synced mark alone.
 */
#include "openim/core/catch_up.h"

#include "openim/core/api_client.h"
#include "openim/core/listener_events.h"
#include "openim/core/local_store.h"
#include "openim/core/message_sync.h"
#include "openim/core/read_marks.h"
#include "openim/core/sdk.h"

#include <utility>
#include <vector>

namespace openim {
namespace {

constexpr qint64 catchUpPullBatch = 200;
constexpr qint64 freshDeviceHistory = 100; // messages fetched per conversation on a new device

// What the API client reports for a reply it cannot parse.
bool isUnreadableReply(const SdkError& e)
{
    // Code and text must both match: ErrNetwork also stands for a lost connection, which splitting
    // a range cannot cure. If the API client's wording changes, this text must change with it, or
    // one bad message fails the whole catch-up.
    return e.code == ErrNetwork && e.message == QLatin1String("unreadable server reply");
}

// A pulled item the core can store: an object with a client id.
bool isUsableMessage(const QJsonValue& item)
{
    return item.isObject() && !item.toObject().value("clientMsgID").toString().isEmpty();
}

} // namespace

void CatchUp::start()
{
    // A QCoro task starts at once and keeps going when its handle is dropped, so start() returns
    // at the first suspension and the rest runs from the event loop.
    run();
}

bool CatchUp::defer(const QString& conversationId)
{
    // On false the conversation is not kept, so announcing it is left to the caller.
    if (batching_)
        batch_.insert(conversationId);
    return batching_;
}

QCoro::Task<> CatchUp::run()
{
    // Two runs at once would pull the same pages and share batch_. A later call only sets again_,
    // and however many arrive during a round, they add one more round.
    if (syncing_) {
        again_ = true;
        co_return;
    }
    syncing_ = true;
    // Read once before any work, so the start and end events of a run agree. "synced" is written
    // only after a run without failure, so a first sync that broke off still counts as fresh next
    // time.
    const bool fresh = sdk_.store().value("synced").isEmpty();
    sdk_.emitEvent(Listener::Conversation, events::SyncStart, QJsonObject{{"reinstalled", fresh}});
    bool failed = false;
    do {
        again_ = false;
        batching_ = true;
        try {
            QJsonObject none;
            QCoro::Task<QJsonValue> task = sdk_.api().call("msg/newest_seq", std::move(none));
            const QJsonObject convs = (co_await std::move(task)).toObject().value("conversations").toObject();
            for (auto it = convs.begin(); it != convs.end(); ++it) {
                if (!sdk_.store().isOpen())
                    break;
                const QString cid = it.key();
                const QJsonObject info = it.value().toObject();
                const qint64 serverMax = info.value("maxSeq").toInteger();
                const qint64 minSeq = info.value("minSeq").toInteger();
                // Must be read before ensureConversation creates the entry, since it decides
                // further down whether only the recent messages are taken.
                const bool known = sdk_.store().conversation(cid).has_value();
                if (!known && serverMax > 0) {
                    // For example "sg_42" is created with type 3 and target "42"; any other id
                    // gets type 1 and the peer found by peerOf.
                    const bool group = cid.startsWith("sg_");
                    sync_.ensureConversation(cid, group ? 3 : 1, group ? cid.mid(3) : peerOf(cid, sdk_.userId()));
                }
                if (sync_.applySettings(cid, info.value("settings").toObject()))
                    batch_.insert(cid);
                if (!sdk_.store().conversation(cid))
                    continue;
                if (reads_.takeOwnMark(cid, info.value("hasReadSeq").toInteger())) {
                    sync_.touchConversation(cid, false); // unread count and mention mark follow
                    batch_.insert(cid);
                }
                // With synced 120, minSeq 150 and serverMax 500, begin is 151 and the pages are
                // 151-350 and 351-500. When begin is past serverMax, nothing is pulled.
                qint64 begin = qMax(sdk_.store().syncedSeq(cid) + 1, minSeq + 1);
                if (!known) {
                    // A new device takes the recent messages; history pages fetch the rest.
                    begin = qMax(begin, serverMax - freshDeviceHistory + 1);
                    // With serverMax 500 the first pull covers 401-500, exactly 100 messages, and
                    // 401 is kept as the floor.
                    sdk_.store().setValue("floor/" + cid, QString::number(begin));
                }
                for (qint64 b = begin; b <= serverMax; b += catchUpPullBatch) {
                    const qint64 e = qMin(serverMax, b + catchUpPullBatch - 1);
                    QCoro::Task<QJsonArray> pull = pullReadable(cid, b, e);
                    const QJsonArray list = co_await std::move(pull);
                    if (!sdk_.store().isOpen())
                        break;
                    // A page is stored in one transaction with its synced mark:
                    // a failure leaves neither, and the page is fetched again.
                    LocalStore::Transaction tx(sdk_.store());
                    for (const QJsonValue& m : list) {
                        if (isUsableMessage(m))
                            sync_.apply(m.toObject(), MessageSync::Mode::CatchUp);
                        else
                            sdk_.appendLog("catch-up: skipped an unusable message in " + cid);
                    }
                    // Past anything skipped: one bad message never stalls the conversation.
                    sdk_.store().setSyncedSeq(cid, e);
                    tx.commit();
                }
                reads_.takePeerMarks(cid, info);
            }
        } catch (const SdkError& e) {
            // An error ends the round for the remaining conversations too. Pages already committed
            // keep their synced mark, so the next run continues after them.
            sdk_.appendLog("catch-up: " + e.message);
            failed = true;
        }
        // Cleared before announcing, and on failure too: what was stored before the error is still
        // reported.
        batching_ = false;
        if (sdk_.store().isOpen())
            announceBatch();
    } while (again_ && !failed && sdk_.store().isOpen());
    syncing_ = false;
    if (failed) {
        sdk_.emitEvent(Listener::Conversation, events::SyncFailed, QJsonObject{{"reinstalled", fresh}});
        co_return;
    }
    if (sdk_.store().isOpen())
        sdk_.store().setValue("synced", "1");
    QCoro::Task<> lists = sync_.refreshLists(true, true);
    co_await std::move(lists);
    sdk_.emitEvent(Listener::Conversation, events::SyncFinish, QJsonObject{{"reinstalled", fresh}});
}

void CatchUp::announceBatch()
{
    // Empties batch_ for the next round and leaves the loop a set that nothing else can change.
    const QSet<QString> changed = std::exchange(batch_, {});
    QJsonArray added;
    QJsonArray list;
    for (const QString& cid : changed) {
        auto c = sdk_.store().conversation(cid);
        // A hidden conversation does not get the "announced" flag, so it is still reported as new
        // if it comes through here visible later.
        if (!c || c->value("isHidden").toBool())
            continue;
        if (!c->contains("announced")) {
            (*c)["announced"] = true;
            // Saved to the store, so after a restart the conversation is reported as changed, not
            // as new.
            sdk_.store().saveConversation(*c);
            added.append(*c);
        } else {
            list.append(*c);
        }
    }
    if (!added.isEmpty())
        sdk_.emitEvent(Listener::Conversation, events::NewConversation, added);
    if (!list.isEmpty())
        sdk_.emitEvent(Listener::Conversation, events::ConversationChanged, list);
    sync_.publishTotalUnread();
}

QCoro::Task<int> CatchUp::backfill(QString conversationId, qint64 begin, qint64 end)
{
    if (end < begin)
        co_return 0;
    QCoro::Task<QJsonArray> pull = pullReadable(conversationId, begin, end);
    const QJsonArray list = co_await std::move(pull);
    if (!sdk_.store().isOpen())
        co_return 0;
    int added = 0;
    for (const QJsonValue& m : list) {
        // Counts only messages for which apply() returned true, so the result can be lower than
        // the number pulled.
        if (isUsableMessage(m))
            added += sync_.apply(m.toObject(), MessageSync::Mode::Silent) ? 1 : 0;
    }
    co_return added;
}

QCoro::Task<QJsonArray> CatchUp::pullReadable(QString conversationId, qint64 begin, qint64 end)
{
    QJsonArray out;
    // Used as a stack. If message 3 of 1-4 is unreadable, 1-4 fails and splits into 1-2 and 3-4;
    // 1-2 is read, 3-4 fails and splits, 3 is skipped and 4 is kept.
    std::vector<std::pair<qint64, qint64>> ranges{{begin, end}};
    // Stops early when the store closes and returns what it has so far, so callers check isOpen()
    // before using the list.
    while (!ranges.empty() && sdk_.store().isOpen()) {
        const auto [b, e] = ranges.back();
        ranges.pop_back();
        bool unreadable = false;
        try {
            QJsonObject req{{"conversationID", conversationId}, {"begin", b}, {"end", e}};
            QCoro::Task<QJsonValue> pull = sdk_.api().call("msg/pull_msg_by_seq", std::move(req));
            const QJsonArray list = (co_await std::move(pull)).toObject().value("messages").toArray();
            for (const QJsonValue& m : list)
                out.append(m);
        } catch (const SdkError& error) {
            // Other errors go to the caller; run() then leaves the synced mark where it was and
            // the page is pulled again later.
            if (!isUnreadableReply(error))
                throw;
            unreadable = true;
        }
        if (!unreadable)
            continue;
        if (b >= e) {
            sdk_.appendLog(QStringLiteral("pull: skipped unreadable message %1 of %2").arg(b).arg(conversationId));
            continue;
        }
        // Lower half first, so the messages keep their order.
        const qint64 mid = b + (e - b) / 2;
        ranges.emplace_back(mid + 1, e);
        ranges.emplace_back(b, mid);
    }
    co_return out;
}

} // namespace openim
