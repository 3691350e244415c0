/*
 * Draws a file as a disc with a document sign, its name and size, and a caption if it has one.
 * layout() works out from the row and its state whether a transfer is running and stores that in
 * FileData, so paint() can pick between the sign and a progress ring. A zone over the disc and the
 * two texts exists only when nothing is running, and a tap there reports the row's id.
 */
#include "src/ui/message/kinds/kind_parts.h"

#include <QPainter>
#include <QPainterPath>

#include "src/i18n/i18n.h"
#include "src/im/msg/captions.h"
#include "src/im/msg/message_kinds.h"
#include "src/media/media_url.h"
#include "src/ui/message/message_delegate.h"

// A file: its icon, name and size, and the caption under them; a tap opens
// it (fetching it first), except while it is being sent or fetched.
namespace kesh::ui::message::kinds {

namespace {

struct FileData final : KindData {
    bool busy = false;   // sending or fetching: a ring instead of the file sign
    qreal fraction = 0;  // of the ring; 0 spins
};

class FileKind final : public MessageKind {
public:
    static constexpr QLatin1String kIcon{"file"};

    QLatin1String name() const override { return QLatin1String("file"); }

    bool takes(const MessageRow& row) const override
    {
        return row.message.contentType.value_or(0) == im::msg::ContentType::file;
    }

    ContentResult layout(RowLayout& out, const KindInput& in) const override
    {
        const MessageRow& row = in.row;
        const LayoutEnv& env = in.env;
        const SideColors& c = in.colors;
        const auto f = row.message.fileElem.value_or_empty();
        auto data = std::make_shared<FileData>();
        // The two sources use different scales: download is taken as a fraction already, while
        // progress is a percentage, so 40 becomes 0.4. Download wins when both are present.
        // Progress of 100 no longer counts as busy.
        data->busy = in.state.download || (row.progress && *row.progress < 100);
        data->fraction = in.state.download ? *in.state.download : row.progress ? *row.progress / 100.0 : 0;
        const bool busy = data->busy;
        out.content = std::move(data);
        Piece p = contentPiece(kIcon, QRectF(0, 0, 44, 44));
        p.color = c.accent;
        out.pieces.append(p);
        // 54 is the disc and its gap, and 56 is kept free at the right. A maxWidth of 250 leaves
        // 140, one of 400 is capped at 190, and one of 150 is raised to 80.
        const qreal textW = std::min<qreal>(190, std::max<qreal>(80, in.maxWidth - 54 - 56));
        const QString name = f.fileName.value_or(QString()).isEmpty() ? t(QStringLiteral("app.chat.bubble.file")) : *f.fileName;
        const QSizeF n = plainText(out, env, name, chatFont(env.font, 15, QFont::DemiBold), c.text, textW, 2, QPointF(54, 0));
        const QSizeF s = plainText(out, env, media::sizeLabel(f.fileSize.value_or(0)), chatFont(env.font, 13), c.meta, textW, 1,
                                   QPointF(54, n.height() + 2));
        const qreal h = std::max<qreal>(44, n.height() + 2 + s.height());
        ContentResult r;
        r.size = QSizeF(54 + std::max(n.width(), s.width()) + 56, h);
        // Has to come before the caption enlarges r.size, so that the zone ends above the caption
        // and a tap there doesn't open the file.
        if (!busy)
            out.zones.append(contentZone(kIcon, QRectF(QPointF(0, 0), r.size), row.id()));
        if (const QString caption = im::msg::captionOf(row.message); !caption.isEmpty()) {
            const QSizeF t = textWithTranslation(out, in, caption, in.maxWidth, QPointF(0, h + 6));
            r.size = QSizeF(std::max(r.size.width(), t.width()), h + 6 + t.height());
        }
        return r;
    }

    void paint(QPainter& p, const Piece& piece, const KindPaint& in) const override
    {
        const FileData& data = kindData<FileData>(in.layout);
        const QPointF c = piece.rect.center();
        p.setPen(Qt::NoPen);
        p.setBrush(piece.color);
        p.drawEllipse(c, 22, 22);
        const QColor on = onColor(piece.color);
        if (data.busy) {
            ring(p, QRectF(c.x() - 13, c.y() - 13, 26, 26), data.fraction, on);
            return;
        }
        QPainterPath doc;
        const QRectF d(c.x() - 7, c.y() - 9, 14, 18);
        doc.moveTo(d.topLeft());
        doc.lineTo(d.right() - 5, d.top());
        doc.lineTo(d.right(), d.top() + 5);
        doc.lineTo(d.bottomRight());
        doc.lineTo(d.bottomLeft());
        doc.closeSubpath();
        p.setBrush(on);
        p.drawPath(doc);
        p.setBrush(piece.color);
        // The turned-down corner: a triangle in the disc's color, just inside the page's cut edge.
        p.drawPolygon(QPolygonF({QPointF(d.right() - 5, d.top()), QPointF(d.right() - 5, d.top() + 5), QPointF(d.right(), d.top() + 5)}));
    }

    void tap(const KindTap& tap) const override
    {
        // The zone dates from the last layout, so a download that began since then is looked for
        // in the current state.
        if (tap.hit.kind == ZoneKind::Content && !tap.delegate.stateOf(tap.id).download)
            emit tap.delegate.fileActivated(tap.id);
    }
};

} // namespace

const MessageKind& file()
{
    static const FileKind kind;
    return kind;
}

} // namespace kesh::ui::message::kinds
