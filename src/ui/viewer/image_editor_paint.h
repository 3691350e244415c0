#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRgb>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

class QPainter;
class QPainterPath;

// Marks on a picture and how they are drawn, in the picture's own pixels.
// Nothing here needs a window: the editor page draws with it and exports with it.
namespace kesh::ui::viewer {

enum class EditTool { Rect, Ellipse, Arrow, Pen, Text, Mosaic };

// A rectangle, an ellipse or an arrow.
struct ShapeMark {
    EditTool tool = EditTool::Rect;
    QRgb color = 0;
    double width = 0;
    QPointF from;
    QPointF to;
};

// A pen or mosaic stroke; at least one point.
struct PathMark {
    EditTool tool = EditTool::Pen;
    QRgb color = 0;
    double width = 0;
    QList<QPointF> points;
};

// A label; text is trimmed and never empty.
struct TextMark {
    QPointF at;
    QString text;
    QRgb color = 0;
    double size = 0;
};

using Mark = std::variant<ShapeMark, PathMark, TextMark>;

// The palette in tool-bar order; the first is the default.
const QList<QRgb>& editorPalette();

// The first frame of encoded bytes; none when they cannot be decoded (also
// when the picture is over the image allocation limit).
std::optional<QImage> decodePicture(const QByteArray& bytes);
// Edge of the mosaic blocks: max(6, round(max(width, height) / 90)).
int mosaicBlock(QSize picture);
// The picture shrunk by the block size with averaging, each side at least 1.
QImage pixelate(const QImage& picture, int block);

// Move to the first point, a line to each further one; a single point gets a
// tiny line so that it leaves a round dot.
QPainterPath strokePath(const QList<QPointF>& points);
// Shaft and filled head; nothing under one pixel long.
void paintArrow(QPainter& p, QPointF from, QPointF to, QColor color, double width);
// The picture, then each mark over what came before; mosaic blocks come from
// small (the pixelated copy) scaled up by the block size without smoothing.
void paintAll(QPainter& p, const QImage& picture, const QImage& small, const QList<Mark>& marks);
// The marks alone, over a picture of the given size already drawn.
void paintMarks(QPainter& p, QSize picture, const QImage& small, const QList<Mark>& marks);

// Encodes an image; none on failure.
using ImageEncoder = std::function<std::optional<QByteArray>(const QImage&)>;
std::optional<QByteArray> encodePng(const QImage& image);
// The marks drawn over the picture at its own pixel size and encoded; none
// when encoding fails.
std::optional<QByteArray> exportPicture(const QImage& picture, const QImage& small, const QList<Mark>& marks,
                                        const ImageEncoder& encode = encodePng);

} // namespace kesh::ui::viewer
