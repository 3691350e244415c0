/*
 * Shows a shared contact as a round avatar with a letter, and a name and a label beside it.
 * layout() settles the name and stores it with the user id in CardData, from which paint() takes
 * the letter and the disc's color. The id is also the argument of the card's zone, and tap()
 * passes it to the delegate.
 */
#include "src/ui/message/kinds/kind_parts.h"

#include <QPainter>

#include "src/i18n/i18n.h"
#include "src/im/msg/message_kinds.h"
#include "src/ui/message/message_delegate.h"
#include "src/ui/widgets/avatar.h"

// A contact card: the person's avatar letter, name and the card label; a tap
// opens the person, when the card names one.
namespace kesh::ui::message::kinds {

namespace {

struct CardData final : KindData {
    QString userID, name;
};

class ContactCardKind final : public MessageKind {
public:
    static constexpr QLatin1String kCard{"card"};

    QLatin1String name() const override { return QLatin1String("contactCard"); }

    bool takes(const MessageRow& row) const override
    {
        return row.message.contentType.value_or(0) == im::msg::ContentType::card;
    }

    ContentResult layout(RowLayout& out, const KindInput& in) const override
    {
        const LayoutEnv& env = in.env;
        const auto card = in.row.message.cardElem.value_or_empty();
        auto data = std::make_shared<CardData>();
        data->userID = card.userID.value_or(QString());
        // A missing or empty nickname falls back to the user id, so nickname is dereferenced only
        // when it has a value.
        data->name = card.nickname.value_or(QString()).isEmpty() ? data->userID : *card.nickname;
        // Copied out first, since data is null after the move below.
        const QString uid = data->userID, shown = data->name;
        out.content = std::move(data);
        out.pieces.append(contentPiece(kCard, QRectF(0, 0, 44, 44)));
        const QSizeF n = plainText(out, env, shown, chatFont(env.font, 15.5, QFont::DemiBold), in.colors.text, 170, 1, QPointF(54, 2));
        const QSizeF l = plainText(out, env, t(QStringLiteral("components.messageContent.contactCard")), chatFont(env.font, 13.5),
                                   in.colors.meta, 170, 1, QPointF(54, 4 + n.height()));
        ContentResult r;
        // Texts 20 and 17 high give 4 + 20 + 17 = 41, so the avatar's 44 decides the height.
        r.size = QSizeF(54 + std::max(n.width(), l.width()) + 56, std::max<qreal>(44, 4 + n.height() + l.height()));
        // A card without an id is still drawn but gets no zone, as there is nobody to open.
        if (!uid.isEmpty())
            out.zones.append(contentZone(kCard, QRectF(QPointF(0, 0), r.size), uid));
        return r;
    }

    void paint(QPainter& p, const Piece& piece, const KindPaint& in) const override
    {
        const CardData& data = kindData<CardData>(in.layout);
        // The color follows the id, not the name, so a person who changes the nickname keeps the
        // color.
        const AvatarColors ac = avatarColors(avatarColorIndex(data.userID), in.env.brightness);
        p.setPen(Qt::NoPen);
        p.setBrush(ac.background);
        p.drawEllipse(piece.rect);
        p.setPen(ac.letter);
        p.setFont(chatFont(in.env.font, 18, QFont::DemiBold));
        p.drawText(piece.rect, Qt::AlignCenter, avatarLetter(data.name));
    }

    void tap(const KindTap& tap) const override
    {
        if (tap.hit.kind == ZoneKind::Content)
            emit tap.delegate.cardActivated(tap.hit.arg);
    }
};

} // namespace

const MessageKind& contactCard()
{
    static const ContactCardKind kind;
    return kind;
}

} // namespace kesh::ui::message::kinds
