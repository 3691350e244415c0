#pragma once

#include <QAbstractListModel>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/ui/viewer/media_pages.h"
#include "src/ui/message/media_items.h"
#include "src/util/one_shot.h"

class QListView;
class QStackedLayout;
class QVBoxLayout;

// Pages through the pictures and videos of a conversation inside the media
// viewer, loading older media on demand, with a grid of all items.
namespace kesh::ui::viewer {

using message::MediaItem;

// What a caller's loader gives: older items (oldest first) and whether the
// beginning has been reached.
struct OlderMedia {
    QList<MediaItem> items;
    bool atStart = false;
};
using LoadOlder = std::function<QCoro::Task<OlderMedia>()>;

// Thumbnails of grid cells, decoded at a width, keyed by file or address.
// The decoded pictures kept are bounded by bytes (the preference
// "gallery.thumbCacheMB", 64 unless set); the least recently used go first
// and are decoded again when a cell needs them.
class ThumbCache : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kDefaultMegabytes = 64;
    static inline const QString kLimitKey = QStringLiteral("gallery.thumbCacheMB");
    explicit ThumbCache(int width = 360, QObject* parent = nullptr);
    // The bound in bytes.
    qint64 byteLimit() const { return qint64(images_.maxCost()) * 1024; }
    qint64 bytesHeld() const { return qint64(images_.totalCost()) * 1024; }
    // The thumbnail when ready; starts loading it otherwise.
    std::optional<QImage> get(const MediaItem& item);
    bool failed(const MediaItem& item) const;
    static QString keyOf(const MediaItem& item);
    // Puts a decoded thumbnail in place (screenshots and benchmarks).
    void put(const QString& key, QImage image);

signals:
    void ready(const QString& key);

private:
    QCoro::Task<> load(QString key, std::optional<QString> path, std::optional<QString> url);
    void keep(const QString& key, const QImage& image);
    int width_;
    QCache<QString, QImage> images_; // cost in KiB
    QSet<QString> pending_;
    QSet<QString> failed_;
};

// The grid's rows: the gallery's items newest first.
class MediaGridModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { IdRole = Qt::UserRole + 1, KeyRole, CurrentRole, VideoRole, DurationRole, ThumbRole, FailedRole };
    explicit MediaGridModel(ThumbCache* thumbs, QObject* parent = nullptr);
    void setItems(QList<MediaItem> newestFirst, QString currentId);
    void setCurrent(QString currentId);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const MediaItem& item(int row) const { return items_[row]; }

private:
    ThumbCache* thumbs_;
    QList<MediaItem> items_;
    QHash<QString, QList<int>> rowsByThumb_;
    QString currentId_;
};

class MediaGallery : public MediaViewer {
    Q_OBJECT
public:
    MediaGallery(QList<MediaItem> items, QString firstId, bool atStart, LoadOlder loadOlder,
                 QWidget* parent = nullptr);
    ~MediaGallery() override;
    QSizeF boxSize(const QSizeF& window) const override;

    const QList<MediaItem>& items() const { return items_; }
    QString currentId() const { return currentId_; }
    // The position of the first item with the current id, 0 when none has it.
    int index() const;
    bool atStart() const { return atStart_; }
    bool gridShown() const { return gridShown_; }
    bool loading() const { return loading_; }
    bool loadFailed() const { return failed_; }
    QString label() const;
    // The viewer page of the current item in the single view.
    MediaViewer* page() const { return page_; }
    MediaFrame* frame() const;
    QListView* grid() const { return grid_; }
    ThumbCache* thumbs() const { return thumbs_; }

    void go(int i);
    QCoro::Task<> prev();
    void showGrid();
    void closeList();
    void pick(int row);
    // Starts a load of older items, or joins the one running.
    QCoro::Task<> loadMore();

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QCoro::Task<> loadPages(OneShot<bool> done);
    void rebuild();
    void prefetchSoon();
    void fillSoon();
    void onListScroll(int value);
    void layoutGrid();
    QWidget* buildGrid();
    MediaNav nav() const;

    QList<MediaItem> items_;
    QString currentId_;
    bool atStart_;
    LoadOlder loadOlder_;
    bool gridShown_ = false;
    bool loading_ = false;
    bool failed_ = false;
    bool centrePending_ = false;
    bool placing_ = false;
    std::optional<OneShot<bool>> inflight_;

    QStackedLayout* stack_ = nullptr;
    QWidget* single_ = nullptr;
    QVBoxLayout* singleLayout_ = nullptr;
    MediaViewer* page_ = nullptr;
    QString pageId_;
    bool pagePrev_ = false;
    bool pageNext_ = false;
    QWidget* gridPane_ = nullptr;
    QListView* grid_ = nullptr;
    QWidget* gridSpinner_ = nullptr;
    ThumbCache* thumbs_ = nullptr;
    MediaGridModel* model_ = nullptr;
};

// Shows the gallery of items in the media viewer; completes when it closes.
QCoro::Task<> openMediaGallery(QWidget* context, QList<MediaItem> items, QString firstId, bool atStart,
                               LoadOlder loadOlder);

} // namespace kesh::ui::viewer
