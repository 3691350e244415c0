/*
 * Lays out, paints and answers taps for messages whose custom content parses as an article.
 * layout() parses the message, places the parts from the top down and leaves the cover's address
 * in ArticleData, where paint() finds it again. The article's id travels separately, as the
 * argument of a zone over the whole card, and tap() hands it to the delegate.
 */
#include "src/ui/message/kinds/kind_parts.h"

#include <QPainter>
#include <QPainterPath>

#include "src/i18n/i18n.h"
#include "src/im/msg/message_kinds.h"
#include "src/im/msg/rich_content.h"
#include "src/media/media_url.h"
#include "src/ui/message/message_delegate.h"

// An article card: the cover, the title, the summary and the article label;
// a tap opens the reader.
namespace kesh::ui::message::kinds {

namespace {

struct ArticleData final : KindData {
    QString cover; // the cover's address
};

class ArticleKind final : public MessageKind {
public:
    static constexpr QLatin1String kCover{"cover"};
    static constexpr QLatin1String kSign{"sign"};
    static constexpr QLatin1String kCard{"article"};

    QLatin1String name() const override { return QLatin1String("article"); }

    bool takes(const MessageRow& row) const override
    {
        // The content type is compared first, so only custom messages pay for parsing.
        return row.message.contentType.value_or(0) == im::msg::ContentType::custom && im::msg::parseArticle(row.message).has_value();
    }

    ContentResult layout(RowLayout& out, const KindInput& in) const override
    {
        const LayoutEnv& env = in.env;
        const SideColors& c = in.colors;
        const auto a = im::msg::parseArticle(in.row.message);
        if (!a)
            return {};
        const qreal w = std::min<qreal>(250, in.maxWidth);
        qreal y = 0;
        auto data = std::make_shared<ArticleData>();
        // An address that safeMediaUrl() turns down leaves no cover piece and no gap, so the title
        // starts at 0. Otherwise the title starts at 136, which is 130 of cover and 6 of space.
        if (const auto cover = media::safeMediaUrl(a->cover)) {
            data->cover = *cover;
            out.pieces.append(contentPiece(kCover, QRectF(0, 0, w, 130)));
            y += 136;
        }
        // The move empties data, so the cover must be stored before this.
        out.content = std::move(data);
        y += plainText(out, env, a->title, chatFont(env.font, 16, QFont::DemiBold), c.text, w, 2, QPointF(0, y)).height();
        if (!a->summary.isEmpty())
            y += plainText(out, env, a->summary, chatFont(env.font, 14), c.meta, w, 3, QPointF(0, y)).height();
        y += 4;
        Piece sign = contentPiece(kSign, QRectF(0, y + 2, 15, 15));
        sign.color = c.link;
        out.pieces.append(sign);
        y += plainText(out, env, t(QStringLiteral("components.messageContent.article")), chatFont(env.font, 13), c.link, w - 20, 1,
                       QPointF(20, y), 56)
                 .height();
        ContentResult r;
        r.size = QSizeF(w, y);
        out.zones.append(contentZone(kCard, QRectF(QPointF(0, 0), r.size), a->id));
        return r;
    }

    void paint(QPainter& p, const Piece& piece, const KindPaint& in) const override
    {
        if (piece.part == kSign) {
            pen(p, piece.color, 1.4);
            const QRectF r = piece.rect.adjusted(2, 1, -2, -1);
            p.drawRoundedRect(r, 2, 2);
            for (int i = 1; i <= 3; ++i)
                p.drawLine(QPointF(r.left() + 2.5, r.top() + i * r.height() / 4), QPointF(r.right() - 2.5, r.top() + i * r.height() / 4));
            return;
        }
        // A piece other than the sign is the cover, and layout() adds that one only with an
        // address stored. A null pixmap draws nothing, while the space stays as laid out.
        const QPixmap px = loadPixmap(kindData<ArticleData>(in.layout).cover, in.env, 500);
        if (px.isNull())
            return;
        QPainterPath clip;
        clip.addRoundedRect(piece.rect, 8, 8);
        p.save();
        p.setClipPath(clip);
        drawCover(p, px, piece.rect);
        p.restore();
    }

    void tap(const KindTap& tap) const override
    {
        if (tap.hit.kind == ZoneKind::Content)
            emit tap.delegate.articleActivated(tap.hit.arg);
    }
};

} // namespace

const MessageKind& article()
{
    static const ArticleKind kind;
    return kind;
}

} // namespace kesh::ui::message::kinds
