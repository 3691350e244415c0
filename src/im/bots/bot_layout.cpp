/*
 * Turns a bot message's text and its entities into what a view draws. blocksOf first splits the
 * text into paragraphs, preformatted blocks and quotes; runsOf then cuts one [start, end) range
 * into pieces of uniform style. Both pass entity offsets through snapOffset, so bounds outside the
 * text or inside a surrogate pair do no harm. The link check and the command matcher are
 * independent of the layout, and nothing here keeps state between messages.
 */
#include "src/im/bots/bot_layout.h"

#include <QUrl>

#include <algorithm>

namespace kesh::bots {

namespace {

// An entity's half-open range after snapping. It may reach beyond the range that runsOf was asked
// for.
struct Span {
    qsizetype start;
    qsizetype end;
    QString style;
    QString url;
};

// Compares without regard to order. Equal size plus one-way containment is enough only because
// runsOf puts no style into a list twice.
bool sameStyles(const QStringList& a, const QStringList& b)
{
    if (a.size() != b.size())
        return false;
    return std::all_of(a.begin(), a.end(), [&b](const QString& s) { return b.contains(s); });
}

QString kindName(BotBlockKind kind)
{
    switch (kind) {
    case BotBlockKind::Text:
        return QStringLiteral("text");
    case BotBlockKind::Pre:
        return QStringLiteral("pre");
    case BotBlockKind::Quote:
        return QStringLiteral("quote");
    case BotBlockKind::ExpandableQuote:
        return QStringLiteral("expandableQuote");
    }
    return {};
}

} // namespace

// With "a", an emoji of two code units and "b", the size is 4 and offset 2 falls inside the emoji,
// so it becomes 3. Both ends of an entity move forward this way, which keeps the pair whole. The
// bounds are compared as qint64 before the value is narrowed to qsizetype.
qsizetype snapOffset(const QString& text, qint64 offset)
{
    if (offset <= 0)
        return 0;
    if (offset >= text.size())
        return text.size();
    const qsizetype i = qsizetype(offset);
    if (text.at(i - 1).isHighSurrogate() && text.at(i).isLowSurrogate())
        return i + 1;
    return i;
}

QString BotBlock::debugText() const
{
    return QStringLiteral("%1[%2,%3)").arg(kindName(kind)).arg(start).arg(end);
}

QString BotRun::debugText() const
{
    QString out = text + QLatin1Char('{') + styles.join(QLatin1Char(',')) + QLatin1Char('}');
    if (!link.isEmpty())
        out += QStringLiteral("→") + link;
    return out;
}

QList<BotBlock> blocksOf(const QString& text, const QList<BotEntity>& entities)
{
    // Pointers into the caller's list, valid because it outlives this call and is not changed.
    QList<const BotEntity*> marks;
    for (const BotEntity& e : entities) {
        if (e.type == QLatin1String("pre") || e.type == QLatin1String("blockquote")
            || e.type == QLatin1String("expandable_blockquote"))
            marks.append(&e);
    }
    // Stable, so of two block entities with the same offset the one listed first comes first and
    // wins the overlap test below.
    std::stable_sort(marks.begin(), marks.end(),
                     [](const BotEntity* a, const BotEntity* b) { return a->offset < b->offset; });

    QList<BotBlock> kept;
    for (const BotEntity* e : marks) {
        const qsizetype start = snapOffset(text, e->offset);
        const qsizetype end = snapOffset(text, e->offset + e->length);
        if (start >= end)
            continue;
        // A block that overlaps the last kept one is dropped whole, not shortened. As the kept
        // blocks are sorted and disjoint, comparing with the last is enough; a block starting
        // exactly at its end stays.
        if (!kept.isEmpty() && start < kept.last().end)
            continue;
        const BotBlockKind kind = e->type == QLatin1String("pre")          ? BotBlockKind::Pre
                                  : e->type == QLatin1String("blockquote") ? BotBlockKind::Quote
                                                                           : BotBlockKind::ExpandableQuote;
        kept.append({kind, start, end, e->language});
    }

    QList<BotBlock> out;
    // Adds the paragraph between two blocks, less one newline on each side that touches a block.
    // For "a\nbb\nc" with a pre at offset 2, length 2, the result is text [0,1), pre [2,4), text
    // [5,6). Testing from < to each time keeps a lone newline between two blocks from being
    // trimmed twice; it simply leaves no paragraph.
    auto addText = [&](qsizetype from, qsizetype to, bool afterBlock, bool beforeBlock) {
        if (afterBlock && from < to && text.at(from) == QLatin1Char('\n'))
            ++from;
        if (beforeBlock && from < to && text.at(to - 1) == QLatin1Char('\n'))
            --to;
        if (from < to)
            out.append({BotBlockKind::Text, from, to, {}});
    };
    qsizetype cursor = 0;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        const BotBlock& b = kept.at(i);
        addText(cursor, b.start, i > 0, true);
        out.append(b);
        cursor = b.end;
    }
    addText(cursor, text.size(), !kept.isEmpty(), false);
    return out;
}

QList<BotRun> runsOf(const QString& text, const QList<BotEntity>& entities, qsizetype start, qsizetype end)
{
    QList<BotRun> runs;
    if (start >= end)
        return runs;
    static const QStringList styled{QStringLiteral("bold"),   QStringLiteral("italic"),        QStringLiteral("underline"),
                                    QStringLiteral("strikethrough"), QStringLiteral("spoiler"), QStringLiteral("code"),
                                    QStringLiteral("text_link"),     QStringLiteral("pre")};
    QList<Span> spans;
    // The places where the style may change: the ends of the range and the ends of each span,
    // clamped into it. Bold over [0,4) and italic over [2,6) of "abcdef" give cuts 0, 2, 4, 6 and
    // the runs "ab" bold, "cd" both, "ef" italic.
    QList<qsizetype> cuts{start, end};
    for (const BotEntity& e : entities) {
        if (!styled.contains(e.type))
            continue;
        const qsizetype s = snapOffset(text, e.offset);
        const qsizetype t = snapOffset(text, e.offset + e.length);
        // Skips empty spans and those that only touch the range or lie outside it.
        if (!(s < t && t > start && s < end))
            continue;
        // A pre entity is styled as code, so text under both pre and code entities carries the
        // style once.
        spans.append({s, t, e.type == QLatin1String("pre") ? QStringLiteral("code") : e.type, e.url});
        cuts.append(std::clamp(s, start, end));
        cuts.append(std::clamp(t, start, end));
    }
    std::sort(cuts.begin(), cuts.end());
    // Duplicate cuts would produce empty runs.
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    for (qsizetype i = 0; i + 1 < cuts.size(); ++i) {
        const qsizetype a = cuts.at(i);
        const qsizetype b = cuts.at(i + 1);
        BotRun run{text.mid(a, b - a), {}, {}};
        for (const Span& s : spans) {
            // Since span ends are cuts too, a piece lies either wholly inside a span or wholly
            // outside, and this test needs no case for partial cover.
            if (s.start > a || s.end < b)
                continue;
            if (s.style == QLatin1String("text_link")) {
                // A text_link without a URL adds neither link nor style. Where several links cover
                // a piece, the last in entity order sets the URL.
                if (s.url.isEmpty())
                    continue;
                run.link = s.url;
            }
            if (!run.styles.contains(s.style))
                run.styles.append(s.style);
        }
        // Joins neighbours that look the same, such as two bold entities that touch, so a cut
        // without a visible change makes no extra run.
        if (!runs.isEmpty() && runs.last().link == run.link && sameStyles(runs.last().styles, run.styles))
            runs.last().text += run.text;
        else
            runs.append(std::move(run));
    }
    return runs;
}

bool safeLink(const QString& link)
{
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

// "/" alone has an empty prefix and returns the full list; "/St" matches "start", as case is
// ignored. An empty list means a command is being typed but none fits, which differs from nullopt.
std::optional<QList<api::BotCommand>> commandMatches(const QString& input, const QList<api::BotCommand>& commands)
{
    if (commands.isEmpty() || !input.startsWith(QLatin1Char('/')))
        return std::nullopt;
    if (std::any_of(input.begin(), input.end(), [](QChar c) { return c.isSpace(); }))
        return std::nullopt;
    const QString prefix = input.mid(1).toLower();
    QList<api::BotCommand> out;
    for (const api::BotCommand& c : commands) {
        if (c.command.toLower().startsWith(prefix))
            out.append(c);
    }
    return out;
}

} // namespace kesh::bots
