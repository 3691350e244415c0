/*
 * Checks Delta against fixed results. Most cases are rows of two tables, one for building and one
 * for the operations, and a single parameterised test compares each row's delta with its expected
 * compact JSON. The plain tests below cover what such a row can't show: lengths, moved positions,
 * the walk over lines, refused input and surrogate pairs.
 */
#include "src/delta/delta.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using kesh::delta::Delta;

namespace {

// Serves for both formats and embeds. Text that does not parse gives an empty object, so a typo in
// a literal shows up as missing attributes and not as an error.
QJsonObject attrs(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// QJsonObject keeps its keys sorted, so "attributes" comes before "insert" and "retain" in the
// expected strings, whatever order the delta was built in.
QString examplesText(const Delta& d)
{
    return QString::fromUtf8(QJsonDocument(d.toJsonOps()).toJson(QJsonDocument::Compact));
}

const QJsonObject kBold = attrs(R"({"bold":true})");

// The delta is computed while the row is built, so the test body has only to compare.
struct Example {
    const char* name;
    Delta got;
    const char* want; // compact ops JSON (object keys sorted)
};

class DeltaExamples : public testing::TestWithParam<Example> {};

// The generated test names carry just the row's index, so the row's own name is added to the
// failure message.
TEST_P(DeltaExamples, GivesDocumentedOps)
{
    EXPECT_EQ(examplesText(GetParam().got), QString::fromUtf8(GetParam().want)) << GetParam().name;
}

// These rows pin the normal form that the builder keeps while operations are appended. An insert
// following a delete is moved in front of it and may then meet an earlier insert: insert "a",
// remove 1, insert "b" becomes insert "ab", delete 1. Neighbours of one kind join only if their
// attributes are equal, and empty or negative lengths leave nothing behind.
INSTANTIATE_TEST_SUITE_P(
    Building, DeltaExamples,
    testing::Values(
        Example{"inserts with attributes",
                Delta().insert("Gandalf", kBold).insert(" the ").insert("Grey", attrs(R"({"color":"#ccc"})")),
                R"([{"attributes":{"bold":true},"insert":"Gandalf"},{"insert":" the "},{"attributes":{"color":"#ccc"},"insert":"Grey"}])"},
        Example{"equal neighbours merge",
                Delta().insert("a").insert("b").retain(1).retain(2).remove(1).remove(2),
                R"([{"insert":"ab"},{"retain":3},{"delete":3}])"},
        Example{"insert goes before delete", Delta().retain(1).remove(2).insert("x"),
                R"([{"retain":1},{"insert":"x"},{"delete":2}])"},
        Example{"insert before a leading delete", Delta().remove(2).insert("x"), R"([{"insert":"x"},{"delete":2}])"},
        Example{"insert after delete merges with earlier insert", Delta().insert("a").remove(1).insert("b"),
                R"([{"insert":"ab"},{"delete":1}])"},
        Example{"empty operations dropped", Delta().insert("").retain(0).remove(0).retain(-1), "[]"},
        Example{"different attributes do not merge", Delta().insert("a", kBold).insert("b"),
                R"([{"attributes":{"bold":true},"insert":"a"},{"insert":"b"}])"},
        Example{"embeds never merge", Delta().insert(attrs(R"({"image":"x"})")).insert(attrs(R"({"image":"x"})")),
                R"([{"insert":{"image":"x"}},{"insert":{"image":"x"}}])"},
        Example{"chop drops a plain trailing retain", Delta().insert("a").retain(3).chop(), R"([{"insert":"a"}])"},
        Example{"chop keeps a formatting retain", Delta().retain(3, kBold).chop(),
                R"([{"attributes":{"bold":true},"retain":3}])"}));

// In the transform rows the receiver is the change already applied. With priority its "a" stays
// first, so "b" moves behind a retain of 1; without it "b" stays in front and the later retain of
// 5 grows to 6 to pass the "a". In delete over delete, units 0 to 2 are already gone and the other
// change deletes 1 to 3, which leaves one. Invert needs the base document to bring back "World",
// and its final delete of 1 removes the "!".
INSTANTIATE_TEST_SUITE_P(
    Operations, DeltaExamples,
    testing::Values(
        Example{"compose delete inside insert", Delta().insert("abc").compose(Delta().retain(1).remove(1)),
                R"([{"insert":"ac"}])"},
        Example{"compose format an insert", Delta().insert("A").compose(Delta().retain(1, kBold)),
                R"([{"attributes":{"bold":true},"insert":"A"}])"},
        Example{"compose null removes from an insert",
                Delta().insert("A", kBold).compose(Delta().retain(1, attrs(R"({"bold":null})"))), R"([{"insert":"A"}])"},
        Example{"compose null kept on a retain",
                Delta().retain(1, attrs(R"({"color":"blue"})")).compose(Delta().retain(1, attrs(R"({"bold":true,"color":null})"))),
                R"([{"attributes":{"bold":true,"color":null},"retain":1}])"},
        Example{"compose insert then delete cancels", Delta().insert("A").compose(Delta().remove(1)), "[]"},
        Example{"compose delete then insert", Delta().remove(1).compose(Delta().insert("B")),
                R"([{"insert":"B"},{"delete":1}])"},
        Example{"compose keeps the rest of a document", Delta().insert("Hello").compose(Delta().retain(2).insert("X")),
                R"([{"insert":"HeXllo"}])"},
        Example{"concat merges the seam", Delta().insert("Hello").concat(Delta().insert("!").insert("?", kBold)),
                R"([{"insert":"Hello!"},{"attributes":{"bold":true},"insert":"?"}])"},
        Example{"diff appends", Delta().insert("Hello").diff(Delta().insert("Hello!")),
                R"([{"retain":5},{"insert":"!"}])"},
        Example{"diff formats", Delta().insert("Hello").diff(Delta().insert("Hello", kBold)),
                R"([{"attributes":{"bold":true},"retain":5}])"},
        Example{"diff replaces an embed", Delta().insert(attrs(R"({"image":"a"})")).diff(Delta().insert(attrs(R"({"image":"b"})"))),
                R"([{"insert":{"image":"b"}},{"delete":1}])"},
        Example{"diff of equal documents", Delta().insert("same").diff(Delta().insert("same")), "[]"},
        Example{"transform with priority", Delta().insert("a").transform(Delta().insert("b").retain(5).insert("c"), true),
                R"([{"retain":1},{"insert":"b"},{"retain":5},{"insert":"c"}])"},
        Example{"transform without priority", Delta().insert("a").transform(Delta().insert("b").retain(5).insert("c"), false),
                R"([{"insert":"b"},{"retain":6},{"insert":"c"}])"},
        Example{"transform delete over delete", Delta().remove(3).transform(Delta().retain(1).remove(3), true),
                R"([{"delete":1}])"},
        Example{"transform attributes with priority",
                Delta().retain(1, attrs(R"({"bold":true,"color":"red"})")).transform(Delta().retain(1, attrs(R"({"bold":false,"italic":true})")), true),
                R"([{"attributes":{"italic":true},"retain":1}])"},
        Example{"invert", Delta().retain(6, kBold).insert("!").remove(5).invert(Delta().insert("Hello\n").insert("World")),
                R"([{"attributes":{"bold":null},"retain":6},{"insert":"World"},{"delete":1}])"},
        Example{"slice from", Delta().insert("Hello", kBold).insert(" World").slice(2),
                R"([{"attributes":{"bold":true},"insert":"llo"},{"insert":" World"}])"},
        Example{"slice range", Delta().insert("Hello", kBold).insert(" World").slice(5, 6), R"([{"insert":" "}])"},
        Example{"slice over an embed", Delta().insert("ab").insert(attrs(R"({"divider":true})")).insert("cd").slice(1, 4),
                R"([{"insert":"b"},{"insert":{"divider":true}},{"insert":"c"}])"}));

TEST(Delta, LengthsAndPositions)
{
    EXPECT_EQ(Delta().insert("Hello").length(), 5);
    const Delta d = Delta().insert("A").retain(2).remove(1);
    // length() adds up every operation, 1 + 2 + 1. changeLength() is inserts less deletes, 1 - 1,
    // and ignores the retain.
    EXPECT_EQ(d.length(), 4);
    EXPECT_EQ(d.changeLength(), 0);
    EXPECT_EQ(Delta().insert(attrs(R"({"image":"x"})")).length(), 1);
    // Surrogate pairs count two code units, as the format measures text.
    EXPECT_EQ(Delta().insert(QStringLiteral("😀")).length(), 2);

    // One unit is inserted at 5, so 4 stays and 6 becomes 7. Exactly at 5 the flag decides: false
    // lets the position move behind the insert, true holds it in place.
    const Delta t = Delta().retain(5).insert("a");
    EXPECT_EQ(t.transformPosition(4, false), 4);
    EXPECT_EQ(t.transformPosition(6, false), 7);
    EXPECT_EQ(t.transformPosition(5, false), 6);
    EXPECT_EQ(t.transformPosition(5, true), 5);
    // Units 2 to 4 are deleted. Position 4 lies inside and falls back to the start, 2; position 7
    // lies beyond and loses all three, giving 4.
    EXPECT_EQ(Delta().retain(2).remove(3).transformPosition(4, false), 2);
    EXPECT_EQ(Delta().retain(2).remove(3).transformPosition(7, false), 4);
}

TEST(Delta, EachLineWalksLinesWithTheirFormat)
{
    const Delta d = Delta()
                        .insert("Hello\n\n")
                        .insert("World")
                        .insert(attrs(R"({"image":"octocat.png"})"))
                        .insert("\n", attrs(R"({"align":"right"})"))
                        .insert("!");
    QStringList seen;
    d.eachLine([&](const Delta& line, const QJsonObject& a, int i) {
        seen << QStringLiteral("%1 %2 %3").arg(i).arg(examplesText(line), QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact)));
        return true;
    });
    EXPECT_EQ(seen, (QStringList{
                        QStringLiteral(R"(0 [{"insert":"Hello"}] {})"),
                        QStringLiteral(R"(1 [] {})"),
                        QStringLiteral(R"(2 [{"insert":"World"},{"insert":{"image":"octocat.png"}}] {"align":"right"})"),
                        QStringLiteral(R"(3 [{"insert":"!"}] {})"),
                    }));

    int calls = 0;
    // The callback returns true for the first line and false for the second, which ends the walk
    // although four lines exist.
    d.eachLine([&](const Delta&, const QJsonObject&, int) { return ++calls < 2; });
    EXPECT_EQ(calls, 2);
    // A change is not walked past its first non-insert.
    calls = 0;
    // This callback always returns true, so the single call shows that the retain ended the walk.
    Delta().insert("a\n").retain(3).insert("b\n").eachLine([&](const Delta&, const QJsonObject&, int) { return ++calls > 0; });
    EXPECT_EQ(calls, 1);
}

// Both sides must be documents, made of inserts alone; the two lines try a change as the argument
// and as the receiver.
TEST(Delta, DiffRefusesChanges)
{
    EXPECT_THROW((void)Delta().insert("a").diff(Delta().retain(1)), std::invalid_argument);
    EXPECT_THROW((void)Delta().remove(1).diff(Delta().insert("a")), std::invalid_argument);
}

// The two emoji have the same high surrogate and differ in the low one. A diff by code units would
// keep the first half and replace only the second, leaving an insert with half a character.
TEST(Delta, DiffKeepsSurrogatePairsWhole)
{
    const Delta a = Delta().insert(QStringLiteral("x😀y"));
    const Delta b = Delta().insert(QStringLiteral("x😁y"));
    const Delta change = a.diff(b);
    EXPECT_EQ(a.compose(change), b);
    for (const auto& op : change.ops()) {
        if (op.isInsert()) {
            EXPECT_EQ(op.text, QStringLiteral("😁"));
        }
    }
}

} // namespace
