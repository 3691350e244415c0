/*
 * Keeps the dated steps of a pair in one table and builds a pair's milestone list from them. The
 * table must be installed before steps are added, moved or read. Building the list joins three
 * sources: the caller's friend row, the stored steps, and marks computed from the start and last
 * day. These are then sorted into one JSON array. Steps are found by a text key, so the same
 * reader serves a lasting pair and an ended one.
 */
#include "server/social/pair_timeline.h"

#include "server/social/social_common.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>

#include <algorithm>

namespace devserver::social {

namespace {

constexpr int kMaxSteps = 200;

// Breaks ties between marks of one date; a type not in the list sorts after all the others.
int rank(const QString& type)
{
    static const QStringList order{"friend", "start", "kind", "public", "days", "years", "anniv", "end", "today"};
    const int i = int(order.indexOf(type));
    return i < 0 ? int(order.size()) : i;
}

QString whoIs(const QString& by, const QString& me, const QString& peer)
{
    if (by == me)
        return "me";
    if (by == peer)
        return "peer";
    // An empty id gives an empty string, which callers take as "leave out by".
    return by.isEmpty() ? QString() : QStringLiteral("admin");
}

QJsonObject mark(const QString& type, const QDate& date)
{
    return {{"type", type}, {"date", date.toString(Qt::ISODate)}};
}

} // namespace

// The smaller id goes first, so ("u2", "u1") and ("u1", "u2") give the same key.
QString pairStepsKey(const QString& a, const QString& b) { return a < b ? a + '\n' + b : b + '\n' + a; }

bool installPairSteps(DevServer& server)
{
    return exec(server, "CREATE TABLE IF NOT EXISTS social_pair_steps (pair TEXT NOT NULL, type TEXT NOT NULL,"
                        " date TEXT NOT NULL, kind TEXT NOT NULL, by_id TEXT NOT NULL, at INTEGER NOT NULL)");
}

void addPairStep(DevServer& server, const QString& key, const QString& type, const QString& date, const QString& kind,
                 const QString& by)
{
    run(server, "INSERT INTO social_pair_steps (pair, type, date, kind, by_id, at) VALUES (?, ?, ?, ?, ?, ?)",
        {key, type, date, nn(kind), nn(by), server.nowMs()});
}

void movePairSteps(DevServer& server, const QString& from, const QString& to)
{
    run(server, "UPDATE social_pair_steps SET pair = ? WHERE pair = ?", {to, from});
}

QJsonArray pairMilestones(DevServer& server, const TimelineInput& in)
{
    const QDate since = QDate::fromString(in.since, Qt::ISODate);
    const QDate last = QDate::fromString(in.lastDay, Qt::ISODate);
    QList<QJsonObject> marks;

    QSqlQuery friends = run(server, "SELECT create_time FROM im_friends WHERE owner_id = ? AND friend_id = ?",
                            {in.me, in.peer});
    // The offset is added before the day is cut off: 23:30 UTC with 60 minutes falls on the next
    // date.
    if (friends.next() && friends.value(0).toLongLong() > 0)
        marks.append(mark("friend", QDateTime::fromMSecsSinceEpoch(
                                        friends.value(0).toLongLong() + qint64(in.tzMinutes) * 60000, Qt::UTC)
                                        .date()));

    bool started = false;
    // rowid keeps insertion order for steps stamped in the same millisecond.
    QSqlQuery steps = run(server,
                          "SELECT type, date, kind, by_id FROM social_pair_steps WHERE pair = ? ORDER BY at, rowid"
                          " LIMIT 200",
                          {in.key});
    while (steps.next()) {
        const QString type = steps.value(0).toString();
        // The start follows the pair's start date, which an agreed change may have moved.
        const bool isStart = type == "start";
        if (isStart && started)
            continue;
        started = started || isStart;
        QJsonObject m{{"type", type}, {"date", isStart ? in.since : steps.value(1).toString()}};
        if (!steps.value(2).toString().isEmpty())
            m["kind"] = steps.value(2).toString();
        const QString by = whoIs(steps.value(3).toString(), in.me, in.peer);
        if (!by.isEmpty())
            m["by"] = by;
        marks.append(m);
    }
    // Without a stored start step, the start comes from the record itself.
    if (!started && since.isValid())
        marks.append(QJsonObject{{"type", "start"}, {"date", in.since}, {"kind", in.kind}});

    if (since.isValid() && last.isValid() && since <= last) {
        // Both ends count, so the start is day 1 and day 100 is start + 99: 2024-01-01 gives
        // 2024-04-09.
        const qint64 n = since.daysTo(last) + 1;
        for (qint64 d = 100; d <= n && marks.size() < kMaxSteps; d += 100) {
            QJsonObject m = mark("days", since.addDays(d - 1));
            m["n"] = d;
            marks.append(m);
        }
        // A start on 29 February has its anniversaries only in leap years.
        for (int y = 1; since.year() + y <= last.year() && marks.size() < kMaxSteps; ++y) {
            const QDate day(since.year() + y, since.month(), since.day());
            if (!day.isValid() || day > last)
                continue;
            // "anniv" is an anniversary falling on the last day of a lasting pair; the others are
            // "years".
            QJsonObject m = mark(day == last && !in.ended ? "anniv" : "years", day);
            m["n"] = y;
            marks.append(m);
        }
        // Added whatever the size, so the cap on computed marks cannot drop the closing one.
        QJsonObject closing = mark(in.ended ? "end" : "today", last);
        closing["n"] = n;
        if (in.ended) {
            const QString by = whoIs(in.endedBy, in.me, in.peer);
            if (!by.isEmpty())
                closing["by"] = by;
        }
        marks.append(closing);
    }

    // ISO dates sort by time when compared as text.
    std::stable_sort(marks.begin(), marks.end(), [](const QJsonObject& x, const QJsonObject& y) {
        const QString dx = x.value("date").toString(), dy = y.value("date").toString();
        return dx != dy ? dx < dy : rank(x.value("type").toString()) < rank(y.value("type").toString());
    });
    QJsonArray out;
    for (const QJsonObject& m : marks)
        out.append(m);
    return out;
}

} // namespace devserver::social
