#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

#include "src/api/moments/moment_records.h"
#include "src/im/moments/post_list.h"

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;

namespace kesh::ui::moments {

class CommentBar;
class FeedModel;
class FeedDelegate;
class MomentsHost;

// One moment with its likes and comments, the feed's tile and comment bar; it
// follows later changes of the post and turns into "gone" when it is deleted.
class MomentDetailPage : public QWidget {
    Q_OBJECT
public:
    MomentDetailPage(QString id, std::optional<kesh::api::MomentPost> post, QWidget* parent = nullptr);

    bool gone() const { return gone_; }
    kesh::im::PostList* list() const { return list_; }
    QListView* view() const { return view_; }
    FeedDelegate* delegate() const { return delegate_; }
    MomentsHost* host() const { return host_; }
    QPushButton* retryButton() const { return retry_; }
    // What the page shows: "post", "gone", "loading" or "error".
    QString showing() const;

private:
    QCoro::Task<kesh::im::PostPage> fetch();
    void update();

    QString id_;
    bool gone_ = false;
    kesh::im::PostList* list_;
    MomentsHost* host_;
    QStackedWidget* stack_;
    QListView* view_;
    FeedModel* model_;
    FeedDelegate* delegate_;
    QLabel* goneLabel_;
    QLabel* errorLabel_;
    QPushButton* retry_;
    CommentBar* bar_;
};

} // namespace kesh::ui::moments
