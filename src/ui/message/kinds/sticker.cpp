#include "src/ui/message/kinds/kind_parts.h"

#include <QPainter>

#include "src/app_paths.h"
#include "src/im/stickers/stickers.h"

// A text message whose extension names a known sticker: the sticker's
// picture on no bubble, the time line over its corner.
namespace kesh::ui::message::kinds {

namespace {

struct StickerData final : KindData {
    QString asset; // "assets/stickers/…" in the bundle
};

class StickerKind final : public MessageKind {
public:
    static constexpr QLatin1String kPicture{"sticker"};

    QLatin1String name() const override { return QLatin1String("sticker"); }

    bool takes(const MessageRow& row) const override { return im::stickerOf(row.message).has_value(); }

    ContentResult layout(RowLayout& out, const KindInput& in) const override
    {
        const auto sticker = im::stickerOf(in.row.message);
        auto data = std::make_shared<StickerData>();
        data->asset = sticker ? sticker->asset() : QString();
        out.content = std::move(data);
        out.pieces.append(contentPiece(kPicture, QRectF(0, 0, 120, 120)));
        metaOver(out, in.meta, in.env, QRectF(0, 0, 120, 128));
        ContentResult r;
        r.size = QSizeF(120, 128);
        r.metaPlaced = true;
        r.noBubble = true;
        return r;
    }

    void paint(QPainter& p, const Piece& piece, const KindPaint& in) const override
    {
        const QPixmap px = loadPixmap(app::bundleAsset(kindData<StickerData>(in.layout).asset), in.env, 240);
        if (!px.isNull())
            p.drawPixmap(piece.rect, px, px.rect());
    }

    // The picture stands for the sticker's word.
    QString accessibleText(const MessageRow& row, const QString&) const override
    {
        const auto sticker = im::stickerOf(row.message);
        return sticker ? sticker->word() : QString();
    }
};

} // namespace

const MessageKind& sticker()
{
    static const StickerKind kind;
    return kind;
}

} // namespace kesh::ui::message::kinds
