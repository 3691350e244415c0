/*
 * Paints editor marks over a picture and turns the result into encoded bytes. For an export a
 * canvas of the picture's size is filled with the picture, the marks are painted on it in list
 * order, and the canvas goes to the encoder. Mosaic strokes need two values to agree: painting
 * works the block size out again with mosaicBlock(), so the small copy must have been made by
 * pixelate() with that same size for the same picture. Apart from the constant palette no state is
 * kept between calls.
 */
#include "src/ui/viewer/image_editor_paint.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

namespace kesh::ui::viewer {

namespace {

QPen roundPen(QColor color, double width)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void paintShape(QPainter& p, const ShapeMark& m)
{
    if (m.tool == EditTool::Arrow) {
        paintArrow(p, m.from, m.to, QColor::fromRgba(m.color), m.width);
        return;
    }
    p.setPen(roundPen(QColor::fromRgba(m.color), m.width));
    p.setBrush(Qt::NoBrush);
    // A drag may run in any direction, so the corners are put in order first: from (50, 40) to
    // (10, 20) becomes a 40 by 20 box at (10, 20).
    const QRectF r = QRectF(m.from, m.to).normalized();
    if (m.tool == EditTool::Ellipse)
        p.drawEllipse(r);
    else
        p.drawRect(r);
}

// The stroke goes into a layer as an opaque mask; the blocks are drawn into it
// with source-in so that they show only where the stroke went. The layer spans
// the stroke's bounds inside the picture, which gives the same pixels as a
// layer over the whole picture.
void paintMosaic(QPainter& p, const PathMark& m, const QImage& small, QSize picture)
{
    if (small.isNull() || m.points.isEmpty())
        return;
    const int block = mosaicBlock(picture);
    const QPainterPath path = strokePath(m.points);
    // The path's bounds ignore the pen, which reaches half its width further out; the 2 extra
    // pixels leave room for the smoothed edge. A width of 20 gives a pad of 12.
    const double pad = m.width / 2 + 2;
    const QRect bounds =
        path.boundingRect().adjusted(-pad, -pad, pad, pad).toAlignedRect().intersected(QRect(QPoint(0, 0), picture));
    if (bounds.isEmpty())
        return;
    QImage layer(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        // Path and blocks are both given in picture coordinates, so the shift keeps the block grid
        // fixed to the picture wherever the stroke lies, and overlapping strokes show matching
        // blocks.
        lp.translate(-bounds.topLeft());
        lp.setRenderHint(QPainter::Antialiasing);
        // Only the coverage of this stroke counts: source-in replaces its colour, and the mark's
        // own colour is not used.
        lp.setPen(roundPen(Qt::black, m.width));
        lp.setBrush(Qt::NoBrush);
        lp.drawPath(path);
        lp.setCompositionMode(QPainter::CompositionMode_SourceIn);
        lp.setRenderHint(QPainter::SmoothPixmapTransform, false);
        lp.drawImage(QRectF(0, 0, double(block) * small.width(), double(block) * small.height()), small);
    }
    p.drawImage(bounds.topLeft(), layer);
}

void paintText(QPainter& p, const TextMark& m, int pictureWidth)
{
    QFont font = p.font();
    font.setPixelSize(qMax(1, qRound(m.size)));
    font.setWeight(QFont::DemiBold);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QTextLayout layout(m.text, font);
    layout.setTextOption(option);
    // Text wraps at the picture's right edge but gets at least two font sizes of width. At size 20
    // and x 990 in a picture 1000 wide the limit is 40, not 10.
    const double maxWidth = qMax(2 * m.size, pictureWidth - m.at.x());
    const double lineHeight = 1.2 * m.size;
    double y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Setting the width lays the line out, so it must come before height() is read below.
        line.setLineWidth(maxWidth);
        // Each line box is 1.2 times the size, the glyphs centred in it.
        line.setPosition(QPointF(0, y + (lineHeight - line.height()) / 2));
        y += lineHeight;
    }
    layout.endLayout();
    p.setPen(QColor::fromRgba(m.color));
    layout.draw(&p, m.at);
}

} // namespace

const QList<QRgb>& editorPalette()
{
    static const QList<QRgb> palette = {0xFFF5222D, 0xFFFADB14, 0xFF52C41A, 0xFF1890FF, 0xFFFFFFFF, 0xFF000000};
    return palette;
}

std::optional<QImage> decodePicture(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

int mosaicBlock(QSize picture)
{
    // A 1920 by 1080 picture gives 21.3, so 21; a 400 by 300 one gives 4.4, so the minimum of 6
    // applies.
    return qMax(6, int(std::lround(qMax(picture.width(), picture.height()) / 90.0)));
}

QImage pixelate(const QImage& picture, int block)
{
    if (picture.isNull() || block < 1)
        return {};
    // Rounded up so that the scaled blocks reach the far edge: 100 pixels with block 6 give 17
    // columns covering 102, where rounding down would cover only 96.
    const int w = qMax(1, (picture.width() + block - 1) / block);
    const int h = qMax(1, (picture.height() + block - 1) / block);
    return picture.convertToFormat(QImage::Format_ARGB32_Premultiplied)
        .scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QPainterPath strokePath(const QList<QPointF>& points)
{
    QPainterPath path;
    if (points.isEmpty())
        return path;
    path.moveTo(points.first());
    if (points.size() == 1) {
        path.lineTo(points.first() + QPointF(0.01, 0));
        return path;
    }
    for (qsizetype i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    return path;
}

void paintArrow(QPainter& p, QPointF from, QPointF to, QColor color, double width)
{
    const QPointF d = to - from;
    const double length = std::hypot(d.x(), d.y());
    // Also keeps the division below from dividing by zero.
    if (length < 1)
        return;
    const QPointF u = d / length;
    const QPointF n(-u.y(), u.x());
    // The head grows with the pen but takes at most 60% of a short arrow. With width 4, length 100
    // gives 24 and length 20 gives 12.
    const double head = qMin(0.6 * length, 4 * width + 8);
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // The shaft stops inside the head, short of the tip, so its round cap does not blunt the
    // point.
    p.drawLine(from, to - u * (0.7 * head));
    const QPointF base = to - u * head;
    const QPointF corners[3] = {to, base + n * (head / 2), base - n * (head / 2)};
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(corners, 3);
}

void paintAll(QPainter& p, const QImage& picture, const QImage& small, const QList<Mark>& marks)
{
    p.drawImage(QPointF(0, 0), picture);
    paintMarks(p, picture.size(), small, marks);
}

void paintMarks(QPainter& p, QSize picture, const QImage& small, const QList<Mark>& marks)
{
    // The marks change pen, brush and render hints; the caller gets its painter back as it was.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    for (const Mark& mark : marks) {
        if (const auto* shape = std::get_if<ShapeMark>(&mark)) {
            paintShape(p, *shape);
        } else if (const auto* stroke = std::get_if<PathMark>(&mark)) {
            if (stroke->tool == EditTool::Mosaic) {
                paintMosaic(p, *stroke, small, picture);
            } else {
                p.setPen(roundPen(QColor::fromRgba(stroke->color), stroke->width));
                p.setBrush(Qt::NoBrush);
                p.drawPath(strokePath(stroke->points));
            }
        } else if (const auto* text = std::get_if<TextMark>(&mark)) {
            paintText(p, *text, picture.width());
        }
    }
    p.restore();
}

std::optional<QByteArray> encodePng(const QImage& image)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG"))
        return std::nullopt;
    return out;
}

std::optional<QByteArray> exportPicture(const QImage& picture, const QImage& small, const QList<Mark>& marks,
                                        const ImageEncoder& encode)
{
    if (picture.isNull())
        return std::nullopt;
    std::optional<QByteArray> png;
    {
        QImage canvas(picture.size(), QImage::Format_ARGB32_Premultiplied);
        canvas.setDevicePixelRatio(1);
        canvas.fill(Qt::transparent);
        QPainter p(&canvas);
        paintAll(p, picture, small, marks);
        // Painting has to be finished before the encoder reads the canvas.
        p.end();
        // Calling an empty std::function would throw, so a missing encoder counts as a failed
        // encoding.
        png = encode ? encode(canvas) : std::nullopt;
    }
    return png;
}

} // namespace kesh::ui::viewer
