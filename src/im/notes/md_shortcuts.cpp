/*
 * Recognises Markdown typed into a note: a closing marker that ends a styled span, or a line start
 * that turns the line into a block. Both matchers check the typed character first, so a plain
 * letter runs no pattern. They only report a style or block with its extent and leave the text
 * unchanged. The rules sit in tables built on first use, with their patterns passed through
 * ecma().
 */
#include "src/im/notes/md_shortcuts.h"

#include <QList>
#include <QRegularExpression>

namespace kesh::notes {
namespace {

// The patterns are written with ECMAScript meanings: \s is Unicode white space
// (spelled out below, as PCRE's \s is ASCII only), \w and \d stay ASCII, and $
// is the very end of the text.
const QString kSpace = QStringLiteral(
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}");

// kSpace has no brackets of its own, so \s may stand only inside a character class such as [^*\s].
// A closing $ becomes \z because PCRE's $ also matches before a final line break.
QRegularExpression ecma(QString pattern)
{
    pattern.replace(QStringLiteral("\\s"), kSpace);
    if (pattern.endsWith(u'$'))
        pattern = pattern.chopped(1) + QStringLiteral("\\z");
    QRegularExpression re(pattern);
    re.optimize();
    return re;
}

struct InlineRule {
    QRegularExpression re;
    QString style;
    int marker;
};

// The content of a span may not start or end with a space or contain its marker character. In a
// half-typed bold "**a*" the look-behind refuses the second star, so italic does not fire too
// early.
const QList<InlineRule>& inlineRules()
{
    static const QList<InlineRule> rules{
        {ecma(QStringLiteral("\\*\\*([^*\\s](?:[^*]*[^*\\s])?)\\*\\*$")), QStringLiteral("bold"), 2},
        {ecma(QStringLiteral("~~([^~\\s](?:[^~]*[^~\\s])?)~~$")), QStringLiteral("strike"), 2},
        {ecma(QStringLiteral("(?<!`)`([^`\\s](?:[^`]*[^`\\s])?)`$")), QStringLiteral("code"), 1},
        {ecma(QStringLiteral("(?<![*\\w])\\*([^*\\s](?:[^*]*[^*\\s])?)\\*$")), QStringLiteral("italic"), 1},
    };
    return rules;
}

struct BlockRule {
    QRegularExpression re;
    MdBlock block;
};

const QList<BlockRule>& blockSpaceRules()
{
    static const QList<BlockRule> rules{
        {ecma(QStringLiteral("^#$")), MdBlock::h1},          {ecma(QStringLiteral("^##$")), MdBlock::h2},
        {ecma(QStringLiteral("^###$")), MdBlock::h3},        {ecma(QStringLiteral("^[-*]$")), MdBlock::bullet},
        {ecma(QStringLiteral("^\\d{1,3}\\.$")), MdBlock::ordered}, {ecma(QStringLiteral("^\\[ ?\\]$")), MdBlock::todo},
        {ecma(QStringLiteral("^>$")), MdBlock::quote},
    };
    return rules;
}

} // namespace

QString toString(MdBlock block)
{
    // Indexed by the enum value, so the names must keep the order of MdBlock.
    static const char* names[] = {"h1", "h2", "h3", "bullet", "ordered", "todo", "quote", "code", "divider"};
    return QStringLiteral("MdBlock.") + QLatin1String(names[int(block)]);
}

QString InlineShortcut::toString() const
{
    return QStringLiteral("InlineShortcut(%1, %2, %3, %4)").arg(style).arg(start).arg(end).arg(marker);
}

QString BlockShortcut::toString() const
{
    return QStringLiteral("BlockShortcut(%1, %2)").arg(notes::toString(block)).arg(length);
}

std::optional<InlineShortcut> matchInlineShortcut(const QString& text, const QString& typed)
{
    if (typed != QLatin1String("*") && typed != QLatin1String("~") && typed != QLatin1String("`"))
        return std::nullopt;
    for (const InlineRule& rule : inlineRules()) {
        // For "say **hi**" the bold rule gives start 4, end 10 and marker 2; the end is exclusive
        // and the range includes both markers.
        const QRegularExpressionMatch m = rule.re.match(text);
        if (m.hasMatch())
            return InlineShortcut{rule.style, m.capturedStart(0), m.capturedEnd(0), rule.marker};
    }
    return std::nullopt;
}

std::optional<BlockShortcut> matchBlockShortcut(const QString& text, const QString& typed)
{
    if (typed == QLatin1String(" ") && text.endsWith(u' ')) {
        // "## " leaves "##", which matches h2; the reported length is 3, as it includes the space.
        const QString marker = text.chopped(1);
        for (const BlockRule& rule : blockSpaceRules()) {
            if (rule.re.match(marker).hasMatch())
                return BlockShortcut{rule.block, text.size()};
        }
        return std::nullopt;
    }
    // The fence and the divider need no space after them, but they must be the whole text: "a```"
    // gives nothing.
    if (typed == QLatin1String("`") && text == QLatin1String("```"))
        return BlockShortcut{MdBlock::code, 3};
    if (typed == QLatin1String("-") && text == QLatin1String("---"))
        return BlockShortcut{MdBlock::divider, 3};
    return std::nullopt;
}

} // namespace kesh::notes
