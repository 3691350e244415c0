#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>
#include <tuple>
#include <utility>

namespace kesh {

// A light, immutable view of one message.
struct MsgLite {
    QString senderID;
    qint64 sendTime = 0; // ms since the epoch
    int contentType = 0;
    int status = 2; // 1 sending, 2 sent, 3 failed
    bool isRead = false;
    bool isTip = false;
    QVariant message; // the IM message this view was made from, when kept
};

enum class ItemKind { date, message, service };

struct TimelineItem {
    ItemKind kind = ItemKind::date;
    QString text;
    std::optional<MsgLite> message;
    bool mine = false;
    bool startsGroup = false;
    bool endsGroup = false;
};

enum class Delivery { sending, sent, read, allRead, failed };

QString toString(ItemKind kind);
QString toString(Delivery delivery);

// Local calendar days (Julian day numbers) of instants. The time zone's offset
// is looked up at the start and the end of each day of UTC time and kept; an
// instant of a day whose offset changes (a clock change) is converted alone.
class LocalDays {
public:
    qint64 dayOf(qint64 ms);
    // The local time of day in milliseconds since midnight.
    qint64 timeOfDay(qint64 ms);

private:
    // The offset from UTC in seconds, none on a day whose offset changes.
    std::optional<int> offsetOn(qint64 ms);
    QHash<qint64, std::pair<int, int>> offsets_; // by UTC day: seconds at its start and its end
};

// The items of a conversation, oldest first: date separators, service lines
// and messages joined into runs of one sender. Given the messages just before
// and after them in a longer list, the items of that part of the list: runs
// join across its edges, and it starts with a date item only when the message
// before it is of another day.
QList<TimelineItem> buildTimeline(const QList<MsgLite>& messages, const QString& myID, const QDateTime& now,
                                  const MsgLite* before = nullptr, const MsgLite* after = nullptr);
QString dateLabel(const QDateTime& date, const QDateTime& now);
QString timeLabel(qint64 ms);

std::optional<Delivery> delivery(const MsgLite& message, const QString& myID);
std::optional<Delivery> groupDelivery(const MsgLite& message, const QString& myID, std::optional<qint64> readCount,
                                      qint64 memberCount);

// (conversation identifier, latest message, its sequence number)
using ChatLatest = std::tuple<QString, std::optional<MsgLite>, qint64>;
// The (conversation identifier, sequence number) pairs whose read counts are
// worth asking for: at most 50.
QList<std::pair<QString, qint64>> groupsToCheck(const QList<ChatLatest>& items, const QString& myID);

} // namespace kesh
