#pragma once

#include "src/ui/message/message_layout.h"

// Building blocks shared by the layout of the row and of its contents.
namespace kesh::ui::message::detail {

struct TextParams {
    QString text;
    QFont font;
    QColor color;
    QList<QTextLayout::FormatRange> formats;
    qreal maxWidth = 0;
    qreal reserve = 0;    // blank kept after the last line
    int maxLines = 0;     // 0: all
    qreal lineHeight = 0; // pixels per line; 0: the font's
    bool wrap = true;
    QList<LinkRange> links;
    QList<std::pair<qsizetype, qsizetype>> spoilers;
    QColor spoilerColor;
};

// Lays the text out at pos (through env's text cache when it has one);
// returns its index in out.texts.
int addText(RowLayout& out, TextParams params, QPointF pos, const LayoutEnv& env);
// A one-line label laid out once and drawn as QPainter::drawText draws it:
// its advance and line height.
struct OneLineLabel {
    std::shared_ptr<QTextLayout> layout;
    qreal advance = 0, height = 0;
};
OneLineLabel oneLineLabel(const QString& text, const QFont& font, const LayoutEnv& env);
// Draws the label in the painter's pen where drawText(box, align, text)
// would; align is AlignVCenter with AlignLeft or AlignHCenter.
void drawLabel(QPainter& p, const QRectF& box, const OneLineLabel& label, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);
// Size of a text box including the reserve.
inline QSizeF textSize(const RowLayout& out, int index) { return out.texts[index].size; }

// Moves everything added after the marks by d.
struct Mark {
    qsizetype pieces = 0, zones = 0, texts = 0;
};
Mark mark(const RowLayout& out);
void shiftSince(RowLayout& out, const Mark& m, QPointF d);

// Side colours of a bubble.
struct SideColors {
    QColor fill, text, meta, link, accent;
};
SideColors sideColors(const Tg& palette, bool mine);

// Lays out the content of a message at (0, 0) within maxWidth; returns its
// size. metaOnMedia tells whether the content placed the time line itself.
struct ContentResult {
    QSizeF size;
    bool metaPlaced = false;
    bool noBubble = false;
    bool padless = false; // media fill the bubble up to a thin frame
};
ContentResult layoutContent(RowLayout& out, const MessageRow& row, const RowState& state, qreal maxWidth,
                            const LayoutEnv& env, const Meta& meta);
// Bot text and quote; the keyboard is laid out by the row.
QSizeF layoutBotContent(RowLayout& out, const MessageRow& row, const RowState& state, qreal maxWidth, const LayoutEnv& env,
                        qreal reserve);
// The keyboard rows within width at y; returns its height.
qreal layoutKeyboard(RowLayout& out, const MessageRow& row, const RowState& state, qreal x, qreal y, qreal width,
                     const LayoutEnv& env);
// Natural width of the keyboard (widest row).
qreal keyboardWidth(const MessageRow& row, const LayoutEnv& env);

// Width of a time line.
qreal metaWidth(const QList<MetaItem>& items, const QFont& base);
inline constexpr qreal kMetaHeight = 16;

} // namespace kesh::ui::message::detail
