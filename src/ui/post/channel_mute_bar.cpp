/*
 * Paints a full-width strip with one centred label and reports clicks on it. A click only calls
 * onToggle_; the label changes when setMuted is called, which also renews the accessible name and
 * repaints. The owner therefore decides whether the toggle took effect.
 */
#include "src/ui/post/channel_mute_bar.h"

#include <QMouseEvent>
#include <QPainter>

#include "src/i18n/i18n.h"
#include "src/theme/tg.h"

namespace kesh::ui::post {

ChannelMuteBar::ChannelMuteBar(bool muted, std::function<void()> onToggle, QWidget* parent)
    : QWidget(parent), muted_(muted), onToggle_(std::move(onToggle))
{
    setFixedHeight(52);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(text());
}

void ChannelMuteBar::setMuted(bool muted)
{
    muted_ = muted;
    setAccessibleName(text());
    update();
}

QString ChannelMuteBar::text() const { return t(muted_ ? QStringLiteral("channels.unmute") : QStringLiteral("channels.mute")); }

void ChannelMuteBar::paintEvent(QPaintEvent*)
{
    const Tg& pal = tg(this);
    QPainter p(this);
    p.fillRect(rect(), pal.paper);
    p.setPen(QPen(pal.hairline, 1));
    p.drawLine(0, 0, width(), 0);
    QFont f = font();
    f.setPixelSize(16);
    f.setWeight(QFont::Bold);
    p.setFont(f);
    p.setPen(pal.accent);
    p.drawText(rect(), Qt::AlignCenter, text());
}

void ChannelMuteBar::mouseReleaseEvent(QMouseEvent* e)
{
    // The release must land inside the bar, so dragging off it before letting go cancels the
    // click. An empty callback is skipped.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onToggle_)
        onToggle_();
}

} // namespace kesh::ui::post

#include "moc_channel_mute_bar.cpp"
