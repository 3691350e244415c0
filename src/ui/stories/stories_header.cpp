/*
 * Shows a strip built from the story feed and turns clicks on it into actions. A story change runs
 * refresh, which derives the width from the feed and repaints; width 0 means an empty feed and
 * switches off painting and hit testing. Painting and partAt repeat the same offsets, so a layout
 * change has to touch both. A click counts only when press and release hit the same part and no
 * hold came between.
 */
#include "src/ui/stories/stories_header.h"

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

#include <utility>

namespace kesh::ui::stories {

using namespace kesh::stories;

namespace {
constexpr int kOwnBox = 43; // 35 px ring area with 4 px on each side
constexpr int kHead = 24;
constexpr int kHeadStep = 16;
// Fixed room for the count, so the width depends on the number of faces and not on the translated
// text.
constexpr int kTextWidth = 72;
constexpr int kHeight = 35 + 12;
} // namespace

StoriesHeader::StoriesHeader(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("storiesHeader"));
    setMouseTracking(true);
    // The hold helper gets the address of longPressed_, which the release handler reads to tell a
    // hold from a click.
    longPress_ = newStoryOnHold(this, [this] { return pressed_ == Part::own; }, &longPressed_);
    followStoryViews(this, [this] { refresh(); });
    refresh();
}

int StoriesHeader::widthFor(const api::StoryFeed& feed)
{
    const int groups = int(feed.friends.size());
    if (groups == 0)
        return 0;
    // 71 is kOwnBox, a 4 px gap and one head (43 + 4 + 24), then 6 px before the text. One group
    // gives 149; three or more give 2 * 16 + 149 = 181.
    return (std::min(groups, 3) - 1) * kHeadStep + 71 + 6 + kTextWidth;
}

QSize StoriesHeader::sizeHint() const
{
    return {width_, width_ == 0 ? 0 : kHeight};
}

void StoriesHeader::refresh()
{
    const int w = widthFor(storyStore().feed());
    if (w != width_) {
        width_ = w;
        setFixedSize(sizeHint());
        updateGeometry();
    }
    // Repaints even at an unchanged width, because faces or the count can differ: going from 4 to
    // 5 groups keeps 181 px.
    update();
}

StoriesHeader::Part StoriesHeader::partAt(QPoint pos) const
{
    if (width_ == 0)
        return Part::none;
    // Tested before the own part, because this circle around (32, 34) lies mostly inside the own
    // box and would otherwise never win there.
    if (QLineF(QPointF(4 + 35 - 7, 6 + 35 - 7), pos).length() <= 9)
        return Part::badge;
    if (pos.x() < kOwnBox)
        return Part::own;
    if (pos.x() >= kOwnBox + 4 && pos.x() <= width_)
        return Part::heads;
    return Part::none;
}

void StoriesHeader::paintEvent(QPaintEvent*)
{
    if (width_ == 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tg& pal = tg(this);
    const Brightness b = brightnessOf(this);
    const QColor bar = pal.paper;
    const api::StoryFeed& feed = storyStore().feed();
    const Person me = personOf(selfID());
    const QPointF own(4 + 15, 6 + 15);
    if (!feed.mine.isEmpty())
        paintRing(p, own, 30, pal.accent, bar, 23, me, b);
    else
        paintFace(p, own, 28, me, b);
    paintPlusBadge(p, QPointF(4 + 35 - 7, 6 + 35 - 7), 14 - 2, pal.accent, pal.onAccent,
                   bar == pal.accent ? pal.onAccent : bar);

    const int shown = std::min<int>(int(feed.friends.size()), 3);
    const double left = kOwnBox + 4;
    const double cy = height() / 2.0;
    for (int i = shown - 1; i >= 0; --i) { // the first group's face on top
        const QPointF c(left + i * kHeadStep + kHead / 2.0, cy);
        // The 24 px disc in the bar colour goes under each face to set it apart from the one it
        // overlaps by 8 px.
        p.setPen(Qt::NoPen);
        p.setBrush(bar);
        p.drawEllipse(c, kHead / 2.0, kHead / 2.0);
        paintFace(p, c, 22, personOf(feed.friends.at(i).user), b);
    }
    QFont f = font();
    f.setPixelSize(13);
    f.setWeight(QFont::Medium);
    p.setFont(f);
    p.setPen(pal.accent);
    const QRectF text(left + (shown - 1) * kHeadStep + kHead + 6, 0, kTextWidth, height());
    // Counts all groups, not just the faces drawn: five friends show three faces and the number 5.
    const QString count = t(QStringLiteral("story.count"), {{QStringLiteral("n"), QString::number(feed.friends.size())}});
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, QFontMetricsF(f).elidedText(count, Qt::ElideRight, kTextWidth));
}

void StoriesHeader::mousePressEvent(QMouseEvent* e)
{
    pressed_ = e->button() == Qt::LeftButton ? partAt(e->position().toPoint()) : Part::none;
    longPressed_ = false;
    if (pressed_ == Part::own)
        longPress_->start();
}

void StoriesHeader::mouseReleaseEvent(QMouseEvent* e)
{
    longPress_->stop();
    const Part part = partAt(e->position().toPoint());
    // Clears the press while keeping its value for the comparison, so a later release cannot reuse
    // it.
    const Part pressed = std::exchange(pressed_, Part::none);
    if (longPressed_ || part != pressed)
        return;
    switch (part) {
    case Part::badge: startNewStory(this); break;
    case Part::own: openMine(this); break;
    case Part::heads: storiesExpanded().set(!storiesExpanded().value()); break;
    case Part::none: break;
    }
}

bool StoriesHeader::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        if (partAt(help->pos()) == Part::own)
            QToolTip::showText(help->globalPos(), t(QStringLiteral("story.mine")), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}

} // namespace kesh::ui::stories
