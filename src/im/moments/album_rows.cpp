/*
 * Turns a newest-first list of posts into the rows of an album diary. albumRows takes one run of
 * same-day posts at a time and puts a year header ahead of it when the year changes; key names a
 * row by its year or its first post.
 */
#include "src/im/moments/album_rows.h"

#include "src/i18n/i18n.h"
#include "src/im/moments/moment_rules.h"

namespace kesh::im {

using kesh::api::MomentPost;

QString AlbumRow::key() const
{
    if (kind == Year)
        return QStringLiteral("y") + QString::number(year);
    if (posts.isEmpty())
        return QStringLiteral("today");
    return QStringLiteral("d") + posts.first().id;
}

QList<AlbumRow> albumRows(const QList<MomentPost>& posts, bool own, const QDateTime& now)
{
    QList<AlbumRow> rows;
    if (own && (posts.isEmpty() || !sameDay(posts.first().createdAt, now))) {
        AlbumRow today;
        today.date = now;
        today.todayEntry = true;
        rows.append(today);
    }
    // Starting from now's year leaves the current year without a header: in 2025, posts of 2
    // January 2025 and 31 December 2024 give a day row, the header 2024 and a day row.
    int year = now.toLocalTime().date().year();
    for (qsizetype i = 0; i < posts.size();) {
        const QDate day = posts[i].createdAt.toLocalTime().date();
        AlbumRow row;
        row.date = posts[i].createdAt;
        // Takes at least posts[i] itself, so the outer loop advances without a step of its own.
        while (i < posts.size() && posts[i].createdAt.toLocalTime().date() == day)
            row.posts.append(posts[i++]);
        if (day.year() != year) {
            year = day.year();
            AlbumRow header;
            header.kind = AlbumRow::Year;
            header.year = year;
            rows.append(header);
        }
        rows.append(row);
    }
    return rows;
}

QString albumCountLine(const MomentPost& post)
{
    if (post.media.isEmpty())
        return {};
    // Checked before the count, so a video followed by pictures shows the video word.
    if (post.media.first().isVideo())
        return t(QStringLiteral("favorites.kindVideo"));
    if (post.media.size() < 2)
        return {};
    return t(QStringLiteral("app.moments.albumPage.count"), {{QStringLiteral("n"), QString::number(post.media.size())}});
}

} // namespace kesh::im
