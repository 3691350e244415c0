/*
 * Covers the pure functions behind shared note editing: moving selections and comments through a
 * delta, grouping comments into threads, finding mentions in text, and converting deltas to and
 * from JSON. They take values and return values, so the tests need no fixture and no event loop,
 * and mostly compare a whole result at once.
 */
#include "src/notes/collab.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

using kesh::api::NoteComment;
using kesh::api::NoteSel;
using kesh::delta::Delta;
using namespace kesh::notes;

namespace {

TEST(Collab, ShiftRange)
{
    struct Case {
        const char* name;
        Delta change;
        NoteSel sel;
        std::optional<NoteSel> want;
    };
    // The range {5, 3} covers positions 5 to 7. Deleting 6 to 9 leaves just position 5, hence {5,
    // 1}, while deleting 4 to 9 swallows the range and gives no result. A length of 0 is a caret,
    // which survives such a deletion by moving to where it began, 4. Text inserted exactly at the
    // start pushes the range along, and text at its end is taken in.
    const Case cases[] = {
        {"insert at the start goes before", Delta().retain(5).insert("xy"), {5, 3}, NoteSel{7, 3}},
        {"insert at the end extends", Delta().retain(8).insert("xy"), {5, 3}, NoteSel{5, 5}},
        {"insert inside grows", Delta().retain(6).insert("x"), {5, 3}, NoteSel{5, 4}},
        {"insert after leaves it", Delta().retain(9).insert("x"), {5, 3}, NoteSel{5, 3}},
        {"deleted text is gone", Delta().retain(4).remove(6), {5, 3}, std::nullopt},
        {"partly deleted shrinks", Delta().retain(6).remove(4), {5, 3}, NoteSel{5, 1}},
        {"delete before moves left", Delta().remove(2), {5, 3}, NoteSel{3, 3}},
        {"caret in deleted text moves to its start", Delta().retain(4).remove(6), {6, 0}, NoteSel{4, 0}},
        {"caret takes an insert at it before", Delta().retain(6).insert("ab"), {6, 0}, NoteSel{8, 0}},
        {"formats move nothing", Delta().retain(9, {{"bold", true}}), {5, 3}, NoteSel{5, 3}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shiftRange(c.change, c.sel), c.want) << c.name;
}

NoteComment comment(QString id, qint64 index, qint64 length, QString parent = {}, qint64 at = 0, bool gone = false)
{
    NoteComment c;
    c.id = std::move(id);
    c.index = index;
    c.length = length;
    c.parent = std::move(parent);
    c.at = at;
    c.gone = gone;
    // Reads c.id, not the parameter, which was moved from above.
    c.text = QStringLiteral("text of ") + c.id;
    return c;
}

TEST(Collab, ShiftCommentsMovesRootsAndMarksDeletedOnesGone)
{
    const QList<NoteComment> before{comment("a", 2, 3), comment("b", 10, 2), comment("r", 2, 3, "a"),
                                    comment("g", 7, 0, {}, 0, true)};
    const Delta change = Delta().insert("xx").retain(8).remove(4); // "b" at 10..12 lies in 8..12
    const QList<NoteComment> after = shiftComments(before, change);
    ASSERT_EQ(after.size(), 4);
    // "a" moves by the two inserted characters, 2 to 4. "b" is deleted whole and collapses to the
    // place of the deletion in the new text, 2 inserted + 8 retained = 10, with length 0; its text
    // is kept.
    EXPECT_EQ(std::tuple(after[0].index, after[0].length, after[0].gone), std::tuple(4, 3, false));
    EXPECT_EQ(std::tuple(after[1].index, after[1].length, after[1].gone), std::tuple(10, 0, true));
    EXPECT_EQ(after[1].text, QStringLiteral("text of b"));
    EXPECT_EQ(std::tuple(after[2].index, after[2].length), std::tuple(2, 3)) << "replies stay";
    EXPECT_EQ(std::tuple(after[3].index, after[3].gone), std::tuple(7, true)) << "gone ones stay";
}

TEST(Collab, CommentThreadsOrderRootsAndReplies)
{
    // Roots sort by index first, so "first" leads despite having the largest time. "early" and
    // "late" share index 4 and fall back to time, 10 before 20. Replies sort by time, 5 before 9,
    // and a reply whose parent is not in the list is dropped.
    const QList<NoteComment> list{comment("late", 4, 1, {}, 20), comment("r2", 0, 0, "early", 9),
                                  comment("early", 4, 1, {}, 10), comment("first", 1, 1, {}, 99),
                                  comment("r1", 0, 0, "early", 5), comment("orphan", 0, 0, "missing", 1)};
    const QList<CommentThread> threads = commentThreads(list);
    QStringList order;
    for (const CommentThread& t : threads) {
        QString line = t.root.id;
        for (const NoteComment& r : t.replies)
            line += QStringLiteral(" ") + r.id;
        order << line;
    }
    EXPECT_EQ(order, (QStringList{"first", "early r1 r2", "late"}));
}

TEST(Collab, MentionSpans)
{
    using Spans = QList<std::pair<QString, bool>>;
    // "Ann" is also the start of "Annabel", so the longer name has to win; otherwise the second
    // mention would split into "@Ann" and "abel".
    EXPECT_EQ(mentionSpans("hi @Ann and @Annabel!", {"Ann", "Annabel"}),
              (Spans{{"hi ", false}, {"@Ann", true}, {" and ", false}, {"@Annabel", true}, {"!", false}}));
    // Names are matched literally. Read as a regular expression, the dot in "a.b+" would also
    // accept the X in "@aXb+".
    EXPECT_EQ(mentionSpans("@a.b+ x @aXb+", {"a.b+"}), (Spans{{"@a.b+", true}, {" x @aXb+", false}}));
    EXPECT_EQ(mentionSpans("@ann", {"Ann"}), (Spans{{"@ann", false}})) << "case matters";
    EXPECT_EQ(mentionSpans("plain", {}), (Spans{{"plain", false}}));
    // An empty name matches nothing, and empty text still gives one plain span, not an empty list.
    EXPECT_EQ(mentionSpans("", {""}), (Spans{{"", false}}));
}

TEST(Collab, MentionQuery)
{
    const QString text = QStringLiteral("hello @an");
    EXPECT_EQ(mentionQuery(text, text.size()), QStringLiteral("an"));
    // Position 7 is right after the "@", so a mention has begun with nothing typed yet: an empty
    // query, which is different from no query at all. A space between the "@" and the cursor ends
    // the mention, and positions outside the text give none.
    EXPECT_EQ(mentionQuery(text, 7), QString());
    EXPECT_EQ(mentionQuery(QStringLiteral("hello @an x"), 11), std::nullopt);
    EXPECT_EQ(mentionQuery(QStringLiteral("hello @an "), 10), std::nullopt);
    EXPECT_EQ(mentionQuery(text, 3), std::nullopt);
    EXPECT_EQ(mentionQuery(text, 0), std::nullopt);
    EXPECT_EQ(mentionQuery(text, -1), std::nullopt);
    EXPECT_EQ(mentionQuery(text, text.size() + 1), std::nullopt);
}

TEST(Collab, DeltaWireRoundTripAndTolerance)
{
    const Delta change = Delta().retain(2).insert("x", {{"bold", true}}).remove(1);
    const QJsonObject wire = deltaToWire(change);
    EXPECT_EQ(deltaFromWire(wire), change);
    EXPECT_EQ(deltaFromWire(wire.value("ops")), change) << "a bare list reads the same";
    EXPECT_EQ(deltaFromWire(QString::fromUtf8(QJsonDocument(wire).toJson())), change);
    // Input that cannot be read as a delta gives an empty one, so a caller cannot tell it from a
    // change that does nothing.
    EXPECT_TRUE(deltaFromWire(QStringLiteral("not json")).isEmpty());
    EXPECT_TRUE(deltaFromWire(QJsonValue(4)).isEmpty());
    EXPECT_TRUE(deltaFromWire(QJsonObject{{"x", 1}}).isEmpty());
}

} // namespace
