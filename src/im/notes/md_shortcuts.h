#pragma once

#include <QString>

#include <optional>

// Markdown-style typing shortcuts of the note editor.
namespace kesh::notes {

enum class MdBlock { h1, h2, h3, bullet, ordered, todo, quote, code, divider };
QString toString(MdBlock block); // "MdBlock.h1"

struct InlineShortcut {
    QString style; // "bold", "strike", "code" or "italic"
    qsizetype start = 0;
    qsizetype end = 0;
    int marker = 0;
    QString toString() const;
    bool operator==(const InlineShortcut&) const = default;
};

struct BlockShortcut {
    MdBlock block = MdBlock::h1;
    qsizetype length = 0;
    QString toString() const;
    bool operator==(const BlockShortcut&) const = default;
};

// text: the line from its start through the character just typed (typed).
std::optional<InlineShortcut> matchInlineShortcut(const QString& text, const QString& typed);
std::optional<BlockShortcut> matchBlockShortcut(const QString& text, const QString& typed);

} // namespace kesh::notes
