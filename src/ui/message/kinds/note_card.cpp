/*
 * Turns a message that parses as a note card into a fixed-width card and opens the note through a
 * callback set from outside. The card is parsed from the message anew in takes, layout and tap;
 * only the picture's address is kept with the layout, for paint to load. Texts are stacked by
 * their measured heights, and the picture, when there is one, narrows their column.
 */
#include "src/ui/message/kinds/note_card.h"

#include <QPainter>
#include <QPainterPath>

#include "src/i18n/i18n.h"
#include "src/im/notes/note_messages.h"
#include "src/media/media_url.h"
#include "src/ui/message/kinds/kind_parts.h"
#include "src/ui/message/message_delegate.h"

namespace kesh::ui::message {

// Returns a reference to one shared function, so the same call serves to install the opener and to
// use it. It is empty until someone assigns it, and tap checks for that before calling.
std::function<void(QWidget* context, const api::NoteCard& card)>& noteCardOpener()
{
    static std::function<void(QWidget*, const api::NoteCard&)> opener;
    return opener;
}

} // namespace kesh::ui::message

// A note card: the title, a few lines of the note, the note label and, when
// on our own server, the note's picture at the right; a tap opens the note.
namespace kesh::ui::message::kinds {

namespace {

// Stays empty when the address is refused or missing; layout then adds no picture piece, so paint
// has nothing to load.
struct NoteCardData final : KindData {
    QString thumb; // the picture's address, accepted by safeMediaUrl
};

class NoteCardKind final : public MessageKind {
public:
    static constexpr QLatin1String kThumb{"noteThumb"};
    static constexpr QLatin1String kSign{"noteSign"};
    static constexpr QLatin1String kCard{"noteCard"};
    static constexpr qreal kWidth = 250;
    static constexpr qreal kThumbSide = 56;

    QLatin1String name() const override { return QLatin1String("noteCard"); }

    // The content type alone is not enough: a custom message that does not parse as a card is
    // refused, which leaves it to the kinds asked later.
    bool takes(const MessageRow& row) const override
    {
        return row.message.contentType.value_or(0) == kesh::notes::kCustomContentType &&
               kesh::notes::parseNoteCard(row.message.toJson()).has_value();
    }

    ContentResult layout(RowLayout& out, const KindInput& in) const override
    {
        const LayoutEnv& env = in.env;
        const SideColors& c = in.colors;
        const auto card = kesh::notes::parseNoteCard(in.row.message.toJson());
        if (!card)
            return {};
        const qreal w = std::min(kWidth, in.maxWidth);
        auto data = std::make_shared<NoteCardData>();
        qreal textWidth = w;
        const bool hasThumb = [&] {
            const auto thumb = media::safeMediaUrl(card->thumb);
            return thumb && !thumb->isEmpty();
        }();
        // Only an accepted, non-empty address makes room for the picture. At the full width of 250
        // it sits at x 194, and the texts get 250 - 56 - 10 = 184.
        if (const auto thumb = media::safeMediaUrl(card->thumb); thumb && !thumb->isEmpty()) {
            data->thumb = *thumb;
            textWidth = w - kThumbSide - 10;
            out.pieces.append(contentPiece(kThumb, QRectF(w - kThumbSide, 0, kThumbSide, kThumbSide)));
        }
        out.content = std::move(data);
        const QString title = card->title.isEmpty() ? t(QStringLiteral("notes.untitled")) : card->title;
        qreal y = plainText(out, env, title, chatFont(env.font, 16, QFont::DemiBold), c.text, textWidth, 2, QPointF(0, 0)).height();
        if (!card->preview.isEmpty())
            y += plainText(out, env, card->preview, chatFont(env.font, 14), c.meta, textWidth, 3, QPointF(0, y)).height();
        y += 4;
        // The sign takes the first 15 of the row and its label starts at 20, hence the 20 taken
        // off the label's width. The piece carries the link colour because paint is not given the
        // side's colours.
        Piece sign = contentPiece(kSign, QRectF(0, y + 2, 15, 15));
        sign.color = c.link;
        out.pieces.append(sign);
        y += plainText(out, env, t(QStringLiteral("notes.card.kind")), chatFont(env.font, 13), c.link, textWidth - 20, 1,
                       QPointF(20, y), 56)
                 .height();
        ContentResult r;
        // The width is the card's own, however short the texts. The height covers the picture too:
        // texts 50 high beside it still give 56, while without it they give 50.
        r.size = QSizeF(w, std::max(y, hasThumb ? kThumbSide : 0.0));
        out.zones.append(contentZone(kCard, QRectF(QPointF(0, 0), r.size)));
        return r;
    }

    void paint(QPainter& p, const Piece& piece, const KindPaint& in) const override
    {
        if (piece.part == kSign) {
            // A page with a folded corner.
            pen(p, piece.color, 1.4);
            // The inset leaves a page 10 by 13 inside the 15 by 15 piece, narrower than high, with
            // its outline clear of the edges.
            const QRectF r = piece.rect.adjusted(2.5, 1, -2.5, -1);
            QPainterPath page;
            page.moveTo(r.topLeft());
            page.lineTo(r.right() - 4, r.top());
            page.lineTo(r.right(), r.top() + 4);
            page.lineTo(r.bottomRight());
            page.lineTo(r.bottomLeft());
            page.closeSubpath();
            p.drawPath(page);
            p.drawLine(QPointF(r.left() + 2.5, r.center().y()), QPointF(r.right() - 2.5, r.center().y()));
            p.drawLine(QPointF(r.left() + 2.5, r.bottom() - 3), QPointF(r.right() - 2.5, r.bottom() - 3));
            return;
        }
        // A picture that fails to load leaves its place empty.
        const QPixmap px = loadPixmap(kindData<NoteCardData>(in.layout).thumb, in.env, 112);
        if (px.isNull())
            return;
        QPainterPath clip;
        clip.addRoundedRect(piece.rect, 6, 6);
        p.save();
        p.setClipPath(clip);
        drawCover(p, px, piece.rect);
        p.restore();
    }

    void tap(const KindTap& tap) const override
    {
        if (tap.hit.kind != ZoneKind::Content || !noteCardOpener())
            return;
        // The opener needs a widget as context, taken from the delegate's parent; if that is not a
        // widget, the cast gives null and the tap does nothing.
        auto* view = qobject_cast<QWidget*>(tap.delegate.parent());
        if (const auto card = kesh::notes::parseNoteCard(tap.row.message.toJson()); card && view)
            noteCardOpener()(view, *card);
    }

    // Narrows the default, which answers every hit, to the card's own zone.
    bool answersTap(const Hit& hit) const override { return hit.kind == ZoneKind::Content; }
};

} // namespace

const MessageKind& noteCard()
{
    static const NoteCardKind kind;
    return kind;
}

} // namespace kesh::ui::message::kinds
