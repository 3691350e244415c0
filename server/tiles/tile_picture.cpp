/*
 * Turns the three parts of a tile path into a checked address and paints that address as PNG
 * bytes. parseTile admits only columns and rows that exist at the given zoom, and drawTile relies
 * on this without checking again. The picture is built from the bottom up, each layer covering the
 * one before: land colour, fine grid, centre cross, border, then the label, stroked as line
 * segments.
 */
#include "server/tiles/tile_picture.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

#include <array>

namespace devserver::tiles {

namespace {

constexpr int kSide = 256;

std::optional<int> plainNumber(const QString& text)
{
    // At most seven digits get through, so toInt() below cannot overflow. "007", "+7" and an empty
    // part are refused.
    static const QRegularExpression number(QStringLiteral("^(0|[1-9][0-9]{0,6})$"));
    if (!number.match(text).hasMatch())
        return std::nullopt;
    return text.toInt();
}

// Seven-segment digits, so that no font is needed: segments a to g as lines
// of a cell one unit wide and two high.
void drawDigit(QPainter& p, QPointF at, double unit, int digit)
{
    static constexpr std::array<quint8, 10> kSegments{0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    const std::array<QLineF, 7> lines{
        QLineF(0, 0, 1, 0), QLineF(1, 0, 1, 1), QLineF(1, 1, 1, 2), QLineF(0, 2, 1, 2),
        QLineF(0, 1, 0, 2), QLineF(0, 0, 0, 1), QLineF(0, 1, 1, 1)};
    for (int s = 0; s < 7; ++s) {
        // Bit s of the digit's entry switches line s on, so the order of the lines and the bits of
        // the table must change together.
        if (kSegments[digit] & (1 << s)) {
            const QLineF l = lines[s];
            p.drawLine(at + l.p1() * unit, at + l.p2() * unit);
        }
    }
}

void drawLabel(QPainter& p, const QString& text, QPointF centre, double unit)
{
    const double advance = unit * 1.6;
    // The gap after the last character is not counted: with unit 9, "0/0/0" takes 5 * 14.4 - 5.4 =
    // 66.6 pixels.
    const double width = text.size() * advance - (advance - unit);
    QPointF at(centre.x() - width / 2, centre.y() - unit);
    for (const QChar c : text) {
        if (c.isDigit())
            drawDigit(p, at, unit, c.digitValue());
        else
            p.drawLine(at + QPointF(unit, 0), at + QPointF(0, 2 * unit));
        at.rx() += advance;
    }
}

} // namespace

std::optional<TileAddress> parseTile(const QString& z, const QString& x, const QString& yPng)
{
    if (!yPng.endsWith(QLatin1String(".png")))
        return std::nullopt;
    const auto zoom = plainNumber(z);
    const auto col = plainNumber(x);
    const auto row = plainNumber(yPng.chopped(4));
    if (!zoom || !col || !row || *zoom > kMaxZoom)
        return std::nullopt;
    // The zoom limit must be tested before this shift, which a large zoom would overflow. Zoom 7
    // gives n = 128, so column 127 is the last one.
    const int n = 1 << *zoom;
    if (*col >= n || *row >= n)
        return std::nullopt;
    return TileAddress{*zoom, *col, *row};
}

QByteArray drawTile(const TileAddress& tile)
{
    QImage image(kSide, kSide, QImage::Format_RGB32);
    // A slightly different land colour per tile, so neighbours can be told apart.
    const bool odd = (tile.x + tile.y) % 2;
    image.fill(odd ? QColor(0xF2, 0xEF, 0xE9) : QColor(0xEE, 0xEB, 0xE4));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xDD, 0xD8, 0xCE), 1));
    for (int i = 32; i < kSide; i += 32) {
        // The half pixel puts the one-pixel pen on the middle of a pixel, otherwise antialiasing
        // would smear the line over two.
        p.drawLine(QPointF(i + 0.5, 0), QPointF(i + 0.5, kSide));
        p.drawLine(QPointF(0, i + 0.5), QPointF(kSide, i + 0.5));
    }
    p.setPen(QPen(QColor(0xFF, 0xFF, 0xFF), 3));
    p.drawLine(QPointF(kSide / 2.0, 0), QPointF(kSide / 2.0, kSide));
    p.drawLine(QPointF(0, kSide / 2.0), QPointF(kSide, kSide / 2.0));
    p.setPen(QPen(QColor(0xC8, 0xC2, 0xB6), 1));
    p.drawRect(QRectF(0.5, 0.5, kSide - 1, kSide - 1));
    p.setPen(QPen(QColor(0xA8, 0xA2, 0x96), 2, Qt::SolidLine, Qt::RoundCap));
    const QString label = QStringLiteral("%1/%2/%3").arg(tile.z).arg(tile.x).arg(tile.y);
    // The longest address parseTile admits, "18/262143/262143", has 16 characters: 232 / 25.6 is
    // about 9.06, so the cap of 9 still decides.
    const double unit = std::min(9.0, (kSide - 24) / (label.size() * 1.6));
    drawLabel(p, label, QPointF(kSide / 2.0, kSide / 2.0 + 28), unit);
    // Painting has to be finished before the image is read for saving.
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace devserver::tiles
