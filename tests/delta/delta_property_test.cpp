#include "src/delta/delta.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <random>

using kesh::delta::Delta;

namespace {

QString text(const Delta& d)
{
    return QString::fromUtf8(QJsonDocument(d.toJsonOps()).toJson(QJsonDocument::Compact));
}

// Random documents and changes over a small alphabet, with line breaks,
// surrogate pairs, embeds and formatting.
class Gen {
public:
    explicit Gen(unsigned seed) : rng_(seed) {}

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    QString someText()
    {
        static const QStringList pieces{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                        QStringLiteral(" "), QStringLiteral("\n"), QStringLiteral("😀")};
        QString s;
        const int n = 1 + below(6);
        for (int i = 0; i < n; ++i)
            s += pieces[below(int(pieces.size()))];
        return s;
    }

    QJsonObject someFormat(bool withNulls)
    {
        static const char* formats[] = {"{}", "{}", R"({"bold":true})", R"({"italic":true})", R"({"color":"red"})",
                                        R"({"bold":true,"color":"blue"})", R"({"bold":null})", R"({"color":null,"italic":true})"};
        const int n = withNulls ? 8 : 6;
        return QJsonDocument::fromJson(formats[below(n)]).object();
    }

    QJsonObject someEmbed()
    {
        static const char* embeds[] = {R"({"image":"a.png"})", R"({"image":"b.png"})", R"({"divider":true})",
                                       R"({"table":{"rows":[["x","y"]]}})"};
        return QJsonDocument::fromJson(embeds[below(4)]).object();
    }

    Delta document()
    {
        Delta d;
        const int n = below(8);
        for (int i = 0; i < n; ++i) {
            if (below(5) == 0)
                d.insert(someEmbed(), someFormat(false));
            else
                d.insert(someText(), someFormat(false));
        }
        return d;
    }

    // A change that fits a document of the given length.
    Delta change(qint64 length)
    {
        Delta c;
        qint64 pos = 0;
        while (pos < length) {
            const qint64 n = 1 + below(int(std::min<qint64>(length - pos, 6)));
            switch (below(4)) {
            case 0:
                if (below(4) == 0)
                    c.insert(someEmbed(), someFormat(false));
                else
                    c.insert(someText(), someFormat(false));
                break;
            case 1:
                c.retain(n, someFormat(true));
                pos += n;
                break;
            case 2:
                c.remove(n);
                pos += n;
                break;
            default:
                c.retain(n);
                pos += n;
                break;
            }
        }
        if (below(3) == 0)
            c.insert(someText(), someFormat(false));
        return c;
    }

private:
    std::mt19937 rng_;
};

constexpr int kRounds = 400;

TEST(DeltaProperties, ComposeEqualsApplyingInTurn)
{
    Gen g(1);
    for (int i = 0; i < kRounds; ++i) {
        const Delta doc = g.document();
        const Delta a = g.change(doc.length());
        const Delta afterA = doc.compose(a);
        ASSERT_TRUE(afterA.isDocument());
        ASSERT_EQ(afterA.length(), doc.length() + a.changeLength());
        const Delta b = g.change(afterA.length());
        ASSERT_EQ(afterA.compose(b), doc.compose(a.compose(b)))
            << "doc " << qPrintable(text(doc)) << "\na " << qPrintable(text(a)) << "\nb " << qPrintable(text(b));
    }
}

TEST(DeltaProperties, TransformConverges)
{
    Gen g(2);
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
    Gen g(3);
    for (int i = 0; i < kRounds; ++i) {
        const Delta doc = g.document();
        const Delta a = g.change(doc.length());
        const qint64 index = doc.length() == 0 ? 0 : g.below(int(doc.length()) + 1);
        const qint64 moved = a.transformPosition(index, false);
        ASSERT_GE(moved, 0);
        ASSERT_LE(moved, doc.compose(a).length());
        // A caret goes where an insert at it lands when the change came first.
        const Delta marker = Delta().retain(index).insert("|");
        const Delta shifted = a.transform(marker, true);
        ASSERT_EQ(shifted.ops().isEmpty() ? 0 : (shifted.ops().first().isRetain() ? shifted.ops().first().count : 0), moved)
            << qPrintable(text(a)) << " at " << index;
    }
}

TEST(DeltaProperties, DiffTurnsOneDocumentIntoTheOther)
{
    Gen g(4);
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
    Gen g(5);
    for (int i = 0; i < kRounds; ++i) {
        const Delta doc = g.document();
        const Delta c = g.change(doc.length());
        const Delta inverted = c.invert(doc);
        ASSERT_EQ(doc.compose(c).compose(inverted), doc)
            << "doc " << qPrintable(text(doc)) << "\nchange " << qPrintable(text(c)) << "\ninverted " << qPrintable(text(inverted));
    }
}

TEST(DeltaProperties, SliceAndConcatRebuild)
{
    Gen g(6);
    for (int i = 0; i < kRounds; ++i) {
        const Delta doc = g.document();
        const qint64 cut = doc.length() == 0 ? 0 : g.below(int(doc.length()) + 1);
        ASSERT_EQ(doc.slice(0, cut).concat(doc.slice(cut)), doc);
        ASSERT_EQ(doc.slice(0, cut).length(), cut);
    }
}

} // namespace
