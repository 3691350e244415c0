#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kesh::feed {

// Height over width of a card cover from its first media item's pixel size:
// 4/3 without a size, else clamped to 0.75..1.33.
double coverRatio(qint64 w, qint64 h);

// The two columns of a waterfall: indices in ascending order.
struct Columns {
    QList<int> left;
    QList<int> right;
    bool operator==(const Columns&) const = default;
};
// One entry per card: its cover ratio, or none without media. Each card goes
// to the shorter column (ties left); heights count the cover (0.6 without)
// plus 0.32 for caption and footer, in column widths.
Columns waterfall(const QList<std::optional<double>>& ratios);
// A card's height in column widths, as waterfall counts it.
double cardUnits(std::optional<double> ratio);

// A run of note text: plain, or a "#topic" with its word.
struct TopicRun {
    QString text;
    std::optional<QString> topic;
    bool operator==(const TopicRun&) const = default;
};
QList<TopicRun> topicRuns(const QString& text);

// The topics of a note being posted: chips first, then the text's topics;
// cleaned of leading "#"/"＃" and spaces, at most 20 code points, no repeats,
// at most 10.
QStringList draftTopics(const QStringList& chips, const QString& text);

// The recent searches with query first, without repeats, at most 10.
QStringList addRecent(const QStringList& list, const QString& query);
// Trimmed, white space runs as one space, at most 30 code points.
QString searchText(const QString& query);

// The list with the items at from and from + delta swapped, or the list
// itself when either place is outside it.
QStringList moveItem(const QStringList& list, int from, int delta);
// The id after id in ids; none when absent or last.
std::optional<QString> nextInColl(const QStringList& ids, const QString& id);

// Minutes, a colon and two-digit seconds: 5 gives "0:05", 720 "12:00".
QString mmss(qint64 seconds);

} // namespace kesh::feed
