/*
 * Draws the user's own item and the friends' story groups side by side and turns clicks on them
 * into opening or starting stories. Items are numbered by slot, the own item -1 and friends from
 * 0, and painting, hit testing and tooltips share the geometry of itemRect(), so what is seen is
 * what is clicked. refresh() compares the height that shouldShow() calls for with the current one
 * and moves between 0 and fullHeight(). The feed is read from storyStore() at each use, not kept
 * here.
 */
#include "src/ui/stories/stories_row.h"

#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/im/moments/moments.h"
#include "src/stories/story_store.h"
#include "src/theme/tg.h"
#include "src/ui/stories/story_openers.h"
#include "src/ui/stories/story_ring.h"
#include "src/ui/widgets/avatar.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <cmath>
#include <utility>

namespace kesh::ui::stories {

using namespace kesh::stories;

namespace {
constexpr int kLabelPx = 11;
constexpr int kBadge = 18;
} // namespace

StoriesRow::StoriesRow(bool always, QWidget* parent) : QWidget(parent), always_(always)
{
    setObjectName(QStringLiteral("storiesRow"));
    setMouseTracking(true);
    grow_ = new QVariantAnimation(this);
    grow_->setDuration(200);
    grow_->setEasingCurve(QEasingCurve::OutCubic);
    connect(grow_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        height_ = v.toInt();
        setFixedHeight(height_);
    });
    longPress_ = newStoryOnHold(this, [this] { return pressed_ == -1; }, &longPressed_);
    followStoryViews(this, [this] { refresh(); });
    height_ = shouldShow() ? fullHeight() : 0;
    setFixedHeight(height_);
}

int StoriesRow::fullHeight()
{
    // 11 * 1.3 + 63 + 2 is 79.3, rounded to 79.
    return int(std::lround(kLabelPx * 1.3 + 63 + 2));
}

bool StoriesRow::shouldShow() const
{
    return !hidden_ && (always_ || (storiesExpanded().value() && !storyStore().feed().friends.isEmpty()));
}

void StoriesRow::setHidden(bool hidden)
{
    hidden_ = hidden;
    refresh();
}

void StoriesRow::refresh()
{
    const int target = shouldShow() ? fullHeight() : 0;
    // A running animation counts by its end value, not its momentary height, so a second refresh()
    // with the same target lets it go on instead of restarting it.
    const int now = grow_->state() == QAbstractAnimation::Running ? grow_->endValue().toInt() : height_;
    if (target != now) {
        grow_->stop();
        // Out of sight the height is set at once; a visible row starts from height_, wherever a
        // stopped animation left it, so a change midway does not jump.
        if (!isVisible()) {
            height_ = target;
            setFixedHeight(target);
        } else {
            grow_->setStartValue(height_);
            grow_->setEndValue(target);
            grow_->start();
        }
    }
    update();
}

QSize StoriesRow::sizeHint() const
{
    return {kPadding * 2 + kItemWidth * int(1 + storyStore().feed().friends.size()), height_};
}

QSize StoriesRow::minimumSizeHint() const
{
    return {0, height_};
}

QRectF StoriesRow::itemRect(int slot) const
{
    // With nothing scrolled, slot -1 starts at x 6, slot 0 at 68 and slot 1 at 130; scroll_ shifts
    // them all left.
    return QRectF(kPadding + (slot + 1) * kItemWidth - scroll_, kPadding, kItemWidth, fullHeight() - 2 * kPadding);
}

std::optional<int> StoriesRow::itemAt(QPoint pos) const
{
    const int count = int(storyStore().feed().friends.size());
    for (int slot = -1; slot < count; ++slot) {
        if (itemRect(slot).contains(pos))
            return slot;
    }
    return std::nullopt;
}

bool StoriesRow::onPlusBadge(QPoint pos) const
{
    const QRectF own = itemRect(-1);
    // The same centre paintEvent() gives the badge: 17 px right of the item's middle and 41 px
    // below its top. A hit counts within 11 px, 2 more than the badge's radius.
    const QPointF c(own.center().x() + kRing / 2.0 - kBadge / 2.0 + 2, own.top() + kRing - kBadge / 2.0 + 2);
    return QLineF(c, pos).length() <= kBadge / 2.0 + 2;
}

void StoriesRow::paintEvent(QPaintEvent*)
{
    if (height_ == 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tg& pal = tg(this);
    const Brightness b = brightnessOf(this);
    p.setPen(QPen(pal.hairline, 0.5));
    p.drawLine(QPointF(0, height() - 0.25), QPointF(width(), height() - 0.25));

    QFont label = font();
    label.setPixelSize(kLabelPx);
    p.setFont(label);
    const QFontMetricsF fm(label);
    const auto drawLabel = [&](const QRectF& item, const QString& text) {
        p.setPen(pal.textMuted);
        const QRectF line(item.left() + 2, item.top() + kRing + 3, item.width() - 4, kLabelPx * 1.3);
        p.drawText(line, Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, fm.elidedText(text, Qt::ElideRight, line.width()));
    };

    const api::StoryFeed& feed = storyStore().feed();
    const QRectF own = itemRect(-1);
    const QPointF ownCentre(own.center().x(), own.top() + kRing / 2.0);
    const Person me = personOf(selfID());
    if (!feed.mine.isEmpty())
        paintRing(p, ownCentre, kRing, pal.accent, pal.paper, 41, me, b);
    else
        paintFace(p, ownCentre, 44, me, b);
    paintPlusBadge(p, QPointF(ownCentre.x() + kRing / 2.0 - kBadge / 2.0 + 2, own.top() + kRing - kBadge / 2.0 + 2), kBadge,
                   pal.accent, pal.onAccent, pal.paper);
    drawLabel(own, t(QStringLiteral("story.mine")));

    for (int i = 0; i < feed.friends.size(); ++i) {
        const QRectF item = itemRect(i);
        // Groups scrolled out of view on either side are skipped, which spares their person lookup
        // and ring.
        if (item.right() < 0 || item.left() > width())
            continue;
        const api::StoryGroup& g = feed.friends.at(i);
        QColor ring = pal.textMuted;
        if (g.unseen)
            ring = pal.accent;
        else
            ring.setAlphaF(0.35);
        const Person who = personOf(g.user);
        paintRing(p, QPointF(item.center().x(), item.top() + kRing / 2.0), kRing, ring, pal.paper, 41, who, b);
        drawLabel(item, who.name);
    }
}

void StoriesRow::mousePressEvent(QMouseEvent* e)
{
    pressed_ = e->button() == Qt::LeftButton ? itemAt(e->position().toPoint()) : std::nullopt;
    longPressed_ = false;
    if (pressed_ == -1)
        longPress_->start();
}

void StoriesRow::mouseReleaseEvent(QMouseEvent* e)
{
    longPress_->stop();
    const std::optional<int> at = itemAt(e->position().toPoint());
    // pressed_ is emptied before anything opens. A release counts only on the slot that was
    // pressed, and not once longPressed_ has been set since the press.
    const std::optional<int> pressed = std::exchange(pressed_, std::nullopt);
    if (longPressed_ || !at || at != pressed)
        return;
    if (*at == -1) {
        if (onPlusBadge(e->position().toPoint()))
            startNewStory(this);
        else
            openMine(this);
        return;
    }
    openStoryViewer(this, storyStore().feed().friends, *at);
}

void StoriesRow::wheelEvent(QWheelEvent* e)
{
    const QPoint d = e->pixelDelta().isNull() ? e->angleDelta() : e->pixelDelta();
    // A mainly vertical wheel moves only the row built with always_; elsewhere it gives 0 and is
    // ignored below, so the parent can scroll with it.
    const int delta = std::abs(d.x()) > std::abs(d.y()) ? d.x() : (always_ ? d.y() : 0);
    // Ten friends need 12 + 62 * 11 = 694 px, so a row 400 wide scrolls at most 294.
    const int widest = std::max(0, sizeHint().width() - width());
    if (delta == 0 || widest == 0) {
        e->ignore();
        return;
    }
    scroll_ = std::clamp(scroll_ - delta, 0, widest);
    update();
    e->accept();
}

bool StoriesRow::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        if (onPlusBadge(help->pos()))
            QToolTip::showText(help->globalPos(), t(QStringLiteral("story.add")), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}

} // namespace kesh::ui::stories
