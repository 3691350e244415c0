#pragma once

#include <QFont>
#include <QList>
#include <QSyntaxHighlighter>
#include <QTextLayout>

class QPainter;

namespace kesh::ui {

// The colour emoji font draws its pictures about a fifth smaller than the
// letters of the same size: emoji in text are set this much larger, so that
// they stand as tall as the text around them.
inline constexpr qreal kEmojiScale = 1.2;

// font, enlarged for emoji.
QFont emojiFont(const QFont& font);

// Format ranges that enlarge the emoji of text, for a QTextLayout of it.
QList<QTextLayout::FormatRange> emojiFormats(const QString& text, const QFont& font);

// Draws text on one line in box (cut with an ellipsis where it does not fit)
// with its emoji enlarged; alignment as for QPainter::drawText.
void drawTextLine(QPainter& p, const QRectF& box, Qt::Alignment alignment, const QString& text);

// Enlarges the emoji of a text field as they are typed, pasted or inserted;
// the document's text is not changed.
class EmojiHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
    void highlightBlock(const QString& text) override;
};

} // namespace kesh::ui
