/*
 * Enlarges the emoji in text, both where a line is painted by hand and inside an editable
 * document. emojiFormats turns the runs that emojiRuns finds into format ranges set in emojiFont;
 * drawTextLine hands them to a text layout and EmojiHighlighter sets them on each block.
 * drawTextLine also measures and places the line itself, because larger emoji change both its
 * width and its ascent.
 */
#include "src/ui/widgets/emoji_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextDocument>

#include <cmath>

#include "src/util/text_util.h"

namespace kesh::ui {

QFont emojiFont(const QFont& font)
{
    // A font sized in points reports a pixel size of -1, so the unit in use is the one scaled. 13
    // px gives 15.6, rounded to 16.
    QFont f = font;
    if (font.pixelSize() > 0)
        f.setPixelSize(int(std::lround(font.pixelSize() * kEmojiScale)));
    else
        f.setPointSizeF(font.pointSizeF() * kEmojiScale);
    return f;
}

QList<QTextLayout::FormatRange> emojiFormats(const QString& text, const QFont& font)
{
    QList<QTextLayout::FormatRange> out;
    const std::vector<std::pair<int, int>> runs = emojiRuns(text);
    if (runs.empty())
        return out;
    QTextCharFormat bigger;
    bigger.setFont(emojiFont(font), QTextCharFormat::FontPropertiesSpecifiedOnly);
    for (const auto& [start, length] : runs)
        out.append({start, length, bigger});
    return out;
}

void drawTextLine(QPainter& p, const QRectF& box, Qt::Alignment alignment, const QString& text)
{
    const QFont font = p.font();
    // Cut as the plain text would be, then a little more for the room the
    // enlarged emoji take.
    const QFontMetricsF fm(font);
    const QFontMetricsF big(emojiFont(font));
    // Takes each run's plain width out and puts its enlarged width in: a 100 px line with one
    // emoji growing from 20 to 24 px measures 104.
    const auto widthOf = [&](const QString& s) {
        qreal w = fm.horizontalAdvance(s);
        for (const auto& [start, length] : emojiRuns(s))
            w += big.horizontalAdvance(s.mid(start, length)) - fm.horizontalAdvance(s.mid(start, length));
        return w;
    };
    QString shown = fm.elidedText(text, Qt::ElideRight, box.width());
    if (widthOf(shown) > box.width()) {
        const QChar ellipsis(0x2026);
        QString body = shown.endsWith(ellipsis) ? shown.chopped(1) : shown;
        // A surrogate pair goes as a whole, so no half character is left before the ellipsis. In a
        // very narrow box only the ellipsis remains.
        while (!body.isEmpty() && widthOf(body + ellipsis) > box.width())
            body.chop(body.size() > 1 && body.back().isLowSurrogate() ? 2 : 1);
        shown = body + ellipsis;
    }
    QTextLayout layout(shown, font);
    QTextOption opt(alignment);
    opt.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(opt);
    layout.setFormats(emojiFormats(shown, font));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(box.width());
    layout.endLayout();
    if (!line.isValid())
        return;
    // The text's own line height decides where it stands, not the emoji's.
    qreal y = box.top();
    // Enlarged emoji raise the line's ascent, so the difference is taken off to keep the baseline.
    // With box height 40, font height 20, ascents 15 and 18, y is 10 - 3 = 7 and the baseline 7 +
    // 18 = 25, the same as 10 + 15 for plain text.
    if (alignment & Qt::AlignVCenter)
        y += (box.height() - fm.height()) / 2 - (line.ascent() - fm.ascent());
    else if (alignment & Qt::AlignBottom)
        y += box.height() - fm.height() - (line.ascent() - fm.ascent());
    else
        y -= line.ascent() - fm.ascent();
    p.save();
    p.setClipRect(box.adjusted(0, -4, 0, 4), Qt::IntersectClip);
    layout.draw(&p, QPointF(box.left(), y));
    p.restore();
}

void EmojiHighlighter::highlightBlock(const QString& text)
{
    const QFont font = document() ? document()->defaultFont() : QFont();
    for (const QTextLayout::FormatRange& r : emojiFormats(text, font))
        setFormat(r.start, r.length, r.format);
}

} // namespace kesh::ui

#include "moc_emoji_text.cpp"
