// Entry points of the media viewer, its dialog and the routines around saving.
#include "src/ui/viewer/media_pages.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include <stdexcept>

#include "src/i18n/i18n.h"
#include "src/media/media_url.h"
#include "src/theme/build_theme.h"
#include "src/ui/widgets/toast.h"
#include "src/ui/widgets/translucency.h"
#include "src/util/one_shot.h"

namespace kesh::ui::viewer {

// Fits the media into 85% of the window, with 48 of the height kept for the bar. In a 1000 x 800
// window the caps are 850 and 680; a 1600 x 900 video gets k = min(1, 0.531, 0.702) = 0.531 and a
// box of 850 x about 526.
QSizeF mediaBoxSize(std::optional<QSizeF> media, const QSizeF& window)
{
    const qreal a = 0.85 * window.width();
    const qreal b = 0.85 * window.height();
    constexpr qreal bar = 48;
    if (media && media->width() > 0 && media->height() > 0) {
        const qreal w = media->width();
        const qreal h = media->height();
        // Capping at 1 keeps small media at its own size; only the box grows around it.
        const qreal k = std::min({1.0, a / w, (b - bar) / h});
        // The cap is applied last, so in a small window it wins over the 420 x 280 minimum.
        return {std::min(a, std::max(420.0, w * k)), std::min(b, std::max(280.0, h * k + bar))};
    }
    return {std::min(a, 720.0), std::min(b, 540.0)};
}

bool isWebUrl(const QString& text)
{
    return text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"));
}

QString mediaSaveName(const QString& source, bool video, qint64 nowMs)
{
    // The qualified name matters: an unqualified call would find this function itself and recurse.
    return kesh::media::mediaSaveName(source, video, nowMs);
}


namespace {

// The dimmed layer over the whole window with the viewer's frame centred on it.
class MediaViewerDialog : public QDialog {
public:
    MediaViewerDialog(QWidget* host, MediaViewer* viewer)
        : QDialog(host, Qt::Dialog | Qt::FramelessWindowHint), viewer_(viewer)
    {
        setObjectName(QStringLiteral("mediaViewerDialog"));
        setWindowModality(Qt::WindowModal);
        // Dims the window beneath: see-through where the desktop composites,
        // over a picture of the window where it does not.
        if (translucentWindows())
            setAttribute(Qt::WA_TranslucentBackground);
        else if (QWidget* window = host ? host->window() : nullptr)
            beneath_ = window->grab();
        // Always dark, whatever the window's theme; the frame is painted here.
        const Theme dark = buildTheme(Brightness::Dark);
        setBrightness(this, Brightness::Dark);
        setPalette(dark.palette);
        setAutoFillBackground(false);
        // Child widgets get no background of their own, so the frame drawn in paintEvent shows
        // through them.
        setStyleSheet(dark.styleSheet + QStringLiteral("QWidget { background: transparent; }"));
        // Makes the dialog the owner of the viewer, which is then destroyed with it. Reparenting
        // also hides the viewer until place() shows it.
        viewer->setParent(this);
        connect(viewer, &MediaViewer::boxChanged, this, [this] { place(); });
        // Every way of closing through reject() ends here. Deletion is deferred because the signal
        // is emitted from inside the dialog's own call.
        connect(this, &QDialog::finished, this, [this] {
            done_.complete(true);
            deleteLater();
        });
    }
    // Covers a dialog destroyed without finishing, for instance along with its host, so that
    // showMediaViewer still resumes. After a normal close this is a second complete().
    ~MediaViewerDialog() override { done_.complete(true); }

    OneShot<bool> done() const { return done_; }

protected:
    void showEvent(QShowEvent* e) override
    {
        if (QWidget* host = parentWidget() ? parentWidget()->window() : nullptr)
            setGeometry(host->geometry());
        QDialog::showEvent(e);
        place();
    }
    void resizeEvent(QResizeEvent* e) override
    {
        QDialog::resizeEvent(e);
        place();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!beneath_.isNull())
            p.drawPixmap(rect(), beneath_);
        // The dimming goes on before the frame, which therefore stays fully opaque.
        p.fillRect(rect(), QColor(0, 0, 0, 138));
        QPainterPath frame;
        frame.addRoundedRect(QRectF(viewer_->geometry()), 14, 14);
        p.fillPath(frame, QColor(0x17, 0x18, 0x1c));
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        // Only presses on the barrier itself reach here.
        e->accept();
        reject();
    }

private:
    // Centres the viewer at the size it asks for; a box 850 wide in a dialog 1000 wide starts at x
    // = 75. The repaint is needed because the dialog itself draws the frame around the viewer's
    // geometry.
    void place()
    {
        const QSizeF box = viewer_->boxSize(QSizeF(size()));
        const QSize s(qRound(box.width()), qRound(box.height()));
        viewer_->setGeometry(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s));
        viewer_->show();
        update();
    }

    MediaViewer* viewer_;
    QPixmap beneath_;  // the window beneath, where nothing can be seen through
    OneShot<bool> done_;
};

} // namespace

QCoro::Task<> showMediaViewer(QWidget* context, MediaViewer* viewer)
{
    QWidget* host = context ? context->window() : nullptr;
    auto* dialog = new MediaViewerDialog(host, viewer);
    // Taken before opening, so the wait does not go through the dialog, which deletes itself on
    // closing.
    const OneShot<bool> done = dialog->done();
    dialog->open();
    auto waiting = done.wait();
    co_await std::move(waiting);
}

QCoro::Task<> openImage(QWidget* context, std::optional<QString> url, std::optional<QString> localPath)
{
    auto* page = new ImageViewerPage(std::move(url), std::move(localPath), std::nullopt, true, std::nullopt);
    auto showing = showMediaViewer(context, page);
    co_await std::move(showing);
}

QCoro::Task<> openVideo(QWidget* context, QString source)
{
    auto* page = new VideoPage(std::move(source), std::nullopt, true, std::nullopt);
    auto showing = showMediaViewer(context, page);
    co_await std::move(showing);
}

void closeMediaViewer(QWidget* w)
{
    for (QWidget* p = w; p; p = p->parentWidget()) {
        // The search starts at w itself and does nothing when no viewer dialog is among its
        // ancestors. The class has no Q_OBJECT, hence dynamic_cast.
        if (auto* d = dynamic_cast<MediaViewerDialog*>(p)) {
            d->reject();
            return;
        }
    }
}

} // namespace kesh::ui::viewer

#include "moc_media_pages.cpp"
