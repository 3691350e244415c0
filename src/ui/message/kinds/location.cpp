/*
 * Lays out a place as a pin at the left with a column of texts beside it, and sends a tap on it to
 * the delegate. layout stacks name, address and map link by adding up their measured heights, then
 * covers the whole content with one zone carrying the row's id. paint draws the pin alone, as the
 * texts are not pieces of this kind.
 */
#include "src/ui/message/kinds/kind_parts.h"

#include <QPainter>
#include <QPainterPath>

#include "src/i18n/i18n.h"
#include "src/im/msg/message_kinds.h"
#include "src/im/msg/rich_content.h"
#include "src/ui/message/message_delegate.h"

// A location: the red pin, the place's name and address, and the link to the
// map; without a location element the fallback text.
namespace kesh::ui::message::kinds {

namespace {

class LocationKind final : public MessageKind {
public:
    static constexpr QLatin1String kPin{"pin"};
    static constexpr QLatin1String kPlace{"place"};

    QLatin1String name() const override { return QLatin1String("location"); }

    bool takes(const MessageRow& row) const override
    {
        return row.message.contentType.value_or(0) == im::msg::ContentType::location;
    }

    ContentResult layout(RowLayout& out, const KindInput& in) const override
    {
        const LayoutEnv& env = in.env;
        const SideColors& c = in.colors;
        const qreal maxWidth = in.maxWidth;
        ContentResult r;
        const auto place = im::msg::parsePlace(in.row.message);
        // The fallback text adds neither pin nor zone, so a tap on such a message has no content
        // to hit and does nothing.
        if (!place) {
            r.size = plainText(out, env, t(QStringLiteral("app.chat.richContent.locationFallback")), chatFont(env.font, kTextPx), c.text,
                               maxWidth, 0, {}, in.reserve);
            return r;
        }
        out.pieces.append(contentPiece(kPin, QRectF(0, 0, 44, 44)));
        // The column starts at 54, the 44 of the pin and a gap of 10. With maxWidth 400 the texts
        // get 250 - 54 = 196; with 200 they get 146.
        const qreal textW = std::min<qreal>(250, maxWidth) - 54;
        const QString name = place->name.isEmpty() ? t(QStringLiteral("components.messageContent.location")) : place->name;
        const QSizeF n = plainText(out, env, name, chatFont(env.font, 15.5, QFont::DemiBold), c.text, textW, 2, QPointF(54, 0));
        qreal y = n.height() + 2, w = n.width();
        if (!place->address.isEmpty()) {
            const QSizeF a = plainText(out, env, place->address, chatFont(env.font, 13.5), c.meta, textW, 2, QPointF(54, y));
            y += a.height() + 2;
            w = std::max(w, a.width());
        }
        const QSizeF o = plainText(out, env, t(QStringLiteral("components.messageContent.openInMap")), chatFont(env.font, 13.5), c.link,
                                   textW, 1, QPointF(54, y), 56);
        y += o.height();
        w = std::max(w, o.width());
        // The height never falls below the pin's 44: a name 20 high and a link 18 high, without an
        // address, add up to 40 and still give 44.
        r.size = QSizeF(54 + w, std::max<qreal>(44, y));
        out.zones.append(contentZone(kPlace, QRectF(QPointF(0, 0), r.size), in.row.id()));
        return r;
    }

    void paint(QPainter& p, const Piece& piece, const KindPaint&) const override
    {
        const QPointF c = piece.rect.center();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(0xFFE0453A));
        p.drawEllipse(c, 22, 22);
        QPainterPath pin;
        pin.addEllipse(QRectF(c.x() - 7, c.y() - 11, 14, 14));
        QPainterPath tip;
        tip.moveTo(c.x() - 6, c.y() - 1);
        tip.lineTo(c.x(), c.y() + 10);
        tip.lineTo(c.x() + 6, c.y() - 1);
        tip.closeSubpath();
        p.setBrush(Qt::white);
        // United into one outline because head and tip overlap; as two subpaths of one path, the
        // default odd-even fill would leave the overlap unpainted. The red dot then lands on the
        // head's centre, 4 above the middle of the piece.
        p.drawPath(pin.united(tip));
        p.setBrush(QColor::fromRgba(0xFFE0453A));
        p.drawEllipse(QPointF(c.x(), c.y() - 4), 3, 3);
    }

    void tap(const KindTap& tap) const override
    {
        if (tap.hit.kind == ZoneKind::Content)
            emit tap.delegate.locationActivated(tap.id);
    }
};

} // namespace

const MessageKind& location()
{
    static const LocationKind kind;
    return kind;
}

} // namespace kesh::ui::message::kinds
