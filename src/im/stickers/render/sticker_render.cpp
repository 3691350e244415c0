// Renders every mascot in every pose from the vector sources: a mascot's
// body (<mascot>.svg, with a <!--POSE--> marker) and the pose drawn over it
// (poses/<id>.svg). Pictures go to <out>/<mascot>/<id>.png; --sheet draws all
// of them on one light and one dark sheet.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <optional>

#include "src/im/stickers/stickers.h"

namespace {

constexpr int kPictureSize = 240;
constexpr int kSheetCell = 120;

// An unreadable file gives none, while an empty one gives an empty array.
std::optional<QByteArray> readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

// The pose is spliced into the body as text before parsing, so both are drawn in the body's
// coordinate system and scaled together to a square of size pixels.
std::optional<QImage> render(const QString& src, const QString& mascot, const QString& id, int size)
{
    const auto body = readFile(QDir(src).filePath(mascot + QStringLiteral(".svg")));
    const auto pose = readFile(QDir(src).filePath(QStringLiteral("poses/") + id + QStringLiteral(".svg")));
    // Without the marker the replace below would change nothing and the picture would show a body
    // with no pose, so that counts as a failure.
    if (!body || !pose || !body->contains("<!--POSE-->"))
        return std::nullopt;
    QByteArray svg = *body;
    svg.replace("<!--POSE-->", *pose);
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return std::nullopt;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it must be cleared before painting.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p);
    return image;
}

// Stops at the first failure and returns 1 as the exit code; pictures saved before it stay on
// disk.
int pictures(const QString& src, const QString& out)
{
    for (const QString& mascot : kesh::im::stickerMascots()) {
        // QImage::save does not create folders, so the mascot's folder has to exist first; mkpath
        // also succeeds when it already does.
        if (!QDir().mkpath(QDir(out).filePath(mascot)))
            return 1;
        for (const QString& id : kesh::im::stickerIds()) {
            const auto image = render(src, mascot, id, kPictureSize);
            const QString path = QDir(out).filePath(mascot + QLatin1Char('/') + id + QStringLiteral(".png"));
            if (!image || !image->save(path)) {
                std::fprintf(stderr, "cannot render %s\n", qPrintable(path));
                return 1;
            }
        }
    }
    return 0;
}

int sheet(const QString& src, const QString& light, const QString& dark)
{
    const QStringList& ids = kesh::im::stickerIds();
    const int columns = 12;
    // Rounds up: the 34 ids give (34 + 11) / 12 = 3 rows for each mascot.
    const int rowsPerMascot = int((ids.size() + columns - 1) / columns);
    const int label = 18;
    for (const auto& [path, bg, fg] : {std::tuple{light, QColor(0xf5, 0xf5, 0xf5), QColor(0x20, 0x20, 0x20)},
                                       std::tuple{dark, QColor(0x1e, 0x1e, 0x1e), QColor(0xe8, 0xe8, 0xe8)}}) {
        // With 3 mascots of 3 rows this is 12 * 120 = 1440 wide and 9 * 138 = 1242 high, as each
        // cell has an 18 pixel label strip below it.
        QImage out(columns * kSheetCell, int(kesh::im::stickerMascots().size()) * rowsPerMascot * (kSheetCell + label),
                   QImage::Format_ARGB32_Premultiplied);
        out.fill(bg);
        QPainter p(&out);
        p.setPen(fg);
        int row = 0;
        for (const QString& mascot : kesh::im::stickerMascots()) {
            for (qsizetype i = 0; i < ids.size(); ++i) {
                const auto image = render(src, mascot, ids[i], kSheetCell);
                if (!image)
                    return 1;
                const int x = int(i % columns) * kSheetCell;
                // Row counts the rows of the mascots before this one. For the second mascot row is
                // 3, so its id at index 13 lands at x 120 and y (3 + 1) * 138 = 552.
                const int y = (row + int(i / columns)) * (kSheetCell + label);
                p.drawImage(x, y, *image);
                p.drawText(QRect(x, y + kSheetCell, kSheetCell, label), Qt::AlignCenter, mascot + QLatin1Char('/') + ids[i]);
            }
            // Each mascot starts on a fresh row, which leaves the last two cells of its third row
            // blank.
            row += rowsPerMascot;
        }
        // The painter must let go of the image before it is saved and before the image is
        // destroyed.
        p.end();
        if (!out.save(path))
            return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Drawing the labels needs Qt's font system, which requires a QGuiApplication.
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == QLatin1String("--sheet"))
        return sheet(args[2], args[3], args[4]);
    if (args.size() == 3)
        return pictures(args[1], args[2]);
    // Wrong arguments exit with 2, a failed render or save with 1.
    std::fprintf(stderr, "usage: kesh_sticker_render <sources> <out> | --sheet <sources> <light.png> <dark.png>\n");
    return 2;
}
