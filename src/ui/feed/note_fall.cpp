/*
 * Draws a list of notes as cards in two columns that scroll, loads more near the end and opens a
 * note on a tap. The cards are painted, not widgets: layoutCards works out rects_ in content
 * coordinates, and painting, hit tests and the visibility report all use them with the scroll
 * offset. A change of the list sets dirty_, and the next layout measures and places the cards
 * again. With a tracker the view also reports which cards are seen and offers a menu to drop a
 * note.
 */
#include "src/ui/feed/note_fall.h"

#include "src/feed/feed_helpers.h"
#include "src/i18n/i18n.h"
#include "src/im/moments/moments.h"
#include "src/im/moments/post_list.h"
#include "src/square/imp_tracker.h"
#include "src/theme/tg.h"
#include "src/ui/feed/note_detail_page.h"
#include "src/ui/home/pull_refresh.h"
#include "src/ui/moments/moment_pictures.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/toast.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>

namespace kesh::ui::feed {

namespace {

using kesh::api::MomentPost;

constexpr int kFooterLine = 28;  // avatar, name and likes under a card
constexpr int kFallFooter = 48;  // the list's own footer
// Keeps a card with little or no text from shrinking to a strip; the footer comes on top of it.
constexpr int kTextCardMin = 120;
// How long the left button must be held on a card before its menu opens.
constexpr int kHoldMs = 500;

// measure and paintCard both take their fonts from here. They must ask for the same size and
// weight for the same text, or the text will not fit the height set aside for it.
QFont fallFont(const QWidget* w, int px, int weight = QFont::Normal)
{
    QFont f = w->font();
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    return f;
}

// The title if it has more than blanks, else the text on one run: simplified turns line breaks and
// repeated blanks into single spaces.
QString captionOf(const MomentPost& post)
{
    if (!post.title.trimmed().isEmpty())
        return post.title.trimmed();
    return post.text.simplified();
}

// Empty for a note without media. measure and paintCard both choose between picture card and text
// card by it.
std::optional<double> ratioOf(const MomentPost& post)
{
    if (post.media.isEmpty())
        return std::nullopt;
    return kesh::feed::coverRatio(post.media.first().w, post.media.first().h);
}

// Height of text wrapped to width, cut at lines lines.
int linesHeight(const QFont& font, const QString& text, int width, int lines)
{
    if (text.isEmpty())
        return 0;
    const QFontMetrics fm(font);
    // The height of 100000 leaves the wrapping free, so this is the full height. Five lines of 18
    // come to 90; with a limit of two lines the result is 36.
    const int full = fm.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text).height();
    return std::min(full, fm.lineSpacing() * lines);
}

// A free coroutine that keeps its own copy of fetch for as long as it waits. A missing cursor, for
// the first page, is passed on as an empty string.
QCoro::Task<kesh::im::PostPage> fallPage(NotesFetch fetch, std::optional<QString> cursor)
{
    QCoro::Task<QJsonObject> fetching = fetch(cursor.value_or(QString()));
    const QJsonObject reply = co_await std::move(fetching);
    co_return kesh::im::readPostPage(reply);
}

} // namespace

kesh::im::PostList* notesList(NotesFetch fetch, QObject* parent)
{
    // The lambda is not a coroutine itself: it only passes its captured fetch on by value, so
    // nothing waiting depends on the lambda's lifetime.
    return new kesh::im::PostList([fetch](std::optional<QString> cursor) { return fallPage(fetch, std::move(cursor)); }, {},
                                  &kesh::ui::moments::momentsStore(), parent);
}

// tracker may be null: the view then has no visibility reports, no hold and no "not interested"
// menu.
NoteFall::NoteFall(kesh::im::PostList* list, kesh::square::ImpTracker* tracker, QString emptyText, QWidget* parent)
    : QAbstractScrollArea(parent), list_(list), tracker_(tracker), emptyText_(std::move(emptyText))
{
    setObjectName(QStringLiteral("note-fall"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(40);
    viewport()->setMouseTracking(false);
    connect(list_, &kesh::im::PostList::changed, this, &NoteFall::listChanged);
    // The signal is not matched to a card; paintEvent skips the cards out of view anyway.
    connect(&kesh::ui::moments::MomentPictures::I(), &kesh::ui::moments::MomentPictures::ready, this,
            [this] { viewport()->update(); });
    kesh::ui::moments::momentsStore().peopleTick.listen(this, [this](const auto&) { viewport()->update(); });
    // The tracker asks back through this function when it checks. The QPointer makes it answer
    // with nothing once the view is gone.
    if (tracker_)
        tracker_->visibleNow = [self = QPointer<NoteFall>(this)] {
            return self ? self->visibleCards() : kesh::square::ImpTracker::Visible();
        };
    pull_ = new kesh::ui::home::PullRefresh(this, [this] { return pulled(); }, [] { return true; }, this);
    // A list already loaded or on its way is shown as it is, so making a new view for it does not
    // fetch it again.
    if (!list_->loaded() && !list_->loading())
        list_->refresh();
}

QCoro::Task<> NoteFall::pulled()
{
    // Every card may count again after a refresh.
    if (tracker_)
        tracker_->reset();
    // A given onRefresh takes the place of the list's own refresh, which is then not called here.
    if (onRefresh) {
        QCoro::Task<> refreshing = onRefresh();
        co_await std::move(refreshing);
    } else if (list_) {
        QCoro::Task<> refreshing = list_->refresh();
        co_await std::move(refreshing);
    }
}

NoteFall::~NoteFall()
{
    // Takes back the function the constructor put into the tracker.
    if (tracker_)
        tracker_->visibleNow = nullptr;
}

void NoteFall::listChanged()
{
    // Needed because the width alone would not tell layoutCards that anything has changed.
    dirty_ = true;
    layoutCards();
    viewport()->update();
    // Every rebuild looks again at what is visible, once the frame is laid out.
    if (tracker_)
        QTimer::singleShot(0, this, [this] {
            if (tracker_)
                tracker_->check();
        });
}

// Height of a card in a column of this width, kept by note id. The width is not part of the key,
// so layoutCards empties the cache when it changes.
int NoteFall::measure(const MomentPost& post, int width)
{
    const QString caption = captionOf(post);
    // What the height depends on besides the width. The separator keeps "ab" with "c" apart from
    // "a" with "bc". Likes are left out, as the footer's height is fixed.
    const QString version = post.title + QChar(0x1f) + post.text + QChar(0x1f) +
                            (post.media.isEmpty() ? QString() : post.media.first().cover());
    auto it = measured_.find(post.id);
    if (it != measured_.end() && it->version == version)
        return it->height;
    int h = 0;
    if (const auto ratio = ratioOf(post)) {
        // At width 180 and ratio 1.25 the cover is 225 high. A caption of 36 adds 44 with its gap,
        // and the footer 34, so the card is 303.
        h = int(std::lround(width * *ratio));
        if (!caption.isEmpty())
            h += 8 + linesHeight(fallFont(this, 14, QFont::DemiBold), caption, width - 16, 2);
    } else {
        // 24 is the padding of 12 above and below. Text 40 high gives 64, raised to 120, and 154
        // with the footer.
        h = std::max(kTextCardMin, 24 + linesHeight(fallFont(this, 15), caption, width - 24, 6));
    }
    h += kFooterLine + 6;
    measured_.insert(post.id, {h, version});
    return h;
}

// Places the cards if the list or the width has changed, and returns at once otherwise. That makes
// it cheap enough for every reader of the geometry to call first.
void NoteFall::layoutCards()
{
    const int width = viewport()->width();
    if (!list_ || (!dirty_ && width == laidWidth_))
        return;
    if (width != laidWidth_)
        measured_.clear();
    // Both marks are set before the scroll bar is touched below: its range can move the value,
    // which leads through scrolled back into this function, and that call must return early.
    laidWidth_ = width;
    dirty_ = false;
    const QList<MomentPost>& posts = list_->posts();
    // Three gaps: left, between the columns and right. The minimum keeps the text widths positive
    // in a very narrow view.
    const int colW = std::max(40, (width - 3 * kGap) / 2);
    QList<std::optional<double>> ratios;
    ratios.reserve(posts.size());
    for (const MomentPost& p : posts)
        ratios.append(ratioOf(p));
    // Shares the posts out by their ratios alone, an empty one standing for a text card, and
    // returns the indices for each column.
    const kesh::feed::Columns cols = kesh::feed::waterfall(ratios);
    // Indexed like the posts, not by column, so an index from a hit test can be used on the list
    // directly.
    rects_ = QList<QRect>(posts.size());
    int bottom = kGap;
    for (int c = 0; c < 2; ++c) {
        int y = kGap;
        const int x = kGap + c * (colW + kGap);
        for (int i : c == 0 ? cols.left : cols.right) {
            const int h = measure(posts.at(i), colW);
            rects_[i] = QRect(x, y, colW, h);
            y += h + kGap;
        }
        // The taller column decides; y already includes the gap under its last card.
        bottom = std::max(bottom, y);
    }
    contentHeight_ = bottom + kFallFooter;
    verticalScrollBar()->setPageStep(viewport()->height());
    // A range that makes the scroll bar appear can narrow the viewport, and the resize event then
    // lays the cards out again.
    verticalScrollBar()->setRange(0, std::max(0, contentHeight_ - viewport()->height()));
}

const QList<QRect>& NoteFall::cardRects()
{
    layoutCards();
    return rects_;
}

int NoteFall::contentHeight()
{
    layoutCards();
    return contentHeight_;
}

// Index of the card under a point of the viewport, or -1 in the gaps and outside. Adding the
// scroll value turns the point into content coordinates.
int NoteFall::cardAt(QPoint viewportPoint)
{
    const QPoint at = viewportPoint + QPoint(0, verticalScrollBar()->value());
    const QList<QRect>& rects = cardRects();
    for (int i = 0; i < rects.size(); ++i)
        if (rects.at(i).contains(at))
            return i;
    return -1;
}

// The cards at least half in view, as pairs of note id and index. A hidden view reports none.
QList<std::pair<QString, int>> NoteFall::visibleCards()
{
    QList<std::pair<QString, int>> out;
    if (!list_ || !isVisible())
        return out;
    const QList<QRect>& rects = cardRects();
    const int offset = verticalScrollBar()->value();
    const int viewH = viewport()->height();
    for (int i = 0; i < rects.size() && i < list_->posts().size(); ++i) {
        const QRect& r = rects.at(i);
        if (r.height() <= 0)
            continue;
        const int top = r.top() - offset;
        const int bottom = std::clamp(top + r.height(), 0, viewH);
        const int visibleTop = std::clamp(top, 0, viewH);
        // Doubling avoids halves: a card 200 high with 100 in view counts, as 200 >= 200, and with
        // 99 it does not. Cards wholly outside have both ends clamped to the same edge and give 0.
        if (2 * (bottom - visibleTop) >= r.height())
            out.append({list_->posts().at(i).id, i});
    }
    return out;
}

// Used for painting and for the click, so the button is where it is drawn. In a view of 400 x 600
// it lies at 140, 308.
QRect NoteFall::retryRect() const
{
    // Shown only over an empty list: in the middle of the view.
    return QRect(viewport()->width() / 2 - 60, viewport()->height() / 2 + 8, 120, 32);
}

void NoteFall::paintEvent(QPaintEvent*)
{
    // Before anything reads rects_, so that the cards match the list's present posts.
    layoutCards();
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const Tg& c = tg(this);
    p.fillRect(viewport()->rect(), c.sunken);
    const int offset = verticalScrollBar()->value();
    const QRect view(0, offset, viewport()->width(), viewport()->height());
    const QList<MomentPost>& posts = list_ ? list_->posts() : QList<MomentPost>();
    for (int i = 0; i < rects_.size() && i < posts.size(); ++i) {
        if (rects_.at(i).intersects(view))
            paintCard(p, posts.at(i), rects_.at(i).translated(0, -offset));
    }
    paintFooterText(p, QRect(0, contentHeight_ - kFallFooter - offset, viewport()->width(), kFallFooter));
}

// Repeats the geometry of measure: cover height, text widths, gaps and line limits must be changed
// in both places together.
void NoteFall::paintCard(QPainter& p, const MomentPost& post, const QRect& r)
{
    const Tg& c = tg(this);
    QPainterPath shape;
    shape.addRoundedRect(r, 10, 10);
    p.fillPath(shape, c.paper);
    const QString caption = captionOf(post);
    int y = r.top();
    if (const auto ratio = ratioOf(post)) {
        const kesh::api::MomentMedia& m = post.media.first();
        const QRect cover(r.left(), r.top(), r.width(), int(std::lround(r.width() * *ratio)));
        p.save();
        // Cuts the cover to the card's round corners. The restore below lifts the clip before the
        // marks and the text are drawn.
        p.setClipPath(shape);
        const qreal dpr = devicePixelRatioF();
        const QPixmap pic = kesh::ui::moments::MomentPictures::I().picture(m.cover(), (QSizeF(cover.size()) * dpr).toSize());
        // Until the picture is there a plain area holds its place; the ready signal then repaints
        // the view.
        if (pic.isNull())
            p.fillRect(cover, c.fillRaised);
        else
            p.drawPixmap(cover, pic);
        p.restore();
        if (m.isVideo()) {
            const QRect play(cover.right() - 6 - 22, cover.top() + 6, 22, 22);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 90));
            p.drawEllipse(play);
            QPolygonF tri;
            tri << QPointF(play.left() + 8, play.top() + 6) << QPointF(play.left() + 8, play.bottom() - 5)
                << QPointF(play.right() - 5, play.center().y() + 0.5);
            p.setBrush(Qt::white);
            p.drawPolygon(tri);
        }
        if (post.music)
            p.drawPixmap(QPoint(cover.left() + 6, cover.top() + 6), linePixmap(QStringLiteral("music"), Qt::white, 16, dpr));
        y = cover.bottom() + 1;
        if (!caption.isEmpty()) {
            const QFont f = fallFont(this, 14, QFont::DemiBold);
            const int h = linesHeight(f, caption, r.width() - 16, 2);
            p.setFont(f);
            p.setPen(c.textPrimary);
            p.drawText(QRect(r.left() + 8, y + 8, r.width() - 16, h), Qt::TextWordWrap, caption);
            y += 8 + h;
        }
    } else {
        const QFont f = fallFont(this, 15);
        p.setFont(f);
        p.setPen(c.textPrimary);
        const int h = linesHeight(f, caption, r.width() - 24, 6);
        p.drawText(QRect(r.left() + 12, r.top() + 12, r.width() - 24, h), Qt::TextWordWrap, caption);
        y = r.bottom() - kFooterLine - 6;
    }
    // Footer: author and likes.
    const QRect foot(r.left() + 8, r.bottom() - kFooterLine, r.width() - 16, kFooterLine - 4);
    const QString me = kesh::ui::moments::myID();
    // Without a user id nobody's like can be the user's own, so the heart stays an outline.
    const bool liked = !me.isEmpty() && post.likedBy(me);
    const QString likes = QString::number(post.likes.size());
    p.setFont(fallFont(this, 12));
    const QFontMetrics fm(p.font());
    const int likesW = fm.horizontalAdvance(likes);
    // Placed from the right: the count, a space of 4 and the heart of 14. A longer count pushes
    // the heart to the left and shortens the name.
    const QRect heart(foot.right() - likesW - 18, foot.center().y() - 7, 14, 14);
    p.setPen(c.textSecondary);
    p.drawText(QRect(foot.right() - likesW, foot.top(), likesW, foot.height()), Qt::AlignVCenter | Qt::AlignRight, likes);
    QPainterPath h;
    // One curve from the bottom tip up the left side to the notch, a second down the right side
    // back to the tip.
    h.moveTo(heart.center().x(), heart.bottom() - 1);
    h.cubicTo(heart.left() - 4, heart.center().y() - 1, heart.left() + 2, heart.top() - 2, heart.center().x(), heart.top() + 3);
    h.cubicTo(heart.right() - 2, heart.top() - 2, heart.right() + 4, heart.center().y() - 1, heart.center().x(), heart.bottom() - 1);
    if (liked)
        p.fillPath(h, c.negative);
    else
        p.strokePath(h, QPen(c.textSecondary, 1.3));
    // The store's name goes first; the one that came with the post is used when the store has
    // none.
    const QString name = kesh::ui::moments::momentsStore().nameOf(post.author);
    p.setPen(c.textSecondary);
    p.drawText(QRect(foot.left(), foot.top(), heart.left() - foot.left() - 6, foot.height()), Qt::AlignVCenter | Qt::AlignLeft,
               fm.elidedText(name.isEmpty() ? post.authorName : name, Qt::ElideRight, heart.left() - foot.left() - 6));
}

void NoteFall::paintFooterText(QPainter& p, const QRect& r)
{
    if (!list_)
        return;
    const Tg& c = tg(this);
    // One message at most, by order: loading hides an earlier error, and the end of the list is
    // told only when there are posts and no further page.
    QString text;
    if (list_->loading())
        text = t(QStringLiteral("common.loading"));
    else if (list_->error() && list_->posts().isEmpty())
        text = *list_->error();
    else if (list_->loaded() && list_->posts().isEmpty())
        text = emptyText_;
    else if (list_->loaded() && !list_->next())
        text = t(QStringLiteral("feed.listEnd"));
    p.setFont(fallFont(this, 13));
    p.setPen(c.textSecondary);
    if (list_->error() && list_->posts().isEmpty() && !list_->loading()) {
        // A failure's text may be long (a transport error): it wraps above the button.
        const QRect retry = retryRect();
        // 120 high from 132 above the button, so it ends 12 above it; aligned to the bottom, a
        // short text stays close to the button and a long one grows upwards.
        const QRect above(24, retry.top() - 132, r.width() - 48, 120);
        p.drawText(above, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap, text);
        p.setPen(c.accent);
        p.drawRoundedRect(retry, 16, 16);
        p.drawText(retry, Qt::AlignCenter, t(QStringLiteral("common.retry")));
        return;
    }
    p.drawText(r, Qt::AlignCenter, text);
}

void NoteFall::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutCards();
    // A change of size can bring the end of the list within reach, or other cards into view,
    // without any scrolling.
    scrolled();
}

void NoteFall::scrollContentsBy(int, int)
{
    // The whole viewport is painted again, because paintEvent applies the scroll offset itself and
    // no contents are moved.
    viewport()->update();
    scrolled();
}

void NoteFall::scrolled()
{
    if (!list_)
        return;
    const int remaining = std::max(0, verticalScrollBar()->maximum() - verticalScrollBar()->value());
    // A list shorter than the view has a maximum of 0 and so 0 remaining, and goes on loading
    // until it fills the view or ends.
    if (remaining < kMoreWithin && list_->loaded())
        list_->more();
    if (tracker_)
        tracker_->check();
}

void NoteFall::mousePressEvent(QMouseEvent* event)
{
    // Kept until the release, which opens a card only if it is the same one.
    pressed_ = cardAt(event->position().toPoint());
    pressGlobal_ = event->globalPosition().toPoint();
    // Started only with a tracker, as menuAt does nothing without one.
    if (pressed_ >= 0 && tracker_ && event->button() == Qt::LeftButton)
        holdTimer_ = startTimer(kHoldMs);
}

void NoteFall::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != holdTimer_)
        return QAbstractScrollArea::timerEvent(event);
    // A timer from startTimer repeats until it is killed.
    killTimer(holdTimer_);
    holdTimer_ = 0;
    const int index = pressed_;
    // Cleared before the menu opens, so that letting go of the button after a hold does not open
    // the note as well.
    pressed_ = -1;
    if (index >= 0)
        menuAt(index, pressGlobal_);
}

void NoteFall::mouseReleaseEvent(QMouseEvent* event)
{
    // Let go before the time was up: this is a tap, or a cancelled press, and no menu may follow.
    if (holdTimer_) {
        killTimer(holdTimer_);
        holdTimer_ = 0;
    }
    if (event->button() != Qt::LeftButton)
        return;
    if (list_ && list_->error() && list_->posts().isEmpty() && retryRect().contains(event->position().toPoint())) {
        list_->refresh();
        return;
    }
    const int index = cardAt(event->position().toPoint());
    // A press on one card that is released on another, or in a gap, opens nothing.
    if (index >= 0 && index == pressed_)
        open(index);
    pressed_ = -1;
}

void NoteFall::contextMenuEvent(QContextMenuEvent* event)
{
    const int index = cardAt(event->pos());
    if (index >= 0 && tracker_)
        menuAt(index, event->globalPos());
}

void NoteFall::open(int index)
{
    if (!list_ || index >= list_->posts().size())
        return;
    // A copy, since opening may change the list and a reference into it would then dangle.
    const MomentPost post = list_->posts().at(index);
    // A caller's onOpen takes over completely: neither the tracker nor the detail page is used.
    if (onOpen)
        return onOpen(post, index);
    if (tracker_) {
        tracker_->open(post.id, index);
        // Names the feed, so the detail page reports its view events; without a tracker it gets
        // none and stays silent.
        openNote(this, post, QStringLiteral("discover"));
    } else {
        openNote(this, post, std::nullopt);
    }
}

void NoteFall::menuAt(int index, QPoint globalPos)
{
    if (!list_ || index >= list_->posts().size() || !tracker_)
        return;
    // The id is kept, not the index, because the menu runs its own event loop, in which the list
    // can change.
    const QString id = list_->posts().at(index).id;
    QMenu menu(this);
    QAction* nope = menu.addAction(t(QStringLiteral("square.notInterested")));
    nope->setObjectName(QStringLiteral("note-not-interested"));
    // Closing the menu without a choice gives null, which is not nope either. The list is tested
    // again, as it may have gone while the menu was open.
    if (menu.exec(globalPos) != nope || !list_)
        return;
    int pos = 0; // its place now, the list may have moved while the menu was open
    for (int i = 0; i < list_->posts().size(); ++i)
        if (list_->posts().at(i).id == id)
            pos = i;
    // Told before the removal, with the place the note still has in the list; a note that has left
    // it meanwhile is reported at 0.
    tracker_->nope(id, pos);
    list_->remove(id);
    toast(this, t(QStringLiteral("square.notInterestedDone")));
}

} // namespace kesh::ui::feed
