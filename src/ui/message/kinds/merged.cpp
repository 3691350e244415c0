/*
 * Lays out a merged message as a stack of one-line texts closed by a rule and a label, with one
 * zone over all of it. layout keeps a running y for the next element and the widest text so far in
 * w. paint has only the rule to draw, in the colour layout left on the piece.
 */
#include "src/ui/message/kinds/kind_parts.h"

#include <QPainter>

#include "src/i18n/i18n.h"
#include "src/im/msg/message_kinds.h"
#include "src/ui/message/message_delegate.h"

// Merged messages: the title, up to four lines of the abstract, a hairline
// and the label of a merged record.
namespace kesh::ui::message::kinds {

namespace {

class MergedKind final : public MessageKind {
public:
    static constexpr QLatin1String kRule{"rule"};
    static constexpr QLatin1String kRecord{"record"};

    QLatin1String name() const override { return QLatin1String("merged"); }

    bool takes(const MessageRow& row) const override
    {
        return row.message.contentType.value_or(0) == im::msg::ContentType::merged;
    }

    ContentResult layout(RowLayout& out, const KindInput& in) const override
    {
        const LayoutEnv& env = in.env;
        const SideColors& c = in.colors;
        const qreal width = std::min<qreal>(260, in.maxWidth);
        // A missing title or abstract list reads as empty, so the rule and the label are laid out
        // even then.
        const auto merge = in.row.message.mergeElem.value_or_empty();
        const QSizeF title = plainText(out, env, merge.title.value_or(QString()), chatFont(env.font, 15, QFont::DemiBold), c.text, width, 1, {});
        qreal y = title.height() + 4, w = title.width();
        for (const QString& line : merge.abstractList.value_or(QStringList()).mid(0, 4)) {
            const QSizeF s = plainText(out, env, line, chatFont(env.font, 13.5), c.meta, width, 1, QPointF(0, y));
            y += s.height();
            w = std::max(w, s.width());
        }
        // Rule and label are both placed from the same y: with the abstract ending at 60, the rule
        // is at 64 and the label at 68. The rule is at least 180 wide, so short texts do not
        // shrink it.
        Piece rule = contentPiece(kRule, QRectF(0, y + 4, std::max<qreal>(w, 180), 1));
        // paint is not given the side's colours, so the piece has to carry its own.
        rule.color = c.meta;
        out.pieces.append(rule);
        const QSizeF l = plainText(out, env, t(QStringLiteral("components.messageContent.merged")), chatFont(env.font, 12.5), c.meta, 260,
                                   1, QPointF(0, y + 8), 64);
        ContentResult r;
        r.size = QSizeF(std::max({w, l.width(), qreal(180)}), y + 8 + l.height());
        out.zones.append(contentZone(kRecord, QRectF(QPointF(0, 0), r.size), in.row.id()));
        return r;
    }

    void paint(QPainter& p, const Piece& piece, const KindPaint&) const override
    {
        p.setPen(Qt::NoPen);
        p.setBrush(alpha(piece.color, 0.3));
        p.drawRect(piece.rect);
    }

    // Opened as the chat's media are.
    void tap(const KindTap& tap) const override
    {
        if (tap.hit.kind == ZoneKind::Content)
            emit tap.delegate.mediaActivated(tap.id);
    }
};

} // namespace

const MessageKind& merged()
{
    static const MergedKind kind;
    return kind;
}

} // namespace kesh::ui::message::kinds
