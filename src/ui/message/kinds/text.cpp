/*
 * Stacks up to three blocks from the top down: quote box, text with its translation, preview card.
 * Each helper appends its pieces, texts and zones to the row and reports how far it reached, and
 * the next block starts 6 below. Picture sources found on the way are collected in TextData, which
 * paint reads back for each piece by its part name. Quote taps are answered here, while the
 * preview card is an ordinary link zone.
 */
#include "src/ui/message/kinds/kind_parts.h"

#include <QPainter>
#include <QPainterPath>

#include "src/i18n/i18n.h"
#include "src/im/msg/message_kinds.h"
#include "src/im/msg/message_texts.h"
#include "src/im/msg/rich_content.h"
#include "src/media/media_url.h"
#include "src/ui/message/media_items.h"
#include "src/ui/message/message_delegate.h"

// The text column, which takes every message no other kind takes: the
// answered message, the text (or the summary of a kind without a view of its
// own), the translation block and, for a text message with an address, the
// preview card of that address.
namespace kesh::ui::message::kinds {

namespace {

struct TextData final : KindData {
    QString thumb; // the answered message's picture
    bool thumbVideo = false;
    // Set only when the card has an image address that safeMediaUrl accepts.
    QString previewImage;
};

class TextKind final : public MessageKind {
public:
    static constexpr QLatin1String kQuote{"quote"};                // the answered message; a tap jumps to it
    static constexpr QLatin1String kThumb{"thumb"};                // its picture
    static constexpr QLatin1String kPreview{"preview"};            // the preview card
    static constexpr QLatin1String kPreviewImage{"preview-image"}; // its picture

    QLatin1String name() const override { return QLatin1String("text"); }

    // Accepts any row, so it has to be asked after the other kinds or it would hide them.
    bool takes(const MessageRow&) const override { return true; }

    ContentResult layout(RowLayout& out, const KindInput& in) const override
    {
        const MessageRow& row = in.row;
        const openim::Message& m = row.message;
        auto data = std::make_shared<TextData>();
        // y is where the text starts and w the width of the quote box; both stay 0 without a
        // quote.
        qreal y = 0, w = 0;
        if (const openim::Message* quoted = quotedOf(m)) {
            const QSizeF q = layoutQuote(out, in, *quoted, *data);
            y = q.height() + 6;
            w = q.width();
        }
        const qint64 type = m.contentType.value_or(0);
        const QString text = shownText(row, in.env.selfID);
        const QSizeF t = textWithTranslation(out, in, text, in.maxWidth, QPointF(0, y));
        ContentResult r;
        r.size = QSizeF(std::max(w, t.width()), y + t.height());
        // The preview of the first address of a text message, once it is known.
        const auto url = type == im::msg::ContentType::text && in.env.preview ? im::msg::firstUrl(text) : std::nullopt;
        // The card starts 6 under the text, and the content becomes at least as wide as the card.
        // With a reserve, 16 + 2 more is added below the card for the time line: a card ending at
        // 300 gives a height of 318.
        if (const auto bottom = url ? layoutPreview(out, in, *url, r.size.height() + 6, *data) : std::nullopt)
            r.size = QSizeF(std::max(r.size.width(), std::min<qreal>(280, in.maxWidth)), *bottom + (in.reserve > 0 ? kMetaHeight + 2 : 0));
        // Moved only now, since layoutQuote and layoutPreview both write into data.
        out.content = std::move(data);
        return r;
    }

    void paint(QPainter& p, const Piece& piece, const KindPaint& in) const override
    {
        const TextData& data = kindData<TextData>(in.layout);
        if (piece.part == kQuote) {
            paintQuoteBox(p, piece.rect, piece.color);
        } else if (piece.part == kThumb) {
            // The result of loadPixmap may be null while the picture loads; paintPicture then
            // draws nothing, and the play sign still appears.
            paintPicture(p, loadPixmap(data.thumb, in.env, 108), piece.rect, 4);
            if (data.thumbVideo)
                playSign(p, piece.rect.center(), 20, Qt::white);
        } else if (piece.part == kPreview) {
            QPainterPath clip;
            clip.addRoundedRect(piece.rect, 8, 8);
            p.save();
            p.setClipPath(clip);
            // The two fills lie on top of each other: for an opaque colour they add up to 0.08 +
            // 0.92 × 0.06, about 0.135.
            p.fillRect(piece.rect, alpha(piece.color, 0.08));
            p.fillRect(piece.rect, alpha(piece.color, 0.06));
            p.restore();
            // Without this the bar at the left edge would be outlined in whatever pen the painter
            // holds.
            p.setPen(Qt::NoPen);
            p.setBrush(piece.color);
            p.drawRoundedRect(QRectF(piece.rect.left(), piece.rect.top(), 3, piece.rect.height()), 1.5, 1.5);
        } else if (piece.part == kPreviewImage) {
            const QPixmap px = loadPixmap(data.previewImage, in.env, 560);
            if (!px.isNull())
                paintPicture(p, px, piece.rect, 8);
        }
    }

    void tap(const KindTap& tap) const override
    {
        // The argument is the answered message's client id, stored in the zone by layoutQuote.
        if (tap.hit.kind == ZoneKind::Content && tap.hit.part == kQuote)
            emit tap.delegate.quoteActivated(tap.hit.arg);
    }

private:
    // The content type decides which element is looked at, so a quote in an element of another
    // type is ignored. The pointer refers to data held through m and must not be used after m is
    // gone.
    static const openim::Message* quotedOf(const openim::Message& m)
    {
        const qint64 type = m.contentType.value_or(0);
        if (type == im::msg::ContentType::quote && m.quoteElem && m.quoteElem->quoteMessage)
            return &*m.quoteElem->quoteMessage;
        if (type == im::msg::ContentType::atText && m.atTextElem && m.atTextElem->quoteMessage)
            return &*m.atTextElem->quoteMessage;
        return nullptr;
    }

    // The quote box of the answered message at the top; gives its size.
    static QSizeF layoutQuote(RowLayout& out, const KindInput& in, const openim::Message& quoted, TextData& data)
    {
        const LayoutEnv& env = in.env;
        const SideColors& c = in.colors;
        // Without the check for an empty selfID, a quoted message with no sender would compare
        // equal to it and be labelled as one's own.
        const bool self = !env.selfID.isEmpty() && quoted.sendID.value_or(QString()) == env.selfID;
        const QString name = self ? t(QStringLiteral("im.serviceText.you")) : quoted.senderNickname.value_or(QString());
        const auto thumb = quoteThumb(quoted, env.selfID);
        // The texts start at 54 beside a picture and at 10 without one.
        const qreal tx = thumb ? 10 + 36 + 8 : 10;
        const qreal qw = std::min<qreal>(in.maxWidth, 280);
        // Appended without a rect, because its size depends on the texts measured below; the rect
        // is filled in afterwards.
        Piece box = contentPiece(kQuote, {});
        box.color = c.text;
        out.pieces.append(box);
        const qsizetype boxIndex = out.pieces.size() - 1;
        const QSizeF n = plainText(out, env, name, chatFont(env.font, 13.5, QFont::DemiBold), c.accent, qw - tx - 10, 1, QPointF(tx, 6));
        const QSizeF s = plainText(out, env, im::msg::summaryOf(quoted, selfOrNone(env.selfID)), chatFont(env.font, 14), c.text, qw - tx - 10,
                                   2, QPointF(tx, 6 + n.height()));
        // A name 18 high and a summary 20 high give 6 + 18 + 20 + 6 = 50. A picture raises a
        // smaller box to 48, which leaves its 36 pixels a margin of at least 6 above and below.
        const qreal bh = std::max<qreal>(6 + n.height() + s.height() + 6, thumb ? 48 : 0);
        // The box shrinks to its longer text, unlike the preview card, which keeps its full width.
        const qreal bw = tx + std::max(n.width(), s.width()) + 10;
        out.pieces[boxIndex].rect = QRectF(0, 0, bw, bh);
        if (thumb) {
            data.thumb = pathOf(thumb->localPath, thumb->url);
            data.thumbVideo = thumb->isVideo;
            out.pieces.append(contentPiece(kThumb, QRectF(10, (bh - 36) / 2, 36, 36)));
        }
        out.zones.append(contentZone(kQuote, QRectF(0, 0, bw, bh), quoted.clientMsgID.value_or(QString())));
        return QSizeF(bw, bh);
    }

    // The preview card of url under the text at top, once the preview is known;
    // gives its bottom, or none without a card.
    static std::optional<qreal> layoutPreview(RowLayout& out, const KindInput& in, const QString& url, qreal top, TextData& data)
    {
        // The caller has made sure that env.preview is set; calling an empty std::function would
        // throw.
        const auto card = in.env.preview(url);
        // Leaves before anything is appended, so a preview that is unknown or has no title adds
        // nothing to the row.
        if (!card || card->title.isEmpty())
            return std::nullopt;
        const LayoutEnv& env = in.env;
        const SideColors& c = in.colors;
        const qreal cw = std::min<qreal>(280, in.maxWidth);
        Piece box = contentPiece(kPreview, {});
        box.color = c.link;
        out.pieces.append(box);
        // An index, not a reference: appending the image piece can reallocate the list and move
        // the box.
        const qsizetype boxIndex = out.pieces.size() - 1;
        qreal cy = top;
        if (const auto image = media::safeMediaUrl(card->image)) {
            data.previewImage = *image;
            out.pieces.append(contentPiece(kPreviewImage, QRectF(0, cy, cw, 140)));
            cy += 140;
        }
        // cy runs down the card. With top at 46 and an image, the texts start at 46 + 140 + 8 =
        // 194; without one, at 54. Empty site and description lines take no room.
        cy += 8;
        if (!card->site.isEmpty())
            cy += plainText(out, env, card->site, chatFont(env.font, 13, QFont::DemiBold), c.link, cw - 20, 1, QPointF(10, cy)).height();
        cy += plainText(out, env, card->title, chatFont(env.font, 15, QFont::DemiBold), c.text, cw - 20, 2, QPointF(10, cy)).height();
        if (!card->description.isEmpty()) {
            QColor soft = c.text;
            soft.setAlphaF(0.8f);
            cy += plainText(out, env, card->description, chatFont(env.font, 13), soft, cw - 20, 3, QPointF(10, cy)).height();
        }
        cy += 8;
        out.pieces[boxIndex].rect = QRectF(0, top, cw, cy - top);
        Zone z;
        // Being of kind Link, a hit on the card is not a Content hit and passes tap() by.
        z.kind = ZoneKind::Link;
        z.rect = QRectF(0, top, cw, cy - top);
        z.arg = url;
        out.zones.append(z);
        return cy;
    }

    // A picture cropped into rect with rounded corners.
    static void paintPicture(QPainter& p, const QPixmap& px, const QRectF& rect, qreal radius)
    {
        QPainterPath clip;
        clip.addRoundedRect(rect, radius, radius);
        p.save();
        p.setClipPath(clip);
        if (!px.isNull())
            drawCover(p, px, rect);
        p.restore();
    }

    // The text of a text kind (textOf), the plain text of a payload not
    // drawn as a bot's, else the summary, with a burn-after-reading
    // message's own summary (the bubble shows its content).
    static QString shownText(const MessageRow& row, const QString& selfID)
    {
        // A bot payload's plain text wins over whatever the content type would give.
        if (row.botPlainText)
            return *row.botPlainText;
        const qint64 type = row.message.contentType.value_or(0);
        if (type == im::msg::ContentType::text || type == im::msg::ContentType::atText || type == im::msg::ContentType::quote
            || type == im::msg::ContentType::advancedText)
            return im::msg::textOf(row.message);
        im::msg::SummaryOptions options;
        options.hideBurn = false;
        return im::msg::summaryOf(row.message, selfOrNone(selfID), options);
    }
};

} // namespace

// One instance serves all rows, which works because the kind has no fields; what belongs to a
// message is kept in its layout's TextData.
const MessageKind& text()
{
    static const TextKind kind;
    return kind;
}

} // namespace kesh::ui::message::kinds
