/*
 * Drives the image editor page as a user would, with mouse and key events sent to its canvas,
 * buttons and dialogs, and judges it by its marks and by the bytes it hands back. A Session opens
 * the editor over a window of its own and stores the outcome when the editing task ends. Tests
 * wait for the picture to load before turning picture points into canvas points, because that
 * mapping needs the fitted rectangle and scale. They wait for the finish before reading the
 * result, which is empty after a cancel and otherwise decoded and checked pixel by pixel or
 * compared byte for byte.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <cmath>

#include "src/i18n/i18n.h"
#include "src/ui/viewer/image_editor.h"
#include "src/ui/widgets/modal.h"

using namespace kesh::ui;
using namespace kesh::ui::viewer;

namespace {

// Encodes in memory; the format is a Qt image format name such as "PNG" or "JPG".
QByteArray encoded(const QImage& img, const char* format)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, format);
    return out;
}

QImage plain(int w, int h, QColor color = Qt::white)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(color);
    return img;
}

// A PNG whose header claims a picture far over the image allocation limit.
QByteArray oversizedPng()
{
    // Starts from a real 1 x 1 PNG and changes only the size fields and their checksum, so the
    // header stays well formed and the claimed size is what decoding trips over.
    QByteArray png = encoded(plain(1, 1), "PNG");
    // IHDR: length (4), "IHDR" (4), width (4), height (4), ... then its CRC.
    const int ihdr = 8;
    // PNG numbers are big-endian: the shifts run 24, 16, 8, 0.
    auto put32 = [&png](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
    };
    // Width sits at byte 16 and height at byte 20, after the 8 signature bytes and the chunk's
    // length and type. At four bytes a pixel, 60000 x 60000 would take 14.4 GB.
    put32(ihdr + 8, 60000);
    put32(ihdr + 12, 60000);
    // CRC-32 over the chunk type and data.
    quint32 crc = 0xFFFFFFFF;
    // Covers bytes 12 to 28: four of chunk type and 13 of data. The length field before them is
    // not part of the checksum.
    for (int i = ihdr + 4; i < ihdr + 8 + 13; ++i) {
        crc ^= quint8(png[i]);
        // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is applied without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    // The stored checksum is the complement, right behind the data at byte 29. With a stale one
    // the header could be rejected as corrupt before its size mattered.
    put32(ihdr + 8 + 13, ~crc);
    return png;
}

// One editing session over a window of the given size.
struct Session {
    // Opens the editor at once. The callback writes into this object, so a Session must not be
    // moved. The encoder can be replaced to make the export fail.
    explicit Session(QByteArray bytes, QSize window = {900, 700}, ImageEncoder encode = encodePng)
    {
        win.resize(window);
        win.show();
        QCoro::connect(editImage(&win, std::move(bytes), std::move(encode)), &win,
                       [this](std::optional<QByteArray> r) {
                           result = std::move(r);
                           finished = true;
                       });
        // Looked up right after the call, without running the event loop, so editImage() has to
        // create the page before it first suspends.
        page = win.findChild<ImageEditorPage*>();
    }

    bool waitLoaded()
    {
        // False as well when no page was created, so a test that asserts this may use page
        // afterwards.
        return page && QTest::qWaitFor([this] { return page->loaded(); }, 10000);
    }
    bool waitFinished() { return QTest::qWaitFor([this] { return finished; }, 10000); }

    QWidget* canvas() const { return page->canvas(); }
    // A canvas point over the given picture point.
    QPoint at(QPointF picturePoint) const
    {
        // Uses the rectangle and scale of the moment, so points have to be worked out again after
        // a resize. Rounding to a whole canvas pixel moves a point by up to half a screen pixel on
        // each axis, which is why some tests compare with a tolerance.
        return (page->pictureRect().topLeft() + picturePoint * page->scale()).toPoint();
    }
    // Goes through the midpoint, so a path tool gets a move between its two ends.
    void drag(QPoint from, QPoint to)
    {
        QTest::mousePress(canvas(), Qt::LeftButton, {}, from);
        QTest::mouseMove(canvas(), (from + to) / 2);
        QTest::mouseMove(canvas(), to);
        QTest::mouseRelease(canvas(), Qt::LeftButton, {}, to);
    }
    template <typename T>
    T* child(const char* name) const
    {
        // Finds a widget by its object name; null if there is none of that name and type.
        return page->findChild<T*>(QString::fromLatin1(name));
    }

    QWidget win;
    ImageEditorPage* page = nullptr;
    // Tells a cancelled session, whose result is empty, from one that is still open.
    bool finished = false;
    std::optional<QByteArray> result;
};

} // namespace

TEST(EditorPageTest, DoneWithoutMarksGivesTheInputBytesUnchanged)
{
    // A JPEG comes back as the very same bytes, not re-encoded.
    const QByteArray jpeg = encoded(plain(320, 200, QColor(30, 120, 200)), "JPG");
    // Makes sure the input is not a PNG, so a re-encoded export could not pass for the original
    // bytes.
    ASSERT_FALSE(jpeg.startsWith("\x89PNG"));
    Session s(jpeg);
    ASSERT_TRUE(s.waitLoaded());
    // Starting and undoing a mark leaves nothing drawn either.
    s.page->setTool(EditTool::Pen);
    s.drag(s.at({50, 50}), s.at({80, 80}));
    ASSERT_EQ(s.page->marks().size(), 1);
    QTest::keyClick(s.page, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(s.page->marks().isEmpty());
    QTest::mouseClick(s.child<QPushButton>("editor-done"), Qt::LeftButton);
    ASSERT_TRUE(s.waitFinished());
    ASSERT_TRUE(s.result.has_value());
    EXPECT_EQ(*s.result, jpeg);
}

// Both ways out must discard a mark that is already finished, not just close an untouched page.
TEST(EditorPageTest, CancelAndEscapeCloseWithNothing)
{
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "escape" : "cancel");
        Session s(encoded(plain(200, 100), "PNG"));
        ASSERT_TRUE(s.waitLoaded());
        s.drag(s.at({20, 20}), s.at({120, 80}));
        ASSERT_EQ(s.page->marks().size(), 1);
        if (escape)
            QTest::keyClick(s.page, Qt::Key_Escape);
        else
            QTest::mouseClick(s.child<QPushButton>("editor-cancel"), Qt::LeftButton);
        ASSERT_TRUE(s.waitFinished());
        EXPECT_FALSE(s.result.has_value());
    }
}

TEST(EditorPageTest, UndecodablePictureStaysLoadingAndCancelWorks)
{
    // The first input has the PNG signature and then nonsense; the second has a valid header but
    // too large a size. Both must end in the same state.
    const QByteArray inputs[] = {QByteArray("\x89PNG but nothing more"), oversizedPng()};
    for (const QByteArray& bytes : inputs) {
        Session s(bytes);
        ASSERT_NE(s.page, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.page->decodeFailed(); }, 10000));
        EXPECT_FALSE(s.page->loaded());
        // Done and Enter do nothing; no gesture draws.
        QTest::mouseClick(s.child<QPushButton>("editor-done"), Qt::LeftButton);
        QTest::keyClick(s.page, Qt::Key_Return);
        // Plain canvas points, because at() maps through the rectangle and scale of a loaded
        // picture.
        s.drag(QPoint(100, 100), QPoint(300, 300));
        // Delivers anything still queued, so a wrongly triggered finish would show up in the
        // checks below.
        QCoreApplication::processEvents();
        EXPECT_FALSE(s.finished);
        EXPECT_TRUE(s.page->marks().isEmpty());
        QTest::mouseClick(s.child<QPushButton>("editor-cancel"), Qt::LeftButton);
        ASSERT_TRUE(s.waitFinished());
        EXPECT_FALSE(s.result.has_value());
    }
}

// After a failed export the page stays visible and busy with Done disabled, and Escape still has
// to end the session with nothing.
TEST(EditorPageTest, FailedEncodingKeepsThePageOpenWithDoneDisabled)
{
    Session s(encoded(plain(200, 100), "PNG"), {900, 700}, [](const QImage&) { return std::optional<QByteArray>(); });
    ASSERT_TRUE(s.waitLoaded());
    s.drag(s.at({20, 20}), s.at({120, 80}));
    ASSERT_EQ(s.page->marks().size(), 1);
    QTest::keyClick(s.page, Qt::Key_Enter);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.page->exportFailed(); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(s.finished);
    EXPECT_TRUE(s.page->isVisible());
    EXPECT_TRUE(s.page->busy());
    EXPECT_FALSE(s.child<QPushButton>("editor-done")->isEnabled());
    QTest::keyClick(s.page, Qt::Key_Escape);
    ASSERT_TRUE(s.waitFinished());
    EXPECT_FALSE(s.result.has_value());
}

TEST(EditorPageTest, ShortShapesAreDroppedPathsAlwaysKept)
{
    Session s(encoded(plain(200, 150), "PNG"));
    ASSERT_TRUE(s.waitLoaded());
    ASSERT_DOUBLE_EQ(s.page->scale(), 2.0); // a small picture is shown at twice its size
    // The kept and dropped shapes fit a straight-line limit of 4 screen pixels: (4, 0) is dropped,
    // while (3, 3), about 4.24 long, is kept although neither axis reaches 4. At scale 2 these
    // moves are half as long in picture pixels. Pen and mosaic paths are kept even for a click
    // without a move.
    const struct {
        EditTool tool;
        QPoint move; // screen pixels
        bool kept;
    } cases[] = {
        {EditTool::Rect, {4, 0}, false},    {EditTool::Rect, {5, 0}, true},    {EditTool::Ellipse, {3, 3}, true},
        {EditTool::Ellipse, {0, 0}, false}, {EditTool::Arrow, {0, 4}, false},  {EditTool::Arrow, {0, 6}, true},
        {EditTool::Pen, {0, 0}, true},      {EditTool::Mosaic, {0, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.tool));
        s.page->setTool(c.tool);
        // Kept marks pile up from case to case, so each case compares with the count it started
        // from.
        const qsizetype before = s.page->marks().size();
        const QPoint from = s.at({100, 100});
        QTest::mousePress(s.canvas(), Qt::LeftButton, {}, from);
        if (!c.move.isNull())
            QTest::mouseMove(s.canvas(), from + c.move);
        // A mark exists from the press on, however short; whether it is kept is settled at the
        // release.
        EXPECT_TRUE(s.page->markInProgress().has_value());
        QTest::mouseRelease(s.canvas(), Qt::LeftButton, {}, from + c.move);
        EXPECT_FALSE(s.page->markInProgress().has_value());
        EXPECT_EQ(s.page->marks().size(), before + (c.kept ? 1 : 0));
    }
    // Every kept mark has the colour chosen when it was made.
    s.page->setColor(0xFF52C41A);
    s.page->setTool(EditTool::Pen);
    s.drag(s.at({10, 10}), s.at({30, 30}));
    const auto* last = std::get_if<PathMark>(&s.page->marks().last());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->color, 0xFF52C41A);
    // The first kept mark is the 5-pixel rectangle, made before setColor(), so it must still have
    // the initial red.
    const auto* first = std::get_if<ShapeMark>(&s.page->marks().first());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->color, 0xFFF5222D);
}

TEST(EditorPageTest, ExportHasThePicturesSizeAndWidthsFollowTheScale)
{
    // The same picture in a small window (shrunk) and a large one (at most twice).
    const struct {
        QSize window;
        bool shrunk;
    } cases[] = {{{500, 420}, true}, {{1400, 1000}, false}};
    // Line widths are fixed on screen, 3 for the pen and 22 for the mosaic, and stored in picture
    // pixels. At a scale of 0.5 they would be stored as 6 and 44, so a shrunk picture gets thicker
    // lines in the export.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window.width());
        Session s(encoded(plain(1200, 800), "PNG"), c.window);
        ASSERT_TRUE(s.waitLoaded());
        const double scale = s.page->scale();
        EXPECT_EQ(scale < 1, c.shrunk);
        EXPECT_LE(scale, 2.0);
        s.page->setTool(EditTool::Pen);
        s.drag(s.at({100, 100}), s.at({600, 400}));
        s.page->setTool(EditTool::Mosaic);
        s.drag(s.at({100, 500}), s.at({600, 500}));
        ASSERT_EQ(s.page->marks().size(), 2);
        EXPECT_NEAR(std::get<PathMark>(s.page->marks()[0]).width, 3 / scale, 1e-9);
        EXPECT_NEAR(std::get<PathMark>(s.page->marks()[1]).width, 22 / scale, 1e-9);
        QTest::mouseClick(s.child<QPushButton>("editor-done"), Qt::LeftButton);
        ASSERT_TRUE(s.waitFinished());
        ASSERT_TRUE(s.result.has_value());
        QImage out;
        ASSERT_TRUE(out.loadFromData(*s.result, "PNG"));
        EXPECT_EQ(out.size(), QSize(1200, 800));
        EXPECT_EQ(out.devicePixelRatio(), 1.0);
        // The pen went through (350, 250) in picture pixels.
        EXPECT_GT(QColor(out.pixel(350, 250)).red(), 200);
        // The green check is the one that tells the red stroke from the white picture, as white
        // has a high red value too.
        EXPECT_LT(QColor(out.pixel(350, 250)).green(), 150);
    }
}

// The second stroke is never released, so it stays a mark in progress. Done must leave it out and
// not wait for it.
TEST(EditorPageTest, DoneDuringAStrokeExportsOnlyFinishedMarks)
{
    Session s(encoded(plain(300, 200), "PNG"));
    ASSERT_TRUE(s.waitLoaded());
    s.page->setTool(EditTool::Pen);
    s.drag(s.at({20, 50}), s.at({280, 50}));
    // A second stroke is under way when Done comes.
    QTest::mousePress(s.canvas(), Qt::LeftButton, {}, s.at({20, 150}));
    QTest::mouseMove(s.canvas(), s.at({280, 150}));
    ASSERT_TRUE(s.page->markInProgress().has_value());
    QTest::keyClick(s.page, Qt::Key_Return);
    ASSERT_TRUE(s.waitFinished());
    ASSERT_TRUE(s.result.has_value());
    QImage out;
    ASSERT_TRUE(out.loadFromData(*s.result, "PNG"));
    EXPECT_GT(QColor(out.pixel(150, 50)).red(), 200);
    EXPECT_LT(QColor(out.pixel(150, 50)).green(), 150);
    // The unfinished stroke passed over this point, so it has to be exactly the white of the
    // input.
    EXPECT_EQ(out.pixel(150, 150), qRgb(255, 255, 255));
}

TEST(EditorPageTest, UndoButtonAndKeys)
{
    Session s(encoded(plain(300, 200), "PNG"));
    ASSERT_TRUE(s.waitLoaded());
    auto* undo = s.child<QToolButton>("editor-undo");
    ASSERT_NE(undo, nullptr);
    EXPECT_FALSE(undo->isEnabled());
    s.drag(s.at({10, 10}), s.at({100, 100}));
    s.drag(s.at({150, 10}), s.at({250, 100}));
    ASSERT_EQ(s.page->marks().size(), 2);
    EXPECT_TRUE(undo->isEnabled());
    QTest::mouseClick(undo, Qt::LeftButton);
    ASSERT_EQ(s.page->marks().size(), 1);
    // The mark that is left is the one drawn first: undo takes the newest.
    EXPECT_EQ(std::get<ShapeMark>(s.page->marks()[0]).from, QPointF(10, 10));
    // Undo answers to Meta+Z as well as to Ctrl+Z.
    QTest::keyClick(s.page, Qt::Key_Z, Qt::MetaModifier);
    EXPECT_TRUE(s.page->marks().isEmpty());
    EXPECT_FALSE(undo->isEnabled());
    // Nothing left: undo changes nothing and the page stays open.
    QTest::keyClick(s.page, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(s.page->marks().isEmpty());
    EXPECT_FALSE(s.finished);
}

TEST(EditorPageTest, ToolBarSelectsToolsAndColours)
{
    Session s(encoded(plain(300, 200), "PNG"));
    ASSERT_TRUE(s.waitLoaded());
    auto* colors = s.child<QWidget>("editor-colors");
    ASSERT_NE(colors, nullptr);
    // The table ends with the rectangle tool because the mosaic tool before it hides the colours,
    // and the swatch click after the loop needs them visible.
    const struct {
        const char* button;
        EditTool tool;
        Qt::CursorShape cursor;
    } tools[] = {{"editor-ellipse", EditTool::Ellipse, Qt::CrossCursor}, {"editor-text", EditTool::Text, Qt::IBeamCursor},
                 {"editor-mosaic", EditTool::Mosaic, Qt::CrossCursor},   {"editor-rect", EditTool::Rect, Qt::CrossCursor}};
    for (const auto& t : tools) {
        SCOPED_TRACE(t.button);
        auto* b = s.child<QToolButton>(t.button);
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_EQ(s.page->tool(), t.tool);
        EXPECT_TRUE(b->isChecked());
        // mid(7) cuts off "editor-", so "editor-ellipse" is looked up as
        // "app.chat.imageEditor.ellipse".
        EXPECT_EQ(b->toolTip(), kesh::t(QStringLiteral("app.chat.imageEditor.") + QString::fromLatin1(t.button).mid(7)));
        EXPECT_EQ(s.canvas()->cursor().shape(), t.cursor);
        // The colours are hidden while the mosaic tool is on.
        EXPECT_EQ(colors->isVisible(), t.tool != EditTool::Mosaic);
    }
    // The yellow swatch, second of six, each 40 pixels apart around the middle.
    QTest::mouseClick(colors, Qt::LeftButton, {}, QPoint(colors->width() / 2 - 80 + 20 - 40 + 40, colors->height() / 2));
    EXPECT_EQ(s.page->color(), 0xFFFADB14);
}

TEST(EditorPageTest, TextToolAddsTrimmedLabelsAndDropsBlankOnes)
{
    Session s(encoded(plain(400, 300), "PNG"));
    ASSERT_TRUE(s.waitLoaded());
    s.page->setTool(EditTool::Text);
    // A confirmed label loses the spaces around it, one of spaces alone adds nothing, and a
    // cancelled one is dropped whatever was typed.
    const struct {
        const char* typed;
        bool confirm; // else cancel
        std::optional<QString> added;
    } cases[] = {{"  hello  ", true, QStringLiteral("hello")}, {"   ", true, std::nullopt}, {"kept?", false, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const qsizetype before = s.page->marks().size();
        QTest::mouseClick(s.canvas(), Qt::LeftButton, {}, s.at({40, 60}));
        ModalDialog* dlg = nullptr;
        // The lambda assigns and tests in one step, so dlg holds the dialog as soon as the wait
        // succeeds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (dlg = s.page->findChild<ModalDialog*>(QStringLiteral("editor-text-dialog"))); }, 2000));
        auto* field = dlg->findChild<QLineEdit*>(QStringLiteral("editor-text-field"));
        ASSERT_NE(field, nullptr);
        field->setText(QString::fromUtf8(c.typed));
        if (c.confirm)
            QTest::keyClick(field, Qt::Key_Return);
        else
            QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("editor-text-cancel")), Qt::LeftButton);
        // The next round looks the dialog up by the same name, so the old one must be gone first.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !s.page->findChild<ModalDialog*>(QStringLiteral("editor-text-dialog")); }, 2000));
        QCoreApplication::processEvents();
        ASSERT_EQ(s.page->marks().size(), before + (c.added ? 1 : 0));
        if (c.added) {
            const auto& mark = std::get<TextMark>(s.page->marks().last());
            EXPECT_EQ(mark.text, *c.added);
            EXPECT_NEAR(mark.at.x(), 40, 1);
            EXPECT_NEAR(mark.at.y(), 60, 1);
            // The text size follows the scale as line widths do: 22 on screen, which at scale 2
            // would be 11 picture pixels.
            EXPECT_NEAR(mark.size, 22 / s.page->scale(), 1e-9);
        }
    }
    // The label is in the exported picture, in the default red, right of and under its point.
    QTest::keyClick(s.page, Qt::Key_Return);
    ASSERT_TRUE(s.waitFinished());
    ASSERT_TRUE(s.result.has_value());
    QImage out;
    ASSERT_TRUE(out.loadFromData(*s.result, "PNG"));
    ASSERT_EQ(out.size(), QSize(400, 300));
    int inside = 0;
    int outside = 0;
    // Counts clearly red pixels inside and outside the area right of and below the click. The
    // bounds are loose because smoothed letter edges fade towards white, and the paler ones are
    // not counted.
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            const QColor c(out.pixel(x, y));
            if (c.red() > 200 && c.green() < 120)
                (QRect(40, 60, 120, 30).contains(x, y) ? inside : outside)++;
        }
    EXPECT_GT(inside, 20);
    EXPECT_EQ(outside, 0);
}

TEST(EditorPageTest, ResizingRefitsThePictureAndKeepsMarksOnTheirPixels)
{
    Session s(encoded(plain(1200, 800), "PNG"), {700, 560});
    ASSERT_TRUE(s.waitLoaded());
    const double before = s.page->scale();
    s.page->setTool(EditTool::Pen);
    s.drag(s.at({100, 100}), s.at({500, 100}));
    ASSERT_EQ(s.page->marks().size(), 1);
    // A copy, so that the comparison after the resize is with the mark as it was before.
    const PathMark first = std::get<PathMark>(s.page->marks()[0]);
    s.win.resize(1300, 1000);
    // The new layout arrives through the event loop. at() must not be used for the second stroke
    // until the scale has changed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.page->scale() > before; }, 5000));
    const double after = s.page->scale();
    // The first stroke keeps its picture points and width; a new one takes 3 / s of the new scale.
    EXPECT_EQ(std::get<PathMark>(s.page->marks()[0]).points, first.points);
    EXPECT_EQ(std::get<PathMark>(s.page->marks()[0]).width, first.width);
    s.drag(s.at({100, 300}), s.at({500, 300}));
    ASSERT_EQ(s.page->marks().size(), 2);
    EXPECT_NEAR(std::get<PathMark>(s.page->marks()[1]).width, 3 / after, 1e-9);
    // The tolerance is one screen pixel expressed in picture pixels, which covers the rounding in
    // at().
    EXPECT_NEAR(std::get<PathMark>(s.page->marks()[1]).points.first().x(), 100, 1 / after);
}

// The editor is opened from a widget inside a small dialog, and the page must still cover the 1000
// x 720 window and not the 400 x 300 dialog.
TEST(EditorPageTest, OpenedFromADialogCoversTheWholeWindow)
{
    QWidget win;
    win.resize(1000, 720);
    win.show();
    // The dialog and the widget in it belong to win through their parents and are deleted with it.
    auto* dialog = new QDialog(&win);
    dialog->resize(400, 300);
    dialog->show();
    auto* inside = new QWidget(dialog);
    bool finished = false;
    QCoro::connect(editImage(inside, encoded(plain(300, 200), "PNG")), &win,
                   [&finished](std::optional<QByteArray>) { finished = true; });
    // The page is looked up under the dialog, so it has to be a descendant of the dialog although
    // it is sized to the window.
    auto* page = dialog->findChild<ImageEditorPage*>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->isVisible(); }, 2000));
    EXPECT_EQ(page->geometry(), win.geometry());
    QTest::keyClick(page, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 2000));
}
