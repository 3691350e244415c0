/*
 * Helpers that keep the ranges, comments and mentions of a shared note in step with its text. They
 * hold no state and return new values, leaving their input as it was. Comment ranges go through
 * shiftRange, which leaves the arithmetic to the delta code; the moved list can then be grouped by
 * commentThreads. The two mention functions work on plain text alone, one cutting finished text
 * into pieces and the other reading what is being typed at the caret.
 */
#include "src/notes/collab.h"

#include "src/delta/delta_range.h"

#include <QSet>

#include <algorithm>

namespace kesh::notes {

QJsonObject deltaToWire(const delta::Delta& change)
{
    return change.toJson();
}

qint64 shiftPosition(const delta::Delta& change, qint64 position)
{
    // The false flag settles the tie at the position itself: 3 characters inserted at 5 move
    // position 5 to 8.
    return change.transformPosition(position, false);
}

std::optional<api::NoteSel> shiftRange(const delta::Delta& change, const api::NoteSel& sel)
{
    const auto range = delta::shiftRange(change, sel.index, sel.length);
    if (!range)
        return std::nullopt;
    return api::NoteSel{range->first, range->second};
}

QList<api::NoteComment> shiftComments(const QList<api::NoteComment>& comments, const delta::Delta& change)
{
    QList<api::NoteComment> out;
    out.reserve(comments.size());
    for (const api::NoteComment& c : comments) {
        api::NoteComment moved = c;
        if (c.parent.isEmpty() && !c.gone) {
            if (const auto range = shiftRange(change, {c.index, c.length})) {
                moved.index = range->index;
                moved.length = range->length;
            } else {
                // The index keeps its value from before the change, so a gone root still has a
                // place in the order of commentThreads but no longer marks any text.
                moved.length = 0;
                moved.gone = true;
            }
        }
        out.append(std::move(moved));
    }
    return out;
}

QList<CommentThread> commentThreads(const QList<api::NoteComment>& comments)
{
    QList<api::NoteComment> roots;
    for (const api::NoteComment& c : comments) {
        if (c.parent.isEmpty())
            roots.append(c);
    }
    std::stable_sort(roots.begin(), roots.end(), [](const api::NoteComment& a, const api::NoteComment& b) {
        return a.index != b.index ? a.index < b.index : a.at < b.at;
    });
    QList<CommentThread> threads;
    for (const api::NoteComment& root : roots) {
        CommentThread t{root, {}};
        // Replies are matched against root ids only, so threads are one level deep and an answer
        // to another reply is not picked up. The whole list is scanned again for each root.
        for (const api::NoteComment& c : comments) {
            if (c.parent == root.id)
                t.replies.append(c);
        }
        std::stable_sort(t.replies.begin(), t.replies.end(),
                         [](const api::NoteComment& a, const api::NoteComment& b) { return a.at < b.at; });
        threads.append(std::move(t));
    }
    return threads;
}

QList<std::pair<QString, bool>> mentionSpans(const QString& text, const QStringList& names)
{
    QStringList distinct;
    QSet<QString> seen;
    for (const QString& n : names) {
        if (!n.isEmpty() && !seen.contains(n)) {
            seen.insert(n);
            distinct.append(n);
        }
    }
    if (distinct.isEmpty())
        return {{text, false}};
    // A short name must not win over a longer one that begins with it: with "Ann" and "Ann Lee",
    // the text "@Ann Lee hi" has to give "@Ann Lee" and " hi".
    std::stable_sort(distinct.begin(), distinct.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QList<std::pair<QString, bool>> out;
    qsizetype plainFrom = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype matched = 0;
        if (text[i] == u'@') {
            for (const QString& n : distinct) {
                if (QStringView(text).mid(i + 1).startsWith(n)) {
                    matched = 1 + n.size();
                    break;
                }
            }
        }
        if (matched == 0) {
            ++i;
            continue;
        }
        if (i > plainFrom)
            out.append({text.mid(plainFrom, i - plainFrom), false});
        out.append({text.mid(i, matched), true});
        // Scanning goes on behind the whole match, so an "@" inside a matched name starts no
        // second mention.
        i += matched;
        plainFrom = i;
    }
    if (plainFrom < text.size())
        out.append({text.mid(plainFrom), false});
    return out;
}

std::optional<QString> mentionQuery(const QString& text, qsizetype caret)
{
    if (caret < 0 || caret > text.size())
        return std::nullopt;
    const qsizetype at = text.lastIndexOf(u'@', caret - 1);
    // A caret at 0 needs its own test, because the search above then starts at -1, which Qt takes
    // as the last character. For "hi @an" with the caret at 6, the "@" is at 3 and the query is
    // "an"; right behind the "@" the query is empty but present.
    if (caret == 0 || at < 0)
        return std::nullopt;
    const QString query = text.mid(at + 1, caret - at - 1);
    for (const QChar ch : query) {
        if (ch.isSpace())
            return std::nullopt;
    }
    return query;
}

} // namespace kesh::notes
