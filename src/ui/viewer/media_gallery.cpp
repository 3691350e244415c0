// The media gallery: single view with paging, the grid and loading older media.
#include "src/ui/viewer/media_gallery.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "src/i18n/i18n.h"
#include "src/media/cached_url_image.h"
#include "src/media/media_url.h"
#include "src/platform/preferences.h"
#include "src/ui/viewer/media_pages_icons.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::viewer {

namespace {

// Upper bound on the requests of one loadPages run, for when page after page brings nothing new.
constexpr int kMaxCalls = 30;
// The cell width aimed for. layoutGrid divides the viewport by it to get the column count and then
// spreads the leftover pixels over the columns.
constexpr int kCellStep = 114;
constexpr int kGap = 2;

// Runs on a worker thread, so it works from its arguments alone. Returns a null image when the
// file cannot be read, which load records as a failure.
QImage decodeThumb(const QString& path, int width)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // Scaling while reading avoids holding the full picture: 4000 by 3000 at width 360 is read as
    // 360 by 270. The size is the stored one, before rotation, so a picture turned by its metadata
    // ends up 270 by 360. The lower bound of 1 keeps very flat pictures from getting height 0.
    if (full.isValid() && full.width() > width)
        reader.setScaledSize(QSize(width, qMax(1, full.height() * width / full.width())));
    return reader.read();
}

// The thumbnail cropped to fill a cell of the size, scaled once and kept in
// the pixmap cache, so a scroll only copies pixels.
QPixmap cellPixmap(const QModelIndex& index, QSize size, qreal dpr)
{
    const QString key = QStringLiteral("media-cell:%1:%2x%3@%4")
                            .arg(index.data(MediaGridModel::IdRole).toString())
                            .arg(size.width())
                            .arg(size.height())
                            .arg(dpr);
    QPixmap out;
    // A hit returns before the thumbnail role is asked for, so it neither touches the ThumbCache
    // nor starts a load.
    if (QPixmapCache::find(key, &out))
        return out;
    const QImage thumb = index.data(MediaGridModel::ThumbRole).value<QImage>();
    // Nothing is put in the pixmap cache for a missing thumbnail, so the next paint of the cell
    // asks again.
    if (thumb.isNull() || size.isEmpty())
        return {};
    const QSizeF img = thumb.size();
    const QSizeF target = QSizeF(size) * dpr;
    // The larger factor makes the picture cover the cell, and the overhang is cut evenly on both
    // sides. A 360 by 270 thumbnail in a 115 cell at ratio 2 has target 230, k = 0.852 and a crop
    // of 270 by 270 starting at x = 45.
    const qreal k = std::max(target.width() / img.width(), target.height() / img.height());
    const QSizeF crop(target.width() / k, target.height() / k);
    // toAlignedRect rounds outwards and can pass the edge by a pixel; the intersection keeps copy
    // from padding the cell with empty pixels.
    const QRect source = QRectF(QPointF((img.width() - crop.width()) / 2, (img.height() - crop.height()) / 2), crop)
                             .toAlignedRect() & thumb.rect();
    out = QPixmap::fromImage(thumb.copy(source).scaled(target.toSize(), Qt::IgnoreAspectRatio,
                                                        Qt::SmoothTransformation));
    out.setDevicePixelRatio(dpr);
    QPixmapCache::insert(key, out);
    return out;
}

// Cells: the thumbnail cropped to fill, a play symbol and duration for
// videos, a white border on the current item.
class GridDelegate : public QStyledItemDelegate {
public:
    explicit GridDelegate(QListView* view) : QStyledItemDelegate(view), view_(view) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return view_->gridSize(); }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        // Each cell gives up half the gap on every side, so neighbours stand kGap apart: a 117
        // step paints a 115 cell.
        const QRectF cell = QRectF(option.rect).adjusted(kGap / 2.0, kGap / 2.0, -kGap / 2.0, -kGap / 2.0);
        p->fillRect(cell, QColor(0x2a, 0x2b, 0x30));
        // Asking for the pixmap comes first because it is what starts a load. The failed role
        // below only reads the recorded result, so a cell still loading shows the plain
        // background.
        const QPixmap thumb = cellPixmap(index, cell.size().toSize(), p->device()->devicePixelRatioF());
        if (!thumb.isNull()) {
            p->drawPixmap(cell.topLeft(), thumb);
        } else if (index.data(MediaGridModel::FailedRole).toBool()) {
            paintMediaIcon(*p, MediaIcon::BrokenPicture, QRectF(cell.center() - QPointF(16, 16), QSizeF(32, 32)),
                           QColor(0xc7, 0xc7, 0xcc));
        }
        if (index.data(MediaGridModel::VideoRole).toBool()) {
            const QPointF c = cell.center();
            p->setPen(Qt::NoPen);
            p->setBrush(QColor(0, 0, 0, 96));
            p->drawEllipse(c, 20, 20);
            paintMediaIcon(*p, MediaIcon::Play, QRectF(c.x() - 18, c.y() - 18, 36, 36), Qt::white);
            const qint64 duration = index.data(MediaGridModel::DurationRole).toLongLong();
            // Videos with no known duration get the play symbol without a badge.
            if (duration > 0) {
                QFont f = option.font;
                f.setPixelSize(11);
                p->setFont(f);
                const QString text = media::durationLabel(duration);
                const QFontMetricsF m(f);
                const QSizeF s(m.horizontalAdvance(text) + 10, m.height() + 2);
                const QRectF badge(cell.right() - s.width() - 4, cell.bottom() - s.height() - 4, s.width(), s.height());
                p->setBrush(QColor(0, 0, 0, 140));
                p->drawRoundedRect(badge, 4, 4);
                p->setPen(Qt::white);
                p->drawText(badge, Qt::AlignCenter, text);
            }
        }
        if (index.data(MediaGridModel::CurrentRole).toBool()) {
            p->setPen(QPen(Qt::white, 3));
            p->setBrush(Qt::NoBrush);
            // The inset of half the pen width keeps the 3px border inside the cell, clear of the
            // neighbours.
            p->drawRect(cell.adjusted(1.5, 1.5, -1.5, -1.5));
        }
        p->restore();
    }

private:
    QListView* view_;
};

} // namespace

// The local file wins over the address, and the prefixes keep a path and an address with the same
// text apart. An item with neither gets an empty key, which get treats as nothing to load.
QString ThumbCache::keyOf(const MediaItem& item)
{
    if (item.thumbPath)
        return QStringLiteral("file:") + *item.thumbPath;
    if (item.thumbUrl)
        return QStringLiteral("url:") + *item.thumbUrl;
    return {};
}

ThumbCache::ThumbCache(int width, QObject* parent) : QObject(parent), width_(width)
{
    // The limit is read once, here. Cost is counted in kilobytes, so 64 megabytes become 65536.
    // The clamp to between 1 and 1 << 20 megabytes keeps out zero and negative settings and bounds
    // the product.
    const qint64 megabytes = std::max<qint64>(
        1, Preferences::I().getInt(kLimitKey).value_or(kDefaultMegabytes));
    images_.setMaxCost(qsizetype(std::min<qint64>(megabytes, 1 << 20) * 1024));
}

void ThumbCache::keep(const QString& key, const QImage& image)
{
    // QCache owns the new image and may delete it on insertion if it is over the limit, so the
    // pointer is not kept. A 360 by 270 image at 4 bytes a pixel costs 379; the lower bound of 1
    // makes tiny images count too.
    images_.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
}

std::optional<QImage> ThumbCache::get(const MediaItem& item)
{
    const QString key = keyOf(item);
    if (key.isEmpty())
        return std::nullopt;
    if (const QImage* image = images_.object(key))
        return *image;
    // One load per key: pending_ stops the repeated paints of a cell from starting more, and
    // failed_ stops a broken thumbnail from being tried on each paint. An image pushed out of the
    // cache is in neither set, so it is loaded again when next asked for.
    if (!pending_.contains(key) && !failed_.contains(key)) {
        pending_.insert(key);
        load(key, item.thumbPath, item.thumbPath ? std::nullopt : item.thumbUrl);
    }
    return std::nullopt;
}

bool ThumbCache::failed(const MediaItem& item) const { return failed_.contains(keyOf(item)); }

void ThumbCache::put(const QString& key, QImage image)
{
    pending_.remove(key);
    keep(key, image);
    emit ready(key);
}

// The arguments are taken by value because the coroutine outlives the call in get. A file is
// decoded on another thread; an address goes through CachedUrlImage.
QCoro::Task<> ThumbCache::load(QString key, std::optional<QString> path, std::optional<QString> url)
{
    QPointer<ThumbCache> self(this);
    QImage image;
    if (path) {
        auto decoding = QtConcurrent::run(decodeThumb, *path, width_);
        image = co_await std::move(decoding);
    } else if (url) {
        try {
            const media::CachedUrlImage source(*url);
            auto loading = source.load();
            const media::CachedImage loaded = co_await std::move(loading);
            image = loaded.first();
            if (image.width() > width_)
                image = image.scaledToWidth(width_, Qt::SmoothTransformation);
        } catch (const std::exception&) {
            // An exception becomes a null image, so a failed download and an unreadable file take
            // the same path below.
            image = QImage();
        }
    }
    if (!self)
        co_return;
    pending_.remove(key);
    if (image.isNull())
        failed_.insert(key);
    else
        keep(key, image);
    // Announced for failures too, so that the cell repaints with the broken-picture icon.
    emit ready(key);
}

MediaGridModel::MediaGridModel(ThumbCache* thumbs, QObject* parent) : QAbstractListModel(parent), thumbs_(thumbs)
{
    // Several rows can show the same thumbnail, so one finished load repaints each of them. Both
    // roles are named because the load may have failed.
    connect(thumbs_, &ThumbCache::ready, this, [this](const QString& key) {
        for (const int i : rowsByThumb_.value(key))
            emit dataChanged(index(i), index(i), {ThumbRole, FailedRole});
    });
}

// Takes the list newest first, the reverse of the gallery's own order. The key to row map is
// rebuilt inside the reset, as its row numbers hold only for this list.
void MediaGridModel::setItems(QList<MediaItem> newestFirst, QString currentId)
{
    beginResetModel();
    items_ = std::move(newestFirst);
    currentId_ = std::move(currentId);
    rowsByThumb_.clear();
    for (int i = 0; i < items_.size(); ++i)
        rowsByThumb_[ThumbCache::keyOf(items_[i])].append(i);
    endResetModel();
}

void MediaGridModel::setCurrent(QString currentId)
{
    currentId_ = std::move(currentId);
    // Both the old and the new current cell change, and the whole range covers them without
    // looking up the rows. An empty list has no valid range to report.
    if (!items_.isEmpty())
        emit dataChanged(index(0), index(int(items_.size()) - 1), {CurrentRole});
}

int MediaGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(items_.size()); }

QVariant MediaGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= items_.size())
        return {};
    const MediaItem& it = items_[index.row()];
    switch (role) {
    case IdRole:
        return it.id;
    case KeyRole:
    case Qt::AccessibleDescriptionRole:
        return QStringLiteral("media-cell-") + it.id;
    case CurrentRole:
        return it.id == currentId_;
    case VideoRole:
        return it.isVideo;
    case DurationRole:
        return it.duration;
    // Reading this role may start a load, so thumbnails are fetched as the view paints their
    // cells.
    case ThumbRole: {
        const std::optional<QImage> img = thumbs_->get(it);
        return img ? QVariant::fromValue(*img) : QVariant();
    }
    case FailedRole:
        return thumbs_->failed(it);
    default:
        return {};
    }
}

MediaGallery::MediaGallery(QList<MediaItem> items, QString firstId, bool atStart, LoadOlder loadOlder,
                           QWidget* parent)
    : MediaViewer(parent), items_(std::move(items)), currentId_(std::move(firstId)), atStart_(atStart),
      loadOlder_(std::move(loadOlder))
{
    setObjectName(QStringLiteral("mediaGallery"));
    // The order matters: the model needs the cache, buildGrid needs the model, and rebuild uses
    // the spinner that buildGrid creates.
    thumbs_ = new ThumbCache(360, this);
    model_ = new MediaGridModel(thumbs_, this);
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    single_ = new QWidget(this);
    singleLayout_ = new QVBoxLayout(single_);
    singleLayout_->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(single_);
    gridPane_ = buildGrid();
    stack_->addWidget(gridPane_);
    rebuild();
    // Loading older media waits for the event loop, after construction is done. The gallery is the
    // timer's context, so the call is dropped if it is deleted first.
    QTimer::singleShot(0, this, [this] { prefetchSoon(); });
}

MediaGallery::~MediaGallery() = default;

// Besides returning the pane this sets grid_ and gridSpinner_, which the rest of the class uses
// without a null check in most places.
QWidget* MediaGallery::buildGrid()
{
    auto* pane = new QWidget(this);
    pane->setObjectName(QStringLiteral("mediaGrid"));
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 10);
    column->setSpacing(0);
    auto* header = new QWidget(pane);
    header->setFixedHeight(48);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(4, 0, 4, 0);
    auto* back = mediaButton(MediaIcon::Back, Qt::white, t(QStringLiteral("common.back")), header);
    back->setObjectName(QStringLiteral("gridBack"));
    connect(back, &QToolButton::clicked, this, [this] { closeList(); });
    auto* title = new QLabel(t(QStringLiteral("common.allMedia")), header);
    title->setObjectName(QStringLiteral("gridTitle"));
    title->setStyleSheet(QStringLiteral("color: white; font-size: 15px; font-weight: 600;"));
    auto* close = mediaButton(MediaIcon::Close, Qt::white, t(QStringLiteral("common.close")), header);
    close->setObjectName(QStringLiteral("gridClose"));
    connect(close, &QToolButton::clicked, this, [this] { closeMediaViewer(this); });
    row->addWidget(back);
    row->addSpacing(4);
    row->addWidget(title, 1);
    row->addWidget(close);
    column->addWidget(header);

    grid_ = new QListView(pane);
    grid_->setObjectName(QStringLiteral("mediaGridList"));
    grid_->setModel(model_);
    grid_->setItemDelegate(new GridDelegate(grid_));
    grid_->setViewMode(QListView::IconMode);
    grid_->setFlow(QListView::LeftToRight);
    grid_->setWrapping(true);
    grid_->setResizeMode(QListView::Adjust);
    grid_->setMovement(QListView::Static);
    grid_->setUniformItemSizes(true);
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    grid_->setFrameShape(QFrame::NoFrame);
    grid_->setSpacing(0);
    // With the bar always there the list lays cells out over the viewport's full width.
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid_->setMouseTracking(true);
    grid_->viewport()->setCursor(Qt::PointingHandCursor);
    grid_->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    grid_->viewport()->setAutoFillBackground(false);
    // Two filters are needed: the list itself receives the Escape key, while its viewport receives
    // the resizes that decide the column count.
    grid_->installEventFilter(this);
    grid_->viewport()->installEventFilter(this);
    connect(grid_, &QListView::clicked, this, [this](const QModelIndex& i) { pick(i.row()); });
    // Scrolls of the user (wheel, drag, keys), not the grid's own placing.
    connect(grid_->verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this] { onListScroll(grid_->verticalScrollBar()->sliderPosition()); });
    connect(grid_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        // The opening position waits for a range change, since before the cells are laid out the
        // bar would clamp the value to its old maximum. It is done once per opening; later range
        // changes leave the user's position alone.
        if (centrePending_ && gridShown_) {
            const int cols = std::max(1, grid_->viewport()->width() / kCellStep);
            const qreal availW = grid_->viewport()->width();
            // Searching from the back gives the grid row directly, as the grid is newest first. An
            // id that is not found falls back to row 0.
            const int r = std::max(0, int(std::distance(items_.crbegin(), std::find_if(items_.crbegin(), items_.crend(),
                                    [this](const MediaItem& m) { return m.id == currentId_; }))));
            const int pos = r < items_.size() ? r : 0;
            // Aims the top of the current item's row at the middle of the viewport. With 6 columns
            // in 706 by 560, item 50 is in row 8, so 8 * 117.67 - 280 gives 661. Rows near the top
            // come out negative and become 0.
            const int offset = std::max(0, qRound((pos / cols) * (availW / cols) - grid_->viewport()->height() / 2.0));
            centrePending_ = false;
            // Placing the grid is no scroll of the user's.
            const bool was = std::exchange(placing_, true);
            grid_->verticalScrollBar()->setValue(std::min(offset, max));
            placing_ = was;
        }
        // A grown or shrunk range may leave too little to scroll, so the check runs again.
        fillSoon();
    });
    column->addWidget(grid_, 1);
    gridSpinner_ = new QWidget(pane);
    auto* spinRow = new QHBoxLayout(gridSpinner_);
    spinRow->setContentsMargins(0, 6, 0, 8);
    spinRow->addStretch(1);
    spinRow->addWidget(new MediaSpinner(22, Qt::white, gridSpinner_));
    spinRow->addStretch(1);
    gridSpinner_->hide();
    column->addWidget(gridSpinner_);
    return pane;
}

QSizeF MediaGallery::boxSize(const QSizeF& window) const
{
    // The grid takes 85% of the window up to 720 by 620: a 1000 by 600 window gives 720 by 510.
    // Otherwise the page decides, and with no page a default box is used.
    if (gridShown_)
        return {std::min(0.85 * window.width(), 720.0), std::min(0.85 * window.height(), 620.0)};
    return page_ ? page_->boxSize(window) : mediaBoxSize(std::nullopt, window);
}

// The position is looked up by id each time, because older media are put in front and shift every
// index. An unknown id and an empty list both give 0, so callers must check for emptiness
// themselves.
int MediaGallery::index() const
{
    for (int i = 0; i < items_.size(); ++i)
        if (items_[i].id == currentId_)
            return i;
    return 0;
}

QString MediaGallery::label() const
{
    // Counts from 1, with a plus while older media may still follow: the third of 12 reads "3 /
    // 12+".
    return QStringLiteral("%1 / %2%3").arg(index() + 1).arg(items_.size()).arg(atStart_ ? QString() : QStringLiteral("+"));
}

MediaFrame* MediaGallery::frame() const
{
    if (auto* image = qobject_cast<ImageViewerPage*>(page_))
        return image->frame();
    if (auto* video = qobject_cast<VideoPage*>(page_))
        return video->frame();
    return nullptr;
}

MediaNav MediaGallery::nav() const
{
    const int i = index();
    MediaNav n;
    n.label = label();
    MediaGallery* self = const_cast<MediaGallery*>(this);
    n.viewAll = [self] { self->showGrid(); };
    // On the first loaded item a step back stays on offer until the start of the chat is reached,
    // because prev can load more. The last item has no next.
    if (!(i < 1 && atStart_))
        n.previous = [self] { self->prev(); };
    // The index is worked out when the action runs, not now, as pages loaded in between move it.
    if (i < items_.size() - 1)
        n.next = [self] { self->go(self->index() + 1); };
    return n;
}

void MediaGallery::rebuild()
{
    gridSpinner_->setVisible(loading_);
    if (items_.isEmpty())
        return;
    const int i = index();
    const MediaItem& item = items_[i];
    const MediaNav n = nav();
    const bool hasPrev = bool(n.previous);
    const bool hasNext = bool(n.next);
    // When the item and its arrows are unchanged only the counter is rewritten. That keeps zoom
    // and playback alive while older pages arrive behind the viewer. A changed arrow needs a new
    // page, since the navigation is handed over at construction.
    if (page_ && pageId_ == item.id && pagePrev_ == hasPrev && pageNext_ == hasNext) {
        if (MediaFrame* f = frame())
            if (auto* l = f->findChild<QLabel*>(QStringLiteral("navLabel")))
                l->setText(n.label);
        return;
    }
    // A fresh viewer for every item: zoom, drag and player start anew. The old
    // one may be running the action that moved here, so it goes later.
    if (page_) {
        singleLayout_->removeWidget(page_);
        page_->hide();
        page_->deleteLater();
    }
    if (item.isVideo)
        page_ = new VideoPage(item.localPath.value_or(item.url.value_or(QString())), item.size, true, n, single_);
    else
        page_ = new ImageViewerPage(item.url, item.localPath, item.size, true, n, single_);
    pageId_ = item.id;
    pagePrev_ = hasPrev;
    pageNext_ = hasNext;
    singleLayout_->addWidget(page_);
    // A page made behind the grid must not take the keyboard focus; closeList shows and focuses it
    // later.
    if (!gridShown_) {
        page_->show();
        if (MediaFrame* f = frame())
            f->setFocus(Qt::OtherFocusReason);
    }
    emit boxChanged();
}

void MediaGallery::go(int i)
{
    if (i < 0 || i >= items_.size())
        return;
    currentId_ = items_[i].id;
    model_->setCurrent(currentId_);
    rebuild();
    prefetchSoon();
}

// On the first item this waits for older media. If 5 arrive, the current item moves from index 0
// to 5 and the step goes to 4. If none arrive the index is still 0 and nothing happens.
QCoro::Task<> MediaGallery::prev()
{
    QPointer<MediaGallery> self(this);
    if (index() == 0) {
        auto loading = loadMore();
        co_await std::move(loading);
        // The gallery may be closed during the wait, and index would then read a deleted object.
        if (!self)
            co_return;
    }
    if (index() > 0)
        go(index() - 1);
}

void MediaGallery::prefetchSoon()
{
    // Loads ahead when fewer than three items are left before the current one. After a failure
    // this stays quiet, so the error is not repeated at each step; prev still asks, as loadMore
    // does not look at failed_.
    if (index() < 3 && !failed_)
        loadMore();
}

// Callers that come during a run share it: the first starts loadPages, the others wait for the
// same result. Callers that need no result drop the task, and the run goes on without them.
QCoro::Task<> MediaGallery::loadMore()
{
    if (atStart_)
        co_return;
    if (!inflight_) {
        // Set before the call because loadPages runs at once up to its first real wait. It may
        // even finish there and clear inflight_, which the second test catches.
        inflight_.emplace();
        loadPages(*inflight_);
    }
    if (!inflight_)
        co_return; // the run ended without waiting
    // Waits on a copy, since loadPages clears inflight_ before it completes the signal.
    const OneShot<bool> running = *inflight_;
    auto waiting = running.wait();
    co_await std::move(waiting);
}

QCoro::Task<> MediaGallery::loadPages(OneShot<bool> done)
{
    QPointer<MediaGallery> self(this);
    loading_ = true;
    rebuild();
    // The count at the start tells whether anything new arrived. A page may hold only known items,
    // so the loop asks on until the list grows, the start is reached, the calls run out or a
    // request fails.
    const qsizetype m = items_.size();
    for (int call = 0; call < kMaxCalls; ++call) {
        if (atStart_ || items_.size() != m)
            break;
        OlderMedia older;
        try {
            auto asking = loadOlder_();
            older = co_await std::move(asking);
        } catch (const std::exception& e) {
            if (!self) {
                // The signal is completed even when the gallery is gone; a caller still waiting
                // would otherwise never resume.
                done.complete(false);
                co_return;
            }
            // Stops the automatic loading in prefetchSoon and fillSoon; a scroll near the end of
            // the grid clears it.
            failed_ = true;
            if (isVisible())
                toast(this, t(QStringLiteral("app.chat.chatPage.loadFailed"), {{QStringLiteral("err"), errText(e)}}));
            break;
        }
        if (!self) {
            done.complete(false);
            co_return;
        }
        // Pages may overlap with what is loaded. Items whose id is already known are dropped, so
        // the counter and the lookup by id stay right.
        QSet<QString> known;
        for (const MediaItem& it : std::as_const(items_))
            known.insert(it.id);
        QList<MediaItem> merged;
        for (const MediaItem& it : std::as_const(older.items))
            if (!known.contains(it.id))
                merged.append(it);
        // Older items go in front, keeping the list oldest first.
        merged.append(items_);
        items_ = std::move(merged);
        atStart_ = older.atStart;
        // A hidden grid is left as it is, because showGrid hands the model the full list anyway.
        if (gridShown_)
            model_->setItems(QList<MediaItem>(items_.crbegin(), items_.crend()), currentId_);
        rebuild();
    }
    // The flags are cleared before fillSoon, which returns at once while loading_ is set, and
    // before complete, so that a woken caller can start a new run.
    loading_ = false;
    inflight_.reset();
    rebuild();
    if (gridShown_)
        fillSoon();
    done.complete(true);
}

// Both flags come first: boxSize reads gridShown_ when boxChanged is emitted, and the layout that
// follows setItems can already report the range that centring waits for.
void MediaGallery::showGrid()
{
    gridShown_ = true;
    centrePending_ = true;
    model_->setItems(QList<MediaItem>(items_.crbegin(), items_.crend()), currentId_);
    stack_->setCurrentWidget(gridPane_);
    emit boxChanged();
    layoutGrid();
    grid_->setFocus(Qt::OtherFocusReason);
    fillSoon();
}

void MediaGallery::closeList()
{
    gridShown_ = false;
    centrePending_ = false;
    const bool was = std::exchange(placing_, true);
    // Back to the top for the next opening. placing_ is held meanwhile, so the move is not taken
    // for a scroll that asks for older media.
    grid_->verticalScrollBar()->setValue(0);
    placing_ = was;
    stack_->setCurrentWidget(single_);
    // A page that rebuild made while the grid was open has not been shown yet.
    if (page_)
        page_->show();
    emit boxChanged();
    if (MediaFrame* f = frame())
        f->setFocus(Qt::OtherFocusReason);
}

void MediaGallery::pick(int row)
{
    if (row < 0 || row >= model_->rowCount())
        return;
    // Grid rows run the other way from items_, so the choice is carried over by id, not by row
    // number.
    currentId_ = model_->item(row).id;
    model_->setCurrent(currentId_);
    // The grid is closed first so that rebuild finds gridShown_ false and shows and focuses the
    // new page.
    closeList();
    rebuild();
    prefetchSoon();
}

// Loads until the grid has at least 200 pixels to scroll, since without a scroll the user could
// not ask for more. Each run of loadPages ends by calling this again while the grid is open.
void MediaGallery::fillSoon()
{
    if (atStart_ || failed_ || loading_)
        return;
    QTimer::singleShot(0, this, [this] {
        // The state is checked a second time because the grid may have been closed, or a load
        // started, before the timer fires.
        if (!gridShown_ || !isVisible() || atStart_ || failed_ || loading_)
            return;
        // Forces the pending layout, so the maximum read next counts the newest cells.
        grid_->doItemsLayout();
        if (grid_->verticalScrollBar()->maximum() < 200)
            loadMore();
    });
}

void MediaGallery::onListScroll(int value)
{
    if (!gridShown_ || placing_)
        return;
    // The oldest items are at the bottom. With a maximum of 2000, loading starts above 1600. The
    // user's scroll also counts as a retry after a failure.
    if (value > grid_->verticalScrollBar()->maximum() - 400) {
        failed_ = false;
        loadMore();
    }
}

void MediaGallery::layoutGrid()
{
    const int avail = grid_->viewport()->width();
    if (avail <= 0)
        return;
    const int cols = std::max(1, avail / kCellStep);
    // The list wraps a row that fills the width exactly: keep a pixel spare.
    const int step = (avail - 1) / cols;
    if (grid_->gridSize() != QSize(step, step))
        grid_->setGridSize(QSize(step, step));
}

bool MediaGallery::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == grid_ && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
        // Escape in the grid returns to the single view, not out of the dialog.
        closeList();
        return true;
    }
    // The viewport can change width without the gallery doing so, for example when the scroll bar
    // is laid out, so its resizes are followed as well.
    if (grid_ && watched == grid_->viewport() && e->type() == QEvent::Resize)
        layoutGrid();
    return MediaViewer::eventFilter(watched, e);
}

void MediaGallery::resizeEvent(QResizeEvent* e)
{
    MediaViewer::resizeEvent(e);
    layoutGrid();
}

QCoro::Task<> openMediaGallery(QWidget* context, QList<MediaItem> items, QString firstId, bool atStart,
                               LoadOlder loadOlder)
{
    auto* gallery = new MediaGallery(std::move(items), std::move(firstId), atStart, std::move(loadOlder));
    auto showing = showMediaViewer(context, gallery);
    co_await std::move(showing);
}

} // namespace kesh::ui::viewer

#include "moc_media_gallery.cpp"
