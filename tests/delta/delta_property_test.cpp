/*
 * Checks laws that Delta must obey for arbitrary input, where the example tests check single
 * results. Each test seeds its own generator, draws documents and changes that fit them, and
 * compares two routes that must end in the same delta. The seeds are fixed, so a failing round
 * comes back on the next run, and the messages print the deltas involved.
 */
#include "src/delta/delta.h"
#include "tests/delta/delta_gen.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <random>

using kesh::delta::Delta;
using kesh::test::DeltaGen;

namespace {

QString text(const Delta& d)
{
    return QString::fromUtf8(QJsonDocument(d.toJsonOps()).toJson(QJsonDocument::Compact));
}

// The rounds of a test share one generator, so a higher number adds cases after the present ones
// without altering them.
constexpr int kRounds = 400;

TEST(DeltaProperties, ComposeEqualsApplyingInTurn)
{
    DeltaGen g(1);
    for (int i = 0; i < kRounds; ++i) {
        const Delta doc = g.document();
        const Delta a = g.change(doc.length());
        const Delta afterA = doc.compose(a);
        ASSERT_TRUE(afterA.isDocument());
        ASSERT_EQ(afterA.length(), doc.length() + a.changeLength());
        // b follows a, so it is drawn for the length a leaves behind and not for that of doc.
        const Delta b = g.change(afterA.length());
        ASSERT_EQ(afterA.compose(b), doc.compose(a.compose(b)))
            << "doc " << qPrintable(text(doc)) << "\na " << qPrintable(text(a)) << "\nb " << qPrintable(text(b));
    }
}

// Both changes start from the same document, and a goes first on both routes, which is why the
// flags are opposite. If a inserts "x" and b inserts "y" at 0, both routes give "xy"; with true on
// both sides the second would give "yx".
TEST(DeltaProperties, TransformConverges)
{
    DeltaGen g(2);
    for (int i = 0; i < kRounds; ++i) {
        const Delta doc = g.document();
        const Delta a = g.change(doc.length());
        const Delta b = g.change(doc.length());
        const Delta viaA = doc.compose(a).compose(a.transform(b, true));
        const Delta viaB = doc.compose(b).compose(b.transform(a, false));
        ASSERT_EQ(viaA, viaB) << "doc " << qPrintable(text(doc)) << "\na " << qPrintable(text(a)) << "\nb "
                              << qPrintable(text(b));
        // The same change composed: a then b' equals b then a'.
        ASSERT_EQ(a.compose(a.transform(b, true)), b.compose(b.transform(a, false)));
    }
}

TEST(DeltaProperties, TransformPositionFollowsInserts)
{
    DeltaGen g(3);
    for (int i = 0; i < kRounds; ++i) {
        const Delta doc = g.document();
        const Delta a = g.change(doc.length());
        // The + 1 lets the index fall at the very end of the document as well.
        const qint64 index = doc.length() == 0 ? 0 : g.below(int(doc.length()) + 1);
        const qint64 moved = a.transformPosition(index, false);
        ASSERT_GE(moved, 0);
        ASSERT_LE(moved, doc.compose(a).length());
        // A caret goes where an insert at it lands when the change came first.
        const Delta marker = Delta().retain(index).insert("|");
        const Delta shifted = a.transform(marker, true);
        // The leading retain of the shifted marker is its new position, and no leading retain
        // means 0. Priority true here matches false in transformPosition(): if a inserts "hi" at
        // 0, index 0 moves to 2 both ways.
        ASSERT_EQ(shifted.ops().isEmpty() ? 0 : (shifted.ops().first().isRetain() ? shifted.ops().first().count : 0), moved)
            << qPrintable(text(a)) << " at " << index;
    }
}

TEST(DeltaProperties, DiffTurnsOneDocumentIntoTheOther)
{
    DeltaGen g(4);
    for (int i = 0; i < kRounds; ++i) {
        const Delta x = g.document();
        // Half the time a near copy, half the time unrelated.
        const Delta y = g.below(2) == 0 ? x.compose(g.change(x.length())) : g.document();
        const Delta change = x.diff(y);
        ASSERT_EQ(x.compose(change), y) << "x " << qPrintable(text(x)) << "\ny " << qPrintable(text(y)) << "\nchange "
                                        << qPrintable(text(change));
    }
}

TEST(DeltaProperties, InvertUndoes)
{
    DeltaGen g(5);
    for (int i = 0; i < kRounds; ++i) {
        const Delta doc = g.document();
        const Delta c = g.change(doc.length());
        // The change alone doesn't hold the text it deleted or the formats it replaced, so
        // invert() takes them from doc.
        const Delta inverted = c.invert(doc);
        ASSERT_EQ(doc.compose(c).compose(inverted), doc)
            << "doc " << qPrintable(text(doc)) << "\nchange " << qPrintable(text(c)) << "\ninverted " << qPrintable(text(inverted));
    }
}

TEST(DeltaProperties, SliceAndConcatRebuild)
{
    DeltaGen g(6);
    for (int i = 0; i < kRounds; ++i) {
        const Delta doc = g.document();
        const qint64 cut = doc.length() == 0 ? 0 : g.below(int(doc.length()) + 1);
        // The cut can fall inside an operation, so the two halves must merge again at the seam to
        // equal doc.
        ASSERT_EQ(doc.slice(0, cut).concat(doc.slice(cut)), doc);
        ASSERT_EQ(doc.slice(0, cut).length(), cut);
    }
}

// The documents serve only to give each change a fitting length; the comparison is between pure
// changes, with no document composed in.
TEST(DeltaProperties, ComposeIsAssociative)
{
    DeltaGen g(7);
    for (int i = 0; i < kRounds; ++i) {
        const Delta doc = g.document();
        const Delta a = g.change(doc.length());
        const Delta b = g.change(doc.compose(a).length());
        const Delta c = g.change(doc.compose(a).compose(b).length());
        ASSERT_EQ(a.compose(b).compose(c), a.compose(b.compose(c)))
            << "a " << qPrintable(text(a)) << "\nb " << qPrintable(text(b)) << "\nc " << qPrintable(text(c));
    }
}

TEST(DeltaProperties, TransformConvergesWithEitherPriority)
{
    DeltaGen g(8);
    for (int i = 0; i < kRounds; ++i) {
        const Delta doc = g.document();
        const Delta a = g.change(doc.length());
        const Delta b = g.change(doc.length());
        // Whoever goes first, the two sides must be given opposite flags to converge.
        for (const bool aFirst : {true, false}) {
            const Delta viaA = doc.compose(a).compose(a.transform(b, aFirst));
            const Delta viaB = doc.compose(b).compose(b.transform(a, !aFirst));
            ASSERT_EQ(viaA, viaB) << (aFirst ? "a first" : "b first") << "\ndoc " << qPrintable(text(doc)) << "\na "
                                  << qPrintable(text(a)) << "\nb " << qPrintable(text(b));
        }
    }
}

} // namespace
