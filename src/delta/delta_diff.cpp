/*
 * Works out the change between two documents. Both are flattened to tokens, the common start and
 * end are set aside, and a shortest-edit search aligns what lies between. The result is a list of
 * runs measured in UTF-16 units, which Delta::diff replays over both operation lists with two
 * iterators. Tokens hold neither attributes nor the content of embeds, so those are compared only
 * in the replay.
 */
#include "src/delta/attribute_map.h"
#include "src/delta/delta.h"
#include "src/delta/op_iterator.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace kesh::delta {
namespace {

// A document as a sequence of characters: code points (a surrogate pair is one
// character of length 2) and embeds (one marker value, length 1).
struct Tokens {
    // value and units run in parallel: entry i of units is the UTF-16 length of entry i of value.
    std::vector<char32_t> value;
    std::vector<quint8> units;
};

// One past the last Unicode code point, U+10FFFF, so no character of a text can equal it.
constexpr char32_t kEmbedToken = 0x110000;

Tokens tokensOf(const Delta& d, const char* which)
{
    Tokens t;
    for (const Op& op : d.ops()) {
        if (!op.isInsert())
            throw std::invalid_argument(std::string("diff() called ") + which + " non-document");
        if (op.isEmbed) {
            t.value.push_back(kEmbedToken);
            t.units.push_back(1);
            continue;
        }
        const QString& s = op.text;
        for (qsizetype i = 0; i < s.size(); ++i) {
            // Keeping a pair as one token stops an edit from splitting it; a lone surrogate
            // becomes a token of its own.
            if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
                t.value.push_back(QChar::surrogateToUcs4(s[i], s[i + 1]));
                t.units.push_back(2);
                ++i;
            } else {
                t.value.push_back(s[i].unicode());
                t.units.push_back(1);
            }
        }
    }
    return t;
}

enum class Kind { Equal, Insert, Delete };
struct Part {
    Kind kind;
    qint64 units;
};

void add(std::vector<Part>& parts, Kind kind, qint64 units)
{
    if (units <= 0)
        return;
    if (!parts.empty() && parts.back().kind == kind)
        parts.back().units += units;
    else
        parts.push_back({kind, units});
}

// Beyond this many edits in the differing middle, the middle is replaced whole.
constexpr int kMaxEdits = 2000;

// Myers' shortest edit script between a[a0..a1) and b[b0..b1), appended to parts.
void myers(const Tokens& a, size_t a0, size_t a1, const Tokens& b, size_t b0, size_t b1, std::vector<Part>& parts)
{
    const long n = long(a1 - a0);
    const long m = long(b1 - b0);
    auto unitsOf = [](const Tokens& t, size_t from, size_t to) {
        qint64 u = 0;
        for (size_t i = from; i < to; ++i)
            u += t.units[i];
        return u;
    };
    auto replaceWhole = [&] {
        add(parts, Kind::Delete, unitsOf(a, a0, a1));
        add(parts, Kind::Insert, unitsOf(b, b0, b1));
    };
    if (n == 0 || m == 0) {
        replaceWhole();
        return;
    }
    // The saved rows hold 1, 3, 5 and so on entries, so memory grows with the square of the edits:
    // about 4 million entries at 2000.
    const long maxD = std::min<long>(n + m, kMaxEdits);
    const long off = maxD + 1;
    // v[off + k] is the furthest x reached on diagonal k = x - y; the size leaves a spare slot at
    // either end for reading k - 1 and k + 1.
    std::vector<long> v(size_t(2 * maxD + 3), 0);
    std::vector<std::vector<long>> trace;
    long found = -1;
    for (long d = 0; d <= maxD && found < 0; ++d) {
        for (long k = -d; k <= d; k += 2) {
            // Steps down from diagonal k + 1 (an insert, x unchanged) or right from k - 1 (a
            // delete, x + 1), whichever starts further along.
            long x = (k == -d || (k != d && v[size_t(off + k - 1)] < v[size_t(off + k + 1)])) ? v[size_t(off + k + 1)]
                                                                                              : v[size_t(off + k - 1)] + 1;
            long y = x - k;
            while (x < n && y < m && a.value[a0 + size_t(x)] == b.value[b0 + size_t(y)]) {
                ++x;
                ++y;
            }
            v[size_t(off + k)] = x;
            if (x >= n && y >= m)
                found = d;
        }
        // Row d keeps diagonals -d to d, so diagonal k sits at index k + d; the walk back needs
        // each row as it was then.
        trace.emplace_back(v.begin() + (off - d), v.begin() + (off + d + 1));
    }
    if (found < 0) {
        replaceWhole();
        return;
    }
    std::vector<Part> rev;
    // Walks back from the end, undoing one edit per row. For "ab" to "ba", found is 2: the insert
    // of "a" comes off first, then the equal "b", then the delete of "a"; reversed, that is
    // delete, equal, insert.
    long x = n, y = m;
    for (long d = found; d > 0; --d) {
        const std::vector<long>& prev = trace[size_t(d - 1)];
        auto at = [&](long k) { return prev[size_t(k + d - 1)]; };
        const long k = x - y;
        const bool down = k == -d || (k != d && at(k - 1) < at(k + 1));
        const long prevK = down ? k + 1 : k - 1;
        const long prevX = at(prevK);
        const long prevY = prevX - prevK;
        while (x > prevX && y > prevY) {
            --x;
            --y;
            rev.push_back({Kind::Equal, a.units[a0 + size_t(x)]});
        }
        if (down) {
            --y;
            rev.push_back({Kind::Insert, b.units[b0 + size_t(y)]});
        } else {
            --x;
            rev.push_back({Kind::Delete, a.units[a0 + size_t(x)]});
        }
    }
    while (x > 0 && y > 0) {
        --x;
        --y;
        rev.push_back({Kind::Equal, a.units[a0 + size_t(x)]});
    }
    for (auto it = rev.rbegin(); it != rev.rend(); ++it)
        add(parts, it->kind, it->units);
}

std::vector<Part> diffTokens(const Tokens& a, const Tokens& b)
{
    std::vector<Part> parts;
    size_t pre = 0;
    const size_t n = a.value.size();
    const size_t m = b.value.size();
    while (pre < n && pre < m && a.value[pre] == b.value[pre])
        ++pre;
    size_t suf = 0;
    // The suffix may not reach into the prefix: for "aa" to "a" the prefix takes 1 token and
    // nothing is left of the second text, so one "a" is deleted.
    while (suf < n - pre && suf < m - pre && a.value[n - 1 - suf] == b.value[m - 1 - suf])
        ++suf;
    qint64 preUnits = 0;
    for (size_t i = 0; i < pre; ++i)
        preUnits += a.units[i];
    qint64 sufUnits = 0;
    for (size_t i = n - suf; i < n; ++i)
        sufUnits += a.units[i];
    add(parts, Kind::Equal, preUnits);
    myers(a, pre, n - suf, b, pre, m - suf, parts);
    add(parts, Kind::Equal, sufUnits);
    return parts;
}

bool sameInsert(const Op& x, const Op& y)
{
    if (x.isEmbed != y.isEmbed)
        return false;
    return x.isEmbed ? x.embed == y.embed : x.text == y.text;
}

} // namespace

Delta Delta::diff(const Delta& other) const
{
    const Tokens a = tokensOf(*this, "with");
    const Tokens b = tokensOf(other, "on");
    Delta out;
    OpIterator thisIt(ops_);
    OpIterator otherIt(other.ops_);
    for (const Part& part : diffTokens(a, b)) {
        // A run may cross operation borders on either side, so each turn takes only as much as the
        // current operations still hold.
        qint64 length = part.units;
        while (length > 0) {
            qint64 opLength = 0;
            switch (part.kind) {
            case Kind::Insert:
                opLength = std::min(otherIt.peekLength(), length);
                out.push(otherIt.next(opLength));
                break;
            case Kind::Delete:
                opLength = std::min(length, thisIt.peekLength());
                thisIt.next(opLength);
                out.remove(opLength);
                break;
            case Kind::Equal: {
                opLength = std::min({thisIt.peekLength(), otherIt.peekLength(), length});
                const Op thisOp = thisIt.next(opLength);
                const Op otherOp = otherIt.next(opLength);
                // Equal tokens can still be different embeds, as they share one marker; then the
                // old one is replaced instead of retained.
                if (sameInsert(thisOp, otherOp))
                    out.retain(opLength, attributes::diff(thisOp.attributes, otherOp.attributes));
                else
                    out.push(otherOp).remove(opLength);
                break;
            }
            }
            length -= opLength;
        }
    }
    return out.chop();
}

} // namespace kesh::delta
