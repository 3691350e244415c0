/*
 * Shows a channel post with its reactions and comments and a bottom part for writing, and carries
 * out what the user does there. CommentsPage sends its requests through the functions in
 * CommentsDeps. Its coroutines change the shared state (the feed, open_, role_, stat_, reply_),
 * and refresh brings the widgets in line with it. CommentListView stands at its full height inside
 * the page's scroll area and reports clicks, holds and menu requests as signals. The page can be
 * destroyed during a co_await, so the coroutines check a QPointer to it before they touch its
 * members again.
 */
#include "src/ui/groups/comments_page.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "src/api/biz_api.h"
#include "src/api/channels/channels_client.h"
#include "src/api/support/support_client.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/theme/tg.h"
#include "src/ui/groups/channel_post_card.h"
#include "src/ui/groups/choice_sheet.h"
#include "src/ui/groups/comment_feed.h"
#include "src/ui/groups/comment_row.h"
#include "src/ui/groups/info_rows.h"
#include "src/ui/message/media_items.h"
#include "src/ui/message/report_sheet.h"
#include "src/ui/post/comment_reactions.h"
#include "src/ui/post/reaction_bar.h"
#include "src/ui/post/reaction_picker.h"
#include "src/ui/viewer/media_gallery.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/comment_input_bar.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/toast.h"
#include "src/ui/widgets/line_icons.h"

namespace kesh::ui::groups {

namespace {

// Distance from the end of the scroll range at which the next page loads by itself.
constexpr int kCommentsAutoLoadPx = 300;
// Counted in QString units (UTF-16), so a character outside the basic plane, as many emoji are,
// counts as two.
constexpr int kCommentMaxChars = 1000;

// Takes a rebuilt part out of the page; it may be the button whose click is
// being handled, so it goes on a later turn.
void dropCommentsPart(QWidget*& part)
{
    if (!part)
        return;
    // Leaving the parent takes the part out of the layout at once, so its replacement can be
    // inserted in the same call while the deletion waits.
    part->hide();
    part->setParent(nullptr);
    part->deleteLater();
    // The reference clears the page's own member, which refresh tests to see whether the part has
    // to be made.
    part = nullptr;
}

} // namespace

// The functions keep the plain pointer, so im must outlive each copy of the result.
CommentsDeps CommentsDeps::fromIm(im::Im* im)
{
    CommentsDeps d;
    d.page = [im](QString g, qint64 seq, qint64 before) { return im->biz().channels().channelComments(g, seq, before); };
    d.stats = [im](QString g, QList<qint64> seqs) { return im->biz().channels().channelStats(g, seqs); };
    d.add = [im](QString g, qint64 seq, QString text, QString replyTo) {
        return im->biz().channels().addChannelComment(g, seq, text, replyTo);
    };
    // The wrapper drops any result of the request. The capture belongs to the function object and
    // not to the coroutine, so im is read before the first co_await and must not be used after it.
    d.remove = [im](QString g, QString id) -> QCoro::Task<> {
        auto removing = im->biz().channels().deleteChannelComment(g, id);
        co_await std::move(removing);
    };
    d.ban = [im](QString g, QString user) -> QCoro::Task<> {
        auto banning = im->biz().channels().setChannelCommentBan(g, user);
        co_await std::move(banning);
    };
    d.reactComment = [im](QString g, QString id, QString emoji) { return im->biz().channels().reactChannelComment(g, id, emoji); };
    d.reactPost = [im](QString g, qint64 seq, QString emoji) { return im->biz().channels().reactChannelPost(g, seq, emoji); };
    d.report = [im](QJsonObject body) -> QCoro::Task<> {
        auto reporting = im->biz().support().report(std::move(body));
        co_await std::move(reporting);
    };
    // Read once, here. It is empty when there is no user id, and the page then treats no comment
    // as the user's own.
    d.me = im->userID().value_or(QString());
    return d;
}

// ---- the list ----

CommentListView::CommentListView(CommentFeed* feed, CommentRowDelegate* delegate, QWidget* parent)
    : QListView(parent), feed_(feed), delegate_(delegate)
{
    setObjectName(QStringLiteral("comments"));
    setModel(feed);
    setItemDelegate(delegate);
    setMouseTracking(true);
    setSelectionMode(NoSelection);
    setFrameShape(QFrame::NoFrame);
    setUniformItemSizes(false);
    setResizeMode(Adjust);
    // The list is made as tall as its rows by fitHeight, and scrolling is left to the page's
    // scroll area.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The rows lie on the page's own background.
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    viewport()->setAutoFillBackground(false);
    hold_.setSingleShot(true);
    hold_.setInterval(500);
    // A press held for half a second. held_ makes the release that follows count as no click, so a
    // hold does not also trigger a tap.
    connect(&hold_, &QTimer::timeout, this, [this] {
        if (pressedRow_ < 0)
            return;
        held_ = true;
        int row = -1;
        // The pointer is looked up when the time is up, not at the press. Without a frame, the
        // list's own coordinates are also those of its viewport, which hitAt expects.
        const std::optional<CommentRowHit> h = hitAt(mapFromGlobal(QCursor::pos()), &row);
        // Holding the like chip asks for the choice of emoji; holding anywhere else on the row
        // asks for its menu.
        if (h && h->kind == CommentRowHit::Kind::Chip && h->emoji == post::commentLikeEmoji())
            emit likeHeld(pressedRow_);
        else
            emit menuAsked(pressedRow_);
    });
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(feed, signal, this, &CommentListView::fitHeight);
    connect(feed, &QAbstractItemModel::modelReset, this, &CommentListView::fitHeight);
    connect(feed, &QAbstractItemModel::dataChanged, this, &CommentListView::fitHeight);
    // Avatars arrive after the rows were first painted. They change no height, so a repaint is
    // enough.
    connect(&AvatarPictures::I(), &AvatarPictures::ready, viewport(), [this] { viewport()->update(); });
}

void CommentListView::fitHeight()
{
    // The rows are placed again only when a height other than those of rows
    // just appended changed: the view places appended rows by itself.
    QList<int> heights;
    heights.reserve(feed_->rowCount());
    int total = 0;
    for (int i = 0; i < feed_->rowCount(); ++i) {
        // Asks for each row's layout; the delegate's cache keeps this cheap when only one row has
        // changed.
        heights.append(delegate_->layoutAt(feed_->index(i), viewport()->width(), font()).height);
        total += heights.last();
    }
    // Old heights 60, 80 and new ones 60, 80, 70 count as appended. A row that grew from 80 to 90,
    // or a list that became shorter, does not match and is laid out again.
    const bool appended = heights.size() >= heights_.size() && std::equal(heights_.cbegin(), heights_.cend(), heights.cbegin());
    heights_ = std::move(heights);
    if (!appended)
        doItemsLayout();
    // A new height can bring a resizeEvent, which calls fitHeight again. At an unchanged width
    // that pass finds the same total and stops here.
    if (height() != total)
        setFixedHeight(total);
    viewport()->update();
}

// Takes a point in viewport coordinates. Outside the rows it returns nothing and leaves *row as it
// was, which is why callers start it at -1.
std::optional<CommentRowHit> CommentListView::hitAt(QPoint pos, int* row) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return std::nullopt;
    *row = index.row();
    const QRect rect = visualRect(index);
    const CommentRowLayout l = delegate_->layoutAt(index, rect.width(), font());
    return hitCommentRow(l, QPointF(pos - rect.topLeft()));
}

void CommentListView::mousePressEvent(QMouseEvent* e)
{
    const QModelIndex index = indexAt(e->position().toPoint());
    // Another button, or a press below the last row, gives -1, for which neither a hold nor a
    // click is reported.
    pressedRow_ = e->button() == Qt::LeftButton && index.isValid() ? index.row() : -1;
    held_ = false;
    if (pressedRow_ >= 0)
        hold_.start();
    QListView::mousePressEvent(e);
}

void CommentListView::mouseReleaseEvent(QMouseEvent* e)
{
    hold_.stop();
    // Read and cleared first, so that each way out of this method leaves the mark ready for the
    // next press.
    const bool held = held_;
    held_ = false;
    QListView::mouseReleaseEvent(e);
    if (held || e->button() != Qt::LeftButton)
        return;
    int row = -1;
    const std::optional<CommentRowHit> h = hitAt(e->position().toPoint(), &row);
    // A click needs press and release on the same row; which part was hit is decided by the
    // release alone.
    if (h && row == pressedRow_ && h->kind != CommentRowHit::Kind::None)
        emit hit(row, *h);
    pressedRow_ = -1;
}

void CommentListView::mouseMoveEvent(QMouseEvent* e)
{
    QListView::mouseMoveEvent(e);
    const QModelIndex index = indexAt(e->position().toPoint());
    // Kept as an id and not as a row number, so the hover stays with its comment when rows are
    // added above it.
    const QString id = index.isValid() ? feed_->comments().at(index.row()).id : QString();
    if (id != delegate_->hovered) {
        delegate_->hovered = id;
        // The hovered row shows more chips and may grow, but only while reactions are taken.
        // Otherwise its options stay the same and so do the heights.
        if (delegate_->reacting)
            fitHeight();
    }
}

void CommentListView::leaveEvent(QEvent* e)
{
    QListView::leaveEvent(e);
    if (!delegate_->hovered.isEmpty()) {
        delegate_->hovered.clear();
        if (delegate_->reacting)
            fitHeight();
    }
}

void CommentListView::contextMenuEvent(QContextMenuEvent* e)
{
    const QModelIndex index = indexAt(e->pos());
    if (index.isValid())
        emit menuAsked(index.row());
}

void CommentListView::resizeEvent(QResizeEvent* e)
{
    QListView::resizeEvent(e);
    // The width decides how the text and chips wrap, so a resize can change the height of any row.
    fitHeight();
}

// ---- the page ----

CommentsPage::CommentsPage(CommentsTarget target, CommentsDeps deps, QWidget* parent)
    : QWidget(parent), target_(std::move(target)), deps_(std::move(deps)), stat_(target_.stat.value_or(api::ChannelStat{}))
{
    const Tg& c = tg(this);
    QVBoxLayout* col = pageColumn(this, QStringLiteral("commentsPage"), t(QStringLiteral("channels.comments")));
    scroll_ = rowsArea(QStringLiteral("commentsScroll"), this, &column_);
    column_->setContentsMargins(12, 8, 12, 8);
    column_->setSpacing(8);
    col->addWidget(scroll_, 1);
    if (!target_.channelName.isEmpty()) {
        auto* header = new QWidget(scroll_->widget());
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new Avatar(target_.groupID, target_.channelName, target_.channelFace, 28, header));
        auto* name = new QLabel(target_.channelName, header);
        name->setObjectName(QStringLiteral("channelName"));
        name->setStyleSheet(QStringLiteral("font-weight: 700; color: %1;").arg(c.textPrimary.name(QColor::HexArgb)));
        row->addWidget(name, 1);
        column_->addWidget(header);
    }
    column_->addWidget(new ChannelPostCard(target_.post, [this] { openGallery(); },
                                          deps_.me.isEmpty() ? std::nullopt : std::optional(deps_.me), scroll_->widget()));
    // The delegate must exist before the list. Qt calls slots in the order they were connected, so
    // on a change the delegate first drops its stale layout and fitHeight then measures a new one.
    // The other way round, the list would keep the old height.
    feed_ = new CommentFeed(this);
    delegate_ = new CommentRowDelegate(feed_, this);
    list_ = new CommentListView(feed_, delegate_, scroll_->widget());
    column_->addWidget(list_);
    column_->addStretch(1);
    connect(list_, &CommentListView::hit, this, [this](int row, const CommentRowHit& h) {
        // A copy, because the handlers below can change the feed while the comment is still in
        // use.
        const api::ChannelComment comment = feed_->comments().at(row);
        switch (h.kind) {
        case CommentRowHit::Kind::Chip:
            if (open_ && role_ > 0) {
                // The task starts at once and runs on after this object is gone; the coroutine
                // itself handles errors and the end of the page.
                auto reacting = reactComment(comment.id, h.emoji);
                Q_UNUSED(reacting);
            }
            break;
        case CommentRowHit::Kind::Reply:
            replyTo(comment);
            break;
        case CommentRowHit::Kind::More: {
            auto opening = openMenu(row);
            Q_UNUSED(opening);
            break;
        }
        case CommentRowHit::Kind::Expand:
            // The id becomes part of the row's options, so the layout that fitHeight asks for next
            // is the expanded one.
            delegate_->expanded.insert(comment.id);
            list_->fitHeight();
            break;
        case CommentRowHit::Kind::None:
            break;
        }
    });
    connect(list_, &CommentListView::menuAsked, this, [this](int row) {
        auto opening = openMenu(row);
        Q_UNUSED(opening);
    });
    connect(list_, &CommentListView::likeHeld, this, [this](int row) {
        if (!open_ || role_ <= 0)
            return;
        auto picking = pickCommentReaction(feed_->comments().at(row).id);
        Q_UNUSED(picking);
    });
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, &CommentsPage::scrolled);

    // The bottom: a note bar, or the composer.
    bar_ = new QLabel(this);
    bar_->setObjectName(QStringLiteral("commentsBar"));
    bar_->setAlignment(Qt::AlignCenter);
    bar_->setFixedHeight(52);
    bar_->setStyleSheet(QStringLiteral("color: %1; background: %2;")
                            .arg(c.textSecondary.name(QColor::HexArgb), c.fillRaised.name(QColor::HexArgb)));
    col->addWidget(bar_);
    composer_ = new QWidget(this);
    composer_->setObjectName(QStringLiteral("commentComposer"));
    auto* composerCol = new QVBoxLayout(composer_);
    composerCol->setContentsMargins(12, 6, 12, 8);
    replyLine_ = new QWidget(composer_);
    auto* replyRow = new QHBoxLayout(replyLine_);
    replyRow->setContentsMargins(0, 0, 0, 0);
    replyName_ = new QLabel(replyLine_);
    replyName_->setObjectName(QStringLiteral("replyingTo"));
    replyName_->setStyleSheet(QStringLiteral("color: %1;").arg(c.accent.name(QColor::HexArgb)));
    replyRow->addWidget(replyName_, 1);
    auto* cancelReply = new QPushButton(replyLine_);
    cancelReply->setIcon(lineIcon(QStringLiteral("close"), c.textSecondary, 18));
    cancelReply->setObjectName(QStringLiteral("cancelReply"));
    cancelReply->setToolTip(t(QStringLiteral("common.cancel")));
    cancelReply->setAccessibleName(t(QStringLiteral("common.cancel")));
    cancelReply->setFlat(true);
    connect(cancelReply, &QPushButton::clicked, this, [this] {
        // Only the target of the reply is dropped; the text already typed stays in the field.
        reply_.reset();
        refresh();
    });
    replyRow->addWidget(cancelReply);
    composerCol->addWidget(replyLine_);
    auto* fieldRow = new QHBoxLayout;
    field_ = new QPlainTextEdit(composer_);
    field_->setObjectName(QStringLiteral("commentField"));
    field_->setPlaceholderText(t(QStringLiteral("channels.commentPh")));
    field_->setAccessibleName(t(QStringLiteral("channels.commentPh")));
    field_->setTabChangesFocus(true);
    // The page's theme colours: the application palette stays light in a dark page.
    field_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; }")
                              .arg(c.sunken.name(QColor::HexArgb), c.textPrimary.name(QColor::HexArgb),
                                   c.hairline.name(QColor::HexArgb)));
    field_->installEventFilter(this);
    connect(field_, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = field_->toPlainText();
        if (text.size() > kCommentMaxChars) {
            // Without the blocker, setPlainText would enter this handler again. It also puts the
            // cursor at the start, so the cursor is moved back to the end for typing to go on.
            const QSignalBlocker block(field_);
            field_->setPlainText(text.left(kCommentMaxChars));
            field_->moveCursor(QTextCursor::End);
        }
        fitField(field_->width());
    });
    fitField(field_->width());
    fieldRow->addWidget(field_, 1);
    send_ = new QPushButton(t(QStringLiteral("common.send")), composer_);
    send_->setObjectName(QStringLiteral("send"));
    send_->setToolTip(t(QStringLiteral("common.send")));
    connect(send_, &QPushButton::clicked, this, [this] {
        auto sending = send();
        Q_UNUSED(sending);
    });
    fieldRow->addWidget(send_, 0, Qt::AlignBottom);
    composerCol->addLayout(fieldRow);
    col->addWidget(composer_);

    // Shows the loading state before the first request, since loadPage does not refresh until a
    // first load has ended.
    refresh();
    auto loading = loadPage(false);
    Q_UNUSED(loading);
    // Statistics handed over with the target save this request; until they arrive, the page works
    // with an empty ChannelStat.
    if (!target_.stat) {
        auto stats = loadStats();
        Q_UNUSED(stats);
    }
}

CommentsPage::~CommentsPage() = default;

// One line when empty, growing with the text up to four, then scrolling; the
// scroll bar shows only when the text runs past four lines.
void CommentsPage::fitField(int fieldWidth)
{
    const int lines = fieldLineCount(field_, fieldWidth, 5);
    field_->setVerticalScrollBarPolicy(lines > 4 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // Frame and document margin count at the top and the bottom. With a frame of 1, a margin of 4
    // and a line spacing of 17.5, six lines of text give 4 * 17.5 + 10 = 80.
    const int pad = 2 * (field_->frameWidth() + int(std::ceil(field_->document()->documentMargin())));
    field_->setFixedHeight(int(std::ceil(QFontMetricsF(field_->font()).lineSpacing() * std::min(lines, 4))) + pad);
}

bool CommentsPage::eventFilter(QObject* watched, QEvent* event)
{
    // The width decides how the text wraps. fitField sets only the height, so the resize it causes
    // finds the same line count and settles.
    if (watched == field_ && event->type() == QEvent::Resize)
        fitField(static_cast<QResizeEvent*>(event)->size().width());
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter sends, and returning true keeps the line break out of the field. With Shift held
        // the key goes on to the field and breaks the line.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            auto sending = send();
            Q_UNUSED(sending);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Brings the widgets in line with the state and can be called after any change to it: each part is
// compared with what is shown, so a call without changes rebuilds nothing visible.
void CommentsPage::refresh()
{
    const Tg& c = tg(this);
    // Only what changed is rebuilt: a page of comments arriving leaves the
    // post's reactions and the rows' heights alone.
    const bool taking = open_ && role_ > 0;
    // Both flags feed the row options, so a change of either can alter the row heights. They are
    // set before fitHeight below, which measures with them.
    const bool rowsChanged = delegate_->reacting != taking || delegate_->replying != taking;
    delegate_->reacting = taking;
    delegate_->replying = taking;
    // The post's reactions while comments are open.
    const std::optional<std::pair<api::Reactions, bool>> shownReactions =
        loaded_ && open_ ? std::optional(std::pair(stat_.reactions, role_ > 0)) : std::nullopt;
    // The second value of the pair says whether taps are taken, so a change of role rebuilds the
    // bar even when the reactions are the same. With nothing to show, reactions_ stays null and
    // this block has no effect.
    if (!reactions_ || shownReactions != shownReactions_) {
        dropCommentsPart(reactions_);
        shownReactions_ = shownReactions;
        if (shownReactions) {
            // Stays empty for a reader with role 0 or less, who sees the reactions without a
            // handler for taps.
            post::ReactionBar::OnReact onReact;
            if (role_ > 0)
                onReact = [this](const QString& emoji) {
                    auto reacting = reactPost(emoji);
                    Q_UNUSED(reacting);
                };
            reactions_ = new post::ReactionBar(stat_.reactions, onReact, true, scroll_->widget());
            reactions_->setObjectName(QStringLiteral("postReactions"));
            column_->insertWidget(column_->indexOf(list_), reactions_);
        }
    }
    list_->setVisible(open_ && feed_->rowCount() > 0);
    if (rowsChanged)
        list_->fitHeight();
    // Under the list, by state.
    const Below below = !loaded_                                  ? Below::Loading
                        : failed_ && feed_->rowCount() == 0       ? Below::Retry
                        : open_ && feed_->rowCount() == 0         ? Below::Empty
                        : open_ && !feed_->done() && loading_     ? Below::Loading
                        : open_ && !feed_->done()                 ? Below::More
                                                                  : Below::Nothing;
    // The retry button is for a failure with no rows listed. If an older page fails, the rows stay
    // and the state falls back to the button for more, which then serves as the retry. The second
    // condition makes a part that the state calls for but that does not exist yet.
    if (below != shownBelow_ || (below != Below::Nothing && !below_)) {
        dropCommentsPart(below_);
        shownBelow_ = below;
        switch (below) {
        case Below::Loading:
            below_ = loadingIndicator(scroll_->widget());
            break;
        case Below::Retry: {
            auto* retry = new QPushButton(t(QStringLiteral("common.retry")), scroll_->widget());
            retry->setObjectName(QStringLiteral("retry"));
            connect(retry, &QPushButton::clicked, this, [this] {
                auto loading = loadPage(false);
                Q_UNUSED(loading);
            });
            below_ = retry;
            break;
        }
        case Below::Empty:
            below_ = centredLine(QStringLiteral("commentsEmpty"), t(QStringLiteral("channels.commentsEmpty")), c.textSecondary,
                                 scroll_->widget());
            break;
        case Below::More: {
            auto* more = new QPushButton(t(QStringLiteral("channels.loadMore")), scroll_->widget());
            more->setObjectName(QStringLiteral("loadMore"));
            connect(more, &QPushButton::clicked, this, [this] {
                // A failed page stops the loading by scrolling; pressing the button lifts that
                // stop.
                failed_ = false;
                auto loading = loadPage(true);
                Q_UNUSED(loading);
            });
            below_ = more;
            break;
        }
        case Below::Nothing:
            break;
        }
        // Goes right after the list and so before the stretch that keeps the column's content at
        // the top.
        if (below_)
            column_->insertWidget(column_->indexOf(list_) + 1, below_, 0, Qt::AlignHCenter);
    }
    // The bottom bar.
    const bool composing = open_ && role_ > 0;
    bar_->setVisible(!composing);
    bar_->setText(open_ ? t(QStringLiteral("channels.commentsSubscribe")) : t(QStringLiteral("channels.commentsOff")));
    composer_->setVisible(composing);
    replyLine_->setVisible(reply_.has_value());
    if (reply_)
        replyName_->setText(t(QStringLiteral("channels.replyingTo"), {{QStringLiteral("name"), reply_->name}}));
    send_->setEnabled(!sending_);
}

// Loads the page after the cursor when more is true, otherwise starts again from the newest
// comments.
QCoro::Task<> CommentsPage::loadPage(bool more)
{
    // One load at a time: a call during another is dropped, so two answers cannot both move the
    // cursor.
    if (loading_)
        co_return;
    QPointer<CommentsPage> self(this);
    loading_ = true;
    failed_ = false;
    // Before the first load has ended, the loading indicator from the constructor is still in
    // place.
    if (loaded_)
        refresh();
    const qint64 before = more ? feed_->cursor() : 0;
    try {
        auto fetching = deps_.page(target_.groupID, target_.seq, before < 1 ? 0 : before);
        const api::CommentPage page = co_await std::move(fetching);
        if (!self)
            co_return;
        // Emptied only once the answer is here, so a failed reload leaves the listed comments
        // alone.
        if (!more)
            feed_->reset();
        feed_->addPage(page.comments);
        // Each page brings the current state of the thread, so a change of role or a closed thread
        // shows after any load.
        open_ = page.open;
        role_ = page.role;
    } catch (const std::exception&) {
        if (!self)
            co_return;
        // Keeps scrolled from asking for the failing page again at each movement; the buttons
        // still can.
        failed_ = true;
    }
    // Both are set before refresh, which reads them. loaded_ is also set after a failure, or the
    // page would stay on the indicator and offer no retry.
    loading_ = false;
    loaded_ = true;
    refresh();
}

QCoro::Task<> CommentsPage::loadStats()
{
    QPointer<CommentsPage> self(this);
    try {
        auto fetching = deps_.stats(target_.groupID, {target_.seq});
        const QMap<qint64, api::ChannelStat> stats = co_await std::move(fetching);
        // An answer without this post leaves the statistics as they were.
        if (!self || !stats.contains(target_.seq))
            co_return;
        stat_ = stats.value(target_.seq);
        refresh();
    } catch (const std::exception&) {
        // The statistics stay as they were.
    }
}

void CommentsPage::scrolled()
{
    QScrollBar* bar = scroll_->verticalScrollBar();
    // With a range up to 2000, the next page is fetched from 1701 on. After a failure, or with no
    // rows, loading is left to the buttons.
    if (bar->value() > bar->maximum() - kCommentsAutoLoadPx && open_ && !loading_ && !feed_->done() && !failed_
        && feed_->rowCount() > 0) {
        auto loading = loadPage(true);
        Q_UNUSED(loading);
    }
}

QCoro::Task<> CommentsPage::send()
{
    const QString text = field_->toPlainText().trimmed();
    // The disabled button alone is not enough, since the Enter key calls send directly. Text of
    // only spaces is not sent.
    if (text.isEmpty() || sending_)
        co_return;
    QPointer<CommentsPage> self(this);
    sending_ = true;
    send_->setEnabled(false);
    try {
        auto adding = deps_.add(target_.groupID, target_.seq, text, reply_ ? reply_->id : QString());
        const api::ChannelComment made = co_await std::move(adding);
        if (!self)
            co_return;
        // Cleared only after success, so the text is still there to be sent again when the request
        // fails.
        field_->clear();
        // Does nothing if a page loaded in the meantime already brought this comment.
        feed_->addNew(made);
        reply_.reset();
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        toast(this, errText(e));
    }
    // Reached after success and failure alike, so that refresh enables the button again.
    sending_ = false;
    refresh();
}

void CommentsPage::replyTo(const api::ChannelComment& c)
{
    // Checked here too, because the thread may have closed or the role changed while the menu was
    // open.
    if (!open_ || role_ <= 0)
        return;
    reply_ = c;
    refresh();
    // Comes after refresh, which makes sure that the composer is visible.
    field_->setFocus();
}

QStringList CommentsPage::menuEntries(const api::ChannelComment& c) const
{
    // Without a user id nothing is mine; the first test keeps a comment with an empty user id from
    // matching.
    const bool mine = !deps_.me.isEmpty() && c.userID == deps_.me;
    QStringList entries;
    if (open_ && role_ > 0)
        entries << QStringLiteral("components.messageMenu.reply");
    // Own comments can be deleted in any role, those of others from role 60 on. Another's comment
    // at role 60 in an open thread offers reply, delete, ban and report; one's own at role 20
    // offers reply and delete.
    if (mine || role_ >= 60)
        entries << QStringLiteral("common.delete");
    if (!mine && role_ >= 60)
        entries << QStringLiteral("channels.commentBan");
    if (!mine)
        entries << QStringLiteral("channels.commentReport");
    return entries;
}

QCoro::Task<> CommentsPage::openMenu(int row)
{
    if (row < 0 || row >= feed_->rowCount())
        co_return;
    QPointer<CommentsPage> self(this);
    // Copied because the feed may change while the sheet is open; the row number is not used after
    // this.
    const api::ChannelComment comment = feed_->comments().at(row);
    const QStringList entries = menuEntries(comment);
    QList<Choice> choices;
    const auto label = [](const QString& key) {
        if (key == QStringLiteral("components.messageMenu.reply"))
            return t(QStringLiteral("components.messageMenu.reply"));
        if (key == QStringLiteral("common.delete"))
            return t(QStringLiteral("common.delete"));
        if (key == QStringLiteral("channels.commentBan"))
            return t(QStringLiteral("channels.commentBan"));
        // The report text stands for any key not named above, so a new menu entry needs its own
        // case here.
        return t(QStringLiteral("channels.commentReport"));
    };
    // The button's object name is the last part of the key: "common.delete" gives "delete". Only
    // that entry is marked as dangerous.
    for (const QString& key : entries)
        choices.append({label(key), key.section(QLatin1Char('.'), -1), key == QStringLiteral("common.delete")});
    auto choosing = chooseFrom(this, QString(), choices, QStringLiteral("commentMenu"));
    const std::optional<int> chosen = co_await std::move(choosing);
    if (!self || !chosen)
        co_return;
    // Choices and entries were built in the same order, so the index fits both. An index out of
    // range gives an empty key, which matches no branch.
    const QString key = entries.value(*chosen);
    if (key == QStringLiteral("components.messageMenu.reply")) {
        replyTo(comment);
    } else if (key == QStringLiteral("common.delete")) {
        co_await deleteComment(comment);
    } else if (key == QStringLiteral("channels.commentBan")) {
        co_await banAuthor(comment);
    } else if (key == QStringLiteral("channels.commentReport")) {
        // The sheet gets its own copy of the report function and so does not reach into the page
        // for it.
        auto reporting = message::showReportSheet(this, QJsonObject{{"type", "comment"}, {"targetID", comment.id}},
                                                  [report = deps_.report](QJsonObject body) { return report(std::move(body)); });
        co_await std::move(reporting);
    }
}

// Takes the comment by value, so that it lives in the coroutine and stays valid across the wait.
QCoro::Task<> CommentsPage::deleteComment(api::ChannelComment c)
{
    QPointer<CommentsPage> self(this);
    try {
        auto removing = deps_.remove(target_.groupID, c.id);
        co_await std::move(removing);
        if (!self)
            co_return;
        // The row goes only after the request has succeeded; after a failure it is still listed.
        feed_->remove(c.id);
        // A reply to the comment just deleted would have no target, so it is dropped, while the
        // typed text stays.
        if (reply_ && reply_->id == c.id)
            reply_.reset();
        refresh();
    } catch (const std::exception& e) {
        if (self)
            toast(this, errText(e));
    }
}

QCoro::Task<> CommentsPage::banAuthor(api::ChannelComment c)
{
    QPointer<CommentsPage> self(this);
    ConfirmOptions options;
    options.body = t(QStringLiteral("channels.commentBanAsk"), {{QStringLiteral("name"), c.name}});
    options.ok = t(QStringLiteral("channels.commentBan"));
    options.danger = true;
    auto asking = confirm(this, t(QStringLiteral("channels.commentBan")), options);
    const bool yes = co_await std::move(asking);
    // Nothing is sent unless the user confirmed and the page still exists.
    if (!self || !yes)
        co_return;
    try {
        auto banning = deps_.ban(target_.groupID, c.userID);
        co_await std::move(banning);
        if (self)
            toast(this, t(QStringLiteral("channels.commentBanned")));
    } catch (const std::exception& e) {
        if (self)
            toast(this, errText(e));
    }
}

QCoro::Task<> CommentsPage::pickCommentReaction(QString commentID)
{
    QPointer<CommentsPage> self(this);
    // Points into the feed and is used only before the wait. Afterwards the list may have changed,
    // so reactComment looks the comment up again by its id.
    const api::ChannelComment* c = feed_->find(commentID);
    auto picking = post::pickReaction(this, c ? c->reactions.mine : QString());
    const std::optional<QString> emoji = co_await std::move(picking);
    if (!self || !emoji)
        co_return;
    co_await reactComment(commentID, *emoji);
}

// Shows the tap at once, then puts the server's answer in its place, or the earlier reactions if
// the request fails.
QCoro::Task<> CommentsPage::reactComment(QString commentID, QString emoji)
{
    const api::ChannelComment* c = feed_->find(commentID);
    if (!c)
        co_return;
    QPointer<CommentsPage> self(this);
    // Must be a copy: setReactions replaces the element that c points to, and both the request and
    // the way back need the state before the tap.
    const api::Reactions before = c->reactions;
    feed_->setReactions(commentID, before.tapped(emoji));
    try {
        auto reacting = deps_.reactComment(target_.groupID, commentID, before.requestFor(emoji));
        const api::Reactions after = co_await std::move(reacting);
        if (self)
            feed_->setReactions(commentID, after);
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        // Looked up by id, so this does nothing if the comment was removed in the meantime.
        feed_->setReactions(commentID, before);
        toast(this, errText(e));
    }
}

QCoro::Task<> CommentsPage::reactPost(QString emoji)
{
    QPointer<CommentsPage> self(this);
    const api::ChannelStat before = stat_;
    // As with comments, the tap shows before the answer. Here refresh has to be called, since the
    // post's bar hangs on stat_ and not on the feed's signals.
    stat_ = before.copyWith(std::nullopt, before.reactions.tapped(emoji));
    refresh();
    try {
        // Worked out from the reactions before the tap, because stat_ already holds the tapped
        // ones.
        auto reacting = deps_.reactPost(target_.groupID, target_.seq, before.reactions.requestFor(emoji));
        const api::Reactions after = co_await std::move(reacting);
        if (!self)
            co_return;
        // Built on the current stat_ and not on before, so statistics that arrived during the
        // request are kept.
        stat_ = stat_.copyWith(std::nullopt, after);
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        stat_ = before;
        toast(this, errText(e));
    }
    refresh();
}

// Opens the gallery with the media of this post alone; a post without media opens nothing.
void CommentsPage::openGallery()
{
    const QList<message::MediaItem> items = message::mediaItems({target_.post}, deps_.me);
    if (items.isEmpty())
        return;
    auto opening = viewer::openMediaGallery(this, items, target_.post.clientMsgID.value_or(QString()), true,
                                            []() -> QCoro::Task<viewer::OlderMedia> { co_return viewer::OlderMedia{{}, true}; });
    Q_UNUSED(opening);
}

} // namespace kesh::ui::groups
