#pragma once

#include <QFont>
#include <QRectF>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

#include "src/api/channels/channel_records.h"
#include "src/im/channels/post_display.h"
#include "src/ui/post/comment_stack.h"
#include "src/ui/post/reaction_bar.h"

class QPainter;

namespace kesh {
struct Tg;
}

namespace kesh::ui::post {

// What the tail under a channel post shows.
struct PostTailInput {
    channels::PostTail tail;
    std::optional<api::ChannelStat> stat;
    QString signature;          // the author's name when the channel signs posts
    bool canOpenComments = false; // an open-comments action is given
    bool canReactPost = false;    // a post-reaction action is given
    bool canReactLatest = false;  // a latest-comment reaction action is given
};

// One latest comment as laid out in the panel.
struct LatestCommentLayout {
    QString commentID;
    QString name;
    QRectF nameRect;
    CommentStackLayout chain; // relative to chainOrigin
    QPointF chainOrigin;
    QStringList textLines;
    QRectF textRect;
    ReactionBarLayout chips; // relative to chipsOrigin
    QPointF chipsOrigin;
};

// The footer, reaction bar and latest-comments panel of a post, as a bubble
// delegate paints and hit-tests them (coordinates relative to the tail).
struct PostTailLayout {
    // Footer items: the signature, the eye with the views, the comment link.
    QString signature;
    QRectF signatureRect;
    QString views;
    QRectF viewsRect; // eye icon and number
    QString commentLink;
    std::optional<QRectF> commentLinkRect;
    ReactionBarLayout bar;
    QPointF barOrigin;
    std::optional<QRectF> panel;
    QList<LatestCommentLayout> comments;
    QString seeAll;
    std::optional<QRectF> seeAllRect;
    QSizeF size;
    // What the view drew differently (hover chips, open chains), for caches.
    QString viewKey;
};

// How the owner's view draws a tail: the latest comment whose reaction row
// the pointer is over (it gets the hover chips when the input takes
// latest-comment reactions), and the latest comments whose quoted chain was
// opened by its marker.
struct PostTailView {
    QString hoverComment;
    QSet<QString> openChains;
    bool operator==(const PostTailView&) const = default;
};

PostTailLayout layoutPostTail(const PostTailInput& input, qreal width, const QFont& base, const PostTailView& view = {});
void paintPostTail(QPainter& p, const PostTailLayout& layout, QPointF origin, const Tg& pal, const QFont& base);

struct PostTailHit {
    // PickComment: the emoji sheet for a latest comment (a long press or a
    // secondary click on its like chip); OpenChain: the marker of a latest
    // comment's collapsed quoted chain.
    enum class Kind { None, OpenComments, ReactPost, AddReaction, ReactComment, PickComment, OpenChain };
    Kind kind = Kind::None;
    QString emoji;
    QString commentID;
    bool operator==(const PostTailHit&) const = default;
};
// What a point (relative to the tail) hits; actions the input lacks are inert.
PostTailHit hitPostTail(const PostTailInput& input, const PostTailLayout& layout, QPointF at);
// What a long press or a secondary click at a point starts: PickComment on a
// latest comment's like chip, nothing elsewhere.
PostTailHit holdPostTail(const PostTailInput& input, const PostTailLayout& layout, QPointF at);
// The latest comment whose reaction row (the panel's width, the chips'
// height) holds the point, when the input takes latest-comment reactions.
QString latestChipsRowAt(const PostTailInput& input, const PostTailLayout& layout, QPointF at);

// The tail as a widget for pages that are not painted lists.
class ChannelPostTail : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> openComments;
        std::function<void(const QString& emoji)> reactPost;
        std::function<void(const api::ChannelComment& comment, const QString& emoji)> reactLatest;
    };
    ChannelPostTail(channels::PostTail tail, std::optional<api::ChannelStat> stat, QString signature, Actions actions,
                    QWidget* parent = nullptr);

    const PostTailLayout& tailLayout() const { return layout_; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void setView(PostTailView view);

    PostTailInput input_;
    Actions actions_;
    PostTailView view_;
    PostTailLayout layout_;
};

} // namespace kesh::ui::post
