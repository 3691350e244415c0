/*
 * Lets the user dress a picture or video with a filter, text, stickers and music, then publish it
 * as a story or send it to a friend. The page owns the state; the canvas turns mouse and wheel
 * input into calls on the page, and refresh() pushes the result back to the canvas, the strip and
 * the buttons. Sending and publishing stay disabled until load() has set size_. Slow work runs in
 * coroutines that hold a QPointer to the page and test it after waiting, since the page may be
 * gone by then. run() keeps publishing and sending from overlapping.
 */
#include "src/ui/stories/story_editor_page.h"

#include "src/api/biz_api.h"
#include "src/api/square/square_client.h"
#include "src/api/stories/stories_client.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/im/im_send.h"
#include "src/im/im_upload.h"
#include "src/im/upload/video_probe.h"
#include "src/media/media_url.h"
#include "src/media/upload_limits.h"
#include "src/platform/preferences.h"
#include "src/square/square_me.h"
#include "src/stories/story_editing.h"
#include "src/stories/story_geometry.h"
#include "src/stories/story_store.h"
#include "src/ui/moments/friend_picker.h"
#include "src/ui/pick/pickers.h"
#include "src/ui/stories/story_editor_sheets.h"
#include "src/ui/stories/story_openers.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"
#include "src/util/worker.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QImageWriter>
#include <QKeyEvent>
#include <QLabel>
#include <QMediaPlayer>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>

#include <cmath>

namespace kesh::ui::stories {

using namespace kesh::stories;

namespace {

// The picture upright, decoded at most maxWidth wide (0: its own size).
QImage readStoryPicture(const QString& path, int maxWidth)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    if (maxWidth > 0) {
        QSize size = reader.size();
        if (reader.transformation() & QImageIOHandler::TransformationRotate90)
            size.transpose();
        if (size.width() > maxWidth && size.width() > 0)
            reader.setScaledSize(QSize(maxWidth, std::max(1, size.height() * maxWidth / size.width())));
    }
    QImage image = reader.read();
    // A failed read becomes an exception, which load() catches to show its failure notice on the
    // canvas.
    if (image.isNull())
        throw std::runtime_error(reader.errorString().toStdString());
    return image;
}

// RGBA bytes to a JPEG at quality 90.
QByteArray encodeStoryJpeg(QByteArray rgba, int width, int height)
{
    // This QImage wraps the bytes without copying them, so rgba has to outlive it; taking the
    // parameter by value ensures that. A line is width * 4 bytes with no padding, as flattened()
    // hands it over.
    const QImage image(reinterpret_cast<const uchar*>(rgba.constData()), width, height, width * 4,
                       QImage::Format_RGBA8888);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    // JPEG has no alpha channel, so the fourth byte is dropped first.
    if (!writer.write(image.convertToFormat(QImage::Format_RGB888)))
        throw std::runtime_error(writer.errorString().toStdString());
    return out;
}

// mark: a line icon's name, else a short text ("Aa").
QToolButton* storyBarButton(const QString& mark, const QString& tip, const QString& name, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    if (hasLineIcon(mark)) {
        b->setIcon(lineIcon(mark, Qt::white, 24));
        b->setIconSize(QSize(24, 24));
    } else {
        b->setText(mark);
    }
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    QFont f = b->font();
    f.setPixelSize(22);
    b->setFont(f);
    // Over the dark editor: a light hover, never the style's white panel under white glyphs.
    b->setStyleSheet(QStringLiteral("QToolButton { color: white; padding: 6px; border: none; border-radius: 8px; }"
                                    "QToolButton:hover, QToolButton:pressed { background: rgba(255, 255, 255, 38); }"));
    return b;
}

} // namespace

// ---------------------------------------------------------------- canvas

StoryEditCanvas::StoryEditCanvas(StoryEditorPage* page) : StoryFrame(page), page_(page)
{
    setObjectName(QStringLiteral("storyEditCanvas"));
}

std::optional<qsizetype> StoryEditCanvas::overlayAt(QPointF point) const
{
    const QRectF b = box();
    const QList<api::StoryOverlay>& list = page_->overlays();
    // Searched from the end, so where two overlays overlap the later one in the list gets the
    // press or wheel. The hit test takes the point relative to the box's corner, not the canvas's.
    for (qsizetype i = list.size() - 1; i >= 0; --i)
        if (storyOverlayHit(list.at(i), b.size(), font(), point - b.topLeft()))
            return i;
    return std::nullopt;
}

QRectF StoryEditCanvas::binRect() const
{
    // Both sizes share a centre 38 px above the lower edge, so the bin swells in place from 52 to
    // 64 px when an overlay is held over it.
    const double side = overBin_ ? 64 : 52;
    const double centreY = height() - 12 - 26; // the resting bin's centre
    return QRectF(width() / 2.0 - side / 2, centreY - side / 2, side, side);
}

bool StoryEditCanvas::onBin(QPointF point) const
{
    // The margin makes the target 84 px wide at rest and 96 px once overBin_ is set, so a pointer
    // near the edge does not make the bin flicker between its two sizes.
    return dragging() && binRect().adjusted(-16, -16, 16, 16).contains(point);
}

void StoryEditCanvas::paintEvent(QPaintEvent* e)
{
    StoryFrame::paintEvent(e);
    if (!dragging())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bin = binRect();
    p.setPen(Qt::NoPen);
    p.setBrush(overBin_ ? QColor(0xFF, 0x3B, 0x30) : QColor(0, 0, 0, 140));
    p.drawEllipse(bin);
    // A lid and a can.
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QPointF c = bin.center();
    const double s = bin.width() / 52.0;
    p.drawLine(c + QPointF(-9, -8) * s, c + QPointF(9, -8) * s);
    p.drawLine(c + QPointF(-3, -11) * s, c + QPointF(3, -11) * s);
    p.drawRoundedRect(QRectF(c + QPointF(-7, -5) * s, c + QPointF(7, 11) * s), 2, 2);
}

void StoryEditCanvas::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    pressAt_ = e->position();
    pressed_ = overlayAt(e->position());
    // A press goes one of three ways: on an overlay it sets pressed_, elsewhere in the box it sets
    // onMedia_ for a filter swipe, and outside the box it sets neither, so the following move and
    // release do nothing.
    onMedia_ = !pressed_ && box().contains(e->position());
    flingFrom_ = flingLast_ = e->position();
    flingFromMs_ = flingLastMs_ = qint64(e->timestamp());
}

void StoryEditCanvas::mouseMoveEvent(QMouseEvent* e)
{
    if (!(e->buttons() & Qt::LeftButton))
        return;
    if (onMedia_) {
        // Keep the last 100 ms of the drag for the release's velocity.
        const qint64 now = qint64(e->timestamp());
        // The measured stretch starts anew only after a gap of more than 100 ms between two moves.
        // With moves at 0, 50 and 300 ms, the third makes the position and time of the second the
        // new start.
        if (now - flingLastMs_ > 100) {
            flingFrom_ = flingLast_;
            flingFromMs_ = flingLastMs_;
        }
        flingLast_ = e->position();
        flingLastMs_ = now;
        return;
    }
    if (!pressed_)
        return;
    const QList<api::StoryOverlay>& list = page_->overlays();
    if (!dragIndex_) {
        // Under 4 px of travel the press can still become a click, which opens a text for editing
        // on release. The index is checked as well, because the page's list may have changed since
        // the press.
        if ((e->position() - pressAt_).manhattanLength() < 4 || *pressed_ >= list.size())
            return;
        dragIndex_ = pressed_;
        dragStart_ = list.at(*pressed_);
    }
    if (*dragIndex_ >= list.size())
        return;
    const QSizeF b = box().size();
    // Placed from the overlay's centre at the start of the drag plus the whole travel, not step by
    // step, so rounding cannot build up and the overlay keeps its distance from the pointer.
    const QPointF centre = overlayCenter(*dragStart_, b) + (e->position() - pressAt_);
    const auto [x, y] = overlayFraction(centre, b);
    overBin_ = onBin(e->position());
    page_->setOverlay(*dragIndex_, dragStart_->copyWith({}, x, y));
    update();
}

void StoryEditCanvas::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    if (onMedia_) {
        onMedia_ = false;
        const qint64 now = qint64(e->timestamp());
        const double dx = e->position().x() - flingFrom_.x();
        const double dy = e->position().y() - flingFrom_.y();
        const qint64 ms = now - flingFromMs_;
        // Pixels per second, sideways only: 60 px in 150 ms gives 400, while a mainly vertical
        // drag gives 0, as does one without elapsed time, which avoids a division by zero.
        const double v = ms > 0 && std::abs(dx) > std::abs(dy) ? dx * 1000.0 / double(ms) : 0;
        page_->setFilter(flingFilter(page_->filter(), v));
        return;
    }
    const std::optional<qsizetype> pressed = std::exchange(pressed_, std::nullopt);
    if (dragIndex_) {
        // The index and the drop are copied and the drag state cleared before the page is called,
        // because removeOverlay() refreshes this canvas, which by then holds no drag.
        const qsizetype index = *dragIndex_;
        const bool drop = overBin_;
        dragIndex_.reset();
        dragStart_.reset();
        overBin_ = false;
        if (drop && index < page_->overlays().size())
            page_->removeOverlay(index);
        update();
        return;
    }
    // No drag took place, so this was a click: it opens a text for editing and does nothing for a
    // sticker.
    if (pressed && *pressed < page_->overlays().size()
        && page_->overlays().at(*pressed).kind == QLatin1String("text"))
        page_->editText(*pressed);
}

void StoryEditCanvas::wheelEvent(QWheelEvent* e)
{
    const std::optional<qsizetype> index = overlayAt(e->position());
    if (!index) {
        e->ignore();
        return;
    }
    const QPoint delta = e->angleDelta();
    // Shift turns a vertical wheel horizontal on some systems.
    const double dy = delta.y() != 0 ? -delta.y() : -delta.x();
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    page_->setOverlay(*index, wheelOverlay(page_->overlays().at(*index), dy, shift));
    e->accept();
}

// ---------------------------------------------------------------- page

StoryEditorPage::StoryEditorPage(QString path, bool video, QWidget* parent)
    : QWidget(parent), path_(std::move(path)), video_(video)
{
    setObjectName(QStringLiteral("storyEditorPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#storyEditorPage { background: black; }"));
    setFocusPolicy(Qt::StrongFocus);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 8);
    lay->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(8, 4, 8, 4);
    auto* close = storyBarButton(QStringLiteral("close"), t(QStringLiteral("common.close")), QStringLiteral("storyClose"), this);
    connect(close, &QToolButton::clicked, this, [this] { leave(); });
    top->addWidget(close);
    top->addStretch();
    auto* sticker = storyBarButton(QStringLiteral("emoji"), t(QStringLiteral("story.edit.sticker")), QStringLiteral("storyAddSticker"), this);
    connect(sticker, &QToolButton::clicked, this, [this] { addSticker(); });
    top->addWidget(sticker);
    musicButton_ = storyBarButton(QStringLiteral("music"), t(QStringLiteral("feed.compose.music")), QStringLiteral("storyMusic"), this);
    // The button shows only if a picker was installed before this page was built; chooseMusic()
    // tests it again.
    musicButton_->setVisible(bool(storyMusicPicker()));
    connect(musicButton_, &QToolButton::clicked, this, [this] { chooseMusic(); });
    top->addWidget(musicButton_);
    auto* text = storyBarButton(QStringLiteral("Aa"), t(QStringLiteral("story.edit.text")), QStringLiteral("storyAddText"), this);
    connect(text, &QToolButton::clicked, this, [this] { editText(); });
    top->addWidget(text);
    lay->addLayout(top);

    canvas_ = new StoryEditCanvas(this);
    canvas_->setNotice(QStringLiteral("…"));
    lay->addWidget(canvas_, 1);
    // A child of the canvas, so it covers the canvas and not the bars around it; refresh() and
    // resizeEvent() keep it at the canvas's size.
    dim_ = new QLabel(QStringLiteral("…"), canvas_);
    dim_->setObjectName(QStringLiteral("storyBusy"));
    static_cast<QLabel*>(dim_)->setAlignment(Qt::AlignCenter);
    dim_->setStyleSheet(QStringLiteral("background: rgba(0,0,0,120); color: white; font-size: 28px;"));
    dim_->hide();

    strip_ = new StoryFilterStrip(this);
    connect(strip_, &StoryFilterStrip::chosen, this, &StoryEditorPage::setFilter);
    lay->addSpacing(8);
    lay->addWidget(strip_);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(12, 8, 12, 0);
    const QString pill = QStringLiteral(
        "QPushButton { color: white; background: rgba(255,255,255,40); border-radius: 16px; padding: 7px 14px; }"
        "QPushButton:disabled { color: rgba(255,255,255,90); }");
    audience_ = new QPushButton(this);
    audience_->setObjectName(QStringLiteral("storyAudience"));
    audience_->setStyleSheet(pill + QStringLiteral("QPushButton { text-align: left; }"));
    // Ignored lets the button be narrower than its text, so a long audience label cannot force the
    // page wider.
    audience_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    connect(audience_, &QPushButton::clicked, this, [this] { chooseVisibility(); });
    bottom->addWidget(audience_, 1);
    send_ = new QPushButton(t(QStringLiteral("story.sendToFriend")), this);
    send_->setObjectName(QStringLiteral("storySendToFriend"));
    send_->setStyleSheet(pill);
    connect(send_, &QPushButton::clicked, this, [this] { sendToFriend(); });
    bottom->addWidget(send_);
    publish_ = new QPushButton(t(QStringLiteral("story.publish")), this);
    publish_->setObjectName(QStringLiteral("storyPublish"));
    publish_->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background: #007AFF; border-radius: 16px; padding: 7px 16px; font-weight: 600; }"
        "QPushButton:disabled { background: rgba(0,122,255,90); color: rgba(255,255,255,120); }"));
    connect(publish_, &QPushButton::clicked, this, [this] { publish(); });
    bottom->addWidget(publish_);
    lay->addLayout(bottom);

    // Has to follow the creation of the widgets it updates. load() and preselectSquare() start at
    // once and carry on by themselves after their first wait, though their returned tasks are
    // dropped.
    refresh();
    load();
    preselectSquare();
}

StoryEditorPage::~StoryEditorPage()
{
    closed_ = true;
    if (player_)
        player_->stop();
}

qint64 StoryEditorPage::seconds() const
{
    // The player counts in milliseconds, so 15999 gives 15. A picture has no player and gives 0.
    return player_ ? player_->duration() / 1000 : 0;
}

// Called after a change of state, so that the widgets are derived from the fields in one place.
// busy_ disables the three lower buttons; sending needs a known media size as well, and publishing
// also a complete audience.
void StoryEditorPage::refresh()
{
    canvas_->setFilter(storyFilterAt(filter_));
    canvas_->setOverlays(overlays_);
    strip_->setCurrent(filter_);
    const bool isPublic = vis_.mode == QLatin1String("public");
    audience_->setIcon(lineIcon(isPublic ? QStringLiteral("people") : QStringLiteral("lock"), Qt::white, 18));
    audience_->setText(storyVisibilityLabel(vis_));
    audience_->setToolTip(storyVisibilityLabel(vis_));
    audience_->setEnabled(!busy_);
    send_->setEnabled(!busy_ && size_.has_value());
    publish_->setEnabled(!busy_ && size_.has_value() && vis_.complete());
    // A chosen track tints the note.
    musicButton_->setIcon(lineIcon(QStringLiteral("music"), music_ ? QColor(0xFF, 0xCC, 0x00) : QColor(Qt::white), 24));
    dim_->setVisible(busy_);
    dim_->setGeometry(canvas_->rect());
    dim_->raise();
    emit stateChanged();
}

void StoryEditorPage::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    dim_->setGeometry(canvas_->rect());
}

void StoryEditorPage::setFilter(int index)
{
    filter_ = std::clamp(index, 0, storyFilterCount() - 1);
    refresh();
}

void StoryEditorPage::setOverlay(qsizetype index, const api::StoryOverlay& overlay)
{
    // The canvas may hold an index from before a change to the list, so one out of range is
    // ignored.
    if (index < 0 || index >= overlays_.size())
        return;
    QList<api::StoryOverlay> next = overlays_;
    next[index] = overlay;
    overlays_ = std::move(next);
    refresh();
}

void StoryEditorPage::removeOverlay(qsizetype index)
{
    if (index < 0 || index >= overlays_.size())
        return;
    QList<api::StoryOverlay> next = overlays_;
    next.removeAt(index);
    overlays_ = std::move(next);
    refresh();
}

// False means appendOverlay() refused: the list stays as it was, and the caller tells the user
// about the limit.
bool StoryEditorPage::addOverlay(const api::StoryOverlay& overlay)
{
    auto next = appendOverlay(overlays_, overlay);
    if (!next)
        return false;
    overlays_ = std::move(*next);
    refresh();
    return true;
}

QCoro::Task<> StoryEditorPage::load()
{
    QPointer<StoryEditorPage> self(this);
    if (video_) {
        player_ = new QMediaPlayer(this);
        sink_ = new QVideoSink(this);
        player_->setVideoSink(sink_);
        player_->setLoops(QMediaPlayer::Infinite);
        // Without an audio output the looping preview plays silently; the frames reach the canvas
        // through the sink.
        player_->setAudioOutput(nullptr);
        connect(sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
            const QImage image = frame.toImage();
            if (image.isNull())
                return;
            // The first usable frame supplies the media size, which is what enables sending and
            // publishing. Frames after it only replace the image.
            if (!size_) {
                size_ = QSizeF(image.size());
                refresh();
            }
            canvas_->setNotice({});
            canvas_->setMedia(image, *size_);
        });
        connect(player_, &QMediaPlayer::errorOccurred, this, [this] {
            // Once a frame has supplied the size, a later player error does not bring up the
            // failure notice.
            if (size_)
                return;
            canvas_->setNotice(t(QStringLiteral("story.loadFailed")));
        });
        player_->setSource(QUrl::fromLocalFile(path_));
        player_->play();
        co_return;
    }
    try {
        // Copied because the worker's closures must not reach into a page that may be gone.
        // Between the two reads only this copy is used, so one test of self after both is enough.
        const QString path = path_;
        auto reading = [path] { return readStoryPicture(path, 2560); };
        QCoro::Task<QImage> decoding = onWorker(reading);
        const QImage picture = co_await std::move(decoding);
        auto thumbReading = [path] { return readStoryPicture(path, 120); };
        QCoro::Task<QImage> thumbing = onWorker(thumbReading);
        const QImage thumb = co_await std::move(thumbing);
        if (!self)
            co_return;
        // The full size of the upright picture, whatever was decoded.
        QImageReader sizer(path_);
        sizer.setAutoTransform(true);
        QSize full = sizer.size();
        if (sizer.transformation() & QImageIOHandler::TransformationRotate90)
            full.transpose();
        // Taken from the file because the decoded picture is at most 2560 wide: a 4000 by 3000
        // file turned by 90 degrees counts as 3000 by 4000. The decoded size is used if the reader
        // reports none.
        size_ = QSizeF(full.isValid() ? full : picture.size());
        canvas_->setNotice({});
        canvas_->setMedia(picture, *size_);
        strip_->setThumb(thumb);
        refresh();
    } catch (const std::exception&) {
        if (self)
            canvas_->setNotice(t(QStringLiteral("story.loadFailed")));
    }
}

QCoro::Task<> StoryEditorPage::preselectSquare()
{
    QPointer<StoryEditorPage> self(this);
    QCoro::Task<std::optional<api::SquareMe>> reading =
        kesh::square::refreshSquareMe([] { return im::Im::I().biz().square().squareMe(); });
    const std::optional<api::SquareMe> me = co_await std::move(reading);
    if (!self || !me || !me->enabled || me->banned)
        co_return;
    // Applied only while the audience is still public, so a different one picked during the
    // request is kept. The flag is the one chooseVisibility() stores.
    if (Preferences::I().getBool(QStringLiteral("square.last.story")).value_or(false) && vis_.mode == QLatin1String("public")) {
        vis_ = chosenVisibility(QStringLiteral("square"));
        refresh();
    }
}

QCoro::Task<> StoryEditorPage::editText(std::optional<qsizetype> index)
{
    QPointer<StoryEditorPage> self(this);
    QString text;
    QString color = storyTextColors().first();
    // Without an index a new text starts empty in the first colour; with one, the dialog opens on
    // that overlay's text, and on its colour if it has one.
    if (index) {
        if (*index >= overlays_.size())
            co_return;
        text = overlays_.at(*index).text;
        color = overlays_.at(*index).color.isEmpty() ? color : overlays_.at(*index).color;
    }
    QCoro::Task<std::optional<std::pair<QString, QString>>> asking = askStoryText(this, text, color);
    const auto answer = co_await std::move(asking);
    if (!answer || !self)
        co_return;
    // Applied to the list as it is after the dialog, not to a copy from before it, so changes made
    // meanwhile are kept.
    const TextEdit edit = applyStoryText(overlays_, index, answer->first, answer->second);
    if (edit.refused)
        toast(this, t(QStringLiteral("story.edit.tooMany"), {{QStringLiteral("n"), QString::number(kStoryOverlayLimit)}}));
    overlays_ = edit.overlays;
    refresh();
}

QCoro::Task<> StoryEditorPage::addSticker()
{
    QPointer<StoryEditorPage> self(this);
    QCoro::Task<std::optional<QString>> picking = pickStorySticker(this);
    const std::optional<QString> emoji = co_await std::move(picking);
    if (!emoji || !self)
        co_return;
    api::StoryOverlay sticker;
    sticker.kind = QStringLiteral("emoji");
    sticker.text = *emoji;
    if (!addOverlay(sticker))
        toast(this, t(QStringLiteral("story.edit.tooMany"), {{QStringLiteral("n"), QString::number(kStoryOverlayLimit)}}));
}

QCoro::Task<> StoryEditorPage::chooseVisibility()
{
    if (busy_)
        co_return;
    QPointer<StoryEditorPage> self(this);
    const std::optional<api::SquareMe> me = kesh::square::squareMe().value();
    // While the account's square state is unknown the option is still offered, and the test
    // further down lets it through too; a state known to be disabled hides it.
    const bool listSquare = !me || me->enabled;
    QCoro::Task<std::optional<QString>> sheet = pickStoryAudience(this, vis_.mode, listSquare, me && me->banned);
    const std::optional<QString> mode = co_await std::move(sheet);
    if (!mode || !self)
        co_return;
    Preferences& prefs = Preferences::I();
    if (*mode == QLatin1String("square")) {
        if (me && !kesh::square::squareOpenFor(me)) {
            toast(this, t(QStringLiteral("square.cannotPost")));
            co_return;
        }
        // The warning is shown until it has been accepted once: the flag is written after OK, so
        // declining keeps the old audience and the next try asks again.
        if (!prefs.getBool(QStringLiteral("square.warned")).value_or(false)) {
            QCoro::Task<bool> asking = confirm(this, t(QStringLiteral("story.who.square")),
                                               {t(QStringLiteral("square.warn")), false, t(QStringLiteral("common.ok"))});
            const bool ok = co_await std::move(asking);
            if (!ok || !self)
                co_return;
            prefs.setBool(QStringLiteral("square.warned"), true);
        }
        prefs.setBool(QStringLiteral("square.last.story"), true);
        vis_ = chosenVisibility(*mode);
        refresh();
        co_return;
    }
    prefs.setBool(QStringLiteral("square.last.story"), false);
    if (*mode == QLatin1String("public")) {
        vis_ = chosenVisibility(*mode);
        refresh();
        co_return;
    }
    // Friends already chosen are ticked again only if the same mode is picked; switching mode
    // starts from an empty list, so one mode's names do not slip into another.
    const QStringList ticked = vis_.mode == *mode ? vis_.users : QStringList();
    QCoro::Task<std::optional<QStringList>> picking =
        kesh::ui::moments::pickFriends(this, kesh::stories::storyAudienceLabel(*mode), ticked);
    const std::optional<QStringList> picked = co_await std::move(picking);
    if (!picked || !self)
        co_return;
    vis_ = chosenVisibility(*mode, *picked);
    refresh();
}

QCoro::Task<> StoryEditorPage::chooseMusic()
{
    if (!storyMusicPicker())
        co_return;
    QPointer<StoryEditorPage> self(this);
    QCoro::Task<std::optional<std::optional<api::NoteMusic>>> picking = storyMusicPicker()(this, music_, video_);
    const auto chosen = co_await std::move(picking);
    // Two levels of optional: an empty outer one leaves music_ untouched, while a filled outer one
    // holding nothing clears the track.
    if (!chosen || !self)
        co_return;
    music_ = *chosen;
    refresh();
}

// Runs one action at a time: a call made while busy_ is set returns without starting its own. The
// failure is kept and rethrown last, so busy_ is cleared and the buttons return on failure too,
// before the caller shows its message.
QCoro::Task<> StoryEditorPage::run(std::function<QCoro::Task<>()> action)
{
    if (busy_)
        co_return;
    QPointer<StoryEditorPage> self(this);
    busy_ = true;
    refresh();
    std::exception_ptr failure;
    try {
        QCoro::Task<> running = action();
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        busy_ = false;
        refresh();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> StoryEditorPage::publish()
{
    QPointer<StoryEditorPage> self(this);
    try {
        QCoro::Task<> running = run([this] { return publishNow(); });
        co_await std::move(running);
    } catch (const std::exception& e) {
        // Only reading the file's length can end up here.
        if (self)
            toast(this, errText(e));
    }
}

QCoro::Task<> StoryEditorPage::publishNow()
{
    QPointer<StoryEditorPage> self(this);
    const QFileInfo info(path_);
    if (!info.exists())
        throw std::runtime_error(t(QStringLiteral("story.loadFailed")).toStdString());
    // A refusal is shown as a toast and ends the publish normally, so the page stays open for
    // changes. A picture passes 0 seconds.
    if (const auto refusal = storyPublishRefusal(video_, info.size(), seconds())) {
        toast(this, *refusal);
        co_return;
    }
    // What the publish needs, taken now: the page may close while it runs.
    const QString path = path_;
    const bool video = video_;
    const qint64 secs = seconds();
    const QSizeF size = size_.value_or(QSizeF());
    const QString filter = storyFilterAt(filter_);
    const QList<api::StoryOverlay> overlays = overlays_;
    const api::StoryVisibility vis = vis_;
    const std::optional<api::NoteMusic> music = music_;
    try {
        api::StoryMedia media;
        media.type = video ? QStringLiteral("video") : QStringLiteral("img");
        if (video) {
            QString thumbPath = media::tempPath(QStringLiteral("jpg"));
            QCoro::Task<bool> thumbing = im::videoThumbnail(path, thumbPath, 720, 80);
            const bool thumbWritten = co_await std::move(thumbing);
            // A QCoro task starts when it is created, so the video is already uploading while the
            // thumbnail's task is made. Without a written thumbnail the story goes out with
            // media.thumb left unset.
            QCoro::Task<QString> videoUp = im::uploadMomentFile(path);
            if (thumbWritten) {
                QCoro::Task<QString> thumbUp = im::uploadMomentFile(thumbPath);
                // Both run at once; the publish waits for both.
                media.url = co_await std::move(videoUp);
                media.thumb = co_await std::move(thumbUp);
            } else {
                media.url = co_await std::move(videoUp);
            }
            // Not earlier: the thumbnail's upload has to be finished with the file.
            QFile::remove(thumbPath);
        } else {
            QCoro::Task<QString> up = im::uploadMomentFile(path);
            media.url = co_await std::move(up);
        }
        media.w = std::lround(size.width());
        media.h = std::lround(size.height());
        media.dur = video ? secs : 0;
        QCoro::Task<api::Story> posting = im::Im::I().biz().stories().postStory(storyBody(media, filter, overlays, vis, music));
        const api::Story story = co_await std::move(posting);
        // Done before self is tested, because the story is posted by now and belongs in the store
        // even if the page has closed.
        storyStore().addMine(story);
        if (!self)
            co_return;
        toast(this, t(QStringLiteral("story.published")));
        closeWith(QVariantMap{{QStringLiteral("path"), path}, {QStringLiteral("video"), video}});
    } catch (const std::exception& e) {
        if (self)
            toast(this, t(QStringLiteral("story.publishFailed"), {{QStringLiteral("err"), errText(e)}}));
    }
}

QCoro::Task<QString> StoryEditorPage::flattened()
{
    // An unedited picture and a video, edited or not, are passed on as the file itself; otherwise
    // a new temporary JPEG is written.
    if (!edited() || video_)
        co_return QString(path_); // a copy: co_return moves from an lvalue member
    const double b = canvas_->box().width();
    const QSizeF media = size_.value_or(canvas_->box().size());
    const double ratio = storyRenderRatio(b, media.width(), media.height());
    // The canvas drawn anew at the ratio, from the full picture.
    const QRectF box = canvas_->box();
    QImage image((box.size() * ratio).toSize(), QImage::Format_RGBA8888);
    // With the ratio set, the painter works in the canvas's own units: a box of 400 by 700 at
    // ratio 2 makes an image of 800 by 1400 pixels, and drawing still spans 400 by 700.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::black);
    {
        QPainter p(&image);
        // Without children: the busy layer over the canvas stays out.
        canvas_->render(&p, QPoint(), QRegion(box.toAlignedRect()), QWidget::RenderFlags());
    }
    // A deep copy, made on this thread, lets the worker encode without touching the image or the
    // page, and the image's pixels are freed before the encoding starts.
    QByteArray rgba(reinterpret_cast<const char*>(image.constBits()), qsizetype(image.sizeInBytes()));
    const int w = image.width();
    const int h = image.height();
    image = QImage();
    auto encoding = [rgba, w, h] { return encodeStoryJpeg(rgba, w, h); };
    QCoro::Task<QByteArray> encoded = onWorker(encoding);
    const QByteArray jpeg = co_await std::move(encoded);
    const QString out = media::tempPath(QStringLiteral("jpg"));
    QFile file(out);
    // A short write counts as a failure. On success the file is closed, and so flushed, when this
    // coroutine ends, before the caller goes on with the path.
    if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size())
        throw std::runtime_error(file.errorString().toStdString());
    co_return out;
}

QCoro::Task<> StoryEditorPage::sendToFriend()
{
    // Keeps the picker from opening during a publish. The picker itself waits outside run(), so
    // the page is not dimmed while a conversation is chosen.
    if (busy_)
        co_return;
    QPointer<StoryEditorPage> self(this);
    pick::PickConversationOptions options;
    options.title = t(QStringLiteral("story.sendToFriend"));
    QCoro::Task<std::optional<openim::ConversationInfo>> picking = pick::pickConversation(this, options);
    const std::optional<openim::ConversationInfo> conversation = co_await std::move(picking);
    if (!conversation || !self)
        co_return;
    try {
        QCoro::Task<> running = run([this, c = *conversation] { return sendNow(c); });
        co_await std::move(running);
    } catch (const std::exception& e) {
        if (self)
            toast(this, errText(e));
    }
}

QCoro::Task<> StoryEditorPage::sendNow(openim::ConversationInfo conversation)
{
    QPointer<StoryEditorPage> self(this);
    // Flattening comes first as it needs the live canvas; the size limit is then checked on the
    // file that will really be sent, which may be the new JPEG.
    QCoro::Task<QString> flattening = flattened();
    const QString file = co_await std::move(flattening);
    const auto tooBig = media::checkSize(video_ ? QStringLiteral("video") : QStringLiteral("image"), QFileInfo(file).size());
    if (!self)
        co_return;
    if (tooBig) {
        toast(this, *tooBig);
        co_return;
    }
    // Taken while the page is known to exist: from here to the end of the sending only locals are
    // used, so closing the page does not break the sending off.
    const bool video = video_;
    const qint64 secs = seconds();
    im::Im& im = im::Im::I();
    QCoro::Task<> ready = im.untilReady();
    co_await std::move(ready);
    openim::Message message;
    if (video) {
        const QString snapshot = media::tempPath(QStringLiteral("jpg"));
        QCoro::Task<bool> thumbing = im::videoThumbnail(file, snapshot, 720, 80);
        co_await std::move(thumbing);
        QCoro::Task<openim::Message> making =
            im.sdk().messageManager().createVideoMessageFromFullPath(file, storyVideoType(file), secs, snapshot);
        message = co_await std::move(making);
    } else {
        QCoro::Task<openim::Message> making = im.sdk().messageManager().createImageMessageFromFullPath(file);
        message = co_await std::move(making);
    }
    QCoro::Task<bool> sending = im::sendToConversation(conversation, message);
    const bool sent = co_await std::move(sending);
    if (!self)
        co_return;
    if (!sent) {
        toast(this, t(QStringLiteral("story.sendFailed")));
        co_return;
    }
    toast(this, t(QStringLiteral("story.sentTo"), {{QStringLiteral("name"), conversation.showName.value_or(QString())}}));
    closeWith(QVariantMap{{QStringLiteral("path"), file}, {QStringLiteral("video"), video}});
}

QCoro::Task<> StoryEditorPage::leave()
{
    QPointer<StoryEditorPage> self(this);
    if (edited()) {
        QCoro::Task<bool> asking = confirm(this, t(QStringLiteral("story.discard")), {std::nullopt, true, std::nullopt});
        const bool ok = co_await std::move(asking);
        if (!ok || !self)
            co_return;
    }
    closeWith({});
}

void StoryEditorPage::closeWith(QVariant result)
{
    // The first close wins, so a publish ending after the user has left does not pop again. The
    // pop also needs this page on top, so a page opened over it is not removed in its place.
    if (closed_)
        return;
    closed_ = true;
    if (player_)
        player_->stop();
    if (Navigator* nav = Navigator::of(this); nav && nav->topPage() == this)
        nav->pop(std::move(result));
}

void StoryEditorPage::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        leave();
        return;
    }
    QWidget::keyPressEvent(e);
}

StoryMusicPicker& storyMusicPicker()
{
    // Starts out empty; returned by reference so that other code can install a picker by assigning
    // to it.
    static StoryMusicPicker picker;
    return picker;
}

void installStoryEditor()
{
    // The hook pushes the editor on the root navigator found from the context and ends when the
    // push's task does; the value that task yields is not used. Without a root navigator it
    // returns before a page is created.
    storyEditorHook() = [](QWidget* context, QString path, bool video) -> QCoro::Task<> {
        Navigator* root = Navigator::rootOf(context);
        if (!root)
            co_return;
        QCoro::Task<QVariant> pushing = root->push(new StoryEditorPage(std::move(path), video));
        co_await std::move(pushing);
    };
}

} // namespace kesh::ui::stories
