/*
 * Builds, measures, paints and hit-tests the one-line note that tells where a forwarded message
 * came from. The free functions take the box and base font as arguments, so they work without a
 * widget; ForwardLineWidget passes them its own rect and font. The two subclasses only turn a
 * channel or user record into a ForwardLine. Text and font come from the same two functions
 * everywhere, which keeps the tap area in step with what is drawn.
 */
#include "src/ui/post/forwarded_line.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

#include <cmath>

#include "src/i18n/i18n.h"

namespace kesh::ui::post {

using forward::ForwardLine;

// The hidden kind leaves the switch and shares the final return with any value the switch does not
// name.
QString forwardLineText(const ForwardLine& line)
{
    switch (line.kind) {
    case ForwardLine::Kind::Channel: return t(QStringLiteral("channels.forwardedFrom"), {{QStringLiteral("name"), line.name}});
    case ForwardLine::Kind::User: return t(QStringLiteral("forward.fromUser"), {{QStringLiteral("name"), line.name}});
    case ForwardLine::Kind::Hidden: break;
    }
    return t(QStringLiteral("forward.hidden"));
}

QFont forwardLineFont(const QFont& base)
{
    QFont f = base;
    f.setPixelSize(14);
    f.setWeight(QFont::Bold);
    return f;
}

qreal forwardLineHeight(const QFont& base) { return std::ceil(QFontMetricsF(forwardLineFont(base)).height()); }

void paintForwardLine(QPainter& p, const QRectF& box, const ForwardLine& line, const QColor& color, const QFont& base)
{
    const QFont f = forwardLineFont(base);
    p.save();
    p.setFont(f);
    p.setPen(color);
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(f).elidedText(forwardLineText(line), Qt::ElideRight, box.width()));
    p.restore();
}

// The tap area ends with the text, not the box: a text 120 wide in a box of 300 is missed at x =
// 200, while a text wider than the box is hit across all of it.
bool forwardLineHit(const ForwardLine& line, const QRectF& box, QPointF at, const QFont& base)
{
    if (!line.tappable())
        return false;
    const QFontMetricsF fm(forwardLineFont(base));
    const qreal w = std::min(box.width(), fm.horizontalAdvance(forwardLineText(line)));
    return QRectF(box.left(), box.top(), w, box.height()).contains(at);
}

ForwardLineWidget::ForwardLineWidget(ForwardLine line, QColor color, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), line_(std::move(line)), color_(std::move(color)), onTap_(std::move(onTap))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Needs line_ and onTap_ already set, since tappable() asks for both a tappable line and a
    // callback.
    if (tappable())
        setCursor(Qt::PointingHandCursor);
    setAccessibleName(text());
}

QSize ForwardLineWidget::sizeHint() const
{
    // Rounds up and adds a pixel so that a widget given its hint has room for the text without an
    // ellipsis.
    return {qCeil(QFontMetricsF(forwardLineFont(font())).horizontalAdvance(text())) + 1, qCeil(forwardLineHeight(font()))};
}

// The small width lets a layout squeeze the line; painting then elides the text.
QSize ForwardLineWidget::minimumSizeHint() const { return {24, qCeil(forwardLineHeight(font()))}; }

void ForwardLineWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    paintForwardLine(p, QRectF(rect()), line_, color_, font());
}

void ForwardLineWidget::mouseReleaseEvent(QMouseEvent* e)
{
    // tappable() also guards the call, as running an empty std::function throws.
    if (e->button() == Qt::LeftButton && tappable() && forwardLineHit(line_, QRectF(rect()), e->position(), font()))
        onTap_();
}

namespace {

ForwardLine channelLineOf(const channels::ForwardedFrom& from)
{
    return ForwardLine{ForwardLine::Kind::Channel, from.name, std::nullopt, from};
}

ForwardLine userLineOf(const channels::ForwardUser& user)
{
    // A hidden author becomes a default line, so neither name nor user record is carried along.
    if (user.hidden())
        return {};
    return ForwardLine{ForwardLine::Kind::User, user.name, user, std::nullopt};
}

} // namespace

ForwardedLine::ForwardedLine(const channels::ForwardedFrom& from, QColor color, std::function<void()> onTap, QWidget* parent)
    : ForwardLineWidget(channelLineOf(from), std::move(color), std::move(onTap), parent)
{
}

ForwardedUserLine::ForwardedUserLine(const channels::ForwardUser& user, QColor color, std::function<void()> onTap,
                                     QWidget* parent)
    : ForwardLineWidget(userLineOf(user), std::move(color), std::move(onTap), parent)
{
}

} // namespace kesh::ui::post

#include "moc_forwarded_line.cpp"
