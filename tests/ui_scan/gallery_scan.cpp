/*
 * Stages the scanner page in its various states and hands each finished window to a save callback
 * with a picture name. Every state gets a new page with a fake camera, a fake picture chooser and
 * a link opener that answers no, placed in a themed window that is deleted after saving. The
 * camera refusal comes first, also in two other languages and a low window, then a running camera,
 * then two chosen pictures that lead to nothing. The chosen path goes through a global, which has
 * to be set before the page is asked to pick.
 */
#include "tests/ui_scan/gallery_scan.h"

#include <QCoreApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/platform/preferences.h"
#include "src/theme/build_theme.h"
#include "src/ui/auth/scanner_page.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"
#include "tests/ui_scan/qr_pictures.h"

namespace kesh::test {

namespace {

QString gScanGalleryPicked;

// Builds and shows a window with the page on top of an empty first page. The caller owns the
// window and deletes it. Events are processed once before returning, so the layout is in place
// when the picture is taken.
QWidget* scanGalleryFrame(Brightness b, QWidget* page)
{
    auto* win = new QWidget;
    applyTheme(win, buildTheme(b));
    win->resize(440, 760);
    auto* layout = new QVBoxLayout(win);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* nav = new ui::Navigator(new QWidget, win);
    layout->addWidget(nav);
    nav->push(page);
    win->show();
    QCoreApplication::processEvents();
    return win;
}

// What a camera might see: a desk in soft light with a card held in front.
QImage scanGalleryScene()
{
    QImage scene(720, 1280, QImage::Format_RGB32);
    QPainter p(&scene);
    QLinearGradient g(0, 0, 720, 1280);
    g.setColorAt(0, QColor(0x5b, 0x4a, 0x3c));
    g.setColorAt(1, QColor(0x2b, 0x23, 0x1d));
    // A new QImage holds undefined pixels, so the gradient has to cover the whole scene before
    // anything else is drawn.
    p.fillRect(scene.rect(), g);
    p.fillRect(QRect(90, 380, 540, 540), QColor(0xf2, 0xf0, 0xea));
    // Six bars stand for lines of text, 70 pixels apart and by turns 420 and 300 wide. The last
    // starts at 460 + 5 * 70 = 810, well inside the card, which ends at 920.
    for (int i = 0; i < 6; ++i)
        p.fillRect(QRect(150, 460 + i * 70, i % 2 ? 300 : 420, 18), QColor(0xc9, 0xc4, 0xba));
    return scene;
}

// Without a frame the camera is given nothing to show, which suits the pages where it is refused
// anyway.
ui::ScanPage* scanGalleryPage(bool usable, const QImage& frame = {})
{
    ui::ScanPageDeps deps;
    deps.camera = [usable, frame]() -> std::unique_ptr<ui::ScanCamera> {
        auto camera = std::make_unique<FeedCamera>(usable);
        if (!frame.isNull()) {
            // The frame is shown once the camera runs; nothing reads it here.
            QObject::connect(camera.get(), &ui::ScanCamera::stateChanged, camera.get(),
                             [c = camera.get(), frame](ui::ScanCamera::State s) {
                                 // The raw pointer cannot outlive the camera: the camera is both
                                 // sender and context of this connection, so the handler goes with
                                 // it.
                                 if (s == ui::ScanCamera::State::active)
                                     c->feed(frame);
                             });
        }
        return camera;
    };
    deps.pickPicture = [](QWidget*) -> QCoro::Task<QString> {
        // The inner coroutine takes the path as a parameter and so keeps its own copy; the global
        // is read when the chooser is called.
        return [](QString path) -> QCoro::Task<QString> { co_return path; }(gScanGalleryPicked);
    };
    deps.openLink = [](QWidget*, QString) -> QCoro::Task<bool> {
        return []() -> QCoro::Task<bool> { co_return false; }();
    };
    return new ui::ScanPage(std::move(deps));
}

} // namespace

void scanGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    QTemporaryDir dir;

    QWidget* win = scanGalleryFrame(b, scanGalleryPage(false));
    save(win, QStringLiteral("scan-no-camera"));
    delete win;
    // The refusal in languages with long texts, and in a low window.
    {
        // Lives only in this block, so the language is reset and the instance pointer cleared
        // before the closing brace destroys it.
        Preferences prefs(dir.filePath(QStringLiteral("preferences.json")));
        Preferences::setInstanceForTesting(&prefs);
        for (const char* lang : {"th", "vi"}) {
            auto choosing = setLang(QString::fromLatin1(lang));
            // Blocks until the language is in place, because the window built next takes its texts
            // from it.
            QCoro::waitFor(std::move(choosing));
            win = scanGalleryFrame(b, scanGalleryPage(false));
            save(win, QStringLiteral("scan-no-camera-") + QString::fromLatin1(lang));
            win->resize(360, 480);
            // The resized page has to be laid out again before it is saved at the low size.
            QCoreApplication::processEvents();
            save(win, QStringLiteral("scan-no-camera-low-") + QString::fromLatin1(lang));
            delete win;
        }
        auto resetting = setLang(QStringLiteral("zh-CN"));
        QCoro::waitFor(std::move(resetting));
        Preferences::setInstanceForTesting(nullptr);
    }

    auto* page = scanGalleryPage(true, scanGalleryScene());
    win = scanGalleryFrame(b, page);
    save(win, QStringLiteral("scan-camera"));
    delete win;

    // A picture whose code holds plain text: refused on the page.
    gScanGalleryPicked = dir.filePath(QStringLiteral("text.png"));
    qrImage(QStringLiteral("just some words")).save(gScanGalleryPicked);
    page = scanGalleryPage(false);
    win = scanGalleryFrame(b, page);
    // The refusal is recognised by the hint changing from this text. If it does not change in 5
    // seconds, a warning is printed and the picture is saved all the same.
    const QString aim = page->hint();
    page->pickPicture();
    if (!QTest::qWaitFor([&] { return page->hint() != aim; }, 5000))
        qWarning("scan gallery: the picture was not read");
    save(win, QStringLiteral("scan-picture-not-ours"));
    delete win;

    // A picture without a code.
    gScanGalleryPicked = dir.filePath(QStringLiteral("blank.png"));
    QImage blank(300, 300, QImage::Format_RGB32);
    blank.fill(Qt::white);
    blank.save(gScanGalleryPicked);
    page = scanGalleryPage(true, scanGalleryScene());
    win = scanGalleryFrame(b, page);
    // A leftover toast would satisfy the wait below before the blank picture had been read.
    // Deleting null does nothing, so no check is needed.
    delete ui::currentToast();  // one left by an earlier page
    page->pickPicture();
    if (!QTest::qWaitFor([] { return ui::currentToast() != nullptr; }, 5000))
        qWarning("scan gallery: no toast for the blank picture");
    QTest::qWait(300);  // the toast fades in
    save(win, QStringLiteral("scan-picture-no-code"));
    delete win;
    delete ui::currentToast();
}

} // namespace kesh::test
