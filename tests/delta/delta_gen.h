/*
 * Produces repeatable random input for the delta tests. Every choice is drawn through below() from
 * one engine, so a seed together with the sequence of calls settles the result, and an added or
 * reordered draw changes everything after it. document() and change() put their operations
 * together from the text, format and embed helpers.
 */
#pragma once

#include "src/delta/delta.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <random>

namespace kesh::test {

using kesh::delta::Delta;

// Random documents and changes over a small alphabet, with line breaks,
// surrogate pairs, embeds and formatting.
class DeltaGen {
public:
    explicit DeltaGen(unsigned seed) : rng_(seed) {}

    // Gives 0 to n - 1, so n must be at least 1.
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
        // The formats with nulls stand last, so that the bound of 6 leaves them out. Inserts never
        // get them, since a null means removing an attribute and only makes sense on a retain.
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
        // Zero is possible, so empty documents turn up too.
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
        // pos counts the units of the base used up by retains and deletes. Inserts use none, so
        // they don't bring the end nearer.
        while (pos < length) {
            // Capped by what is left: at 8 of 10 units, n is 1 or 2.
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
        // Adds an insert at the very end, the one way a change to an empty document gets any
        // content.
        if (below(3) == 0)
            c.insert(someText(), someFormat(false));
        return c;
    }

private:
    std::mt19937 rng_;
};

} // namespace kesh::test
