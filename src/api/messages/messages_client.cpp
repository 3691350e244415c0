/*
 * Implements the message calls as coroutines that build a path and, where needed, a JSON body,
 * await the BizApi and return a record or the raw reply. Arguments are taken by value and payloads
 * are named locals, so both live in the coroutine frame while a request is pending. Two things are
 * shared by all clients in the process: the sticker matcher, which a search consults, and the
 * link-preview cache, through which overlapping requests for one address wait for a single reply.
 */
#include "src/api/messages/messages_client.h"

#include "src/api/biz_exception.h"
#include "src/api/biz_values.h"
#include "src/api/messages/link_preview_cache.h"
#include "src/util/json_strict.h"

#include <qcoro/qcorosignal.h>

namespace kesh::api {

namespace {

// An empty list gives an empty array, so the key is still sent.
QJsonArray intArray(const QList<qint64>& values)
{
    QJsonArray a;
    for (qint64 v : values)
        a.append(v);
    return a;
}

// The one matcher of the process, made on first use, so it can be set before any client exists. It
// is empty until setStickerMatcher runs.
MessagesClient::StickerMatcher& stickerMatcher()
{
    static MessagesClient::StickerMatcher matcher;
    return matcher;
}

// Runs detached from the callers that wait for the preview. It holds its own reference to the
// entry, which therefore survives eviction from the cache until the reply is in.
QCoro::Task<> fillPreview(std::shared_ptr<LinkPreviewEntry> entry, QCoro::Task<QJsonValue> request)
{
    std::optional<LinkPreview> result;
    try {
        const QJsonValue reply = co_await std::move(request);
        if (reply.isObject())
            result = LinkPreview::fromJson(reply.toObject());
    } catch (...) {
        // Any failure gives no preview.
    }
    // Must be reached on every path, hence the catch-all above: it sets done and wakes the
    // waiters, who would otherwise wait for ever after a failure.
    entry->finish(std::move(result));
}

} // namespace

MessagesClient BizApi::messages() const
{
    return MessagesClient(*this);
}

// Replaces the matcher for all clients; an empty one turns sticker matching in searches off.
void MessagesClient::setStickerMatcher(StickerMatcher matcher)
{
    stickerMatcher() = std::move(matcher);
}

QCoro::Task<QJsonValue> MessagesClient::deleteMessages(QString conversationID, QList<qint64> seqs, bool both)
{
    const QString path = QStringLiteral("/msgs/delete");
    const QJsonValue payload = QJsonObject{{"conversationID", conversationID}, {"seqs", intArray(seqs)}, {"both", both}};
    co_return co_await biz_.req("POST", path, true, &payload);
}

QCoro::Task<QJsonValue> MessagesClient::editMessage(QString conversationID, qint64 seq, QString text)
{
    const QString path = QStringLiteral("/msgs/edit");
    const QJsonValue payload = QJsonObject{{"conversationID", conversationID}, {"seq", seq}, {"text", text}};
    co_return co_await biz_.req("POST", path, true, &payload);
}

// The keys of the result come from the reply, so an id that "edits" does not list is absent from
// the map.
QCoro::Task<QHash<QString, QString>> MessagesClient::fetchEdits(QString conversationID, QStringList clientMsgIDs)
{
    const QString path = QStringLiteral("/msgs/edits");
    const QJsonValue payload = QJsonObject{{"conversationID", conversationID}, {"clientMsgIDs", QJsonArray::fromStringList(clientMsgIDs)}};
    const QJsonValue reply = co_await biz_.req("POST", path, true, &payload);
    const QJsonObject edits = replyObject(reply).value("edits").toObject();
    QHash<QString, QString> out;
    for (auto it = edits.begin(); it != edits.end(); ++it)
        out.insert(it.key(), json::textForm(it.value()));
    co_return out;
}

// Turns one kind of refusal into its own exception: status 400 with a numeric "max" in the error
// data, say 5, ends in PinLimitException(5). Every other BizException passes through unchanged.
// The body of a successful reply is dropped.
QCoro::Task<> MessagesClient::pinMessage(QString conversationID, QString clientMsgID, qint64 seq, bool forAll)
{
    const QString path = QStringLiteral("/msgs/pin");
    const QJsonValue payload = QJsonObject{{"conversationID", conversationID}, {"clientMsgID", clientMsgID}, {"seq", seq}, {"forAll", forAll}};
    // Carries the limit out of the handler, so that the new exception is thrown only after the
    // handling of the first has ended.
    std::optional<int> max;
    try {
        co_await biz_.req("POST", path, true, &payload);
    } catch (const BizException& e) {
        // An error without a data object gives an undefined limit here, which fails the number
        // test and is rethrown.
        const QJsonValue limit = e.dataObject().value_or(QJsonObject{}).value("max");
        if (e.status() != 400 || !limit.isDouble())
            throw;
        max = int(shapeChecked([&limit] { return json::strictWhole(limit); }));
    }
    if (max)
        throw PinLimitException(*max);
}

QCoro::Task<QJsonValue> MessagesClient::unpinMessage(QString conversationID, QString scope, bool all, QString clientMsgID)
{
    const QString path = QStringLiteral("/msgs/unpin");
    QJsonObject body{{"conversationID", conversationID}, {"scope", scope}};
    // With all set, clientMsgID is ignored and not sent.
    if (all)
        body.insert("all", true);
    else
        body.insert("clientMsgID", clientMsgID);
    const QJsonValue payload = body;
    co_return co_await biz_.req("POST", path, true, &payload);
}

QCoro::Task<QJsonObject> MessagesClient::queryMsgPins(QString conversationID, QString version)
{
    const QString path = QStringLiteral("/msgs/pins/query");
    const QJsonValue payload = QJsonObject{{"conversationID", conversationID}, {"version", version}, {"self", true}};
    const QJsonValue reply = co_await biz_.req("POST", path, true, &payload);
    co_return replyObject(reply);
}

QCoro::Task<QJsonObject> MessagesClient::reactToMessage(QString conversationID, QString clientMsgID, qint64 seq, QString emoji)
{
    const QString path = QStringLiteral("/msgs/reaction");
    const QJsonValue payload = QJsonObject{{"conversationID", conversationID}, {"clientMsgID", clientMsgID}, {"seq", seq}, {"emoji", emoji}};
    const QJsonValue reply = co_await biz_.req("POST", path, true, &payload);
    co_return replyObject(reply);
}

QCoro::Task<QJsonObject> MessagesClient::queryMsgReactions(QString conversationID, QStringList clientMsgIDs, bool mine, QString version)
{
    const QString path = QStringLiteral("/msgs/reactions/query");
    const QJsonValue payload = QJsonObject{{"conversationID", conversationID}, {"clientMsgIDs", QJsonArray::fromStringList(clientMsgIDs)},
                                           {"version", version}, {"mine", mine}};
    const QJsonValue reply = co_await biz_.req("POST", path, true, &payload);
    co_return replyObject(reply);
}

QCoro::Task<QJsonValue> MessagesClient::reportRead(QString conversationID)
{
    const QString path = QStringLiteral("/msgs/read");
    const QJsonValue payload = QJsonObject{{"conversationID", conversationID}};
    co_return co_await biz_.req("POST", path, true, &payload);
}

QCoro::Task<ReadCounts> MessagesClient::readCounts(QString conversationID, QList<qint64> seqs)
{
    const QString path = QStringLiteral("/msgs/read-counts");
    const QJsonValue payload = QJsonObject{{"conversationID", conversationID}, {"seqs", intArray(seqs)}};
    const QJsonValue reply = co_await biz_.req("POST", path, true, &payload);
    co_return ReadCounts::fromJson(replyObjectOrEmpty(reply));
}

// Both values are set in one arg call, which does not rescan inserted text. Set one after the
// other, an encoded slash in the id, %2F, would be taken for the marker %2. That overload needs
// texts, hence QString::number.
QCoro::Task<Readers> MessagesClient::readers(QString conversationID, qint64 seq)
{
    const QString path = QStringLiteral("/msgs/readers?conversationID=%1&seq=%2").arg(encQuery(conversationID), QString::number(seq));
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return Readers::fromJson(replyObjectOrEmpty(reply));
}

QCoro::Task<QHash<QString, GroupRead>> MessagesClient::latestReads(QList<std::pair<QString, qint64>> items)
{
    const QString path = QStringLiteral("/msgs/read-latest");
    QJsonArray list;
    for (const auto& [conv, seq] : items)
        list.append(QJsonObject{{"conversationID", conv}, {"seq", seq}});
    const QJsonValue payload = QJsonObject{{"items", list}};
    const QJsonValue reply = co_await biz_.req("POST", path, true, &payload);
    const QJsonObject reads = replyObjectOrEmpty(reply).value("reads").toObject();
    QHash<QString, GroupRead> out;
    for (auto it = reads.begin(); it != reads.end(); ++it) {
        // Entries that are no objects are skipped, so a conversation asked for can be missing from
        // the result.
        if (it.value().isObject())
            out.insert(it.key(), GroupRead::fromJson(it.value().toObject()));
    }
    co_return out;
}

// Builds the query piece by piece: conv, q, before and limit are always sent, while the sticker
// ids, the words and the kind are added only when not empty. The matcher derives ids and words
// from the same text q that is sent.
QCoro::Task<MsgPage> MessagesClient::searchMessages(QString conversationID, qint64 before, QString kind, int limit, QString q)
{
    QString path = QStringLiteral("/msgs/search?conv=") + encQuery(conversationID) + QStringLiteral("&q=") + encQuery(q);
    // Without a matcher both lists are empty and the search goes by the text alone.
    const auto [ids, words] = stickerMatcher() ? stickerMatcher()(q) : std::pair<QStringList, QStringList>{};
    // Encodes each text by itself and adds the commas afterwards, so the separators stay plain.
    auto joined = [](const QStringList& ids) {
        QStringList enc;
        for (const QString& id : ids)
            enc.append(encQuery(id));
        return enc.join(QLatin1Char(','));
    };
    if (!ids.isEmpty())
        path += QStringLiteral("&st=") + joined(ids);
    if (!words.isEmpty())
        path += QStringLiteral("&qr=") + joined(words);
    if (!kind.isEmpty())
        path += QStringLiteral("&kind=") + encQuery(kind);
    // The arg calls work on this literal before it is appended, so percent signs already in path
    // are not touched. Before 50 and limit 20 give "&before=50&limit=20".
    path += QStringLiteral("&before=%1&limit=%2").arg(before).arg(limit);
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return MsgPage::fromJson(reply);
}

QCoro::Task<QList<ScheduledMsg>> MessagesClient::scheduledMsgs(QString conversationID)
{
    const QString path = QStringLiteral("/msgs/scheduled?conv=") + encQuery(conversationID);
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return ScheduledMsg::listFrom(reply);
}

QCoro::Task<ScheduledMsg> MessagesClient::addScheduledMsg(QString conversationID, QDateTime at, ScheduledContent message)
{
    const QString path = QStringLiteral("/msgs/scheduled");
    const QJsonValue payload = scheduleBody(conversationID, at, message);
    const QJsonValue reply = co_await biz_.req("POST", path, true, &payload);
    // A reply object without a status still gives a record, whose status stays "pending".
    co_return ScheduledMsg::fromJson(replyObjectOrEmpty(reply));
}

QCoro::Task<QJsonValue> MessagesClient::rescheduleMsg(QString id, QDateTime at)
{
    const QString path = QStringLiteral("/msgs/scheduled/") + encPath(id);
    // Uses the same UTC form as scheduleBody, so a moved message is timed like a new one.
    const QJsonValue payload = QJsonObject{{"at", utcIso(at)}};
    co_return co_await biz_.req("PUT", path, true, &payload);
}

QCoro::Task<QJsonValue> MessagesClient::deleteScheduledMsg(QString id)
{
    const QString path = QStringLiteral("/msgs/scheduled/") + encPath(id);
    co_return co_await biz_.req("DELETE", path);
}

QCoro::Task<QJsonValue> MessagesClient::sendScheduledNow(QString id)
{
    const QString path = QStringLiteral("/msgs/scheduled/%1/send").arg(encPath(id));
    co_return co_await biz_.req("POST", path);
}

QCoro::Task<QJsonValue> MessagesClient::setBurn(QString peerID, qint64 seconds)
{
    const QString path = QStringLiteral("/burn/") + encPath(peerID);
    const QJsonValue payload = QJsonObject{{"seconds", seconds}};
    co_return co_await biz_.req("PUT", path, true, &payload);
}

// Gives 0 when the reply has no numeric "seconds"; the caller cannot tell this from a reported 0.
QCoro::Task<qint64> MessagesClient::burnSeconds(QString peerID)
{
    const QString path = QStringLiteral("/burn/") + encPath(peerID);
    const QJsonValue reply = co_await biz_.req("GET", path);
    const QJsonValue seconds = reply.toObject().value("seconds");
    co_return seconds.isDouble() ? shapeChecked([&seconds] { return json::strictWhole(seconds); }) : 0;
}

// The first caller for an address starts the request; later ones wait for it or take the finished
// result. A failure is kept as well, as none, so the address is not requested again while its
// entry stays in the cache.
QCoro::Task<std::optional<LinkPreview>> MessagesClient::linkPreview(QString url)
{
    auto& cache = LinkPreviewCache::instance();
    std::shared_ptr<LinkPreviewEntry> entry = cache.find(url);
    if (!entry) {
        entry = std::make_shared<LinkPreviewEntry>();
        // Inserted before the request starts, so that a call arriving meanwhile finds the pending
        // entry and sends no second request.
        cache.insert(url, entry);
        const QString path = QStringLiteral("/link/preview?url=") + encQuery(url);
        // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
        // its handle, and the result arrives through the entry.
        fillPreview(entry, biz_.req("GET", path));
    }
    // The test must come before the wait: finished is emitted once, and waiting for it after that
    // would never end. The local shared pointer keeps the entry alive during the wait, even if the
    // cache evicts it.
    if (!entry->done)
        co_await qCoro(entry.get(), &LinkPreviewEntry::finished);
    // A copy: QCoro moves from any non-const lvalue given to co_return.
    co_return std::optional<LinkPreview>(entry->result);
}

} // namespace kesh::api
