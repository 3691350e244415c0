/*
 * Layout fixes the waveform's width from the duration and stores the id, seed and label in
 * VoiceData; paint draws button, bars and label as one piece from them. The playing state is not
 * stored: paint compares the id with the voice playing at that moment, so starting or stopping
 * needs a repaint but no new layout.
 */
#include "src/ui/message/kinds/kind_parts.h"

#include <QPainter>

#include "src/im/msg/message_kinds.h"
#include "src/media/media_url.h"
#include "src/ui/message/message_delegate.h"

// A voice message: the play button, the waveform and the duration; a tap on
// the button plays or stops it.
namespace kesh::ui::message::kinds {

namespace {

struct VoiceData final : KindData {
    QString id;       // the message, as the playing voice names it
    // Taken from the message id, not from the sound, so the bars do not show the real loudness.
    qint64 seed = 0;  // of the waveform
    QString duration; // its label
};

class VoiceKind final : public MessageKind {
public:
    static constexpr QLatin1String kPlayer{"voice"};

    QLatin1String name() const override { return QLatin1String("voice"); }

    bool takes(const MessageRow& row) const override
    {
        return row.message.contentType.value_or(0) == im::msg::ContentType::voice;
    }

    ContentResult layout(RowLayout& out, const KindInput& in) const override
    {
        const QString id = in.row.id();
        const qint64 secs = in.row.message.soundElem.value_or_empty().duration.value_or(0);
        const qreal wave = voiceWaveWidth(secs);
        auto data = std::make_shared<VoiceData>();
        data->id = id;
        data->seed = waveSeed(id);
        data->duration = media::durationLabel(secs);
        out.content = std::move(data);
        // Button, gap and waveform: a waveform 100 wide makes the piece 152 wide.
        Piece p = contentPiece(kPlayer, QRectF(0, 0, 42 + 10 + wave, 42));
        p.color = in.colors.accent;
        p.color2 = in.colors.meta;
        out.pieces.append(p);
        // Only the button is a zone, so a tap on the waveform gives no Content hit from here.
        out.zones.append(contentZone(kPlayer, QRectF(0, 0, 42, 42), id));
        ContentResult r;
        // The extra 56 leaves room for the label, whose box runs 40 past the waveform: 100 gives a
        // width of 208.
        r.size = QSizeF(42 + 10 + wave + 56, 42);
        return r;
    }

    void paint(QPainter& p, const Piece& piece, const KindPaint& in) const override
    {
        const VoiceData& data = kindData<VoiceData>(in.layout);
        const bool playing = in.state.playingVoice && *in.state.playingVoice == data.id;
        const QPointF c(piece.rect.left() + 21, piece.rect.top() + 21);
        p.setPen(Qt::NoPen);
        p.setBrush(piece.color);
        p.drawEllipse(c, 21, 21);
        const QColor on = onColor(piece.color);
        if (playing) {
            p.setBrush(on);
            // Two bars from -7 to -2 and from 2 to 7 around the centre form the pause sign.
            p.drawRoundedRect(QRectF(c.x() - 7, c.y() - 8, 5, 16), 1.5, 1.5);
            p.drawRoundedRect(QRectF(c.x() + 2, c.y() - 8, 5, 16), 1.5, 1.5);
        } else {
            playSign(p, c + QPointF(2, 0), 22, on);
        }
        // Takes off the 42 + 10 that layout added, which gives the waveform's width back.
        const qreal waveW = piece.rect.width() - 52;
        p.save();
        // The bars are drawn relative to the waveform's corner; the restore below undoes this, as
        // the label is placed in the row's coordinates.
        p.translate(piece.rect.left() + 52, piece.rect.top() + 3);
        pen(p, alpha(piece.color, playing ? 1.0 : 0.55), 2.5);
        for (const QLineF& bar : waveBars(data.seed, waveW, 18))
            p.drawLine(bar);
        p.restore();
        p.setFont(chatFont(in.env.font, 12.5));
        p.setPen(piece.color2);
        p.drawText(QRectF(piece.rect.left() + 52, piece.rect.top() + 24, waveW + 40, 16), Qt::AlignLeft | Qt::AlignVCenter,
                   data.duration);
    }

    void tap(const KindTap& tap) const override
    {
        // The part needs no check, since the button is the only content zone this kind adds.
        if (tap.hit.kind == ZoneKind::Content)
            emit tap.delegate.voiceActivated(tap.id);
    }
};

} // namespace

const MessageKind& voice()
{
    static const VoiceKind kind;
    return kind;
}

} // namespace kesh::ui::message::kinds
