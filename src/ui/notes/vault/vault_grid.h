#pragma once

#include "src/api/vault/vault_records.h"

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

namespace kesh::ui::notes {

// The vault's items, keyed by item id, with what each cell shows: its opened
// thumbnail (or none once loading failed or it has none) and whether it is a
// video. Thumbnails and metadata are asked for once per unlocked stay.
class VaultGridModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { IdRole = Qt::UserRole + 1, ThumbRole, ThumbDoneRole, VideoRole };
    // Starts loading an item's thumbnail and metadata (the view answers with thumbReady/metaReady).
    using Request = std::function<void(const api::VaultItem& item)>;
    explicit VaultGridModel(Request request, QObject* parent = nullptr);

    void setItems(QList<api::VaultItem> items);
    void prepend(const api::VaultItem& item);
    void removeItem(const QString& id);
    // Forgets every item and everything opened (a lock).
    void clear();
    void thumbReady(const QString& id, std::optional<QImage> thumb);
    void metaReady(const QString& id, bool video);
    const QList<api::VaultItem>& items() const { return items_; }
    bool thumbDone(const QString& id) const { return thumbs_.contains(id); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    void changed(const QString& id);
    Request request_;
    QList<api::VaultItem> items_;
    QHash<QString, std::optional<QImage>> thumbs_;
    QHash<QString, bool> video_;
    mutable QSet<QString> asked_;
};

// A square cell: the thumbnail cropped to fill, a symbol when there is none,
// a play mark over videos.
class VaultCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kCell = 130;
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace kesh::ui::notes
