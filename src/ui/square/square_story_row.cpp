/*
 * Paints a row of story rings that scrolls sideways and opens the viewer from it. refresh merges
 * the story store's feed with the public people fetched by loadPublic into entries_, and painting,
 * hit testing and opening work from that list. Cells are not widgets: cellRect gives the geometry
 * that both paintEvent and cellAt use, with slot -1 for the own cell and 0 onwards for entries_. A
 * press and a release on the same slot open it.
 */
#include "src/ui/square/square_story_row.h"

#include "src/api/stories/stories_client.h"
#include "src/i18n/i18n.h"
#include "src/im/moments/moments.h"
#include "src/stories/story_store.h"
#include "src/theme/tg.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/stories/story_openers.h"
#include "src/ui/stories/story_ring.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace kesh::ui::square {

using kesh::feed::RowEntry;
using kesh::feed::RowKind;

namespace {

constexpr int kSqRowRing = 57;   // the 52 px face inside a 2.5 px padding
constexpr int kSqRowBadge = 20;
constexpr int kSqRowLabelPx = 11;

// The viewer's source of further people: an empty list, so it stays with those that open passes
// in.
QCoro::Task<QList<kesh::api::StoryGroup>> squareRowNoMorePeople()
{
    co_return QList<kesh::api::StoryGroup>{};
}

} // namespace

SquareStoryRow::SquareStoryRow(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("square-row"));
    setAttribute(Qt::WA_StyledBackground);
    empty_ = new QLabel(t(QStringLiteral("feed.row.empty")), this);
    empty_->setObjectName(QStringLiteral("square-row-empty"));
    QFont f = empty_->font();
    f.setPixelSize(13);
    empty_->setFont(f);
    empty_->setAlignment(Qt::AlignCenter);
    // Subscribed after empty_ exists, because refresh sets that label's style and visibility. The
    // direct call below fills the row for the first time.
    kesh::ui::stories::followStoryViews(this, [this] { refresh(); });
    refresh();
}

QCoro::Task<> SquareStoryRow::loadPublic()
{
    QPointer<SquareStoryRow> self(this);
    try {
        QCoro::Task<kesh::api::SquarePage> paging = kesh::ui::moments::momentsEnv().biz().stories().squareStoriesBy(30);
        const kesh::api::SquarePage page = co_await std::move(paging);
        if (!self)
            co_return;
        // A set, so a person who appears in several items is asked for once.
        QSet<QString> users;
        for (const kesh::api::SquareItem& item : page.items)
            users.insert(item.user);
        QCoro::Task<> learning = kesh::im::Moments::I().ensurePeople(std::move(users));
        co_await std::move(learning);
        if (!self)
            co_return;
        // Replaced after both waits have succeeded, so a failure in either one leaves the old
        // people in place.
        public_ = page.items;
        refresh();
    } catch (...) {
        // The previous public people stay.
    }
}

void SquareStoryRow::refresh()
{
    const kesh::api::StoryFeed& feed = kesh::stories::storyStore().feed();
    QList<RowEntry<kesh::api::Story>> friends, publics;
    for (const kesh::api::StoryGroup& g : feed.friends)
        friends.append({g.user, RowKind::Friend, g.stories, g.unseen});
    // A public person brings just the latest story; open fetches the rest through the viewer's
    // source.
    for (const kesh::api::SquareItem& item : public_)
        publics.append({item.user, RowKind::Public, {item.latest}, item.unseen});
    // The own cell comes first in storyRow's result and is dropped, since slot -1 is painted
    // separately. removeFirst needs a non-empty list, so this relies on storyRow giving that cell
    // even without own stories.
    entries_ = kesh::feed::storyRow(kesh::ui::stories::selfID(), feed.mine, friends, publics);
    entries_.removeFirst();
    const Tg& c = tg(this);
    empty_->setStyleSheet(QStringLiteral("color:%1").arg(c.textSecondary.name()));
    empty_->setVisible(entries_.isEmpty());
    // 96 + 6 = 102 px with entries, 96 + 22 + 6 = 124 px when the empty text needs its line.
    // paintEvent leaves the last 6 px unfilled as a gap below.
    setFixedHeight(kRowHeight + (entries_.isEmpty() ? 22 : 0) + 6);
    // A shorter row may no longer reach the old offset. In a 400 px wide widget, going from 10
    // entries (786 px) to 5 (436 px) lowers the limit from 386 to 36. This must follow the change
    // of entries_, which sizeHint counts.
    scroll_ = std::clamp(scroll_, 0, std::max(0, sizeHint().width() - width()));
    updateGeometry();
    update();
}

// The width is that of the whole content, not of the visible part: five entries give 16 + 70 * 6 =
// 436. The scroll limits are computed from it.
QSize SquareStoryRow::sizeHint() const
{
    return {8 * 2 + kCell * int(1 + entries_.size()), height()};
}

void SquareStoryRow::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    empty_->setGeometry(0, kRowHeight, width(), 22);
}

// Cells adjoin without gaps and move left with the scroll: slot 2 at scroll 50 starts at 8 + 3 *
// 70 - 50 = 168.
QRect SquareStoryRow::cellRect(int slot) const
{
    return {8 + (slot + 1) * kCell - scroll_, 8, kCell, kRowHeight - 12};
}

// Gives nullopt in the margins and past the last cell. The loop can start at -1 because Qt's
// size() is signed.
std::optional<int> SquareStoryRow::cellAt(QPoint pos) const
{
    for (int slot = -1; slot < entries_.size(); ++slot) {
        if (cellRect(slot).contains(pos))
            return slot;
    }
    return std::nullopt;
}

void SquareStoryRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tg& pal = tg(this);
    const Brightness b = brightnessOf(this);
    p.fillRect(QRect(0, 0, width(), height() - 6), pal.paper);

    QFont label = font();
    label.setPixelSize(kSqRowLabelPx);
    p.setFont(label);
    const QFontMetricsF fm(label);
    // The text starts 4 px under the ring, at 8 + 57 + 4 = 69, and is cut with an ellipsis to the
    // cell's width less 2 px on each side.
    const auto drawLabel = [&](const QRect& cell, const QString& text) {
        p.setPen(pal.textSecondary);
        const QRectF line(cell.left() + 2, cell.top() + kSqRowRing + 4, cell.width() - 4, kSqRowLabelPx * 1.4);
        p.drawText(line, Qt::AlignHCenter | Qt::AlignTop, fm.elidedText(text, Qt::ElideRight, line.width()));
    };
    const auto centreOf = [](const QRect& cell) { return QPointF(cell.center().x() + 0.5, cell.top() + kSqRowRing / 2.0); };

    const QList<kesh::api::Story>& mine = kesh::stories::storyStore().feed().mine;
    const QRect own = cellRect(-1);
    const kesh::ui::stories::Person me = kesh::ui::stories::personOf(kesh::ui::stories::selfID());
    if (!mine.isEmpty())
        kesh::ui::stories::paintRing(p, centreOf(own), kSqRowRing, pal.accent, pal.paper, 52, me, b);
    else
        kesh::ui::stories::paintFace(p, centreOf(own), 52, me, b);
    // The offset is 28.5 - 10 = 18.5 px right and down from the centre, which sets the badge into
    // the lower right corner of the ring's square. It is painted after the face so that it lies on
    // top.
    kesh::ui::stories::paintPlusBadge(p, centreOf(own) + QPointF(kSqRowRing / 2.0 - kSqRowBadge / 2.0, kSqRowRing / 2.0 - kSqRowBadge / 2.0),
                                      kSqRowBadge, pal.accent, pal.onAccent, pal.paper);
    drawLabel(own, t(QStringLiteral("story.mine")));

    for (int i = 0; i < entries_.size(); ++i) {
        const QRect cell = cellRect(i);
        // Cells scrolled out of view are skipped before their person is looked up.
        if (cell.right() < 0 || cell.left() > width())
            continue;
        const RowEntry<kesh::api::Story>& e = entries_.at(i);
        // Accent for unseen stories, otherwise the secondary text colour at 35 %.
        QColor ring = pal.textSecondary;
        if (e.unseen)
            ring = pal.accent;
        else
            ring.setAlphaF(0.35);
        const kesh::ui::stories::Person who = kesh::ui::stories::personOf(e.user);
        kesh::ui::stories::paintRing(p, centreOf(cell), kSqRowRing, ring, pal.paper, 52, who, b);
        drawLabel(cell, who.name);
    }
}

void SquareStoryRow::mousePressEvent(QMouseEvent* e)
{
    // Another button clears the remembered slot, so its release opens nothing.
    pressed_ = e->button() == Qt::LeftButton ? cellAt(e->position().toPoint()) : std::nullopt;
}

void SquareStoryRow::mouseReleaseEvent(QMouseEvent* e)
{
    const std::optional<int> at = cellAt(e->position().toPoint());
    // Cleared before anything opens, so one press serves one release. The test for an empty slot
    // below is needed because two empty optionals compare equal, as after a press and release
    // outside the cells.
    const std::optional<int> pressed = std::exchange(pressed_, std::nullopt);
    if (!at || at != pressed)
        return;
    if (*at == -1)
        kesh::ui::stories::openMine(this);
    else
        open(*at);
}

void SquareStoryRow::wheelEvent(QWheelEvent* e)
{
    const QPoint d = e->pixelDelta().isNull() ? e->angleDelta() : e->pixelDelta();
    // The stronger axis wins, so a plain vertical wheel scrolls the row sideways too. From scroll
    // 100 a delta of -120 leads to 220, or to the limit if that is lower.
    const int delta = std::abs(d.x()) > std::abs(d.y()) ? d.x() : d.y();
    const int widest = std::max(0, sizeHint().width() - width());
    if (delta == 0 || widest == 0) {
        // With nothing to scroll the event is passed on to the parent.
        e->ignore();
        return;
    }
    scroll_ = std::clamp(scroll_ - delta, 0, widest);
    update();
    e->accept();
}

void SquareStoryRow::open(int i)
{
    if (i < 0 || i >= entries_.size())
        return;
    const RowEntry<kesh::api::Story>& e = entries_.at(i);
    // The store's groups need not be in the row's order, so the person is found by user id and the
    // viewer starts at that index. If the store no longer has them, nothing opens.
    if (e.kind != RowKind::Public) {
        const QList<kesh::api::StoryGroup>& groups = kesh::stories::storyStore().feed().friends;
        for (qsizetype g = 0; g < groups.size(); ++g) {
            if (groups.at(g).user == e.user) {
                kesh::ui::stories::openStoryViewer(this, groups, g);
                return;
            }
        }
        return;
    }
    QList<kesh::api::StoryGroup> people;
    qsizetype at = 0;
    for (const RowEntry<kesh::api::Story>& p : std::as_const(entries_)) {
        if (p.kind != RowKind::Public)
            continue;
        // Taken before the append, so it is the index this person is about to get. For a friend a
        // and public b and c, opening entry 2 gives the people b, c and a start at 1.
        if (p.user == e.user)
            at = people.size();
        kesh::api::StoryGroup g;
        g.user = p.user;
        g.stories = p.item;
        g.unseen = p.unseen;
        people.append(g);
    }
    kesh::ui::stories::SquareSource source{
        [](QString user) { return kesh::ui::moments::momentsEnv().biz().stories().squareUser(std::move(user)); },
        &squareRowNoMorePeople, [](const QString&) { return false; }};
    kesh::ui::stories::openStoryViewer(this, std::move(people), at, std::nullopt, std::move(source));
}

} // namespace kesh::ui::square
