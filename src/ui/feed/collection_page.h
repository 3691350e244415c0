#pragma once

#include "src/api/moments/moment_records.h"
#include "src/api/square/feed_records.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QScrollArea;

namespace kesh::square {
class CollOrder;
}

namespace kesh::ui {
class PageHeader;
}

namespace kesh::ui::feed {

// "name · i/n": a note's place in its collection.
QString collLine(const kesh::api::CollRef& ref);

// A collection chosen for a note being composed: an existing one (with its
// id) or a new one to be made under name.
struct CollChoice {
    std::optional<QString> id;
    QString name;
    bool operator==(const CollChoice&) const = default;
};

// One collection with its notes in order. Its owner moves notes up and down
// (shown at once, one order request at a time), removes notes, renames and
// deletes it.
class CollectionPage : public QWidget {
    Q_OBJECT
public:
    explicit CollectionPage(QString id, QWidget* parent = nullptr);

    bool loading() const { return loading_; }
    bool mine() const;
    const QString& name() const { return name_; }
    QStringList order() const;
    kesh::square::CollOrder* sender() const { return order_; }

    void move(int index, int step);

private:
    QCoro::Task<> load();
    QCoro::Task<> rename();
    QCoro::Task<> removeNote(QString noteId);
    QCoro::Task<> deleteIt();
    void rebuild();
    void showOrder(const QStringList& ids);

    QString id_;
    QString name_;
    QString owner_;
    QList<kesh::api::MomentPost> notes_;
    bool loading_ = true;
    std::optional<QString> error_;
    PageHeader* header_;
    QLabel* status_;
    QScrollArea* scroll_;
    kesh::square::CollOrder* order_ = nullptr;
    bool rebuildSoon_ = false;
};

// A user's collections as a strip of cards; takes no space while there are none.
class CollectionShelf : public QWidget {
    Q_OBJECT
public:
    explicit CollectionShelf(QString userId, QWidget* parent = nullptr);
    const QList<kesh::api::CollSummary>& collections() const { return colls_; }

private:
    QCoro::Task<> load(QString userId);
    void build();

    QList<kesh::api::CollSummary> colls_;
};

// The collection sheet over context: the chosen collection, none for no
// collection, or current unchanged when the sheet is dismissed.
QCoro::Task<std::optional<CollChoice>> pickCollection(QWidget* context, std::optional<CollChoice> current);

} // namespace kesh::ui::feed
