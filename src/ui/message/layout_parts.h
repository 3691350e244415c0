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

// What a content kind's layout gives: its size, and how the bubble frames it.
struct ContentResult {
    QSizeF size;
    bool metaPlaced = false; // the content placed the time line itself
    bool noBubble = false;   // drawn on no bubble (a sticker)
    bool padless = false;    // media fill the bubble up to a thin frame
};

// Width of a time line.
qreal metaWidth(const QList<MetaItem>& items, const QFont& base);
inline constexpr qreal kMetaHeight = 16;

// Painting shared by the row and the content kinds.
QColor alpha(QColor c, qreal a);
void pen(QPainter& p, const QColor& c, qreal width);
// A picture from a local path or an address (through env.pixmap), decoded at
// most width pixels wide; null while not loaded.
QPixmap loadPixmap(const QString& source, const LayoutEnv& env, int width);
// The pixmap filling rect, cropped.
void drawCover(QPainter& p, const QPixmap& px, const QRectF& rect);
// A play sign of size s centred at c.
void playSign(QPainter& p, QPointF c, qreal s, const QColor& color);
// A progress ring: the fraction, or a still frame of the spinner at 0.
void ring(QPainter& p, const QRectF& rect, qreal fraction, const QColor& color);

} // namespace kesh::ui::message::detail
