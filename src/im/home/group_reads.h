#pragma once

#include <QHash>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>

#include "src/api/messages/message_records.h"
#include "src/im/home/chat_list.h"
#include "src/util/observable.h"
#include "src/util/timeline.h"

namespace kesh::home {

using ReadItems = QList<std::pair<QString, qint64>>;

// The message as the delivery rules see it.
MsgLite liteOf(const openim::Message& message);
// The message's server sequence number, or the one looked up for it, or 0.
qint64 seqOf(const openim::Message& message, const QHash<QString, qint64>& knownSeqs);
// The groups whose latest own sent message is worth asking about (at most 50).
ReadItems readsToCheck(const Conversations& conversations, const QString& me, const QHash<QString, qint64>& knownSeqs);
// (conversation, clientMsgID) of the groups whose latest own sent message
// still has no sequence number, neither on the record nor looked up; at most 50.
QList<std::pair<QString, QString>> seqLookups(const Conversations& conversations, const QString& me,
                                              const QHash<QString, qint64>& knownSeqs);
// The check list as one text: equal lists give equal texts.
QString readsSignature(const ReadItems& items);

// Read counts of the latest own message of groups on the chat list. Overlapping
// refreshes may finish in any order: only the most recently started one's
// answer is kept.
class GroupReads : public QObject {
    Q_OBJECT
public:
    using Fetch = std::function<QCoro::Task<QHash<QString, api::GroupRead>>(ReadItems items)>;

    static GroupReads& I();
    explicit GroupReads(QObject* parent = nullptr);

    // Each kept answer is a new value, even when equal to the previous one.
    struct Answer {
        QHash<QString, api::GroupRead> map;
        quint64 generation = 0;
        bool operator==(const Answer& o) const { return generation == o.generation; }
    };
    Observable<Answer> reads;
    QHash<QString, qint64> knownSeqs;

    // Asks about items and keeps the answer unless a newer refresh started
    // meanwhile; failures keep what is held.
    QCoro::Task<> refresh(ReadItems items, Fetch fetch);
    // The answer that counts for a conversation's latest message, if any.
    std::optional<api::GroupRead> readFor(const QString& conversationID, const openim::Message& latest) const;

private:
    quint64 generation_ = 0;
};

} // namespace kesh::home
