/*
 * Captures the send preview in three forms, the caption editor and the overlay shown while a file
 * is dragged over a chat. Each block in sendPages builds its own chat window, opens a dialog on it
 * or sends it a drag event, hands the result to a save callback and then deletes the window.
 * Dialogs are looked up among the window's children and rejected before that, so none is still
 * open when its window goes. Sample pictures are drawn into a temporary directory that lasts for
 * the whole call.
 */
#include "tests/ui/gallery_send.h"
#include "tests/ui/gallery_settle.h"

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QLabel>
#include <QLinearGradient>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QUrl>
#include <QVBoxLayout>

#include "src/theme/build_theme.h"
#include "src/ui/composer/attach_panel.h"
#include "src/ui/chat/drop_files.h"
#include "src/ui/pick/send_preview.h"
#include "src/ui/widgets/modal.h"

namespace kesh::gallery {

namespace {

using ui::pick::SendItem;
using ui::pick::SendKind;

// A landscape-like sample picture.
QString samplePicture(const QString& path, QColor sky, QColor ground, int w, int h)
{
    // The stops at 0.6 and 0.61 lie so close that the gradient turns into a horizon: at a height
    // of 420 the change from sky to ground takes about 4 pixels.
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, sky.lighter(130));
    g.setColorAt(0.6, sky);
    g.setColorAt(0.61, ground);
    g.setColorAt(1, ground.darker(140));
    p.fillRect(image.rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 236, 170));
    p.drawEllipse(QPointF(w * 0.72, h * 0.28), h * 0.12, h * 0.12);
    p.setBrush(ground.darker(120));
    // The feet of the hill are at 0.62, just under the horizon, so no strip of sky shows beneath
    // it.
    QPolygonF hill({QPointF(0, h * 0.62), QPointF(w * 0.3, h * 0.42), QPointF(w * 0.6, h * 0.62)});
    p.drawPolygon(hill);
    // Painting must be finished before the image is saved. Returning the path lets the caller
    // create and name a picture in one expression.
    p.end();
    image.save(path);
    return path;
}

QWidget* chatWindow(Brightness b, int w, int h)
{
    // Has no parent; each block below deletes its own window.
    auto* win = new QWidget;
    applyTheme(win, buildTheme(b));
    win->resize(w, h);
    win->setAutoFillBackground(true);
    QPalette pal = win->palette();
    pal.setColor(QPalette::Window, Tg::of(b).chatBackground);
    win->setPalette(pal);
    return win;
}

// Rejects the first T found below win and then settles, so that whatever the closing sets off can
// run while win still exists. If there is no such dialog, it just settles.
template <typename T>
void close(QWidget* win)
{
    if (auto* d = win->findChild<T*>())
        d->reject();
    kesh::test::settleGallery();
}

} // namespace

void sendPages(Brightness b, const SaveFn& save, const SaveOverFn& saveOver)
{
    QTemporaryDir dir;
    // The three pictures have different shapes, landscape and portrait, and are real files that
    // the preview can load. The video and documents further down are paths with no file behind
    // them.
    const QString sea = samplePicture(dir.filePath("sea.png"), QColor(86, 160, 230), QColor(40, 120, 170), 640, 420);
    const QString hills = samplePicture(dir.filePath("hills.png"), QColor(255, 170, 120), QColor(90, 150, 80), 480, 640);
    const QString dusk = samplePicture(dir.filePath("dusk.png"), QColor(120, 90, 200), QColor(60, 50, 90), 800, 500);

    {
        QWidget* win = chatWindow(b, 900, 700);
        win->show();
        const QList<SendItem> items{{sea, SendKind::image, {}, 0},
                                    {hills, SendKind::image, {}, 0},
                                    {dir.filePath("beach.mp4"), SendKind::video, {}, 0},
                                    {dusk, SendKind::image, {}, 0}};
        // The result is kept in a variable so that it lives until the dialog has been rejected;
        // dropping it here would destroy it at the end of the statement.
        auto shown = ui::pick::showSendPreview(win, items, {true, true, QStringLiteral("周末去海边 🌊 天气真好"), {}, {}});
        if (auto* d = win->findChild<ui::pick::SendPreview*>()) {
            // Fits the dialog to its content before the capture.
            d->adjustSize();
            saveOver(win, d, QStringLiteral("send-preview-media"));
        }
        close<ui::pick::SendPreview>(win);
        delete win;
    }
    {
        QWidget* win = chatWindow(b, 900, 700);
        win->show();
        // Name and size are passed in, because there is no file on disk to read them from. The
        // last name is long on purpose to try a narrow space, and its size is exactly 46 MiB.
        const QList<SendItem> items{{dir.filePath("report.pdf"), SendKind::file, QStringLiteral("2026 年度报告（终稿）.pdf"), 2412544},
                                    {dir.filePath("notes.txt"), SendKind::file, QStringLiteral("meeting-notes.txt"), 5321},
                                    {dir.filePath("design.fig"), SendKind::file,
                                     QStringLiteral("Kesh desktop redesign — chat page, composer and send preview.fig"), 48234496}};
        // The sentence has 32 characters, so 30 copies make 960, and left() cuts them to exactly
        // 940 for a long caption.
        auto shown = ui::pick::showSendPreview(win, items, {true, false, QStringLiteral("会议纪要：本周完成聊天页发送预览、拖放与粘贴，下周联调定时发送。").repeated(30).left(940), {}, {}});
        if (auto* d = win->findChild<ui::pick::SendPreview*>()) {
            d->adjustSize();
            saveOver(win, d, QStringLiteral("send-preview-files"));
        }
        close<ui::pick::SendPreview>(win);
        delete win;
    }
    {
        QWidget* win = chatWindow(b, 900, 700);
        win->show();
        // The smallest case: one picture, no caption and both leading flags off.
        auto shown = ui::pick::showSendPreview(win, {{sea, SendKind::image, {}, 0}}, {false, false, {}, {}, {}});
        if (auto* d = win->findChild<ui::pick::SendPreview*>()) {
            d->adjustSize();
            saveOver(win, d, QStringLiteral("send-preview-once"));
        }
        close<ui::pick::SendPreview>(win);
        delete win;
    }
    {
        QWidget* win = chatWindow(b, 900, 600);
        win->show();
        auto edited = ui::pick::editCaption(win, QStringLiteral("海边的日落，拍于 6 月 18 日"));
        // ModalDialog is a general class, so the object name makes sure that the caption editor is
        // the one captured.
        if (auto* d = win->findChild<ui::ModalDialog*>(QStringLiteral("captionEditor"))) {
            d->adjustSize();
            saveOver(win, d, QStringLiteral("caption-editor"));
        }
        close<ui::ModalDialog>(win);
        delete win;
    }
    {
        // Created without a parent and then handed to the DropArea that wraps it.
        auto* body = new QWidget;
        auto* rows = new QVBoxLayout(body);
        rows->setContentsMargins(24, 24, 24, 24);
        rows->setSpacing(12);
        const Tg& c = Tg::of(b);
        for (const auto& [text, mine] : QList<std::pair<QString, bool>>{{QStringLiteral("照片发我一下？"), false},
                                                                       {QStringLiteral("马上，我把文件拖进来"), true},
                                                                       {QStringLiteral("好的，谢谢！"), false}}) {
            auto* bubble = new QLabel(text, body);
            bubble->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 14px; padding: 10px 14px; font-size: 15px;")
                                      .arg((mine ? c.bubbleOut : c.bubbleIn).name(), (mine ? c.onBubbleOut : c.onBubbleIn).name()));
            rows->addWidget(bubble, 0, mine ? Qt::AlignRight : Qt::AlignLeft);
        }
        rows->addStretch(1);
        QWidget* win = chatWindow(b, 700, 480);
        auto* area = new ui::chat::DropArea(body, win);
        auto* lay = new QVBoxLayout(win);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(area);
        win->show();
        // Lets the layout give the area its size before the event arrives.
        kesh::test::settleGallery();
        // The event keeps just a pointer to the mime data. A stack object is enough because
        // sendEvent() delivers before it returns.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(sea)});
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // No leave or drop event follows, so the area is still in its drag state when the window
        // is saved.
        QCoreApplication::sendEvent(area, &enter);
        save(win, QStringLiteral("drop-overlay"));
        delete win;
    }
}

} // namespace kesh::gallery
