/*
 * Builds the compose form for a moment or square note and carries it from attaching media to
 * publishing. Media from the picker, camera, clipboard or constructor paths become shared
 * ComposeItem entries, each uploaded by its own detached coroutine while the grid and labels are
 * redrawn from the page's state. The uploading flag says who deletes an item's local files: the
 * running upload while true, the page once false. Coroutines that go on using the page after a
 * wait hold a QPointer and test it first, because the page may close meanwhile. Posting takes a
 * snapshot of the form, sends it and leaves with the new post's id.
 */
#include "src/ui/moments/compose_page.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QImageReader>
#include <QMimeData>
#include <QGuiApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "src/api/moments/moments_client.h"
#include "src/api/square/square_client.h"
#include "src/i18n/i18n.h"
#include "src/im/moments/moment_rules.h"
#include "src/im/moments/moments.h"
#include "src/im/upload/video_probe.h"
#include "src/media/media_url.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/media_paste.h"
#include "src/media/upload_limits.h"
#include "src/platform/preferences.h"
#include "src/square/square_me.h"
#include "src/theme/tg.h"
#include "src/ui/composer/attach_panel.h"
#include "src/ui/composer/camera_photo.h"
#include "src/ui/composer/camera_video.h"
#include "src/ui/moments/compose_note_rows.h"
#include "src/ui/moments/compose_rules.h"
#include "src/ui/moments/friend_picker.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/moments/visibility_page.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/toast.h"
#include "src/util/one_shot.h"

namespace kesh::ui::moments {

using kesh::api::MomentPost;

namespace {

constexpr int kMaxItems = 9;
// Counted in QString units, the same count that the counter label shows.
constexpr int kMaxText = 2000;
// Longest side in pixels for a picked or photographed picture; fitPicked and the camera share it
// so both sources give the same bounds.
constexpr int kPickedSide = 2560;
constexpr int kPickedQuality = 85;
constexpr int kNoteTitleMax = 20;

// Preference key written by chooseVisibility and read by squareDefaults; both must use the same
// string or the remembered choice is lost.
const QString& lastSquareMomentKey()
{
    static const QString key = QStringLiteral("square.last.moment");
    return key;
}

// One cell of the composer's grid: the picture cropped to fill, a play mark
// on a video, a veil with a ring while uploading, a remove mark.
class ComposeCell : public QWidget {
public:
    ComposeCell(std::shared_ptr<ComposeItem> item, int side, std::function<void()> remove, QWidget* parent)
        : QWidget(parent), item_(std::move(item))
    {
        setFixedSize(side, side);
        // A video has no still of its own to decode, so its cell shows the local poster.
        QImageReader reader(item_->isVideo ? item_->thumbPath : item_->path);
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        // Scaling is requested before read() so a large picture is not kept at full size for a
        // small cell. A stored size of 3000 x 4000 is read as 300 x 400; the max keeps a very flat
        // picture at least one pixel high.
        if (size.isValid() && size.width() > 300)
            reader.setScaledSize(QSize(300, std::max(1, size.height() * 300 / size.width())));
        // Stays null when the file cannot be decoded; paintEvent then fills the cell with a plain
        // colour.
        image_ = reader.read();
        auto* close = new QToolButton(this);
        close->setObjectName(QStringLiteral("remove"));
        close->setIcon(lineIcon(QStringLiteral("close"), Qt::white, 12));
        close->setIconSize(QSize(12, 12));
        close->setToolTip(t(QStringLiteral("common.delete")));
        close->setAutoRaise(true);
        close->setStyleSheet(QStringLiteral("background: rgba(0,0,0,120); border-radius: 9px;"));
        close->setFixedSize(18, 18);
        close->move(side - 20, 2);
        connect(close, &QToolButton::clicked, this, [remove = std::move(remove)] { remove(); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        const QRectF r = rect();
        QPainterPath clip;
        clip.addRoundedRect(r, 3, 3);
        p.setClipPath(clip);
        if (image_.isNull()) {
            p.fillRect(r, tg(this).sunken);
        } else {
            // The larger ratio makes the picture cover the cell, and the clip cuts what sticks
            // out. A 300 x 400 picture in a 100 px cell gets k = 1/3 and is drawn 100 x 133,
            // losing about 17 px at the top and at the bottom.
            const qreal k = std::max(r.width() / image_.width(), r.height() / image_.height());
            const QSizeF s(image_.width() * k, image_.height() * k);
            p.drawImage(QRectF(r.center().x() - s.width() / 2, r.center().y() - s.height() / 2, s.width(), s.height()), image_);
        }
        if (item_->isVideo) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 90));
            p.drawEllipse(r.center(), 16, 16);
            QPainterPath tri;
            // The triangle reaches 5 px left and 9 px right of the centre, which puts its centre
            // of mass close to the middle of the disc.
            tri.moveTo(r.center() + QPointF(-5, -8));
            tri.lineTo(r.center() + QPointF(9, 0));
            tri.lineTo(r.center() + QPointF(-5, 8));
            p.setBrush(Qt::white);
            p.drawPath(tri);
        }
        if (item_->uploading) {
            p.fillRect(r, QColor(0, 0, 0, 110));
            p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            // Qt counts arc angles in sixteenths of a degree: the arc starts at twelve o'clock and
            // runs 270 degrees clockwise, leaving a quarter open.
            p.drawArc(QRectF(r.center().x() - 11, r.center().y() - 11, 22, 22), 90 * 16, -270 * 16);
        }
    }

private:
    std::shared_ptr<ComposeItem> item_;
    QImage image_;
};

} // namespace

QPushButton* momentsRowButton(const QString& name, QWidget* parent)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 10px 16px; }"));
    return b;
}

namespace {

// The picked picture fitted into the composer's bounds and re-encoded; the
// path itself when it fits or does not decode.
QString fitPicked(const QString& path)
{
    if (isVideoPath(path))
        return path;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // The size is read without decoding the pixels, so a picture that already fits costs little
    // and keeps its own format. One side over the limit is enough to go on.
    if (!size.isValid() || (size.width() <= kPickedSide && size.height() <= kPickedSide))
        return path;
    const QImage image = reader.read();
    if (image.isNull())
        return path;
    const QString out = kesh::media::tempPath(QStringLiteral("jpg"));
    // Keeps the proportions inside a square of kPickedSide: 4000 x 3000 becomes 2560 x 1920.
    const QImage scaled = image.scaled(kPickedSide, kPickedSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // JPEG has no transparency, hence the format without alpha. When saving fails the picked file
    // itself is used, so the caller gets a path in every case.
    return scaled.convertToFormat(QImage::Format_RGB32).save(out, "JPEG", kPickedQuality) ? out : path;
}

} // namespace

// The url, and a video's thumb, are empty until runUpload has filled them, so this is meant for
// items whose upload has ended; post() checks canPost before calling it.
kesh::api::MomentMedia ComposeItem::media() const
{
    kesh::api::MomentMedia m;
    m.type = isVideo ? QStringLiteral("video") : QStringLiteral("img");
    m.url = url;
    m.thumb = thumb;
    m.w = w;
    m.h = h;
    m.dur = dur;
    return m;
}

void ComposeItem::dropFiles() const
{
    if (!thumbPath.isEmpty())
        QFile::remove(thumbPath);
    // The trailing slash limits the match to files inside the folder; without it a sibling folder
    // whose name merely starts the same would match too. A file the user picked from elsewhere
    // fails the test and stays on disk.
    const QString ours = kesh::media::privateTempFolder() + QLatin1Char('/');
    if (QFileInfo(path).absoluteFilePath().startsWith(ours))
        QFile::remove(path);
}

QCoro::Task<QStringList> pickComposeMedia(QWidget* context, int max, bool picturesOnly)
{
    auto* dialog = new QFileDialog(context);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(picturesOnly ? QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.heic)")
                                       : QStringLiteral("Media (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.heic *.mp4 *.mov *.m4v "
                                                        "*.webm *.3gp *.mkv *.avi)"));
    // The dialog answers through signals, and this turns them into one awaited value. An accepted
    // dialog also finishes and is destroyed, so the code relies on the first completion being the
    // one that counts.
    OneShot<QStringList> chosen;
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [chosen](const QStringList& files) mutable {
        chosen.complete(files);
    });
    QObject::connect(dialog, &QFileDialog::finished, dialog, [chosen]() mutable { chosen.complete({}); });
    // Covers a dialog destroyed along with its parent without finishing; otherwise the coroutine
    // would wait forever.
    QObject::connect(dialog, &QObject::destroyed, [chosen]() mutable { chosen.complete({}); });
    dialog->open();
    QCoro::Task<QStringList> waiting = chosen.wait();
    QStringList files = co_await std::move(waiting);
    // Files past max are dropped here without a message, before any time is spent re-encoding
    // them.
    QStringList out;
    for (const QString& f : files.mid(0, max))
        out << fitPicked(f);
    co_return out;
}

QCoro::Task<std::optional<QString>> captureComposeCamera(QWidget* context, bool video)
{
    if (video) {
        auto recording = composer::recordCameraVideo(context);
        co_return co_await std::move(recording);
    }
    auto capturing = composer::captureCameraPhoto(kPickedSide, kPickedQuality);
    co_return co_await std::move(capturing);
}

bool composeCameraPresent()
{
    // A check supplied by the environment takes precedence over the platform's own.
    return momentsEnv().hasCamera ? momentsEnv().hasCamera() : composer::hasCamera();
}

ComposePage::ComposePage(ComposeStart start, QStringList paths, QWidget* parent, bool note) : QWidget(parent), note_(note)
{
    setObjectName(QStringLiteral("moment-compose"));
    // Set before the first refresh() so the row never shows another audience for a note.
    // squareDefaults may still move it to friends later.
    if (note_)
        visibility_.mode = QStringLiteral("square");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* header = new PageHeader(t(note_ ? QStringLiteral("feed.publish.note") : QStringLiteral("app.moments.composePage.title")), this);
    post_ = new QPushButton(t(QStringLiteral("momentCompose.post")), header);
    post_->setObjectName(QStringLiteral("post"));
    post_->setProperty("kind", QStringLiteral("filled"));
    connect(post_, &QPushButton::clicked, this, [this] { post(); });
    header->addAction(post_);
    // Back asks before it drops a written moment.
    if (QToolButton* back = header->backButton()) {
        // Drops the header's own handler; if it stayed connected, a click would also leave at
        // once, without the question that leave() asks.
        back->disconnect();
        connect(back, &QToolButton::clicked, this, [this] { leave(); });
    }
    col->addWidget(header);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("compose-body"));
    const Tg& pal = tg(this);
    // The background is tied to the body's object name so that it does not spread to the child
    // widgets.
    body->setStyleSheet(QStringLiteral("QWidget#compose-body { background: %1; } QPlainTextEdit { background: transparent; color: %2; }"
                                       " QPushButton#visibility, QPushButton#mentions { color: %2; }"
                                       " QPushButton#mentions:disabled { color: %3; }")
                            .arg(pal.paper.name(), pal.textPrimary.name(), pal.textMuted.name()));
    auto* form = new QVBoxLayout(body);
    form->setContentsMargins(16, 12, 16, 16);
    if (note_) {
        title_ = new QLineEdit(body);
        title_->setObjectName(QStringLiteral("note-title"));
        title_->setPlaceholderText(t(QStringLiteral("feed.compose.titlePh")));
        title_->setMaxLength(kNoteTitleMax);
        title_->setFrame(false);
        title_->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: 600; background: transparent; color: %1;")
                                  .arg(pal.textPrimary.name()));
        form->addWidget(title_);
    }
    text_ = new QPlainTextEdit(body);
    text_->setObjectName(QStringLiteral("text"));
    text_->setPlaceholderText(t(QStringLiteral("momentCompose.placeholder")));
    text_->setFrameShape(QFrame::NoFrame);
    const int line = text_->fontMetrics().lineSpacing();
    // The field grows between three and ten text lines, with 12 px to spare: at a line spacing of
    // 18 px that is 66 to 192 px.
    text_->setMinimumHeight(line * 3 + 12);
    text_->setMaximumHeight(line * 10 + 12);
    form->addWidget(text_);
    counter_ = new QLabel(body);
    counter_->setAlignment(Qt::AlignRight);
    counter_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(tg(this).textMuted.name()));
    form->addWidget(counter_);
    grid_ = new QWidget(body);
    gridLay_ = new QGridLayout(grid_);
    gridLay_->setContentsMargins(0, 0, 0, 0);
    gridLay_->setSpacing(6);
    form->addWidget(grid_, 0, Qt::AlignLeft);
    if (note_) {
        // The rows get a callback rather than a value, because whether a video is attached changes
        // while the form is open.
        noteRows_ = new ComposeNoteRows([this] { return hasVideo(); }, body);
        form->addWidget(noteRows_);
    }
    form->addSpacing(16);
    visibilityRow_ = momentsRowButton(QStringLiteral("visibility"), body);
    connect(visibilityRow_, &QPushButton::clicked, this, [this] {
        if (note_)
            chooseNoteVisibility();
        else
            chooseVisibility(visibility_);
    });
    form->addWidget(visibilityRow_);
    mentionRow_ = momentsRowButton(QStringLiteral("mentions"), body);
    connect(mentionRow_, &QPushButton::clicked, this, [this] { chooseMentions(); });
    form->addWidget(mentionRow_);
    form->addStretch(1);
    scroll->setWidget(body);
    // The paste chord adds copied pictures or a video before any text paste.
    col->addWidget(new MediaPaste([this] { return pasteMedia(); }, scroll, this), 1);

    connect(text_, &QPlainTextEdit::textChanged, this, [this] {
        const QString s = text_->toPlainText();
        // Text over the limit is cut from the end, wherever the insertion happened: pasting 2500
        // characters into an empty field keeps the first 2000. setPlainText emits textChanged
        // again, but the nested call sees exactly the limit and goes no further than refresh().
        // The cursor is put at the end because replacing the text moves it.
        if (s.size() > kMaxText) {
            QTextCursor c = text_->textCursor();
            text_->setPlainText(s.left(kMaxText));
            c.setPosition(kMaxText);
            text_->setTextCursor(c);
        }
        refresh();
    });
    // The visibility and mention rows show names and tags from the store, which can arrive after
    // the page is built, so each change redraws them.
    momentsStore().peopleTick.listen(this, [this](qint64) { refresh(); });
    momentsStore().tags.listen(this, [this](const auto&) { refresh(); });
    if (momentsStore().tags.value().isEmpty())
        momentsStore().loadTags();
    rebuildGrid();
    refresh();
    // Comes last because it may call setVisibility, and refresh() needs the labels, rows and post
    // button to exist.
    squareDefaults();
    if (start == ComposeStart::text) {
        QTimer::singleShot(0, text_, qOverload<>(&QWidget::setFocus));
    } else {
        // Waits for the event loop, so the constructor has returned before a dialog opens over the
        // page. With the page as context the timer does nothing if the page is gone by then. Each
        // start other than text opens a chooser, and only camera opens the camera.
        QTimer::singleShot(0, this, [this, start] { add(start == ComposeStart::camera); });
    }
    if (!paths.isEmpty()) {
        QTimer::singleShot(0, this, [this, paths]() {
            QPointer<ComposePage> self(this);
            // The page and the list are passed as parameters because those are copied into the
            // coroutine's frame; captures would belong to the temporary lambda, which is gone
            // after the first suspension.
            [](QPointer<ComposePage> page, QStringList list) -> QCoro::Task<> {
                for (const QString& p : list) {
                    if (!page)
                        co_return;
                    auto adding = page->addPicture(p);
                    co_await std::move(adding);
                }
            }(self, paths);
        });
    }
}

ComposePage::~ComposePage()
{
    // The page's own files of finished uploads go now; running uploads remove
    // theirs when they end.
    for (const auto& item : items_) {
        // A running upload shares ownership of its item, so the item outlives the list and its
        // files can still be removed when the upload ends.
        if (!item->uploading)
            item->dropFiles();
    }
}

bool ComposePage::hasVideo() const
{
    return std::any_of(items_.begin(), items_.end(), [](const auto& i) { return i->isVideo; });
}

bool ComposePage::canPost() const
{
    const bool uploading = std::any_of(items_.begin(), items_.end(), [](const auto& i) { return i->uploading; });
    // Qualified with the namespace because the plain name would find this member function instead
    // of the shared rule.
    return moments::canPost(busy_, int(items_.size()), text_->toPlainText(), uploading, visibility_);
}

void ComposePage::setVisibility(kesh::api::MomentVisibility v)
{
    // Changes after construction go through here, since the row's text and the lock on mentions
    // both depend on the mode.
    visibility_ = std::move(v);
    refresh();
}

void ComposePage::refresh()
{
    // Each label and enabled state is derived afresh from the fields, so a method that changes
    // text, items, visibility, mentions or busy_ has only to call refresh() afterwards.
    counter_->setText(QStringLiteral("%1/%2").arg(text_->toPlainText().size()).arg(kMaxText));
    post_->setEnabled(canPost());
    post_->setText(busy_ ? QStringLiteral("…") : t(QStringLiteral("momentCompose.post")));
    kesh::im::Moments& store = momentsStore();
    const auto nameOf = [&store](const QString& id) { return store.nameOf(id); };
    QString seenBy;
    // A note words the modes differently: "square" is shown with the public label and "public"
    // with the friends label. The stored mode strings do not change.
    if (note_ && visibility_.mode == QLatin1String("square"))
        seenBy = t(QStringLiteral("feed.vis.public"));
    else if (note_ && visibility_.mode == QLatin1String("public"))
        seenBy = t(QStringLiteral("feed.vis.friends"));
    else
        seenBy = kesh::im::visibilitySummary(visibility_, store.tags.value(), nameOf);
    visibilityRow_->setText(t(QStringLiteral("momentCompose.whoCanSee")) + QStringLiteral("\n") + seenBy);
    const bool isPrivate = visibility_.mode == QLatin1String("private");
    QString who;
    // Private only locks the row. The chosen mentions stay in mentions_ and show again when the
    // mode changes; post() hands both the mode and the list to momentBody.
    if (isPrivate) {
        who = t(QStringLiteral("app.moments.composePage.privateNoMention"));
    } else if (mentions_.isEmpty()) {
        who = t(QStringLiteral("app.moments.composePage.noMention"));
    } else {
        QStringList names;
        for (const QString& id : mentions_)
            names << nameOf(id);
        who = names.join(t(QStringLiteral("im.moments.listSep")));
    }
    mentionRow_->setText(t(QStringLiteral("momentCompose.mention")) + QStringLiteral("\n") + who);
    mentionRow_->setEnabled(!isPrivate);
}

void ComposePage::rebuildGrid()
{
    // takeAt gives up ownership of the layout item, so it is deleted here. The widgets go later,
    // because the rebuild is often started by a click inside one of them, whose handler is still
    // running.
    while (QLayoutItem* item = gridLay_->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    // 32 is the form's left and right margin, and 12 in the next line is the two gaps between
    // three columns. A page 375 px wide gives 343 and cells of 110 px; wide pages stop at 360 and
    // 116 px, narrow ones at 60 px a cell.
    const int available = std::clamp(width() - 32, 0, 360);
    const int side = std::max(60, (available - 12) / 3);
    int i = 0;
    for (const auto& item : items_) {
        // Holds its own share of the item, so taking it out of the list does not destroy it
        // midway. An item still uploading keeps its files here, and runUpload deletes them once it
        // finds the item missing from the list.
        auto remove = [this, item] {
            items_.removeAll(item);
            if (!item->uploading)
                item->dropFiles();
            rebuildGrid();
            refresh();
        };
        // Fills row by row: the fifth item has i = 4 and lands in row 1, column 1. The plus tile
        // below takes the next slot.
        gridLay_->addWidget(new ComposeCell(item, side, remove, grid_), i / 3, i % 3);
        ++i;
    }
    if (!hasVideo() && items_.size() < kMaxItems) {
        auto* plus = new QPushButton(grid_);
        plus->setObjectName(QStringLiteral("add-media"));
        plus->setFixedSize(side, side);
        plus->setIcon(lineIcon(QStringLiteral("plus"), tg(this).textMuted, 30));
        plus->setIconSize(QSize(30, 30));
        plus->setStyleSheet(QStringLiteral("background: %1; border: none; border-radius: 3px;").arg(tg(this).sunken.name()));
        connect(plus, &QPushButton::clicked, this, [this] { add(); });
        gridLay_->addWidget(plus, i / 3, i % 3);
    }
}

QCoro::Task<> ComposePage::add(bool camera)
{
    QPointer<ComposePage> self(this);
    // Room as it stands before the chooser opens. Items may join while it is open, so addPicture
    // checks the limit again.
    const int free = kMaxItems - int(items_.size());
    if (hasVideo() || free <= 0)
        co_return;
    const auto& pick = momentsEnv().pickMedia ? momentsEnv().pickMedia : pickComposeMedia;
    QStringList picked;
    try {
        if (camera) {
            // With items already only a picture fits; else a picture or a video.
            bool video = false;
            if (items_.isEmpty()) {
                auto choosing = composer::showCameraChoice(this);
                const std::optional<composer::CameraMode> mode = co_await std::move(choosing);
                if (!self || !mode)
                    co_return;
                video = *mode == composer::CameraMode::video;
            }
            const auto& capture = momentsEnv().capture ? momentsEnv().capture : captureComposeCamera;
            auto capturing = capture(this, video);
            const std::optional<QString> file = co_await std::move(capturing);
            // A cancelled recording leaves the list empty, and the rest then adds nothing.
            if (file)
                picked << *file;
        } else {
            // Once something is attached only pictures are offered, since a video has to stand
            // alone.
            auto picking = pick(this, free, !items_.isEmpty());
            picked = co_await std::move(picking);
        }
    } catch (...) {
        if (self)
            toast(self, t(QStringLiteral("app.moments.composePage.pickFailed"), {{QStringLiteral("err"), errText(std::current_exception())}}));
        co_return;
    }
    if (!self)
        co_return;
    const PickedSplit split = splitPicked(picked);
    // Pictures win over videos: two pictures and a video bring the message and add the pictures,
    // while two videos bring it and add only the first.
    if (!split.videos.isEmpty() && (!split.pictures.isEmpty() || split.videos.size() > 1))
        toast(this, t(QStringLiteral("app.moments.composePage.videoSolo")));
    if (!split.videos.isEmpty() && split.pictures.isEmpty()) {
        auto adding = addVideo(split.videos.first());
        co_await std::move(adding);
        co_return;
    }
    for (const QString& p : split.pictures.mid(0, free)) {
        if (!self)
            co_return;
        auto adding = self->addPicture(p);
        co_await std::move(adding);
    }
}

QCoro::Task<bool> ComposePage::pasteMedia()
{
    QPointer<ComposePage> self(this);
    QStringList pictures; // an empty entry stands for the copied picture itself
    QStringList videos;
    int skipped = 0;
    QImage copied;
    if (const QMimeData* mime = QGuiApplication::clipboard()->mimeData()) {
        for (const QUrl& url : mime->urls()) {
            const QString file = url.toLocalFile();
            // A link to a web address has no local file and is passed over without counting as
            // skipped, so a picture copied together with its link can still be taken from the
            // image data below.
            if (file.isEmpty())
                continue;
            if (isVideoPath(file))
                videos << file;
            else if (!QImageReader::imageFormat(file).isEmpty())
                pictures << file;
            else
                ++skipped;
        }
        // Image data is used only when the clipboard held no local file at all; a copied file
        // therefore takes precedence over image data that comes with it.
        if (pictures.isEmpty() && videos.isEmpty() && skipped == 0 && mime->hasImage()) {
            copied = qvariant_cast<QImage>(mime->imageData());
            if (!copied.isNull())
                pictures << QString();
        }
    }
    if (pictures.isEmpty() && videos.isEmpty()) {
        // False hands the paste on to the text field. An unsupported file returns true after the
        // message, so that its path is not pasted as text.
        if (skipped == 0)
            co_return false;
        toast(this, t(QStringLiteral("notes.mediaOnly")));
        co_return true;
    }
    const PastePlan plan = planComposePaste(int(pictures.size()), int(videos.size()), int(items_.size()), hasVideo(), kMaxItems);
    if (plan.videoSolo)
        toast(this, t(QStringLiteral("app.moments.composePage.videoSolo")));
    if (plan.video) {
        auto adding = addVideo(videos.first());
        co_await std::move(adding);
        co_return true;
    }
    for (const QString& file : pictures.mid(0, plan.pictures)) {
        if (!self)
            co_return true;
        QString path;
        if (file.isEmpty()) {
            // A copied picture (not a file) is written as PNG into the private folder.
            path = kesh::media::tempPath(QStringLiteral("png"));
            if (!copied.save(path, "PNG"))
                continue;
        } else {
            // Fitting is left until the picture's turn, so files beyond the planned number are not
            // re-encoded for nothing.
            path = fitPicked(file);
        }
        auto adding = self->addPicture(path);
        co_await std::move(adding);
    }
    co_return true;
}

QCoro::Task<> ComposePage::addPicture(QString path)
{
    if (const std::optional<QString> refusal = kesh::media::checkSize(QStringLiteral("image"), QFileInfo(path).size())) {
        toast(this, *refusal);
        co_return;
    }
    // Callers counted the room earlier, perhaps before a dialog, so the limit and the rule of one
    // lone video are tested again at the moment of adding.
    if (items_.size() >= kMaxItems || hasVideo())
        co_return;
    auto item = std::make_shared<ComposeItem>();
    item->path = path;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Width and height stay 0 when the size cannot be read; the item is attached all the same.
    if (size.isValid()) {
        item->w = size.width();
        item->h = size.height();
    }
    // A new item starts with uploading set, so from here on posting sees a pending upload. The
    // grid is drawn before the upload begins, because without an upload function runUpload fails
    // at once and takes the item out again.
    items_.append(item);
    rebuildGrid();
    refresh();
    upload(item);
}

QCoro::Task<> ComposePage::addVideo(QString path)
{
    QPointer<ComposePage> self(this);
    if (const std::optional<QString> refusal = kesh::media::checkSize(QStringLiteral("video"), QFileInfo(path).size())) {
        toast(this, *refusal);
        co_return;
    }
    // The poster is made before the item exists, so a video that gives no frame never enters the
    // grid.
    const QString thumb = kesh::media::tempPath(QStringLiteral("jpg"));
    auto writing = kesh::im::videoThumbnail(path, thumb, 720, 80);
    const bool ok = co_await std::move(writing);
    if (!self) {
        // No item in the list owns the poster yet, so neither the destructor nor runUpload would
        // delete it. The same holds after the second wait below.
        QFile::remove(thumb);
        co_return;
    }
    if (!ok) {
        toast(this, t(QStringLiteral("app.moments.composePage.videoUnreadable")));
        co_return;
    }
    auto item = std::make_shared<ComposeItem>();
    item->path = path;
    item->isVideo = true;
    item->thumbPath = thumb;
    // The poster keeps the frame's shape.
    const QSize shape = QImageReader(thumb).size();
    if (shape.isValid()) {
        item->w = shape.width();
        item->h = shape.height();
    }
    auto reading = kesh::im::videoSeconds(path);
    item->dur = co_await std::move(reading);
    if (!self) {
        QFile::remove(thumb);
        co_return;
    }
    items_.append(item);
    rebuildGrid();
    refresh();
    upload(item);
}

void ComposePage::upload(std::shared_ptr<ComposeItem> item)
{
    // The task is deliberately not awaited: adding returns while the upload goes on, and several
    // items can upload at once.
    runUpload(std::move(item));
}

QCoro::Task<> ComposePage::runUpload(std::shared_ptr<ComposeItem> item)
{
    QPointer<ComposePage> self(this);
    // A copy kept in the coroutine's frame, so the function lives as long as the uploads started
    // through it, even if the environment changes.
    const auto up = momentsEnv().upload;
    try {
        if (!up)
            throw std::runtime_error("no upload");
        if (item->isVideo) {
            // Both calls are made before the first wait, so the poster need not wait for the video
            // to finish.
            auto video = up(item->path);
            auto poster = up(item->thumbPath);
            item->url = co_await std::move(video);
            item->thumb = co_await std::move(poster);
        } else {
            auto picture = up(item->path);
            item->url = co_await std::move(picture);
        }
        // Cleared before the check below, because from here on the page is responsible for the
        // files. On success they stay on disk: each rebuild of the grid decodes the picture or
        // poster from its path again.
        item->uploading = false;
        // Closed or taken out meanwhile: its files are no longer needed.
        if (!self || !self->items_.contains(item)) {
            item->dropFiles();
            co_return;
        }
        self->rebuildGrid();
        self->refresh();
    } catch (...) {
        item->uploading = false;
        // The item is given up whether or not the page is still open, so its files go before the
        // page is tested.
        item->dropFiles();
        if (!self)
            co_return;
        self->items_.removeAll(item);
        self->rebuildGrid();
        self->refresh();
        toast(self, t(item->isVideo ? QStringLiteral("momentCompose.videoUploadFailed") : QStringLiteral("momentCompose.imageUploadFailed"),
                      {{QStringLiteral("err"), errText(std::current_exception())}}));
    }
}

QCoro::Task<> ComposePage::chooseVisibility(kesh::api::MomentVisibility start)
{
    QPointer<ComposePage> self(this);
    auto* page = new VisibilityPage(std::move(start));
    auto pushing = push(this, page);
    const QVariant result = co_await std::move(pushing);
    // Backing out of the picker gives no usable object, and the current visibility is kept.
    if (!self || !result.canConvert<QJsonObject>() || result.toJsonObject().isEmpty())
        co_return;
    kesh::api::MomentVisibility chosen = kesh::api::MomentVisibility::fromJson(result.toJsonObject());
    // Only a moment records whether the square was chosen; a note begins on the square anyway and
    // must not alter the default for moments.
    if (!self->note_)
        Preferences::I().setBool(lastSquareMomentKey(), chosen.mode == QLatin1String("square"));
    self->setVisibility(std::move(chosen));
}

QCoro::Task<> ComposePage::chooseNoteVisibility()
{
    QPointer<ComposePage> self(this);
    auto* sheet = new ModalDialog(this, ModalDialog::Kind::Sheet);
    sheet->setObjectName(QStringLiteral("note-visibility"));
    const Tg& pal = tg(this);
    const auto entry = [sheet, &pal](const char* title, const char* hint, const QString& value) {
        auto* b = new QPushButton(t(QLatin1String(title)) + QStringLiteral("\n") + t(QLatin1String(hint)), sheet->card());
        b->setObjectName(QStringLiteral("note-vis-") + value);
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("text-align: left; padding: 10px 8px; color: %1;").arg(pal.textPrimary.name()));
        // The sheet closes with the mode string itself, which is read back as the answer below.
        QObject::connect(b, &QPushButton::clicked, sheet, [sheet, value] { sheet->closeWith(value); });
        sheet->body()->addWidget(b);
    };
    entry("feed.vis.public", "feed.vis.publicHint", QStringLiteral("square"));
    entry("feed.vis.friends", "feed.vis.friendsHint", QStringLiteral("public"));
    entry("im.moments.includeTitle", "im.moments.includeHint", QStringLiteral("include"));
    auto running = sheet->run();
    const std::optional<QVariant> answer = co_await std::move(running);
    if (!self || !answer)
        co_return;
    const QString mode = answer->toString();
    if (mode == QLatin1String("include")) {
        // The full picker, on the include choice so far or a fresh one.
        auto choosing = chooseVisibility(visibility_.mode == mode ? visibility_ : kesh::api::MomentVisibility{mode, {}, {}});
        co_await std::move(choosing);
        co_return;
    }
    if (mode == QLatin1String("square")) {
        const std::optional<kesh::api::SquareMe> me = kesh::square::squareMe().value();
        // Only a status known to be closed refuses the square. While it is still unknown the
        // choice is accepted, and squareDefaults moves the note to friends if the answer then says
        // closed.
        if (me && !kesh::square::squareOpenFor(me)) {
            toast(this, t(QStringLiteral("square.off")));
            co_return;
        }
    }
    // The other fields are emptied, so people picked under an earlier include choice do not
    // linger.
    setVisibility({mode, {}, {}});
}

QCoro::Task<> ComposePage::squareDefaults()
{
    const auto& biz = momentsEnv().biz;
    // Without an API client nothing can be asked, and the starting visibility stays.
    if (!biz)
        co_return;
    QPointer<ComposePage> self(this);
    auto refreshing = kesh::square::refreshSquareMe([biz] { return biz().square().squareMe(); });
    const std::optional<kesh::api::SquareMe> me = co_await std::move(refreshing);
    if (!self || !me)
        co_return;
    const bool open = kesh::square::squareOpenFor(me);
    if (self->note_) {
        // The mode is tested after the wait because the user may have chosen meanwhile: a note
        // already set to include is left alone, and a moment moves to the square only from
        // "public".
        if (!open && self->visibility_.mode == QLatin1String("square"))
            self->setVisibility({QStringLiteral("public"), {}, {}});
    } else if (open && Preferences::I().getBool(lastSquareMomentKey()).value_or(false) &&
               self->visibility_.mode == QLatin1String("public")) {
        self->setVisibility({QStringLiteral("square"), {}, {}});
    }
}

QCoro::Task<> ComposePage::chooseMentions()
{
    QPointer<ComposePage> self(this);
    auto picking = pickFriends(this, t(QStringLiteral("momentCompose.mention")), mentions_);
    const std::optional<QStringList> picked = co_await std::move(picking);
    // A cancelled picker returns no value and leaves the mentions as they were; an empty list is a
    // real answer and clears them.
    if (self && picked) {
        self->mentions_ = *picked;
        self->refresh();
    }
}

QCoro::Task<> ComposePage::post()
{
    // Tested here as well as on the button, since post() can be called directly. busy_ is set
    // before the first wait and feeds canPost, which guards against a second post while one is
    // under way.
    if (!canPost())
        co_return;
    QPointer<ComposePage> self(this);
    busy_ = true;
    refresh();
    QList<kesh::api::MomentMedia> media;
    // The media keep the order of the grid.
    for (const auto& item : items_)
        media << item->media();
    std::optional<ComposeNoteFields> noteFields;
    if (note_)
        noteFields = ComposeNoteFields{title_->text(), noteRows_->topics(), noteRows_->music(), noteRows_->collection()};
    // The whole request is built before the wait, so edits made while it is being sent do not
    // reach it. The note fields are passed as a null pointer for a moment.
    const QByteArray body = momentBody(text_->toPlainText(), media, visibility_, mentions_, noteFields ? &*noteFields : nullptr);
    try {
        auto posting = momentsEnv().biz().moments().postMomentOrdered(body);
        const MomentPost created = MomentPost::fromJson(co_await std::move(posting));
        // The store is told even if the page has closed, because the post has been created either
        // way.
        momentsStore().changed(created.id, created);
        if (self) {
            self->busy_ = false;
            leavePage(self, QVariant::fromValue(created.id));
        }
        co_return;
    } catch (...) {
        if (self)
            toast(self, errText(std::current_exception()));
    }
    // Reached only after a failure: text and media are untouched, and the button becomes usable
    // for another try.
    if (self) {
        self->busy_ = false;
        self->refresh();
    }
}

QCoro::Task<> ComposePage::leave()
{
    QPointer<ComposePage> self(this);
    // Text made only of spaces or line breaks does not count as written, so such a page closes
    // without a question.
    if (!text_->toPlainText().trimmed().isEmpty() || !items_.isEmpty()) {
        ConfirmOptions options;
        options.body = t(QStringLiteral("app.moments.composePage.leaveBody"));
        options.ok = t(QStringLiteral("momentCompose.discardBtn"));
        options.danger = true;
        auto asking = confirm(this, t(QStringLiteral("app.moments.composePage.leaveTitle")), options);
        // The answer is awaited first and the page tested after it, because the page can disappear
        // while the question is open.
        if (!co_await std::move(asking) || !self)
            co_return;
    }
    leavePage(self);
}

} // namespace kesh::ui::moments
