/*
 * Reads QR codes from camera frames or a picked picture and acts on the first text found. Both
 * sources end in handle(), which opens a sign-in confirmation, asks the link router, or shows a
 * refusal and lets scanning go on. reading_ limits decoding to one camera frame at a time, and
 * handled_ drops further texts while one is being dealt with. Decoding, picking and routing are
 * awaited, so the coroutines test a ViewGuard before touching the page again.
 */
#include "src/ui/auth/scanner_page.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "src/i18n/i18n.h"
#include "src/ui/auth/qr_confirm_page.h"
#include "src/ui/auth/replace_page.h"
#include "src/ui/auth/scanner_page_decode.h"
#include "src/ui/widgets/guard.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"
#include "src/util/one_shot.h"
#include "src/util/share_link.h"
#include "src/ui/widgets/line_icons.h"

namespace kesh::ui {

namespace {

constexpr int kScanAimSide = 250;
constexpr int kScanBarHeight = 52;
// Space between the hint's lower edge and the bottom of the page.
constexpr int kScanHintBottom = 64;
// Between the camera's refusal and the aiming frame, and along the sides.
constexpr int kScanDeniedGap = 20;
constexpr int kScanDeniedMargin = 24;

// The square the user aims with; the whole picture is read all the same.
class ScanAimFrame : public QWidget {
public:
    explicit ScanAimFrame(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("scan-aim"));
        setFixedSize(kScanAimSide, kScanAimSide);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 2));
        // A 2 px pen is centred on its path, so the path is inset by 1 px on each side: the 250 px
        // widget is stroked along a 248 px square and no part of the line is cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    }
};

QPushButton* scanBarButton(const QString& text, const QString& name, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { color: white; background: transparent; border: none;"
                                    " padding: 4px 10px; font-size: 15px; }"));
    return b;
}

// The file dialog without a nested event loop: the chosen picture, or nothing.
QCoro::Task<QString> pickScanPicture(QWidget* context)
{
    auto* dialog = new QFileDialog(context);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.gif *.webp)"));
    OneShot<QString> chosen;
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString& file) mutable {
        chosen.complete(file);
    });
    // Cancelling raises finished without fileSelected, and a dialog destroyed while open may raise
    // neither. Each way out completes the wait, otherwise the awaiting coroutine would never
    // resume.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [chosen]() mutable { chosen.complete(QString()); });
    QObject::connect(dialog, &QObject::destroyed, [chosen]() mutable { chosen.complete(QString()); });
    dialog->open();
    QCoro::Task<QString> waiting = chosen.wait();
    co_return co_await std::move(waiting);
}

bool scanPageShown(const ViewGuard& guard)
{
    // Existing is not enough, the navigator must still show the page. The guard is tested first so
    // that get() is used only for a live page.
    return guard && Navigator::isStillShown(guard.get());
}

} // namespace

ScanCameraView::ScanCameraView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("scan-camera"));
    // Qt does not erase the background of such a widget, so paintEvent() has to cover every pixel.
    // Its black fill does so even when there is no frame to draw.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ScanCameraView::setFrame(const QVideoFrame& frame)
{
    frame_ = frame;
    // Only schedules a repaint. Frames that arrive before it replace one another, and just the
    // newest is converted to an image.
    update();
}

void ScanCameraView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!frame_.isValid())
        return;
    const QImage image = frame_.toImage();
    if (image.isNull())
        return;
    // Scaled to cover: the picture fills the view, its overflow cut off.
    const QSizeF covering = QSizeF(image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
    // The offsets are zero or negative and centre the picture. A 640x480 frame in a 300x600 view
    // is scaled to 800x600 and drawn at x = -250, which cuts 250 px from each side.
    const QRectF target(QPointF((width() - covering.width()) / 2, (height() - covering.height()) / 2), covering);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, image);
}

ScanPage::ScanPage(ScanPageDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps))
{
    setObjectName(QStringLiteral("scan-page"));
    // Filled in first so that later code can call these members untested. openLink gets no
    // default, so handle() tests it.
    if (!deps_.camera)
        deps_.camera = &systemScanCamera;
    if (!deps_.pickPicture)
        deps_.pickPicture = &pickScanPicture;
    if (!deps_.confirmPage)
        deps_.confirmPage = [](QString id) -> QWidget* { return new QrConfirmPage(std::move(id)); };

    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);

    view_ = new ScanCameraView(this);
    denied_ = new QLabel(t(QStringLiteral("scan.cameraDenied")), this);
    denied_->setObjectName(QStringLiteral("scan-denied"));
    denied_->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    denied_->setWordWrap(true);
    denied_->setStyleSheet(QStringLiteral("color: white; font-size: 15px; background: transparent;"));
    denied_->hide();

    aim_ = new ScanAimFrame(this);

    hint_ = new QLabel(t(QStringLiteral("scan.aim")), this);
    hint_->setObjectName(QStringLiteral("scan-hint"));
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setWordWrap(true);
    hint_->setStyleSheet(QStringLiteral("color: white; font-size: 14px; background: transparent;"));

    bar_ = new QWidget(this);
    bar_->setObjectName(QStringLiteral("scan-bar"));
    bar_->setAttribute(Qt::WA_StyledBackground);
    bar_->setStyleSheet(QStringLiteral("#scan-bar { background: black; }"));
    auto* row = new QHBoxLayout(bar_);
    row->setContentsMargins(4, 0, 4, 0);
    auto* back = scanBarButton(QString(), QStringLiteral("back"), bar_);
    back->setIcon(lineIcon(QStringLiteral("back"), Qt::white, 24));
    back->setIconSize(QSize(24, 24));
    back->setAccessibleName(t(QStringLiteral("common.back")));
    back->setAccessibleName(t(QStringLiteral("common.back")));
    connect(back, &QPushButton::clicked, this, [this] {
        // pop() removes whatever page is on top, so the button acts only while that is this page.
        if (Navigator* nav = Navigator::of(this); nav && nav->topPage() == Navigator::pageOf(this))
            nav->pop();
    });
    auto* title = new QLabel(t(QStringLiteral("scan.title")), bar_);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 17px; font-weight: 600;"));
    auto* album = scanBarButton(t(QStringLiteral("scan.album")), QStringLiteral("scan-album"), bar_);
    connect(album, &QPushButton::clicked, this, [this] { pickPicture(); });
    row->addWidget(back);
    row->addWidget(title, 1);
    row->addWidget(album);
    // The title stays centred between buttons of different widths.
    back->setMinimumWidth(album->sizeHint().width());

    // The factory may return null; the page then still reads pictures. Signals are connected here,
    // before showEvent() starts the camera, so its first state change is not missed.
    camera_ = deps_.camera();
    if (camera_) {
        connect(camera_.get(), &ScanCamera::stateChanged, this, &ScanPage::cameraStateChanged);
        connect(camera_->sink(), &QVideoSink::videoFrameChanged, this, &ScanPage::takeFrame);
    }
    placeChildren();
}

ScanPage::~ScanPage()
{
    // Disconnected before the camera is handed over for release, so that nothing it still sends
    // can reach a page in destruction.
    if (camera_) {
        disconnect(camera_.get(), nullptr, this, nullptr);
        disconnect(camera_->sink(), nullptr, this, nullptr);
    }
    releaseScanCamera(std::move(camera_));
}

QString ScanPage::hint() const { return hint_->text(); }

void ScanPage::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Later show events must not restart a camera that handle() has stopped.
    if (started_)
        return;
    started_ = true;
    if (camera_)
        camera_->start();
    // The state is also read directly, which covers a camera that sent no change. A missing camera
    // counts as failed and brings up the refusal.
    cameraStateChanged(camera_ ? camera_->state() : ScanCamera::State::failed);
}

void ScanPage::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    placeChildren();
}

void ScanPage::placeChildren()
{
    view_->setGeometry(rect());
    bar_->setGeometry(0, 0, width(), kScanBarHeight);
    aim_->move((width() - aim_->width()) / 2, (height() - aim_->height()) / 2);
    // Both labels wrap, so their heights depend on the page width; 48 is the 24 px margin on
    // either side.
    const int hintHeight = hint_->heightForWidth(width() - 48);
    hint_->setGeometry(24, height() - kScanHintBottom - hintHeight, width() - 48, hintHeight);
    // Without a camera the refusal stands just above the aiming frame; where
    // the window is too low for that, the frame gives way and the refusal is
    // centred between the title bar and the hint line.
    const int deniedWidth = qMax(0, width() - 2 * kScanDeniedMargin);
    const int deniedHeight = denied_->heightForWidth(deniedWidth);
    // Height left for the refusal above the frame. On a 700 px page the frame starts at 225,
    // leaving 225 - 20 - 52 = 153. On a 400 px page it starts at 75, leaving 3, so the frame gives
    // way.
    const int aboveAim = aim_->y() - kScanDeniedGap - kScanBarHeight;
    // isHidden() reports an explicit hide() even before the page itself is shown, where
    // isVisible() would be false in both cases.
    const bool unusable = !denied_->isHidden();
    aim_->setVisible(!unusable || deniedHeight <= aboveAim);
    if (deniedHeight <= aboveAim) {
        denied_->setGeometry(kScanDeniedMargin, aim_->y() - kScanDeniedGap - deniedHeight, deniedWidth, deniedHeight);
    } else {
        // On a 400 px page with a 20 px hint the hint starts at 316, so room is 264 and a 40 px
        // refusal lands at 52 + 112 = 164. The limits below keep it from sliding under the bar or
        // taking a negative height when room runs out.
        const int room = hint_->y() - kScanBarHeight;
        denied_->setGeometry(kScanDeniedMargin, kScanBarHeight + qMax(0, (room - deniedHeight) / 2), deniedWidth,
                             qMin(deniedHeight, qMax(0, room)));
    }
    // The last one raised lies on top, so the bar covers the others where they overlap, and the
    // camera view stays beneath them all.
    denied_->raise();
    aim_->raise();
    hint_->raise();
    bar_->raise();
}

void ScanPage::cameraStateChanged(ScanCamera::State state)
{
    const bool unusable = state == ScanCamera::State::failed;
    denied_->setVisible(unusable);
    if (unusable)
        view_->setFrame(QVideoFrame());
    // Must follow setVisible(), because the layout reads from denied_ whether the camera is
    // usable.
    placeChildren();
}

void ScanPage::takeFrame(const QVideoFrame& frame)
{
    // A late frame from a camera that is no longer active must not repaint a view blanked after a
    // failure.
    if (!camera_ || camera_->state() != ScanCamera::State::active)
        return;
    // The preview goes on during decoding. Frames that arrive meanwhile are shown but not queued
    // for reading.
    view_->setFrame(frame);
    if (handled_ || reading_)
        return;
    QImage image = frame.toImage();
    if (image.isNull())
        return;
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    readFrame(std::move(image));
}

QCoro::Task<> ScanPage::readFrame(QImage image)
{
    // Set before the first suspension, so the next frame already finds it.
    reading_ = true;
    auto guard = ViewGuard(this);
    auto reading = readQrTexts(std::move(image));
    const QStringList texts = co_await std::move(reading);
    if (!guard)
        co_return;
    reading_ = false;
    // A picked picture may have been taken up while this frame was being decoded.
    if (handled_ || texts.isEmpty())
        co_return;
    auto handling = handle(texts.first());
    co_await std::move(handling);
}

QCoro::Task<> ScanPage::pickPicture()
{
    auto guard = ViewGuard(this);
    auto picking = deps_.pickPicture(this);
    const QString path = co_await std::move(picking);
    // Empty after a cancelled dialog, which needs no message.
    if (!guard || path.isEmpty())
        co_return;
    auto reading = readQrTextsInFile(path);
    const QStringList texts = co_await std::move(reading);
    // Stricter than the guard alone: a user who has left the page should get neither a toast nor a
    // new page from this picture.
    if (!scanPageShown(guard))
        co_return;
    // A frame without a code is normal and passes silently, but a picture was chosen by the user
    // and so gets an answer.
    if (texts.isEmpty()) {
        toast(this, t(QStringLiteral("scan.noQrInImage")));
        co_return;
    }
    auto handling = handle(texts.first());
    co_await std::move(handling);
}

QCoro::Task<> ScanPage::handle(QString text)
{
    if (handled_ || text.isEmpty())
        co_return;
    // Set before anything is awaited, so a text from the other source is turned away. Only the
    // refusal at the end clears it; after a hand-over it stays set and the camera stays stopped.
    handled_ = true;
    if (camera_)
        camera_->stop();
    auto guard = ViewGuard(this);
    if (!scanPageShown(guard))
        co_return;
    const auto parsed = parseScanned(text);
    // The second part of the pair is the id for the confirmation page. replacePage() may destroy
    // this page, so nothing of it is used afterwards.
    if (parsed && parsed->first == QStringLiteral("login")) {
        replacePage(this, deps_.confirmPage(parsed->second));
        co_return;
    }
    // Stays false without a router, and every text that is not a sign-in code is then refused.
    bool routed = false;
    if (deps_.openLink) {
        auto opening = deps_.openLink(this, text);
        routed = co_await std::move(opening);
        if (!guard)
            co_return;
    }
    if (routed)
        co_return;
    message_ = t(QStringLiteral("scan.notOurs"));
    hint_->setText(message_);
    // The new text may wrap to another number of lines, which moves the hint.
    placeChildren();
    // Cleared before the camera restarts, so the first new frame can be read again.
    handled_ = false;
    if (camera_)
        camera_->start();
}

} // namespace kesh::ui

#include "moc_scanner_page.cpp"
