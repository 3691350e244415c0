#pragma once

#include <optional>

#include "src/ui/message/kinds/message_kind.h"

// Building blocks of the content kinds: texts, pieces and zones of their own,
// the time line over media, captions, quote boxes and media boxes.
namespace kesh::ui::message::kinds {

using namespace detail;

inline constexpr qreal kTextPx = 15.5;

// A piece painted by the kind, and a zone answered by it.
Piece contentPiece(QLatin1String part, const QRectF& rect, int item = -1);
Zone contentZone(QLatin1String part, const QRectF& rect, QString arg = {}, qsizetype offset = 0);

// Message text with its links, in the text size, and the reserve blank.
QSizeF linkText(RowLayout& out, const QString& text, const SideColors& c, qreal maxWidth, qreal reserve, const LayoutEnv& env,
                QPointF pos);
// A text in one font and colour, on at most maxLines lines (0: all).
QSizeF plainText(RowLayout& out, const LayoutEnv& env, const QString& text, QFont font, QColor color, qreal maxWidth, int maxLines,
                 QPointF pos, qreal reserve = 0);
// The time line on its dark badge at the bottom right corner of media.
void metaOver(RowLayout& out, const Meta& meta, const LayoutEnv& env, const QRectF& media);
// A message text or caption as the bubble shows it (its translation when
// that replaces it), with the reserve blank, then the translation block, at
// pos within width; gives the size of both.
QSizeF textWithTranslation(RowLayout& out, const KindInput& in, const QString& text, qreal width, QPointF pos);
// The signed-in user's identifier for the core's readers: none when empty.
std::optional<QString> selfOrNone(const QString& selfID);
// The local path when there is one, else the address, else empty.
QString pathOf(const std::optional<QString>& local, const std::optional<QString>& url);

// A quote's box: its fill at a tenth of the text colour.
void paintQuoteBox(QPainter& p, const QRectF& rect, const QColor& textColor);

// A picture or video box: the picture filling it, the play sign or upload
// ring over it, and for videos the duration badge.
struct MediaBox {
    QString source;                 // local path or address of the picture (video: its thumbnail)
    QString duration;               // videos: the duration label; empty for pictures
    std::optional<int> progress;    // upload percentage while below 100
    bool video = false;
};
void paintMediaBox(QPainter& p, const QRectF& rect, const MediaBox& box, const LayoutEnv& env);

// Pictures and videos: the media box fills the bubble up to a thin frame,
// with the time line over it or, under it, the caption (captionOf) and its
// translation; a tap on it opens the chat's media.
class MediaKind : public MessageKind {
public:
    void paint(QPainter& p, const Piece& piece, const KindPaint& in) const override;
    void tap(const KindTap& tap) const override;

protected:
    static constexpr QLatin1String kMedia{"media"};
    // Lays the box out at its displayed size.
    static ContentResult layoutMedia(RowLayout& out, const KindInput& in, QSizeF size, MediaBox box);
};

} // namespace kesh::ui::message::kinds
