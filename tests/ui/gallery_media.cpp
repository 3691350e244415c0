/*
 * Draws sample media and saves pictures of the viewer, its grid and the shared-media tabs as PNG
 * files, for one brightness per call. mediaPages writes the generated scenes into a temporary
 * directory and builds each page on them, so nothing is fetched. A viewer page is shown over a
 * backdrop window, captured by saveViewer, then closed before that window is deleted. The
 * shared-media tabs sit inside their window and go through the simpler save. Both capture paths
 * settle the event loop first, because pictures may still be loading when a page appears.
 */
#include "tests/ui/gallery_media.h"
#include "tests/ui/gallery_settle.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cmath>

#include "src/theme/build_theme.h"
#include "src/ui/viewer/media_gallery.h"
#include "src/ui/viewer/media_pages.h"
#include "src/ui/viewer/shared_media_page.h"

namespace kesh::gallery {

namespace {

using namespace kesh::ui::viewer;

const QString kMe = QStringLiteral("u_me");

// A landscape: sky, sun, hills; the hue shifts with seed.
QImage scene(QSize size, int seed)
{
    // The result depends on size and seed alone, so repeated runs draw the same picture.
    // Neighbouring seeds lie 37 degrees of hue apart: seed 5 gives 185, seed 10 gives 370 % 360 =
    // 10.
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const int hue = (seed * 37) % 360;
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor::fromHsv(hue, 120, 235));
    sky.setColorAt(1, QColor::fromHsv((hue + 30) % 360, 70, 255));
    p.fillRect(img.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 236, 170));
    // The sun's centre lies between 0.25 and 0.70 of the width. Seed 5 gives 65 % 10 = 5, so 0.25
    // + 0.25 = 0.5, the middle.
    p.drawEllipse(QPointF(size.width() * (0.25 + 0.5 * ((seed * 13) % 10) / 10.0), size.height() * 0.32),
                  size.height() * 0.11, size.height() * 0.11);
    // Painted from far to near: the base line drops from 0.58 to 0.70 to 0.82 of the height while
    // the colour gets darker, and each layer covers part of the one before.
    for (int layer = 0; layer < 3; ++layer) {
        QPainterPath hill;
        const qreal base = size.height() * (0.58 + layer * 0.12);
        hill.moveTo(0, size.height());
        hill.lineTo(0, base);
        // The step is an integer division, so the width must be at least 8 or x would never
        // advance. A width of 360 gives steps of 45 and nine points.
        for (int x = 0; x <= size.width(); x += size.width() / 8)
            hill.lineTo(x, base - size.height() * 0.08 * std::sin((x / qreal(size.width())) * 6.0 + seed + layer));
        hill.lineTo(size.width(), size.height());
        p.setBrush(QColor::fromHsv((hue + 120 + layer * 10) % 360, 90 + layer * 40, 150 - layer * 35));
        p.drawPath(hill);
    }
    return img;
}

QWidget* themedWindow(Brightness b, int w, int h)
{
    // Has no parent, so the caller must delete it.
    auto* win = new QWidget;
    applyTheme(win, buildTheme(b));
    win->setAutoFillBackground(true);
    win->resize(w, h);
    return win;
}

// The window under the viewer's dialog, as the user sees them together.
void saveViewer(QWidget* window, const QString& out, const QString& name, Brightness b)
{
    // Alternates settling with a wait of up to 50 ms for the global thread pool, so that a result
    // finished by a worker in one round can still reach the widgets in a later one. The loop runs
    // its 20 rounds without checking whether anything is pending.
    for (int i = 0; i < 20; ++i) {
        kesh::test::settleGallery(30);
        QThreadPool::globalInstance()->waitForDone(50);
    }
    // The dialog is a top-level widget of its own, so rendering the window would not include it.
    // It is found by object name among the visible ones; if there is none, the window is saved
    // alone.
    QWidget* dialog = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("mediaViewerDialog") && w->isVisible())
            dialog = w;
    const qreal dpr = window->devicePixelRatioF();
    // The image is allocated in device pixels and then told its ratio, so painting goes on in
    // logical coordinates. At a ratio of 2 a window of 1100 by 760 gives 2200 by 1520 pixels.
    QImage img(window->size() * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    window->render(&img);
    if (dialog) {
        QPainter p(&img);
        // DrawChildren without the window background flag leaves the dialog's own background out,
        // so the window already painted shows through wherever the children leave gaps.
        dialog->render(&p, QPoint(0, 0), QRegion(), QWidget::DrawChildren);
    }
    const QString file = QStringLiteral("%1/%2-%3.png").arg(out, name, b == Brightness::Dark ? "dark" : "light");
    img.save(file);
    qInfo().noquote() << file;
}

void save(QWidget* w, const QString& out, const QString& name, Brightness b)
{
    // grab() takes the widget and its children but no other top-level window, which is enough for
    // a page that lives inside w.
    kesh::test::settleGallery(30);
    const QString file = QStringLiteral("%1/%2-%3.png").arg(out, name, b == Brightness::Dark ? "dark" : "light");
    w->grab().save(file);
    qInfo().noquote() << file;
}

// A chat list behind the viewer.
QWidget* chatBackdrop(Brightness b)
{
    QWidget* win = themedWindow(b, 1100, 760);
    QPalette pal = win->palette();
    pal.setColor(QPalette::Window, Tg::of(b).chatBackground);
    win->setPalette(pal);
    return win;
}

openim::Message sample(const QJsonObject& json) { return openim::Message::fromJson(json); }

// Sample search rows of every kind, newest first; pictures are own files.
QList<openim::Message> sampleRows(const QString& kind, const QString& dir)
{
    QList<openim::Message> rows;
    const qint64 base = QDateTime(QDate(2026, 12, 14), QTime(18, 40)).toMSecsSinceEpoch();
    for (int i = 0; i < 14; ++i) {
        // The index makes the id unique within a kind, as in "file-3". Times step back seven hours
        // per row, so 14 rows reach 91 hours into the past and cover several calendar days.
        QJsonObject m{{"clientMsgID", QStringLiteral("%1-%2").arg(kind).arg(i)},
                      {"sendID", i % 3 ? kMe : QStringLiteral("u_lin")},
                      {"recvID", i % 3 ? QStringLiteral("u_lin") : kMe},
                      {"sessionType", 1},
                      {"seq", 200 - i},
                      {"status", 2},
                      {"sendTime", base - i * 3600 * 1000 * 7}};
        if (kind == QLatin1String("media")) {
            const QString path = QStringLiteral("%1/scene%2.png").arg(dir).arg(i);
            // The directory must exist already, since QImage::save does not create it. The 360 by
            // 270 size matches what pictureElem declares below.
            scene({360, 270}, i + 2).save(path);
            // Rows 1, 5, 9 and 13 become videos. Their path and snapshot both point to the still
            // picture.
            if (i % 4 == 1) {
                m["contentType"] = 104;
                m["sendID"] = kMe;
                m["videoElem"] = QJsonObject{{"videoPath", path}, {"snapshotPath", path}, {"duration", 17 + i * 9}};
            } else {
                m["contentType"] = 102;
                m["sendID"] = kMe;
                m["pictureElem"] = QJsonObject{{"sourcePath", path},
                                               {"sourcePicture", QJsonObject{{"width", 360}, {"height", 270}}}};
            }
        } else if (kind == QLatin1String("file")) {
            static const char* names[] = {"Quarterly report Q4.pdf", "trip-itinerary.xlsx", "design-notes.md",
                                          "IMG_2041.HEIC", "contract_signed_final_v3.docx", "build.log"};
            m["contentType"] = 105;
            m["fileElem"] = QJsonObject{{"fileName", names[i % 6]}, {"fileSize", 2048 + i * 734211}};
        } else if (kind == QLatin1String("link")) {
            static const char* texts[] = {
                "https://docs.example.org/guide/getting-started",
                "Tickets for Saturday are here: https://tickets.example.com/e/88231 — bring your ID!",
                "Recipe we talked about https://cooking.example.net/r/lemon-tart, the crust is the trick. "
                "Let me know how it turns out, I want a picture of the result.",
                "https://maps.example.org/place/harbour-view"};
            m["contentType"] = 101;
            m["textElem"] = QJsonObject{{"content", texts[i % 4]}};
        } else {
            m["contentType"] = 103;
            // Durations stay between 3 and 42: row 5 gives 3 + 35 = 38, row 6 wraps to 3 + 2 = 5.
            m["soundElem"] = QJsonObject{{"duration", 3 + (i * 7) % 40}};
        }
        rows.append(sample(m));
    }
    return rows;
}

// Takes its strings by value so that they live in the coroutine frame and not in the caller's
// temporaries.
QCoro::Task<im::search::SearchPage> samplePage(QString kind, QString dir)
{
    im::search::SearchPage page;
    page.messages = sampleRows(kind, dir);
    page.next = 0;
    co_return page;
}

} // namespace

void mediaPages(Brightness b, const QString& out)
{
    // Removes its files when the function returns, so it is declared before the windows that read
    // from it.
    QTemporaryDir dir;
    const QString photo = dir.filePath("photo.png");
    scene({1600, 1066}, 5).save(photo);

    // A picture in the viewer, paged by a gallery.
    {
        QWidget* win = chatBackdrop(b);
        win->show();
        MediaNav nav{QStringLiteral("12 / 40+"), [] {}, [] {}, [] {}};
        auto* page = new ImageViewerPage(std::nullopt, photo, QSize(1600, 1066), true, nav);
        showMediaViewer(win, page);
        saveViewer(win, out, "media-viewer-picture", b);
        page->frame()->zoom(1.25);
        page->frame()->zoom(1.25);
        saveViewer(win, out, "media-viewer-zoomed", b);
        closeMediaViewer(page);
        kesh::test::settleGallery(30);
        delete win;
    }
    // A picture that cannot be shown.
    {
        QWidget* win = chatBackdrop(b);
        win->show();
        // This file name is never written to the directory, so loading it has to fail.
        auto* page = new ImageViewerPage(std::nullopt, dir.filePath("missing.png"), std::nullopt, true, std::nullopt);
        showMediaViewer(win, page);
        saveViewer(win, out, "media-viewer-broken", b);
        closeMediaViewer(page);
        kesh::test::settleGallery(30);
        delete win;
    }
    // A video with its seek bar: played and buffered parts.
    {
        QWidget* win = chatBackdrop(b);
        win->show();
        MediaNav nav{QStringLiteral("3 / 9"), [] {}, [] {}, {}};
        auto* page = new VideoPage(dir.filePath("clip.mp4"), QSize(1280, 720), true, nav);
        // No clip.mp4 is written either; the frame is drawn by scene() and handed over, so no
        // decoding is needed. 37000 of 95000 is about 0.39, below the 0.62, which keeps the two
        // parts of the bar apart.
        page->showStill(scene({1280, 720}, 9), 95000, 37000, 0.62);
        showMediaViewer(win, page);
        saveViewer(win, out, "media-viewer-video", b);
        closeMediaViewer(page);
        kesh::test::settleGallery(30);
        delete win;
    }
    // The gallery's grid.
    {
        QWidget* win = chatBackdrop(b);
        win->show();
        QList<MediaItem> items;
        for (int i = 0; i < 30; ++i) {
            MediaItem m;
            m.id = QStringLiteral("g%1").arg(i);
            m.thumbPath = dir.filePath(QStringLiteral("g%1.png").arg(i));
            m.localPath = m.thumbPath;
            // Indexes 2, 7, 12 and so on are videos, six of the 30; item 7 gets 12 + 49 = 61. The
            // starting item g21 is a picture.
            m.isVideo = i % 5 == 2;
            m.duration = m.isVideo ? 12 + i * 7 : 0;
            scene({360, 270}, i).save(*m.thumbPath);
            items.append(m);
        }
        // The inner lambda is a coroutine called at once and captures nothing. Captures would live
        // in the temporary closure, which is gone before a suspended coroutine resumes.
        auto* gallery = new MediaGallery(items, QStringLiteral("g21"), true, [] {
            return []() -> QCoro::Task<OlderMedia> { co_return OlderMedia{{}, true}; }();
        });
        showMediaViewer(win, gallery);
        gallery->showGrid();
        // Thirty thumbnails get extra rounds here, before the 20 that saveViewer adds.
        for (int i = 0; i < 50; ++i) {
            kesh::test::settleGallery(30);
            QThreadPool::globalInstance()->waitForDone(50);
        }
        saveViewer(win, out, "media-gallery-grid", b);
        closeMediaViewer(gallery);
        kesh::test::settleGallery(30);
        delete win;
    }
    // The shared-media page, one picture per tab.
    const QString rowsDir = dir.filePath("rows");
    // sampleRows saves its scenes here when the page asks for media, so the directory has to exist
    // before the first page is built.
    QDir().mkpath(rowsDir);
    for (int tab = 0; tab < 4; ++tab) {
        QWidget* win = themedWindow(b, 480, 720);
        // The loader ignores its second argument and answers any request for a kind with the same
        // 14 rows.
        auto* page = new SharedMediaPage(
            QStringLiteral("si_u_lin_u_me"), std::nullopt, QStringLiteral("u_lin"),
            [rowsDir](QString kind, qint64) { return samplePage(std::move(kind), rowsDir); }, kMe, win);
        page->resize(win->size());
        win->show();
        page->setCurrentTab(tab);
        for (int i = 0; i < 40; ++i) {
            kesh::test::settleGallery(30);
            QThreadPool::globalInstance()->waitForDone(50);
        }
        // Uses the tab number as an index into sharedKinds(), so the list must follow the tab
        // order and hold at least four entries.
        save(win, out, QStringLiteral("shared-media-") + sharedKinds()[tab], b);
        delete win;
    }
}

} // namespace kesh::gallery
