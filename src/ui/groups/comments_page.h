#pragma once

#include <QJsonObject>
#include <QListView>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

#include "openim/client/message_records.h"
#include "src/api/channels/channel_records.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kesh::im {
class Im;
}

namespace kesh::ui::groups {

class CommentFeed;
class CommentRowDelegate;
struct CommentRowHit;

// What the comments page asks of the business API, on the channel's group.
struct CommentsDeps {
    std::function<QCoro::Task<api::CommentPage>(QString groupID, qint64 seq, qint64 before)> page;
    std::function<QCoro::Task<QMap<qint64, api::ChannelStat>>(QString groupID, QList<qint64> seqs)> stats;
    std::function<QCoro::Task<api::ChannelComment>(QString groupID, qint64 seq, QString text, QString replyTo)> add;
    std::function<QCoro::Task<>(QString groupID, QString commentID)> remove;
    std::function<QCoro::Task<>(QString groupID, QString userID)> ban;
    std::function<QCoro::Task<api::Reactions>(QString groupID, QString commentID, QString emoji)> reactComment;
    std::function<QCoro::Task<api::Reactions>(QString groupID, qint64 seq, QString emoji)> reactPost;
    std::function<QCoro::Task<>(QJsonObject body)> report;
    // The signed-in user; empty when nobody is.
    QString me;

    static CommentsDeps fromIm(im::Im* im);
};

// The post a comments page shows.
struct CommentsTarget {
    QString groupID;
    qint64 seq = 0;
    openim::Message post;
    std::optional<api::ChannelStat> stat;
    QString channelName, channelFace;
};

// The list of comments: painted rows, taps on their parts, the menu by a
// secondary click or a press held on a row.
class CommentListView : public QListView {
    Q_OBJECT
public:
    CommentListView(CommentFeed* feed, CommentRowDelegate* delegate, QWidget* parent);
    // The height of every row, so that the page's scroll area scrolls it.
    void fitHeight();
    QRect rowRect(int row) const { return visualRect(model()->index(row, 0)); }

signals:
    void hit(int row, const CommentRowHit& what);
    void menuAsked(int row);
    void likeHeld(int row);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    std::optional<CommentRowHit> hitAt(QPoint pos, int* row) const;

    CommentFeed* feed_;
    CommentRowDelegate* delegate_;
    // The rows' heights when last fitted.
    QList<int> heights_;
    QTimer hold_;
    int pressedRow_ = -1;
    bool held_ = false;
};

// One channel post with its reactions and comments: comment, reply, react,
// and with administrator rights delete and ban.
class CommentsPage : public QWidget {
    Q_OBJECT
public:
    CommentsPage(CommentsTarget target, CommentsDeps deps, QWidget* parent = nullptr);
    ~CommentsPage() override;

    const CommentFeed& feed() const { return *feed_; }
    const api::ChannelStat& stat() const { return stat_; }
    bool loaded() const { return loaded_; }
    bool loading() const { return loading_; }
    bool failed() const { return failed_; }
    bool sending() const { return sending_; }
    bool open() const { return open_; }
    qint64 role() const { return role_; }
    const std::optional<api::ChannelComment>& replyTarget() const { return reply_; }
    CommentListView* list() const { return list_; }

    // The entries of a comment's menu, as their text keys, in order.
    QStringList menuEntries(const api::ChannelComment& c) const;

    QCoro::Task<> loadPage(bool more);
    QCoro::Task<> send();
    QCoro::Task<> reactComment(QString commentID, QString emoji);
    QCoro::Task<> reactPost(QString emoji);
    QCoro::Task<> openMenu(int row);
    void replyTo(const api::ChannelComment& c);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> loadStats();
    QCoro::Task<> deleteComment(api::ChannelComment c);
    QCoro::Task<> banAuthor(api::ChannelComment c);
    QCoro::Task<> pickCommentReaction(QString commentID);
    void openGallery();
    void refresh();
    void scrolled();
    void fitField(int fieldWidth);

    CommentsTarget target_;
    CommentsDeps deps_;
    CommentFeed* feed_ = nullptr;
    CommentRowDelegate* delegate_ = nullptr;
    api::ChannelStat stat_;
    std::optional<api::ChannelComment> reply_;
    bool loaded_ = false, loading_ = false, failed_ = false, sending_ = false, open_ = false;
    qint64 role_ = 0;

    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    // What the reactions bar and the part under the list show, as last built.
    enum class Below { Nothing, Loading, Retry, Empty, More };
    Below shownBelow_ = Below::Nothing;
    std::optional<std::pair<api::Reactions, bool>> shownReactions_;
    QWidget* reactions_ = nullptr;
    CommentListView* list_ = nullptr;
    QWidget* below_ = nullptr;
    QLabel* bar_ = nullptr;
    QWidget* composer_ = nullptr;
    QWidget* replyLine_ = nullptr;
    QLabel* replyName_ = nullptr;
    QPlainTextEdit* field_ = nullptr;
    QPushButton* send_ = nullptr;
};

} // namespace kesh::ui::groups
