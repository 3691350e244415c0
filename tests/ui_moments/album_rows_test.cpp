// The album's diary rows and its count line, in local time.
#include "src/i18n/i18n.h"
#include "src/im/moments/album_rows.h"

#include <gtest/gtest.h>

using namespace kesh;
using namespace kesh::im;
using kesh::api::MomentMedia;
using kesh::api::MomentPost;

namespace {

// Checks albumRows and albumCountLine on hand-made posts, with no server or widget involved.
// albumPost builds the input, and albumShape turns the resulting rows into short strings, so a
// table of cases can be compared in one expectation. The row tests pass in a fixed current time,
// which keeps "today" and "this year" the same whenever they run. Posts are handed over in the
// order the album would list them, since the rows depend on that order.
MomentPost albumPost(const QString& id, const QDateTime& at, int pictures = 0, bool video = false)
{
    MomentPost p;
    p.id = id;
    p.author = QStringLiteral("amy");
    p.createdAt = at;
    for (int i = 0; i < pictures; ++i) {
        MomentMedia m;
        // Only the first item can be the video: two pictures with the flag set give a video and an
        // image. With no pictures the flag has no effect.
        m.type = video && i == 0 ? QStringLiteral("video") : QStringLiteral("img");
        p.media << m;
    }
    return p;
}

// A row as text: "today", "y2024", or the day's post IDs joined, "+t" when
// the today entry leads them.
QStringList albumShape(const QList<AlbumRow>& rows)
{
    QStringList out;
    for (const AlbumRow& r : rows) {
        if (r.kind == AlbumRow::Year) {
            out << QStringLiteral("y") + QString::number(r.year);
            continue;
        }
        QStringList ids;
        for (const MomentPost& p : r.posts)
            ids << p.id;
        // The marker joins the IDs without a separator, so a today entry without posts reads "+t".
        out << (r.todayEntry ? QStringLiteral("+t") : QString()) + ids.join(QLatin1Char(','));
    }
    return out;
}

TEST(AlbumRows, DaysYearsAndTheTodayEntry)
{
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0));
    const auto at = [](int y, int m, int d, int h = 9) { return QDateTime(QDate(y, m, d), QTime(h, 0)); };
    // The split-day case has 1 February on both sides of 31 January and expects three rows: only
    // neighbouring posts share a row. In the year case 2024 has no post and so gets no header.
    struct Case {
        const char* name;
        bool own;
        QList<MomentPost> posts;
        QStringList rows;
    } cases[] = {
        {"own, empty: the today entry alone", true, {}, {"+t"}},
        {"someone else's, empty: nothing", false, {}, {}},
        {"own, newest today: no separate entry", true,
         {albumPost("a", at(2026, 3, 10)), albumPost("b", at(2026, 3, 10, 8)), albumPost("c", at(2026, 3, 9))}, {"a,b", "c"}},
        {"own, newest yesterday: today entry first", true, {albumPost("a", at(2026, 3, 9))}, {"+t", "a"}},
        {"a header per earlier year, none for this one", false,
         {albumPost("a", at(2026, 1, 2)), albumPost("b", at(2025, 12, 31)), albumPost("c", at(2025, 6, 1)),
          albumPost("d", at(2023, 6, 1))},
         {"a", "y2025", "b", "c", "y2023", "d"}},
        {"one day split by another gives two rows", false,
         {albumPost("a", at(2026, 2, 1, 10)), albumPost("b", at(2026, 1, 31)), albumPost("c", at(2026, 2, 1, 8))},
         {"a", "b", "c"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(albumShape(albumRows(c.posts, c.own, now)), c.rows) << c.name;
}

TEST(AlbumRows, KeysFollowTheFirstPostOfADay)
{
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0));
    const QList<AlbumRow> before = albumRows({albumPost("a", now.addDays(-1))}, true, now);
    // The new post is from 12:01 on 9 March, a minute after the old one. It joins that day at the
    // head, so there are still two rows and only the day's first post differs.
    const QList<AlbumRow> after =
        albumRows({albumPost("n", now.addDays(-1).addSecs(60)), albumPost("a", now.addDays(-1))}, true, now);
    ASSERT_EQ(before.size(), 2);
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(before[0].key(), after[0].key()); // the today entry stays the same row
    EXPECT_NE(before[1].key(), after[1].key()); // a new first post makes it another day row
}

TEST(AlbumRows, CountLine)
{
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_EQ(albumCountLine(albumPost("t", now)), QString());
    EXPECT_EQ(albumCountLine(albumPost("one", now, 1)), QString());
    // Builds the expected text from the same translation key, so the test holds in whichever
    // language is loaded.
    const auto count = [](int n) { return kesh::t(QStringLiteral("app.moments.albumPage.count"), {{QStringLiteral("n"), QString::number(n)}}); };
    EXPECT_EQ(albumCountLine(albumPost("two", now, 2)), count(2));
    EXPECT_EQ(albumCountLine(albumPost("nine", now, 9)), count(9)); // the mosaic shows four
    // The media are a video and an image, yet the kind is named instead of a count of two.
    EXPECT_EQ(albumCountLine(albumPost("video", now, 2, true)), kesh::t(QStringLiteral("favorites.kindVideo")));
}

} // namespace
