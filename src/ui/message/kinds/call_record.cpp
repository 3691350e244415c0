/*
 * Shows the records of calls as a row with an icon disc and a line of text. Both kinds parse their
 * record from the message and pass its text and colors to layoutRow() in their common base, which
 * stores the icon's choice and color for paint(). Each then covers the row with one zone whose
 * argument is the call's media, and a tap sends that with the row's id through
 * callRecordActivated().
 */
#include "src/ui/message/kinds/kind_parts.h"

#include <QPainter>

#include "src/i18n/i18n.h"
#include "src/im/msg/call_records.h"
#include "src/theme/tg.h"
#include "src/ui/message/message_delegate.h"
#include "src/ui/widgets/call_icons.h"

// Call records the server writes into chats after a call: an icon disc and the
// record's line. A one-to-one record redials with its kind on a tap (the chat
// page decides whether to); a group record is inert until group calls start
// from chats.
namespace kesh::ui::message::kinds {

namespace {

struct CallRecordData final : KindData {
    bool video = false;
    QColor icon;
};

// The row of both records: an icon disc, a gap and one line of text.
class RecordRowKind : public MessageKind {
public:
    static constexpr qreal kDisc = 28;
    static constexpr qreal kIcon = 16;
    static constexpr qreal kGap = 8;

    void paint(QPainter& p, const Piece& piece, const KindPaint& in) const override;
    bool selectable(const MessageRow&) const override { return false; }

protected:
    static ContentResult layoutRow(RowLayout& out, const KindInput& in, bool video, const QString& text, QColor ink, QColor icon);
};

ContentResult RecordRowKind::layoutRow(RowLayout& out, const KindInput& in, bool video, const QString& text, QColor ink,
                                       QColor icon)
{
    auto data = std::make_shared<CallRecordData>();
    data->video = video;
    data->icon = icon;
    out.content = std::move(data);
    out.pieces.append(contentPiece(QLatin1String("disc"), QRectF(0, 0, kDisc, kDisc)));
    const QFont font = chatFont(in.env.font, 15);
    const qreal lineH = QFontMetricsF(font).height();
    // The text may use at least 40, so with a maxWidth of 60 the row can still reach 76.
    const QSizeF s = plainText(out, in.env, text, font, ink, std::max<qreal>(40, in.maxWidth - kDisc - kGap), 1,
                               QPointF(kDisc + kGap, (kDisc - lineH) / 2), in.reserve);
    ContentResult r;
    r.size = QSizeF(kDisc + kGap + s.width(), std::max(kDisc, (kDisc - lineH) / 2 + s.height()));
    return r;
}

// Needs no test of the piece's part, since layoutRow() makes the disc and no other content piece.
void RecordRowKind::paint(QPainter& p, const Piece& piece, const KindPaint& in) const
{
    const CallRecordData& data = kindData<CallRecordData>(in.layout);
    QColor fill = data.icon;
    fill.setAlphaF(0.15);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(piece.rect);
    // The icon is requested for the device's pixel ratio, so it stays sharp on dense screens; a
    // painter without a device counts as 1.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QPixmap icon = callIcon(data.video ? QStringLiteral("camera") : QStringLiteral("phone"), data.icon, int(kIcon), dpr);
    const QPointF at = piece.rect.center() - QPointF(kIcon / 2, kIcon / 2);
    p.drawPixmap(at, icon);
}

class CallRecordKind final : public RecordRowKind {
public:
    static constexpr QLatin1String kRedial{"redial"};

    QLatin1String name() const override { return QLatin1String("callRecord"); }

    bool takes(const MessageRow& row) const override { return im::msg::callRecordOf(row.message).has_value(); }

    ContentResult layout(RowLayout& out, const KindInput& in) const override
    {
        // Relies on takes() having found a record in this message, since dereferencing an empty
        // optional is undefined.
        const im::msg::CallRecord record = *im::msg::callRecordOf(in.row.message);
        const bool missed = im::msg::callMissedForMe(record, in.row.mine);
        const QColor missedColor = Tg::of(in.env.brightness).negative;
        // A missed call puts both text and icon in the negative color; otherwise they take the
        // text and link colors. The test needs row.mine, because the same record reads differently
        // for the two sides.
        ContentResult r = layoutRow(out, in, record.kind == QLatin1String("video"), im::msg::callRecordText(record, in.row.mine),
                                    missed ? missedColor : in.colors.text, missed ? missedColor : in.colors.link);
        out.zones.append(contentZone(kRedial, QRectF(QPointF(0, 0), r.size), record.kind));
        return r;
    }

    void tap(const KindTap& tap) const override
    {
        if (tap.hit.kind == ZoneKind::Content)
            emit tap.delegate.callRecordActivated(tap.id, tap.hit.arg);
    }

    QString toolTip(const Hit& hit) const override
    {
        return hit.kind == ZoneKind::Content ? t(QStringLiteral("call.record.redial")) : QString();
    }
};

class GcallRecordKind final : public RecordRowKind {
public:
    QLatin1String name() const override { return QLatin1String("gcallRecord"); }

    bool takes(const MessageRow& row) const override { return im::msg::gcallRecordOf(row.message).has_value(); }

    ContentResult layout(RowLayout& out, const KindInput& in) const override
    {
        // Relies on takes() in the same way. The colors are fixed here, with no case for a missed
        // call.
        const im::msg::GcallRecord record = *im::msg::gcallRecordOf(in.row.message);
        ContentResult r = layoutRow(out, in, record.media == QLatin1String("video"), im::msg::gcallRecordText(record),
                                    in.colors.text, in.colors.link);
        out.zones.append(contentZone(QLatin1String("gcall"), QRectF(QPointF(0, 0), r.size), record.media));
        return r;
    }

    // A tap calls the group again with the record's media.
    void tap(const KindTap& tap) const override
    {
        if (tap.hit.kind == ZoneKind::Content)
            emit tap.delegate.callRecordActivated(tap.id, tap.hit.arg);
    }
};

} // namespace

const MessageKind& callRecord()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers that hold on to it.
    static const CallRecordKind kind;
    return kind;
}

const MessageKind& gcallRecord()
{
    static const GcallRecordKind kind;
    return kind;
}

} // namespace kesh::ui::message::kinds
