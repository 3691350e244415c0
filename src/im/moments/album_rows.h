#pragma once

#include "src/api/moments/moment_records.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace kesh::im {

// One row of an album's diary: a year header, or one day with its posts in
// list order (the own album's today entry leads the first day when set).
struct AlbumRow {
    enum Kind { Year, Day } kind = Day;
    int year = 0;                         // Year rows
    QDateTime date;                       // Day rows: the time the date label is made from
    QList<kesh::api::MomentPost> posts;   // Day rows
    bool todayEntry = false;              // the place for today's post

    // Stays the same while the row stands for the same thing, so a new list
    // becomes updates of the rows that remain.
    QString key() const;
};

// The diary of an album from its posts (newest first) in local time: on the
// own album a day row for today with the today entry comes first unless the
// newest post is from today; adjacent posts of one day share a row; a year
// header opens each year other than now's where its first day begins.
QList<AlbumRow> albumRows(const QList<kesh::api::MomentPost>& posts, bool own, const QDateTime& now);

// What the album's secondary line says under a post's text: "" for one
// picture or none, the video word when the first medium is a video, else the
// count of media.
QString albumCountLine(const kesh::api::MomentPost& post);

} // namespace kesh::im
