#pragma once

#include <QColor>
#include <QLineF>
#include <QList>
#include <QRegularExpression>
#include <QSizeF>
#include <QString>

#include <optional>

#include "src/util/timeline.h"

// Geometry and text rules of a message bubble, free of any widget.
namespace kesh::ui::message {

// Corner radii of a bubble, clockwise from the top left.
struct BubbleRadii {
    qreal topLeft = 20, topRight = 20, bottomRight = 20, bottomLeft = 20;
    bool operator==(const BubbleRadii&) const = default;
};
// Corners away from the sender side are 20; on the sender side the top one is
// 20 only for the first bubble of a run and the bottom one only for the last.
BubbleRadii bubbleRadii(bool mine, bool first, bool last);

// Addresses in message text: http or https up to white space, angle
// brackets, a double quote, CJK punctuation or a full-width form.
const QRegularExpression& messageUrlRe();

struct TextPiece {
    QString text;
    bool link = false;
    qsizetype start = 0; // offset in the whole text
    bool operator==(const TextPiece&) const = default;
};
// The text cut into plain pieces and links, in order.
QList<TextPiece> splitLinks(const QString& text);

// Displayed size of a picture (aspect clamped to 0.5..2.2, 1 without sizes).
QSizeF pictureBox(qint64 width, qint64 height);
// Displayed size of a video (aspect clamped to 0.5..2.0, 16:9 without sizes).
QSizeF videoBox(qint64 width, qint64 height);
inline constexpr qreal kMediaWidth = 250;

// Width of a voice waveform: 60 + 3 per second, within 60..150.
qreal voiceWaveWidth(qint64 seconds);
// Stable non-negative seed below 2^31 of a message identifier.
qint64 waveSeed(const QString& clientMsgID);
// The bars of a waveform in a box of width w and height h.
QList<QLineF> waveBars(qint64 seed, qreal w, qreal h);

// Blank kept at the end of a text for the time line.
qreal textReserve(bool edited, bool pinned);

// One item of the time line.
struct MetaItem {
    enum Kind { Pin, Edited, Time, Clock, Tick, DoubleTick, Error } kind = Time;
    QString text;   // for Edited and Time
    qreal size = 12; // icon or text size
    QColor color;
    qreal gapBefore = 0;
    bool operator==(const MetaItem&) const = default;
};
struct MetaColors {
    QColor own;          // own meta colour of the palette
    QColor readMark;     // read mark
    QColor readMarkOwn;  // read mark on own bubble
    QColor danger;
};
struct Meta {
    qint64 sendTime = 0; // ms; createTime when sendTime is absent, else 0
    QColor color;
    bool onMedia = false;
    bool edited = false;
    bool pinned = false;
    std::optional<Delivery> delivery;
};
// The items of the time line in order.
QList<MetaItem> metaItems(const Meta& meta, const MetaColors& palette);

} // namespace kesh::ui::message
