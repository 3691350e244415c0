#pragma once

#include <QFont>
#include <QHash>
#include <QRectF>
#include <QSet>
#include <QStyledItemDelegate>

#include "src/api/channels/channel_records.h"
#include "src/ui/post/comment_stack.h"
#include "src/ui/post/reaction_bar.h"

namespace kesh::ui::groups {

// One comment row of the comments page, laid out at a width: avatar, name and
// time, the quoted chain, the text, the reaction chips and the reply link,
// and the menu button on the right.
struct CommentRowLayout {
    QRectF avatar, name, time, stack, text, chips, reply, more;
    QStringList textLines;
    post::CommentStackLayout chain;
    post::ReactionBarLayout reactions;
    int height = 0;
};

struct CommentRowOptions {
    bool expanded = false;  // the chain shows every layer
    bool hoverChips = false; // the chips of every emoji (pointer over the row, reactions taken)
    bool replyLink = false;
    bool operator==(const CommentRowOptions&) const = default;
};

CommentRowLayout layoutCommentRow(const api::ChannelComment& c, qreal width, const QFont& base, const CommentRowOptions& o);

struct CommentRowHit {
    enum class Kind { None, Chip, Reply, More, Expand };
    Kind kind = Kind::None;
    QString emoji;
    bool operator==(const CommentRowHit&) const = default;
};
CommentRowHit hitCommentRow(const CommentRowLayout& layout, QPointF at);

class CommentFeed;

// Paints the comment rows of a CommentFeed. The page tells it which chains
// are expanded, which row the pointer is over and whether reactions and
// replies are taken.
class CommentRowDelegate : public QStyledItemDelegate {
public:
    CommentRowDelegate(CommentFeed* feed, QObject* parent);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The row's layout, kept until the row, the options, the width or the
    // font change; the reference holds until the next call.
    const CommentRowLayout& layoutAt(const QModelIndex& index, int width, const QFont& base) const;

    QSet<QString> expanded;
    QString hovered;
    bool reacting = false;
    bool replying = false;

private:
    // Layouts already made, by comment id and options, for one width and font;
    // a comment's entries go when the feed changes its row.
    struct CachedLayout {
        CommentRowOptions options;
        CommentRowLayout layout;
    };
    CommentFeed* feed_;
    mutable QHash<QString, QList<CachedLayout>> layouts_;
    mutable int layoutWidth_ = -1;
    mutable QFont layoutFont_;
};

} // namespace kesh::ui::groups
