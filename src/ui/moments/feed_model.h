#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>

#include "src/api/moments/moment_records.h"
#include "src/im/moments/post_list.h"

namespace kesh::ui::moments {

// The rows of a list of posts: optional lead rows (the tab's cover and
// new-messages pill), one row per post of a PostList and the footer. Each new
// list of posts becomes row inserts, moves, updates and removals by post ID;
// only the first fill resets.
class FeedModel : public QAbstractListModel {
    Q_OBJECT
public:
    // RingsRow holds an index widget (the stories row); the delegate only sizes it.
    enum Kind { CoverRow, PillRow, PostRow, FooterRow, RingsRow };
    enum Roles { KindRole = Qt::UserRole + 1, IdRole, VersionRole };

    FeedModel(kesh::im::PostList* list, QList<Kind> lead, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    Kind kindAt(int row) const;
    // The post of a post row, else none.
    const kesh::api::MomentPost* postAt(int row) const;
    int rowOf(const QString& postID) const; // -1 when absent
    int footerRow() const { return footer_ ? rowCount() - 1 : -1; }
    // A list without the footer row (a page of one post).
    void dropFooter();
    kesh::im::PostList* list() const { return list_; }
    // Repaints a lead row or the footer (their content lives outside the model).
    void touch(Kind kind);
    // Repaints every post row (names and faces arrived).
    void touchPosts();

private:
    void sync();

    struct Row {
        kesh::api::MomentPost post;
        int version = 0;
    };
    QPointer<kesh::im::PostList> list_;
    QList<Kind> lead_;
    QList<Row> rows_;
    bool filled_ = false;
    bool footer_ = true;
    int versions_ = 0;
};

} // namespace kesh::ui::moments
