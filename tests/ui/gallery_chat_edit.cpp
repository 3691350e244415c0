/*
 * Renders the image editor and the location sheet in set states and hands each picture to save
 * under its name. The editor part paints its own photo in memory, then draws marks on it by
 * calling the page's start, move and end steps with picture coordinates. The sheet part feeds
 * fixed position readings through a fake service. Dialogs are painted over their window into a
 * label, since a shot of the window alone would not hold them. Waits between the steps let
 * decoding, layout and deferred deletes finish, so their order matters.
 */
#include "tests/ui/gallery_chat_edit.h"

#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTest>
#include <QVBoxLayout>

#include "src/theme/build_theme.h"
#include "src/ui/viewer/image_editor.h"
#include "src/ui/pick/location_sheet.h"
#include "src/ui/widgets/modal.h"

namespace kesh::gallery {

using namespace kesh::ui::viewer;
using namespace kesh::ui::pick;

namespace {

// A holiday snapshot: sky, sun, hills, a lake and a boat.
QByteArray samplePhoto()
{
    // The 1200 by 800 size is the coordinate space for the marks in editorPages. Moving a shape
    // here means moving the marks aimed at it.
    QImage img(1200, 800, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient ends at 520, where the far hills start at the left edge; below that the last
    // colour carries on.
    QLinearGradient sky(0, 0, 0, 520);
    sky.setColorAt(0, QColor(0x3A, 0x7B, 0xD5));
    sky.setColorAt(1, QColor(0xF6, 0xC9, 0x8B));
    p.fillRect(img.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0xE0, 0x8A));
    p.drawEllipse(QPointF(860, 260), 70, 70);
    // Shapes are painted back to front: far hills, near hills, lake, boat. Each covers the lower
    // part of what lies behind it, so the order of the drawing calls sets the depth.
    QPainterPath far;
    far.moveTo(0, 520);
    far.cubicTo(200, 330, 420, 360, 600, 470);
    far.cubicTo(760, 380, 980, 340, 1200, 480);
    far.lineTo(1200, 800);
    far.lineTo(0, 800);
    p.setBrush(QColor(0x5B, 0x7F, 0x6E));
    p.drawPath(far);
    QPainterPath near;
    near.moveTo(0, 600);
    near.cubicTo(300, 500, 700, 560, 1200, 590);
    near.lineTo(1200, 800);
    near.lineTo(0, 800);
    p.setBrush(QColor(0x2F, 0x5D, 0x4A));
    p.drawPath(near);
    QLinearGradient lake(0, 640, 0, 800);
    lake.setColorAt(0, QColor(0x4D, 0x8F, 0xC4));
    lake.setColorAt(1, QColor(0x1F, 0x4E, 0x79));
    p.setBrush(lake);
    p.drawRect(QRectF(0, 650, 1200, 150));
    p.setBrush(QColor(0xF2, 0xF2, 0xF2));
    QPolygonF sail;
    sail << QPointF(380, 560) << QPointF(380, 690) << QPointF(300, 690);
    p.drawPolygon(sail);
    p.setBrush(QColor(0x8B, 0x4A, 0x2B));
    p.drawRoundedRect(QRectF(280, 695, 150, 22), 8, 8);
    p.setPen(QColor(255, 255, 255, 230));
    QFont f = QApplication::font();
    f.setPixelSize(30);
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    // The caption fills a band from y 40 to 80. The mosaic stroke in editorPages runs along y 60,
    // through its middle.
    p.drawText(QRectF(40, 40, 600, 40), Qt::AlignLeft, QStringLiteral("IMG_2046 · 138 6666 0000"));
    p.end();
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "JPG", 92);
    return out;
}

// Waits with the event loop running, then sends the deferred deletes still pending for all
// objects. Widgets closed with deleteLater are thus gone before the next step.
void settleEditPage(int ms = 60)
{
    QTest::qWait(ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A dialog over its window: the window under a dim scrim, the dialog placed
// where it shows (bottom centre for a sheet, centre otherwise).
QLabel* composite(QWidget* window, QWidget* dialog, bool bottom)
{
    settleEditPage();
    const qreal dpr = window->devicePixelRatioF();
    // The image is sized in device pixels: a 720 by 760 window at ratio 2 gives 1440 by 1520.
    // Setting the ratio on the image lets the painting below keep using window coordinates.
    QImage out(window->size() * dpr, QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    window->render(&out);
    QPainter p(&out);
    p.fillRect(QRect(QPoint(0, 0), window->size()), QColor(0, 0, 0, 90));
    const QPoint at((window->width() - dialog->width()) / 2,
                    bottom ? window->height() - dialog->height() : (window->height() - dialog->height()) / 2);
    // DrawChildren alone leaves out the dialog's own window background, so the dimmed window stays
    // visible around its contents.
    dialog->render(&p, at, QRegion(), QWidget::DrawChildren);
    p.end();
    // The label has no parent; the caller deletes it after saving.
    auto* label = new QLabel;
    label->setPixmap(QPixmap::fromImage(out));
    label->resize(window->size());
    return label;
}

// Draws one stroke through points given in picture pixels, turned into page positions by the
// current scale. At scale 0.5 with the picture at (20, 30), point (520, 520) lands on (280, 290).
// The list must not be empty, because the first point starts the stroke.
void drag(ImageEditorPage* page, QList<QPointF> picturePoints)
{
    auto screen = [page](QPointF p) { return page->pictureRect().topLeft() + p * page->scale(); };
    page->startAt(screen(picturePoints.first()));
    for (qsizetype i = 1; i < picturePoints.size(); ++i)
        page->moveTo(screen(picturePoints[i]));
    page->end();
}

void editorPages(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    auto* win = new QWidget;
    applyTheme(win, buildTheme(b));
    win->resize(960, 680);
    win->show();
    // Loading: bytes that are still being decoded look like this; these never decode.
    auto* loading = new ImageEditorPage(win, QByteArray("not yet a picture"));
    loading->show();
    loading->setGeometry(win->geometry());
    settleEditPage(120);
    save(loading, QStringLiteral("editor-loading"));
    delete loading;

    auto* page = new ImageEditorPage(win, samplePhoto());
    page->show();
    page->setGeometry(win->geometry());
    // drag() and addText() need the picture's rectangle and scale, so the page has to be loaded
    // first. After ten seconds this gives a warning and goes on.
    if (!QTest::qWaitFor([page] { return page->loaded(); }, 10000))
        qWarning("the sample photo did not decode");
    page->setTool(EditTool::Rect);
    drag(page, {{520, 520}, {700, 740}});
    page->setColor(0xFFFADB14);
    page->setTool(EditTool::Ellipse);
    // Rings the sun of the sample photo: it spans 790 to 930 across and 190 to 330 down, which
    // leaves a margin of 20 on each side.
    drag(page, {{770, 170}, {950, 350}});
    page->setColor(0xFFF5222D);
    page->setTool(EditTool::Arrow);
    drag(page, {{640, 420}, {800, 300}});
    page->setColor(0xFFFFFFFF);
    page->setTool(EditTool::Pen);
    // Makes 39 points, from x 80 to 460 in steps of 10, with y swinging between 270 and 330,
    // enough for a smooth pen line.
    QList<QPointF> wave;
    for (int x = 80; x <= 460; x += 10)
        wave << QPointF(x, 300 + 30 * std::sin(x / 30.0));
    drag(page, wave);
    page->setTool(EditTool::Mosaic);
    drag(page, {{50, 60}, {300, 60}, {560, 60}});
    settleEditPage();
    // The mosaic tool hides the colours.
    save(page, QStringLiteral("editor-mosaic"));
    page->setTool(EditTool::Text);
    // The text tool: its dialog over the page, then the label it adds.
    page->setColor(0xFFFFFFFF);
    // addText takes a page position, so the picture point (120, 440) is converted in the same way
    // as in drag().
    page->addText(page->pictureRect().topLeft() + QPointF(120, 440) * page->scale());
    settleEditPage();
    if (auto* dlg = page->findChild<ui::ModalDialog*>(QStringLiteral("editor-text-dialog"))) {
        auto* field = dlg->findChild<QLineEdit*>(QStringLiteral("editor-text-field"));
        field->setText(QStringLiteral("湖边的小船 ⛵"));
        settleEditPage();
        QLabel* shot = composite(page, dlg, false);
        save(shot, QStringLiteral("editor-text"));
        delete shot;
        // Return goes to the field as a typed key, so the text is accepted by the dialog's own
        // path. The longer wait lets the dialog close before the final shot.
        QTest::keyClick(field, Qt::Key_Return);
        settleEditPage(120);
    }
    page->setTool(EditTool::Arrow);
    page->setColor(0xFFF5222D);
    settleEditPage();
    save(page, QStringLiteral("editor"));
    delete page;
    delete win;
}

// Answers at once with what it was built with. Permission is granted in each case, so the cases
// differ just in enabled_ and in the reading, which may hold a fix or an error.
class SampleGeolocation : public kesh::geo::Geolocation {
public:
    explicit SampleGeolocation(kesh::geo::GeoReading reading, bool enabled = true) : reading_(reading), enabled_(enabled) {}
    QCoro::Task<bool> serviceEnabled() override { co_return enabled_; }
    QCoro::Task<kesh::geo::GeoPermission> permission() override { co_return kesh::geo::GeoPermission::Granted; }
    QCoro::Task<kesh::geo::GeoPermission> requestPermission() override { co_return kesh::geo::GeoPermission::Granted; }
    QCoro::Task<kesh::geo::GeoReading> currentPosition(int) override { co_return reading_; }

private:
    kesh::geo::GeoReading reading_;
    bool enabled_;
};

void locationPages(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    // Three outcomes: a position found, the location service off, and a reading that timed out.
    // The last one also builds the sheet with live set to false.
    const struct {
        const char* name;
        std::shared_ptr<kesh::geo::Geolocation> geo;
        bool live;
        const char* typedName;
    } cases[] = {
        {"location-sheet",
         std::make_shared<SampleGeolocation>(kesh::geo::GeoReading{kesh::geo::GeoFix{39.9087437, 116.3974723, 11.6}}),
         true, "公司楼下咖啡店"},
        {"location-sheet-off", std::make_shared<SampleGeolocation>(kesh::geo::GeoReading{}, false), true, ""},
        {"location-sheet-group",
         std::make_shared<SampleGeolocation>(kesh::geo::GeoReading{std::nullopt, kesh::geo::GeoError::Timeout}), false,
         ""},
    };
    for (const auto& c : cases) {
        auto* win = new QWidget;
        applyTheme(win, buildTheme(b));
        win->setAutoFillBackground(true);
        QPalette pal = win->palette();
        pal.setColor(QPalette::Window, Tg::of(b).chatBackground);
        win->setPalette(pal);
        win->resize(720, 760);
        win->show();
        auto* sheet = new LocationSheet(win, c.live, c.geo);
        sheet->locate();
        sheet->open();
        settleEditPage(120);
        // The lookup is checked for null, so a sheet without a name field is still shot.
        if (auto* name = sheet->findChild<QLineEdit*>(QStringLiteral("location-name")))
            name->setText(QString::fromUtf8(c.typedName));
        QLabel* shot = composite(win, sheet, true);
        save(shot, QString::fromLatin1(c.name));
        delete shot;
        // Closes the sheet and lets its pending events run while the window under it still exists;
        // the window is deleted after that.
        sheet->reject();
        settleEditPage();
        delete win;
    }
}

} // namespace

void editorAndLocationPages(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    editorPages(b, save);
    locationPages(b, save);
}

} // namespace kesh::gallery
