/*
 * Turns plain message facts into what a bubble is drawn from: corner radii, link pieces, media
 * boxes, waveform bars and the items of the time line. The functions share no state beyond one
 * compiled expression, which splitLinks walks through the text. A waveform takes two steps:
 * waveSeed reduces an identifier to a number, and waveBars expands such a number into bars, so the
 * same message gets the same shape at each repaint.
 */
#include "src/ui/message/message_rules.h"

#include <QCryptographicHash>

#include <algorithm>

#include "src/i18n/i18n.h"

namespace kesh::ui::message {

BubbleRadii bubbleRadii(bool mine, bool first, bool last)
{
    const qreal top = first ? 20 : 6;
    const qreal bottom = last ? 20 : 6;
    BubbleRadii r;
    // The far side keeps the defaults of BubbleRadii. An own bubble that is first but not last
    // gets 20, 20, 6, 20 clockwise from the top left.
    if (mine) {
        r.topRight = top;
        r.bottomRight = bottom;
    } else {
        r.topLeft = top;
        r.bottomLeft = bottom;
    }
    return r;
}

const QRegularExpression& messageUrlRe()
{
    static const QRegularExpression re(QStringLiteral("https?://[^\\s<>\"\\x{3000}-\\x{303F}\\x{FF00}-\\x{FFEF}]+"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

QList<TextPiece> splitLinks(const QString& text)
{
    QList<TextPiece> out;
    qsizetype at = 0;
    auto it = messageUrlRe().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.capturedStart() > at)
            out.append({text.mid(at, m.capturedStart() - at), false, at});
        out.append({m.captured(), true, m.capturedStart()});
        at = m.capturedEnd();
    }
    // Empty text still yields one empty plain piece, so the result is never empty; a text ending
    // in a link gets no empty tail.
    if (at < text.size() || out.isEmpty())
        out.append({text.mid(at), false, at});
    return out;
}

namespace {
QSizeF boxFor(qint64 width, qint64 height, qreal lo, qreal hi, qreal fallback)
{
    // A size that is zero or negative on either side takes the fallback. Only the height varies: a
    // 1000 by 4000 picture has aspect 0.25, is held at 0.5 and becomes 250 by 500.
    const qreal aspect = width > 0 && height > 0 ? std::clamp(qreal(width) / qreal(height), lo, hi) : fallback;
    return {kMediaWidth, kMediaWidth / aspect};
}
} // namespace

QSizeF pictureBox(qint64 width, qint64 height) { return boxFor(width, height, 0.5, 2.2, 1.0); }
QSizeF videoBox(qint64 width, qint64 height) { return boxFor(width, height, 0.5, 2.0, 16.0 / 9.0); }

qreal voiceWaveWidth(qint64 seconds) { return std::clamp<qreal>(60 + 3 * qreal(std::max<qint64>(seconds, 0)), 60, 150); }

qint64 waveSeed(const QString& clientMsgID)
{
    const QByteArray d = QCryptographicHash::hash(clientMsgID.toUtf8(), QCryptographicHash::Sha256);
    // Reads the first four hash bytes as a big-endian number. The quint8 cast stops a negative
    // char from spreading its sign over the higher bits, and the final mask clears the top bit.
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | quint8(d[i]);
    return qint64(v & 0x7FFFFFFF);
}

QList<QLineF> waveBars(qint64 seed, qreal w, qreal h)
{
    QList<QLineF> bars;
    quint64 state = quint64(seed);
    for (qreal x = 1.5; x < w; x += 4.5) {
        // The remainder keeps state below 2^31, so the next product fits in 64 bits. Seed 0 gives
        // 12345, hence v = 45, and with h = 23 a first bar 12 high standing on the bottom edge.
        state = (state * 1103515245ULL + 12345ULL) % (1ULL << 31);
        const qreal v = qreal(state % 100);
        bars.append(QLineF(x, h - (3 + v / 100 * (h - 3)), x, h));
    }
    return bars;
}

qreal textReserve(bool edited, bool pinned) { return (edited ? 108 : 64) + (pinned ? 14 : 0); }

QList<MetaItem> metaItems(const Meta& meta, const MetaColors& palette)
{
    const QColor line = meta.onMedia ? QColor(Qt::white) : meta.color;
    QList<MetaItem> out;
    if (meta.pinned)
        out.append({MetaItem::Pin, {}, 12, line, 0});
    if (meta.edited)
        out.append({MetaItem::Edited, t(QStringLiteral("chat.edited")) + QLatin1Char(' '), 12, line, out.isEmpty() ? 0.0 : 2.0});
    // The edited label already ends in a space, so the time follows it without a gap; directly
    // after a pin it gets 2.
    out.append({MetaItem::Time, timeLabel(meta.sendTime), 12, line, out.isEmpty() || out.last().kind == MetaItem::Edited ? 0.0 : 2.0});
    if (meta.delivery) {
        switch (*meta.delivery) {
        case Delivery::sending: out.append({MetaItem::Clock, {}, 14, line, 3}); break;
        case Delivery::sent: out.append({MetaItem::Tick, {}, 16, line, 3}); break;
        case Delivery::read: out.append({MetaItem::DoubleTick, {}, 16, line, 3}); break;
        case Delivery::allRead: {
            // Off media, a meta colour equal to palette.own is what marks the bubble as an own one
            // here.
            const QColor c = meta.onMedia ? QColor::fromRgba(0xFF1AA0F0) : meta.color == palette.own ? palette.readMarkOwn : palette.readMark;
            out.append({MetaItem::DoubleTick, {}, 16, c, 3});
            break;
        }
        case Delivery::failed: out.append({MetaItem::Error, {}, 15, palette.danger, 3}); break;
        }
    }
    return out;
}

} // namespace kesh::ui::message
