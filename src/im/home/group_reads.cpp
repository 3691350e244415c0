/*
 * Works out which group chats to ask read counts for and holds the latest answer. seqLookups lists
 * own messages whose sequence number is still to be found; numbers held in knownSeqs feed
 * readsToCheck through seqOf, and its result has the form refresh takes. readFor compares the held
 * answer with a message by that same number, so a count for an older message is not returned.
 */
#include "src/im/home/group_reads.h"

#include <QPointer>

namespace kesh::home {

MsgLite liteOf(const openim::Message& m)
{
    MsgLite l;
    l.senderID = m.sendID.value_or(QString());
    l.sendTime = m.sendTime.value_or(0);
    l.contentType = int(m.contentType.value_or(0));
    l.status = int(m.status.value_or(2));
    l.isRead = m.isRead.value_or(false);
    l.isTip = false;
    return l;
}

qint64 seqOf(const openim::Message& m, const QHash<QString, qint64>& knownSeqs)
{
    const qint64 seq = m.seq.value_or(0);
    if (seq > 0)
        return seq;
    return knownSeqs.value(m.clientMsgID.value_or(QString()), 0);
}

ReadItems readsToCheck(const Conversations& conversations, const QString& me, const QHash<QString, qint64>& knownSeqs)
{
    QList<ChatLatest> items;
    for (const auto& c : conversations) {
        if (!isGroup(c))
            continue;
        const QString id = c.conversationID.value_or(QString());
        if (!c.latestMsg) {
            // Groups without a latest message are passed on as well; groupsToCheck makes the
            // choice.
            items.append({id, std::nullopt, 0});
            continue;
        }
        items.append({id, liteOf(*c.latestMsg), seqOf(*c.latestMsg, knownSeqs)});
    }
    return groupsToCheck(items, me);
}

QList<std::pair<QString, QString>> seqLookups(const Conversations& conversations, const QString& me,
                                              const QHash<QString, qint64>& knownSeqs)
{
    QList<std::pair<QString, QString>> out;
    // Without this, messages lacking a sender would compare equal to an empty me.
    if (me.isEmpty())
        return out;
    for (const auto& c : conversations) {
        if (!isGroup(c) || !c.latestMsg)
            continue;
        const openim::Message& m = *c.latestMsg;
        const QString id = m.clientMsgID.value_or(QString());
        if (m.seq.value_or(0) >= 1 || knownSeqs.value(id, 0) >= 1 || id.isEmpty())
            continue;
        // A missing status reads as 0 and drops the message; a missing content type reads as 0 and
        // keeps it.
        if (m.sendID.value_or(QString()) != me || m.status.value_or(0) != 2 || m.contentType.value_or(0) >= 1000)
            continue;
        out.append({c.conversationID.value_or(QString()), id});
        if (out.size() == 50)
            break;
    }
    return out;
}

QString readsSignature(const ReadItems& items)
{
    QString s;
    // Order counts: a with 3 and then b with 7 give "(a, 3)(b, 7)", the reverse order another
    // text.
    for (const auto& [id, seq] : items)
        s += QStringLiteral("(%1, %2)").arg(id).arg(seq);
    return s;
}

GroupReads& GroupReads::I()
{
    static auto* reads = new GroupReads;
    return *reads;
}

GroupReads::GroupReads(QObject* parent) : QObject(parent) {}

QCoro::Task<> GroupReads::refresh(ReadItems items, Fetch fetch)
{
    QPointer<GroupReads> self(this);
    // Returning before the generation is raised leaves a refresh already under way valid.
    if (items.isEmpty() || !fetch)
        co_return;
    const quint64 gen = ++generation_;
    try {
        auto fetching = fetch(items);
        auto answer = co_await std::move(fetching);
        if (self && self->generation_ == gen)
            self->reads.set(Answer{std::move(answer), gen});
    } catch (...) {
        // Kept as it was; the next trigger asks again.
    }
}

std::optional<api::GroupRead> GroupReads::readFor(const QString& conversationID, const openim::Message& latest) const
{
    const auto& map = reads.value().map;
    const auto it = map.constFind(conversationID);
    // An answer for sequence number 41 no longer counts once the latest message has 42.
    if (it == map.constEnd() || it->seq != seqOf(latest, knownSeqs))
        return std::nullopt;
    return *it;
}

} // namespace kesh::home

#include "moc_group_reads.cpp"
