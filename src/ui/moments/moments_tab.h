#pragma once

#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <optional>

#include "src/im/moments/post_list.h"
#include "src/ui/moments/moments_host.h"

class QListView;

namespace kesh::ui::home {
class PullRefresh;
}

namespace kesh::ui::moments {

class CommentBar;
class FeedDelegate;
class FeedModel;

// How the composer opens: empty, with the picture picker, or with the camera.
enum class ComposeStart { text, gallery, camera };

// The menu of the moments pages: inbox (with the unread count), my album,
// settings and tags; its badge shows the unread count ("99+" from 100).
class MomentsMenuButton : public QToolButton {
    Q_OBJECT
public:
    explicit MomentsMenuButton(QWidget* parent = nullptr);
    // The badge's text: "" below 1, the digits up to 99, else "99+".
    static QString badgeText(qint64 unread);

protected:
    void paintEvent(QPaintEvent* e) override;
};

// The camera button: a tap asks how to start the composer, a long press
// opens an empty one.
class ComposeButton : public QToolButton {
    Q_OBJECT
public:
    explicit ComposeButton(QWidget* parent = nullptr);
};

// Asks how to start (pictures or text only) and opens the composer.
QCoro::Task<> startCompose(QWidget* context);
// Asks for a new cover picture, uploads it and saves it in the settings.
QCoro::Task<> changeCover(QWidget* context);
// Opens the composer of a moment directly.
void openComposer(QWidget* context, ComposeStart start);

// The friends' moments: the cover, the new-messages pill, the feed in pages
// of 20 with its footer, and the comment bar while a comment is written. It
// loads when first shown, and again when shown with new posts announced or
// for another user.
class MomentsTab : public QWidget {
    Q_OBJECT
public:
    explicit MomentsTab(QWidget* parent = nullptr);

    kesh::im::PostList* list() const { return list_; }
    MomentsHost* host() const { return host_; }
    QListView* view() const { return view_; }
    FeedModel* model() const { return model_; }
    FeedDelegate* delegate() const { return delegate_; }
    CommentBar* commentBar() const { return bar_; }
    // Reloads the badge and the first page, then marks the feed seen.
    QCoro::Task<> refresh();

private:
    void opened();
    // The stories row as the index widget of its lead row.
    void placeRings();
    void scrolled();

    kesh::im::PostList* list_;
    MomentsHost* host_;
    QListView* view_;
    FeedModel* model_;
    FeedDelegate* delegate_;
    CommentBar* bar_;
    home::PullRefresh* pull_ = nullptr;
    std::optional<QString> loadedFor_;
};

// The friends' moments as a page of its own (the home frame never offers the
// moments tab in a bar): a title bar with the menu and compose buttons over a
// MomentsTab, marked as the shown moments tab while it is visible.
class MomentsFeedPage : public QWidget {
    Q_OBJECT
public:
    explicit MomentsFeedPage(QWidget* parent = nullptr);
    ~MomentsFeedPage() override;
    MomentsTab* tab() const { return tab_; }

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    MomentsTab* tab_;
};

} // namespace kesh::ui::moments
