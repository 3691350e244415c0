// The comments model of an open note: live events, ranges following the
// text, and what the editor shades and counts.
#include "src/notes/note_comments.h"

#include <gtest/gtest.h>

using kesh::api::NoteComment;
using kesh::delta::Delta;
using kesh::notes::NoteCommentsModel;

namespace {

NoteComment noteCm(const char* id, qint64 index, qint64 length, const char* parent = "", bool resolved = false)
{
    NoteComment c;
    c.id = QString::fromLatin1(id);
    c.user = QStringLiteral("alice");
    c.text = QStringLiteral("text of ") + c.id;
    c.parent = QString::fromLatin1(parent);
    c.index = index;
    c.length = length;
    c.resolved = resolved;
    return c;
}

QStringList noteCmIds(const NoteCommentsModel& m)
{
    QStringList ids;
    for (const NoteComment& c : m.comments())
        ids.append(c.id);
    return ids;
}

TEST(NoteCommentsModel, LiveEventsAddReplaceAndDeleteWithReplies)
{
    NoteCommentsModel m(kesh::api::BizApi([] { return QString(); }, {}), QStringLiteral("n1"));
    int told = 0;
    QObject::connect(&m, &NoteCommentsModel::changed, &m, [&] { ++told; });
    m.apply("add", noteCm("a", 0, 3));
    m.apply("add", noteCm("a1", 0, 0, "a"));
    m.apply("add", noteCm("b", 5, 2));
    // An update for an unknown id appends; for a known one replaces in place.
    m.apply("update", noteCm("c", 8, 1, "", true));
    NoteComment changed = noteCm("a", 0, 3);
    changed.text = QStringLiteral("edited");
    m.apply("update", changed);
    EXPECT_EQ(noteCmIds(m), (QStringList{"a", "a1", "b", "c"}));
    EXPECT_EQ(m.comments().first().text, "edited");
    EXPECT_EQ(m.openCount(), 2) << "roots a and b; c is resolved, a1 a reply";
    // Deleting a thread's first comment takes its replies.
    m.apply("delete", noteCm("a", 0, 3));
    EXPECT_EQ(noteCmIds(m), (QStringList{"b", "c"}));
    EXPECT_EQ(told, 6);
}

TEST(NoteCommentsModel, RangesFollowTheTextAndGoneOnesAreNotShaded)
{
    NoteCommentsModel m(kesh::api::BizApi([] { return QString(); }, {}), QStringLiteral("n1"));
    // "hello brave new world\n": comments on "hello", "brave", "new", and an empty range.
    m.apply("add", noteCm("hello", 0, 5));
    m.apply("add", noteCm("brave", 6, 5));
    m.apply("add", noteCm("new", 12, 3, "", true));
    m.apply("add", noteCm("caret", 16, 0));
    // Typed "oh " at the start, then "brave " deleted.
    m.shift(Delta().insert(QStringLiteral("oh ")));
    m.shift(Delta().retain(9).remove(6));
    const QList<NoteComment>& c = m.comments();
    EXPECT_EQ(std::make_pair(c[0].index, c[0].length), std::make_pair(qint64(3), qint64(5)));
    EXPECT_FALSE(c[0].gone);
    EXPECT_TRUE(c[1].gone) << "its text was deleted";
    EXPECT_EQ(std::make_pair(c[2].index, c[2].length), std::make_pair(qint64(9), qint64(3)));
    const QList<kesh::api::NoteSel> shaded = m.highlights();
    ASSERT_EQ(shaded.size(), 1) << "gone, resolved and empty ranges are not shaded";
    EXPECT_EQ(std::make_pair(shaded[0].index, shaded[0].length), std::make_pair(qint64(3), qint64(5)));
    EXPECT_EQ(m.openCount(), 3) << "gone ones still count as open";
}

} // namespace
