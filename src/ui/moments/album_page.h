#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>

#include "src/im/moments/album_rows.h"
#include "src/im/moments/post_list.h"
#include "src/ui/moments/feed_delegate.h"

class QListView;

namespace kesh::ui {
class PageHeader;
}
namespace kesh::ui::home {
class PullRefresh;
}

namespace kesh::ui::moments {

// The rows of an album: the cover, the following entry (own album opened
// from the me tab), the user's collections shelf, the diary of year headers and days, the note for a
// stranger's complete album and the footer. A new list of posts becomes
// removals, inserts and updates of the rows that changed; only the first
// fill resets.
class AlbumModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Kind { CoverRow, FollowingRow, YearRow, DayRow, StrangerRow, FooterRow, ShelfRow };
    enum Roles { KindRole = Qt::UserRole + 1, KeyRole };

    struct Options {
        bool own = false;
        bool following = false;
        bool shelf = false;
        std::function<bool()> strangerNote; // whether the stranger note shows under a complete list
    };
    AlbumModel(kesh::im::PostList* list, Options options, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Kind kindAt(int row) const { return rows_.value(row).kind; }
    // The diary row (year header or day) of a row, else null.
    const kesh::im::AlbumRow* diaryAt(int row) const;
    int rowOfKind(Kind kind) const;
    kesh::im::PostList* list() const { return list_; }
    // Rebuilds the rows from the list (also when the day changes).
    void sync();
    void touch(Kind kind);

private:
    struct Row {
        Kind kind = FooterRow;
        kesh::im::AlbumRow diary;
        QString key() const;
    };
    QList<Row> build() const;

    QPointer<kesh::im::PostList> list_;
    Options options_;
    QList<Row> rows_;
    bool filled_ = false;
};

// Where the parts of a day row lie, in the row's coordinates.
struct AlbumDayLayout {
    struct Entry {
        QRectF rect;
        int post = -1; // index in the day's posts; -1 for the today entry
    };
    QList<Entry> entries;
    qreal height = 0;
};
AlbumDayLayout layoutAlbumDay(const kesh::im::AlbumRow& day, qreal width, const QFont& font);

// Paints and hit-tests the album's rows.
class AlbumDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    AlbumDelegate(QListView* view, FeedChrome chrome, QWidget* page);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* e, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    // Runs a tap at a point of a row, in the row's coordinates.
    void tap(const QModelIndex& index, QPointF at);
    FeedChrome& chrome() { return chrome_; }

private:
    AlbumModel* model() const;
    void paintDay(QPainter& p, const QRectF& r, const kesh::im::AlbumRow& day) const;
    void paintEntry(QPainter& p, const QRectF& box, const kesh::api::MomentPost& post) const;

    QPointer<QListView> view_;
    FeedChrome chrome_;
    QPointer<QWidget> page_;
};

// The block of a user's square-note collections shown under the album's cover,
// taking no height while it is hidden. Unset until the square installs it: the
// album then has no shelf row.
using AlbumShelfHook = std::function<QWidget*(const QString& userID)>;
AlbumShelfHook& albumShelfHook();

// One user's moments as a diary, newest first: the cover, the days with their
// posts, pages of 20 with the footer. The own album leads with a place for
// today's post and carries the moments menu.
class AlbumPage : public QWidget {
    Q_OBJECT
public:
    AlbumPage(QString userID, bool fromMeTab, QWidget* parent = nullptr);

    bool own() const;
    kesh::im::PostList* list() const { return list_; }
    QListView* view() const { return view_; }
    AlbumModel* model() const { return model_; }
    AlbumDelegate* delegate() const { return delegate_; }
    PageHeader* header() const { return header_; }
    const QString& cover() const { return cover_; }
    // The collections shelf, when the hook gave one.
    QWidget* shelf() const { return shelf_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void retitle();
    void scrolled();

    QString userID_;
    QString cover_;
    kesh::im::PostList* list_;
    PageHeader* header_;
    QListView* view_;
    AlbumModel* model_;
    AlbumDelegate* delegate_;
    home::PullRefresh* pull_ = nullptr;
    QPointer<QWidget> shelf_;
};

} // namespace kesh::ui::moments
