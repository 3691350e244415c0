#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <QVariantAnimation>

#include <functional>
#include <optional>

#include "src/ui/moments/moments_host.h"
#include "src/ui/moments/post_tile.h"

class QListView;

namespace kesh::im {
class PostList;
}

namespace kesh::ui::moments {

class FeedModel;

// What the lead rows and the footer of a list of posts show and do.
struct FeedChrome {
    std::function<QString()> coverUser;        // whose name and avatar the cover shows
    std::function<QString()> coverUrl;         // "" for no cover picture
    std::function<void()> onCoverTap;          // empty: the cover does not react and shows no hint
    std::function<void()> onAvatarTap;
    std::function<qint64()> unread;            // the new-messages pill's count
    std::function<std::optional<QString>()> latestActor;
    std::function<void()> onPill;
    QString emptyText;                         // "" for the default
};

// The cover height for a width: 0.8 of it, at most 340 px.
qreal coverHeight(qreal width);
// The cover row of a list of posts (picture or gradient with its hint, the
// user's face and name), shared by the tab and the album; a tap at a point of
// the row runs the avatar's or the picture's action.
void paintCoverRow(QPainter& p, const QRectF& r, const FeedChrome& chrome, const QWidget* widget);
void tapCoverRow(const FeedChrome& chrome, const QSizeF& row, QPointF at);
// The footer of a list of posts: spinner, error with retry, empty text (the
// default when emptyText is ""), or the end of the list.
int listFooterHeight(const kesh::im::PostList* list);
void paintListFooter(QPainter& p, const QRectF& r, const kesh::im::PostList* list, const QString& emptyText,
                     const QWidget* widget);
// A tap on the footer: retries a failed first page.
void tapListFooter(kesh::im::PostList* list, const QSizeF& row, QPointF at);

// Paints and hit-tests the rows of a FeedModel: cover, pill, post tiles and
// the footer. Tile layouts are cached per (post, copy, width, fold state).
class FeedDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    FeedDelegate(QListView* view, MomentsHost* host, FeedChrome chrome, QWidget* page);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* e, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* e, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The tile of a post row as laid out at the view's width (tests click through it).
    TileLayout tileAt(const QModelIndex& index) const;
    // How many tile layouts are kept (one per listed post at most).
    int layoutsKept() const { return int(layouts_.size()); }
    // The retry link of the footer, in the footer row's coordinates.
    static QRectF retryRect(const QRectF& row);
    // The pill in its row's coordinates.
    QRectF pillRect(const QRectF& row) const;
    FeedChrome& chrome() { return chrome_; }

    // Runs a tap (long: a press held 500 ms or a right click) on a post row at
    // a point in the row's coordinates.
    void tapPost(const QModelIndex& index, QPointF at, bool longPress);

private:
    FeedModel* model() const;
    qreal width() const;
    void menuChanged();
    void repaintPost(const QString& id);
    void paintCover(QPainter& p, const QRectF& r) const;
    void paintPill(QPainter& p, const QRectF& r) const;
    void paintFooter(QPainter& p, const QRectF& r) const;
    int footerHeight() const;

    QPointer<QListView> view_;
    QPointer<MomentsHost> host_;
    FeedChrome chrome_;
    QPointer<QWidget> page_;
    QSet<QString> unfolded_;
    // The latest layout of each post and what it was made for: a new copy,
    // width, fold or theme replaces it, so the cache holds one per post.
    struct MadeTile {
        int version = -1;
        int width = 0;
        bool unfolded = false;
        Brightness brightness = Brightness::Light;
        TileLayout layout;
    };
    mutable QHash<QString, MadeTile> layouts_;
    std::optional<QString> open_;   // the post whose popup opens or is open
    std::optional<QString> closing_;
    QVariantAnimation anim_;
    QElapsedTimer pressed_;
    QPoint pressAt_;
};

} // namespace kesh::ui::moments
