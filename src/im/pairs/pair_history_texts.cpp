/*
 * Builds the translated texts for pair records, their milestones and their chat counts. Card
 * labels and timeline titles branch on the same milestone types but word them differently, so a
 * new type has to be considered in both. Longer lines pass through keepTail last, once the numbers
 * and names are filled in, so that inserted spaces are covered too.
 */
#include "src/im/pairs/pair_history_texts.h"

#include "src/i18n/i18n.h"
#include "src/im/pairs/pair_kinds.h"

namespace kesh::im {

using kesh::api::PairMilestone;

namespace {
QString nArg(const char* key, qint64 n) { return t(QString::fromLatin1(key), {{QStringLiteral("n"), n}}); }

QString kindWithEmoji(const QString& kind) { return pairKindName(kind) + QLatin1Char(' ') + pairEmoji(kind); }
} // namespace

QString cardDate(const QString& date)
{
    QString out = date;
    return out.replace(QLatin1Char('-'), QLatin1Char('.'));
}

// The short form for a card. Types without a branch here, such as "end" and "public", show their
// date instead.
QString cardMarkLabel(const PairMilestone& m)
{
    const QString& type = m.type;
    if (type == QLatin1String("friend"))
        return t(QStringLiteral("pairsHist.m.friend"));
    if (type == QLatin1String("start"))
        return m.kind.isEmpty() ? t(QStringLiteral("pairsHist.m.startPlain")) : pairKindName(m.kind);
    if (type == QLatin1String("kind"))
        return pairKindName(m.kind);
    if (type == QLatin1String("anniv"))
        return t(QStringLiteral("pairsHist.m.anniv"));
    if (type == QLatin1String("days"))
        return nArg("pairsHist.ring.days", m.n);
    if (type == QLatin1String("years"))
        return nArg("pairsHist.m.years", m.n);
    if (type == QLatin1String("today"))
        return t(QStringLiteral("im.timeline.today"));
    return cardDate(m.date);
}

QString grouped(qint64 n)
{
    const bool negative = n < 0;
    // The sign is removed as text and put back at the end, so the loop counts digits only and the
    // lowest qint64 needs no negation.
    QString digits = QString::number(n).remove(QLatin1Char('-'));
    // Going from the right keeps the remaining positions valid after each insert: 1234567 becomes
    // 1234,567 at position 4 and 1,234,567 at position 1. Three digits or fewer never enter the
    // loop.
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return negative ? QLatin1Char('-') + digits : digits;
}

// Keeps the last part of a line together when it wraps. Text without the separator comes back
// unchanged.
QString keepTail(const QString& text)
{
    static const QString sep = QStringLiteral(" \u00B7 ");
    const qsizetype at = text.lastIndexOf(sep);
    if (at < 0)
        return text;
    QString out = text;
    // Starts behind the separator, so the ordinary space at its end remains as a place to break
    // the line.
    for (qsizetype i = at + sep.size(); i < out.size(); ++i) {
        if (out[i] == QLatin1Char(' '))
            out[i] = QChar(0x00A0);
    }
    return out;
}

QString statsText(const kesh::api::PairStats& stats)
{
    // Without photos a text of its own is used, so that no count of zero is shown.
    if (stats.photos < 1)
        return keepTail(t(QStringLiteral("pairsHist.statsMsgs"), {{QStringLiteral("messages"), grouped(stats.messages)}}));
    return keepTail(t(QStringLiteral("pairsHist.stats"),
                      {{QStringLiteral("messages"), grouped(stats.messages)},
                       {QStringLiteral("photos"), grouped(stats.photos)}}));
}

QString rangeText(const kesh::api::PairRecord& record)
{
    // Both forms take the day count from the record; only an ended one also names its end day.
    if (record.ended)
        return keepTail(t(QStringLiteral("pairsHist.range"), {{QStringLiteral("since"), record.since},
                                                              {QStringLiteral("end"), record.endDate},
                                                              {QStringLiteral("n"), record.days}}));
    return keepTail(t(QStringLiteral("pairsHist.sinceNow"),
                      {{QStringLiteral("since"), record.since}, {QStringLiteral("n"), record.days}}));
}

// The full timeline form. The couple flag changes the wording of "days" milestones and nothing
// else.
QString milestoneTitle(const PairMilestone& m, bool couple)
{
    const QString& type = m.type;
    if (type == QLatin1String("friend"))
        return t(QStringLiteral("pairsHist.m.friend"));
    if (type == QLatin1String("start")) {
        if (m.kind.isEmpty())
            return t(QStringLiteral("pairsHist.m.startPlain"));
        return t(QStringLiteral("pairsHist.m.start"), {{QStringLiteral("kind"), pairKindName(m.kind)}}) +
               QLatin1Char(' ') + pairEmoji(m.kind);
    }
    if (type == QLatin1String("anniv"))
        return t(QStringLiteral("pairsHist.m.anniv"));
    if (type == QLatin1String("kind"))
        return t(QStringLiteral("pairsHist.m.kind"), {{QStringLiteral("kind"), pairKindName(m.kind)}}) +
               QLatin1Char(' ') + pairEmoji(m.kind);
    if (type == QLatin1String("days"))
        return nArg(couple ? "pairsHist.m.daysCouple" : "pairsHist.m.days", m.n);
    if (type == QLatin1String("years"))
        return nArg("pairsHist.m.years", m.n);
    if (type == QLatin1String("public"))
        return t(QStringLiteral("pairsHist.m.public"));
    if (type == QLatin1String("end"))
        return nArg("pairsHist.m.end", m.n);
    if (type == QLatin1String("today"))
        return nArg("pairsHist.m.today", m.n);
    // An unknown type is shown by its kind, or as the raw type string when it has no kind either.
    return m.kind.isEmpty() ? type : kindWithEmoji(m.kind);
}

// The date, followed by who acted when that is known. The actor is named for "start", "kind" and
// "end" only, and "admin" counts for "end" alone; any other combination leaves just the date.
QString milestoneNote(const PairMilestone& m)
{
    QString actor;
    const bool me = m.by == QLatin1String("me");
    const bool peer = m.by == QLatin1String("peer");
    if (m.type == QLatin1String("start") && (me || peer))
        actor = me ? t(QStringLiteral("pairsHist.by.me")) : t(QStringLiteral("pairsHist.by.peer"));
    else if (m.type == QLatin1String("kind") && (me || peer))
        actor = me ? t(QStringLiteral("pairsHist.kindBy.me")) : t(QStringLiteral("pairsHist.kindBy.peer"));
    else if (m.type == QLatin1String("end") && me)
        actor = t(QStringLiteral("pairsHist.endBy.me"));
    else if (m.type == QLatin1String("end") && peer)
        actor = t(QStringLiteral("pairsHist.endBy.peer"));
    else if (m.type == QLatin1String("end") && m.by == QLatin1String("admin"))
        actor = t(QStringLiteral("pairsHist.endBy.admin"));
    if (actor.isEmpty())
        return m.date;
    return keepTail(m.date + QStringLiteral(" \u00B7 ") + actor);
}

} // namespace kesh::im
