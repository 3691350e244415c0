#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QStyledItemDelegate>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "openim/client/conversation_records.h"
#include "src/api/favorites/favorite_records.h"
#include "src/im/im_timer.h"

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;

namespace kesh::ui::home {
class PullRefresh;
}

namespace kesh::ui {

// The name of the drawn icon of a favourite's kind, in its leading circle.
QString favoriteKindIcon(const QString& kind);
// The row's second line: the sender and when it was saved, as the chat list
// says it (the time today, a weekday within a week, else the date), joined.
QString favoriteSubtitle(const api::Favorite& favorite, const QDateTime& now);
QString favoriteSubtitle(const api::Favorite& favorite);
// The thumbnail address of an image favourite, none for other kinds or a
// stored message without a usable picture.
std::optional<QString> favoriteThumbUrl(const api::Favorite& favorite);

// The favourites in the order the server gave them.
class FavoritesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { FavoriteRole = Qt::UserRole + 1, ThumbRole };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void setItems(QList<api::Favorite> items);
    const QList<api::Favorite>& items() const { return items_; }
    // Drops every entry with the ID.
    void removeId(const QString& id);
    // A loaded thumbnail (null: it failed to load).
    void setThumb(const QString& url, const QImage& image);

private:
    QList<api::Favorite> items_;
    QHash<QString, QImage> thumbs_;
};

// Paints one favourite: the kind's circle or the thumbnail, the summary (at
// most three lines) and the sender and date line.
class FavoriteDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The favourites saved on the server, with a search field and kind chips. In
// pick mode a tap closes the page with the favourite's stored message; else a
// tap offers to send it to a chat or to delete it.
class FavoritesPage : public QWidget {
    Q_OBJECT
public:
    struct Deps {
        std::function<QCoro::Task<QList<api::Favorite>>(QString kind, QString q)> load;
        std::function<QCoro::Task<QJsonValue>(QString id)> remove;
        std::function<QCoro::Task<std::optional<openim::ConversationInfo>>(QWidget* context)> pickConversation;
        // Sends the stored message to the conversation; false when the outbox refused it.
        std::function<QCoro::Task<bool>(openim::ConversationInfo to, QJsonObject message)> send;
        std::function<QCoro::Task<QImage>(QString url)> thumb;  // none: no thumbnails
        im::TimerFactory timers;                                // none: the event loop's
        static Deps fromIm();
    };

    FavoritesPage(Deps deps, bool pick, bool embedded, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return search_; }
    QPushButton* chip(const QString& kind) const;
    QListView* list() const { return list_; }
    FavoritesModel* model() const { return model_; }
    // Pulling the list down at its top loads it again (what another device saved).
    home::PullRefresh* pull() const { return pull_; }
    // The text shown in place of the list ("" while the list shows).
    QString emptyText() const;
    bool loading() const { return loading_; }

    QCoro::Task<> load();
    // The row's action (tests: also by index).
    QCoro::Task<> tap(api::Favorite favorite);

private:
    void showBody();
    void chooseKind(const QString& kind);
    QCoro::Task<> sendTo(openim::ConversationInfo to, api::Favorite favorite);
    QCoro::Task<> removeItem(api::Favorite favorite);
    QCoro::Task<> loadThumb(QString url);

    Deps deps_;
    bool pick_;
    QLineEdit* search_ = nullptr;
    QWidget* chips_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QLabel* empty_ = nullptr;
    QListView* list_ = nullptr;
    FavoritesModel* model_ = nullptr;
    home::PullRefresh* pull_ = nullptr;
    std::unique_ptr<im::Timer> searchTimer_;
    QString kind_;
    bool loading_ = true;
    quint64 loadGen_ = 0;
};

// The me tab's collection: the favourite messages and, once the square's
// saved notes exist ("savedNotes" page), those beside them.
class SavedPage : public QWidget {
    Q_OBJECT
public:
    // savedNotes: the square tab's body, none hides the tab strip.
    SavedPage(FavoritesPage::Deps deps, std::function<QWidget*()> savedNotes, QWidget* parent = nullptr);
    FavoritesPage* favorites() const { return favorites_; }

private:
    FavoritesPage* favorites_ = nullptr;
};

} // namespace kesh::ui
