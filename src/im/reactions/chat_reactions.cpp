/*
 * Keeps a chat's reactions in step with the server by polling, and shows the user's own taps ahead
 * of the server's answer. refresh merges a full or partial reply into the map, while pick writes
 * its guess to the same map and then replaces it with the answer or rolls it back. Both hold a
 * guarded pointer across the await, because the object may be deleted while they are suspended.
 */
#include "src/im/reactions/chat_reactions.h"

#include <QJsonValue>

#include "src/im/channels/channel_interactions.h"

namespace kesh::reactions {

namespace {

QJsonObject objectOr(const QJsonValue& v) { return v.isObject() ? v.toObject() : QJsonObject(); }

// A numeric version becomes text because the query takes it back as text; other types give an
// empty one.
QString versionText(const QJsonValue& v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toInteger());
    return {};
}

} // namespace

QStringList reactionIDs(const QList<RxMessage>& loaded)
{
    QStringList ids;
    for (const RxMessage& m : loaded)
        if (m.status == 2 && m.seq > 0 && m.contentType < 1000 && !m.clientMsgID.isEmpty())
            ids << m.clientMsgID;
    // The list runs oldest first, so the front is dropped: of 130 ids the first 30 go.
    if (ids.size() > kMaxQueried)
        ids = ids.mid(ids.size() - kMaxQueried);
    return ids;
}

ChatReactions::ChatReactions(QString conversationID, Api api, QObject* parent)
    : QObject(parent), conversationID_(std::move(conversationID)), api_(std::move(api))
{
}

std::optional<api::Reactions> ChatReactions::of(const QString& clientMsgID) const
{
    const auto it = map_.constFind(clientMsgID);
    return it == map_.constEnd() ? std::nullopt : std::optional<api::Reactions>(*it);
}

bool ChatReactions::needsFull(const QList<RxMessage>& loaded) const
{
    return channels::needsFullReactions(reactionIDs(loaded), queried_);
}

void ChatReactions::put(const QString& id, const std::optional<api::Reactions>& r)
{
    if (r)
        map_.insert(id, *r);
    else
        map_.remove(id);
}

QCoro::Task<> ChatReactions::refresh(QList<RxMessage> loaded)
{
    if (busy_ || !api_.query)
        co_return;
    const QStringList ids = reactionIDs(loaded);
    if (ids.isEmpty())
        co_return;
    const bool full = channels::needsFullReactions(ids, queried_);
    QPointer<ChatReactions> self(this);
    busy_ = true;
    try {
        // A full query sends an empty version instead of the held one.
        auto asking = api_.query(conversationID_, ids, full, full ? QString() : version_);
        const QJsonObject answer = co_await std::move(asking);
        if (!self)
            co_return;
        version_ = versionText(answer.value("version"));
        // Ids count as asked only after an answer arrived, so a failed query leaves them unasked.
        for (const QString& id : ids)
            queried_.insert(id);
        // Anything but a JSON true, a missing key included, is treated as changed data.
        if (answer.value("same") != QJsonValue(true)) {
            const QJsonObject counts = objectOr(answer.value("reactions"));
            const QJsonObject mine = objectOr(answer.value("mine"));
            for (const QString& id : ids) {
                // A partial query doesn't take "mine" from the reply, so the held value is carried
                // over; without this the user's own marks would vanish at the next poll.
                QJsonObject one{{"reactions", counts.value(id)}};
                if (full)
                    one.insert("mine", mine.value(id));
                else if (const auto held = of(id))
                    one.insert("mine", held->mine);
                const api::Reactions r = api::Reactions::fromJson(one);
                // An entry with nothing to show is removed from the map, not stored empty.
                put(id, r.shown().isEmpty() ? std::nullopt : std::optional<api::Reactions>(r));
            }
            emit changed();
        }
    } catch (const std::exception&) {
        // The next step tries again.
    }
    if (self)
        self->busy_ = false;
}

QCoro::Task<> ChatReactions::pick(QString clientMsgID, qint64 seq, QString emoji)
{
    QPointer<ChatReactions> self(this);
    // Kept as an optional so that a rollback can restore the absence of an entry too.
    const std::optional<api::Reactions> held = of(clientMsgID);
    const api::Reactions old = held.value_or(api::Reactions{});
    // The request is derived from the reactions before the tap, the same state the optimistic
    // update starts from.
    const QString request = old.requestFor(emoji);
    put(clientMsgID, old.tapped(emoji));
    emit changed();
    std::exception_ptr failure;
    try {
        auto reacting = api_.react(conversationID_, clientMsgID, seq, request);
        const QJsonObject answer = co_await std::move(reacting);
        if (!self)
            co_return;
        put(clientMsgID, api::Reactions::fromJson(answer));
        emit changed();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // The rollback needs a living object but the rethrow doesn't, so the caller learns of the
    // failure either way.
    if (self) {
        put(clientMsgID, held);
        emit self->changed();
    }
    std::rethrow_exception(failure);
}

} // namespace kesh::reactions

#include "moc_chat_reactions.cpp"
