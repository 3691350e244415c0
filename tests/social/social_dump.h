/*
 * Turns API records into short text, so that a test can compare a whole record with one expected
 * string. The helpers in dumping format single values, optional values and lists; the dump
 * overloads join the results in a fixed field order and reach nested records through further dump
 * calls. Separators change with the level, such as '|' between fields and ':' inside a milestone,
 * which keeps nested values readable. Nothing is escaped, and the expected strings in the tests
 * depend on the exact order and separators.
 */
#pragma once

// One comparable text form for each social record, found by argument-dependent
// lookup from the tests' tables.
#include "src/api/couple/circle_records.h"
#include "src/api/live/live_records.h"
#include "src/api/moments/moment_records.h"
#include "src/api/pairs/pair_history.h"
#include "src/api/pairs/pair_records.h"
#include "src/api/pairs/streak_records.h"

#include <QStringList>

namespace kesh::api {

namespace dumping {
inline QString yes(bool v) { return v ? "true" : "false"; }
inline QString num(qint64 v) { return QString::number(v); }
// Twelve significant digits without trailing zeros: 1.5 gives "1.5" and -2.0 gives "-2".
inline QString real(double v) { return QString::number(v, 'g', 12); }
// Converts to UTC first, so 10:00 at +02:00 prints as 08:00 with a Z, whatever the machine's zone.
inline QString time(const QDateTime& t) { return t.toUTC().toString(Qt::ISODate); }
// Keeps an absent value apart from an empty one: a badge whose author is an empty string prints
// nothing in that place, while a missing author prints none.
template <typename T, typename F>
QString opt(const std::optional<T>& v, F text)
{
    return v ? text(*v) : QStringLiteral("none");
}
inline QString ids(const QStringList& list) { return "(" + list.join(',') + ")"; }
// The dump overloads come later in this header. They are still found because the call depends on T
// and is looked up when the template is instantiated.
template <typename T>
QString seq(const QList<T>& list)
{
    QStringList parts;
    for (const T& e : list)
        parts << dump(e);
    return "[" + parts.join(",") + "]";
}
} // namespace dumping

inline QString dump(const MomentMedia& m)
{
    using namespace dumping;
    return QStringList{m.type, m.url, m.thumb, num(m.w), num(m.h), num(m.dur)}.join('|');
}
inline QString dump(const MomentVisibility& v) { return v.mode + "|" + dumping::ids(v.tags) + "|" + dumping::ids(v.users); }
inline QString dump(const MomentComment& c) { return QStringList{c.id, c.user, c.text, c.replyTo, dumping::time(c.at)}.join('|'); }
inline QString dump(const MomentSettings& s)
{
    using namespace dumping;
    return QStringList{ids(s.hideFrom), ids(s.hideThem), s.range, yes(s.strangerTen), s.cover}.join('|');
}
inline QString dump(const MomentTag& t) { return t.id + "|" + t.name + "|" + dumping::ids(t.members); }
inline QString dump(const MomentBadge& b)
{
    using namespace dumping;
    return num(b.unread) + "|" + opt(b.latestAuthor, [](const QString& s) { return s; }) + "|" +
           opt(b.latestAt, [](const QDateTime& t) { return time(t); });
}
inline QString dump(const MomentNote& n)
{
    using namespace dumping;
    return QStringList{n.id, n.postID, n.actor, n.kind, n.text, time(n.at), yes(n.read)}.join('|');
}
inline QString dump(const CircleGroup& g) { return g.id + "|" + g.name + "|" + dumping::ids(g.chats); }

inline QString dump(const Pair& p)
{
    using namespace dumping;
    // Colons keep the change inside one '|' field, as in me:family:2024-01-01.
    const QString pending = opt(p.pending, [](const PairChange& c) {
        return QString(c.byMe ? "me" : "peer") + ":" + c.kind + ":" + c.since;
    });
    return QStringList{p.peer, p.kind, p.since, num(p.at), yes(p.isPublic), yes(p.mePublic), yes(p.peerPublic), pending}.join('|');
}
inline QString dump(const PairInvite& i) { return i.user + "|" + i.kind + "|" + dumping::yes(i.isPublic); }
inline QString dump(const PairsStatus& s)
{
    using namespace dumping;
    return seq(s.pairs) + ";" + seq(s.incoming) + ";" + seq(s.outgoing);
}
inline QString dump(const PublicPair& p) { return p.peer + "|" + p.kind + "|" + p.since; }
// The number comes last, so a milestone with only a type, a date and an n of 100 reads
// days:2024-04-09:::100.
inline QString dump(const PairMilestone& m)
{
    return QStringList{m.type, m.date, m.kind, m.by, dumping::num(m.n)}.join(':');
}
inline QString dump(const PairRecord& r)
{
    using namespace dumping;
    const QString stats = opt(r.stats, [](const PairStats& s) { return num(s.messages) + "/" + num(s.photos); });
    return QStringList{r.peer, r.kind, r.since, num(r.days), yes(r.isPublic), yes(r.canShowPeer), seq(r.milestones), stats,
                       yes(r.ended), r.id, r.peerName, r.peerFace, r.endDate, r.endedBy, yes(r.peerGone), yes(r.hidden)}
        .join('|');
}
inline QString dump(const PairHistory& h) { return "active=" + dumping::seq(h.active) + " ended=" + dumping::seq(h.ended); }
inline QString dump(const Streak& s) { return dumping::num(s.count) + "@" + dumping::num(s.expires); }
inline QString dump(const LiveShare& s)
{
    using namespace dumping;
    return QStringList{s.id, s.peer, s.from, s.status, opt(s.until, num), yes(s.pausedMe), yes(s.pausedPeer)}.join('|');
}
inline QString dump(const LivePoint& p)
{
    using namespace dumping;
    return QStringList{real(p.lat), real(p.lng), opt(p.battery, num), num(p.at)}.join('|');
}
inline QString dump(const LiveShareDetail& d)
{
    // The lambdas pick one overload of dump, since the overloaded name alone gives opt no type to
    // deduce.
    return dumping::opt(d.share, [](const LiveShare& s) { return dump(s); }) + "#" +
           dumping::opt(d.peer, [](const LivePoint& p) { return dump(p); });
}

} // namespace kesh::api
