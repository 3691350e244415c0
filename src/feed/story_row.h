#pragma once

#include <QList>
#include <QSet>
#include <QString>

// The entries of a story ring row, generic over the story type.
namespace kesh::feed {

enum class RowKind { Mine, Friend, Following, Public };

template <typename S>
struct RowEntry {
    QString user;
    RowKind kind = RowKind::Friend;
    QList<S> item;
    bool unseen = false;
    bool operator==(const RowEntry&) const = default;
};

// The own entry first, then the friends', following and public sections in
// that order: each user placed once, under the first section holding stories
// of theirs; within a section unseen people first, each part in input order.
// Entries without stories are left out; the given kinds are replaced by the
// section's.
template <typename S>
QList<RowEntry<S>> storyRow(const QString& me, const QList<S>& mine, const QList<RowEntry<S>>& friends,
                            const QList<RowEntry<S>>& publics, const QList<RowEntry<S>>& following = {})
{
    QList<RowEntry<S>> out{{me, RowKind::Mine, mine, false}};
    QSet<QString> placed{me};
    const auto place = [&](const QList<RowEntry<S>>& section, RowKind kind) {
        QList<RowEntry<S>> unseen, seen;
        for (const RowEntry<S>& e : section) {
            if (e.item.isEmpty() || placed.contains(e.user))
                continue;
            (e.unseen ? unseen : seen).append({e.user, kind, e.item, e.unseen});
        }
        for (const QList<RowEntry<S>>* part : {&unseen, &seen}) {
            for (const RowEntry<S>& e : *part) {
                out.append(e);
                placed.insert(e.user);
            }
        }
    };
    place(friends, RowKind::Friend);
    place(following, RowKind::Following);
    place(publics, RowKind::Public);
    return out;
}

} // namespace kesh::feed
