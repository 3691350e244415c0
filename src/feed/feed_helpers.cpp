/*
 * Computes layout, topic, search and list values for the feed from plain arguments, keeping no
 * state beyond patterns compiled on first use. Topic highlighting and draft topics read the same
 * tag pattern, so both find the same words in a note; drafts then clean and limit them.
 * Out-of-range input gives a default or the unchanged list, not an error.
 */
#include "src/feed/feed_helpers.h"

#include <QRegularExpression>

#include <algorithm>

namespace kesh::feed {

namespace {

// A tag ends at white space, at another "#" or at the listed punctuation: "#a#b" gives two tags, a
// lone "#" none.
const QRegularExpression& feedTagPattern()
{
    static const QRegularExpression re(QStringLiteral("#([^\\s#，。！？、,.!?；;：:]+)"));
    return re;
}

qsizetype codePoints(const QString& s) { return s.toUcs4().size(); }

QString feedCleanTopic(const QString& word)
{
    static const QRegularExpression hashes(QStringLiteral("^[#＃]+"));
    QString s = word.trimmed();
    s.remove(hashes);
    return s.trimmed();
}

} // namespace

double coverRatio(qint64 w, qint64 h)
{
    if (w < 1 || h < 1)
        return 4.0 / 3.0;
    // A 1000x2000 cover gives 2.0 and is cut to 1.33; 1600x800 gives 0.5 and is raised to 0.75.
    return std::clamp(double(h) / double(w), 0.75, 1.33);
}

double cardUnits(std::optional<double> ratio) { return ratio.value_or(0.6) + 0.32; }

Columns waterfall(const QList<std::optional<double>>& ratios)
{
    Columns out;
    double left = 0, right = 0;
    for (int i = 0; i < ratios.size(); ++i) {
        const double h = cardUnits(ratios.at(i));
        // Ratios 1.0, none and 0.75: card 0 goes left (1.32), card 1 right (0.92), card 2 right
        // again (1.99).
        if (left <= right) {
            out.left.append(i);
            left += h;
        } else {
            out.right.append(i);
            right += h;
        }
    }
    return out;
}

QList<TopicRun> topicRuns(const QString& text)
{
    QList<TopicRun> runs;
    qsizetype at = 0;
    auto it = feedTagPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Joined in order, the runs give back the whole text; touching tags leave no empty plain
        // run between them.
        if (m.capturedStart() > at)
            runs.append({text.mid(at, m.capturedStart() - at), std::nullopt});
        runs.append({m.captured(0), m.captured(1)});
        at = m.capturedEnd();
    }
    if (at < text.size())
        runs.append({text.mid(at), std::nullopt});
    return runs;
}

QStringList draftTopics(const QStringList& chips, const QString& text)
{
    QStringList out;
    auto offer = [&out](const QString& word) {
        const QString clean = feedCleanTopic(word);
        // Length is measured after cleaning, and an overlong word is dropped, not shortened. The
        // comparison is case-sensitive.
        if (!clean.isEmpty() && codePoints(clean) <= 20 && !out.contains(clean))
            out.append(clean);
    };
    for (const QString& chip : chips)
        offer(chip);
    auto it = feedTagPattern().globalMatch(text);
    while (it.hasNext())
        offer(it.next().captured(1));
    return out.mid(0, 10);
}

QStringList addRecent(const QStringList& list, const QString& query)
{
    if (query.isEmpty())
        return list;
    QStringList out{query};
    for (const QString& e : list)
        if (e != query)
            out.append(e);
    return out.mid(0, 10);
}

QString searchText(const QString& query)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QString s = query.trimmed();
    s.replace(spaces, QStringLiteral(" "));
    const QList<uint> points = s.toUcs4();
    if (points.size() <= 30)
        return s;
    const QList<uint> head = points.mid(0, 30);
    QString cut = QString::fromUcs4(reinterpret_cast<const char32_t*>(head.constData()), head.size());
    // The cut may fall just after a word, so the result can be shorter than 30.
    while (!cut.isEmpty() && cut.back().isSpace())
        cut.chop(1);
    return cut;
}

QStringList moveItem(const QStringList& list, int from, int delta)
{
    const int to = from + delta;
    if (from < 0 || to < 0 || from >= list.size() || to >= list.size())
        return list;
    QStringList out = list;
    out.swapItemsAt(from, to);
    return out;
}

std::optional<QString> nextInColl(const QStringList& ids, const QString& id)
{
    const qsizetype i = ids.indexOf(id);
    if (i < 0 || i + 1 >= ids.size())
        return std::nullopt;
    return ids.at(i + 1);
}

QString mmss(qint64 seconds)
{
    // Negative input counts as 0. Minutes don't roll over into hours: 3725 gives "62:05".
    seconds = std::max<qint64>(seconds, 0);
    return QString::number(seconds / 60) + QLatin1Char(':') + QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace kesh::feed
