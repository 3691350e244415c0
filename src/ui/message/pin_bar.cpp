/*
 * Draws the strip that shows a pinned message and turns clicks on it into signals. setPin replaces
 * the whole state and schedules a repaint; paintEvent then derives the marks, thumbnail, title,
 * summary and end button from those fields through the small query methods. Painting and click
 * handling share endButton and endButtonRect, so the drawn button and its hit area stay in step.
 */
#include "src/ui/message/pin_bar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "src/i18n/i18n.h"
#include "src/im/msg/message_texts.h"
#include "src/im/pins/pins.h"
#include "src/theme/tg.h"
#include "src/ui/message/media_items.h"
#include "src/ui/message/message_layout.h"
#include "src/ui/message/message_row.h"

namespace kesh::ui::message {

PinBar::PinBar(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(52);
    setCursor(Qt::PointingHandCursor);
}

void PinBar::setPin(int index, int count, std::optional<openim::Message> message, QString selfID, bool onlyMe)
{
    index_ = index;
    count_ = count;
    message_ = std::move(message);
    selfID_ = std::move(selfID);
    onlyMe_ = onlyMe;
    update();
}

std::pair<int, int> PinBar::segments() const { return im::pinSegments(count_, index_); }

QString PinBar::title() const { return im::pinBarTitle(index_, count_); }

QString PinBar::summary() const
{
    // Without a message a generic label is used; an empty selfID is passed on as no identity at
    // all.
    QString s = message_ ? im::msg::summaryOf(*message_, selfID_.isEmpty() ? std::nullopt : std::optional(selfID_))
                         : t(QStringLiteral("im.summary.message"));
    // Line breaks become spaces so that the summary fits its single line.
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    s.replace(QChar::LineSeparator, QLatin1Char(' '));
    return s;
}

PinBar::EndButton PinBar::endButton() const
{
    // Two or more pins offer the list, exactly one offers closing, and no pins leave the end
    // empty.
    return count_ >= 2 ? EndButton::List : count_ == 1 ? EndButton::Close : EndButton::None;
}

bool PinBar::hasThumb() const { return message_ && quoteThumb(*message_, selfID_).has_value(); }

QRect PinBar::endButtonRect() const
{
    // The null rectangle contains no point, so without a button a click anywhere counts as a tap
    // on the bar. At the fixed height of 52 the button starts 8 from the top and ends 8 from the
    // right edge.
    return endButton() == EndButton::None ? QRect() : QRect(width() - 44, (height() - 36) / 2, 36, 36);
}

void PinBar::paintEvent(QPaintEvent*)
{
    const Tg& pal = tg(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), pal.paper);
    p.fillRect(QRectF(0, height() - 0.5, width(), 0.5), pal.hairline);
    // Running left edge: the marks and the thumbnail each push it right when present, and the
    // texts start where it ends up.
    qreal x = 16;
    const auto [n, active] = segments();
    if (n > 0) {
        const qreal h = 34, top = (height() - h) / 2;
        // The marks share 34 pixels with gaps of 2. Three segments are 10 high each, at 9, 21 and
        // 33 from the top; the n > 0 test also guards this division.
        const qreal mark = (h - 2 * (n - 1)) / n;
        for (int i = 0; i < n; ++i) {
            p.setPen(Qt::NoPen);
            p.setBrush(i == active ? pal.textPrimary : pal.hairline);
            p.drawRoundedRect(QRectF(x, top + i * (mark + 2), 2, mark), 1, 1);
        }
        x += 2 + 9;
    }
    if (const auto thumb = message_ ? quoteThumb(*message_, selfID_) : std::nullopt) {
        const QRectF r(x, (height() - 34) / 2.0, 34, 34);
        QPainterPath clip;
        clip.addRoundedRect(r, 4, 4);
        // The saved state limits the rounded clip to the thumbnail; without the restore, the texts
        // and the button would be clipped away.
        p.save();
        p.setClipPath(clip);
        // This translucent backing is all that shows when there is no local file or the image
        // can't be loaded.
        p.fillRect(r, QColor(0, 0, 0, 31));
        if (thumb->localPath) {
            const QImage img = QImage(*thumb->localPath).scaledToWidth(108, Qt::SmoothTransformation);
            if (!img.isNull())
                p.drawImage(r, img);
        }
        p.restore();
        if (thumb->isVideo) {
            QPainterPath tri;
            const QPointF c = r.center();
            tri.moveTo(c + QPointF(-5, -7));
            tri.lineTo(c + QPointF(8, 0));
            tri.lineTo(c + QPointF(-5, 7));
            tri.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawPath(tri);
        }
        x += 34 + 8;
    }
    // With a button, the texts stop 4 before its left edge, which lies 44 from the right.
    const qreal right = width() - (endButton() == EndButton::None ? 12 : 48);
    const QFont titleFont = chatFont(font(), 13, QFont::DemiBold);
    const QFont tagFont = chatFont(font(), 12);
    const QFont sumFont = chatFont(font(), 14);
    const QString tag = t(QStringLiteral("chat.pin.onlyMe"));
    const qreal tagW = onlyMe_ ? 11 + 2 + QFontMetricsF(tagFont).horizontalAdvance(tag) : 0;
    // The tag's width and a gap of 6 come off first, so a long title is elided before the tag
    // loses room. The lower bound of 0 covers a bar too narrow for both.
    const qreal titleMax = std::max<qreal>(0, right - x - (onlyMe_ ? tagW + 6 : 0));
    const QString titleText = QFontMetricsF(titleFont).elidedText(title(), Qt::ElideRight, titleMax);
    // Measured after eliding, so the padlock follows the visible title instead of sitting at the
    // far end.
    const qreal titleW = QFontMetricsF(titleFont).horizontalAdvance(titleText);
    p.setFont(titleFont);
    p.setPen(pal.textPrimary);
    p.drawText(QRectF(x, 8, titleMax, 18), Qt::AlignLeft | Qt::AlignVCenter, titleText);
    if (onlyMe_) {
        const qreal tx = x + titleW + 6;
        // Padlock.
        p.setPen(QPen(pal.textMuted, 1.2));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, so this is the upper half of the
        // ellipse. Its ends lie at y = 14, where the body drawn next begins.
        p.drawArc(QRectF(tx + 2.5, 10.5, 6, 7), 0, 180 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(pal.textMuted);
        p.drawRoundedRect(QRectF(tx + 1, 14, 9, 7), 1.5, 1.5);
        p.setFont(tagFont);
        p.setPen(pal.textMuted);
        p.drawText(QRectF(tx + 13, 8, tagW, 18), Qt::AlignLeft | Qt::AlignVCenter, tag);
    }
    p.setFont(sumFont);
    p.setPen(pal.textSecondary);
    p.drawText(QRectF(x, 26, right - x, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(sumFont).elidedText(summary(), Qt::ElideRight, right - x));
    const QRect end = endButtonRect();
    p.setPen(QPen(pal.textMuted, 1.8, Qt::SolidLine, Qt::RoundCap));
    if (endButton() == EndButton::List) {
        for (int i = 0; i < 3; ++i) {
            const qreal y = end.center().y() - 6 + i * 6;
            // The round cap of the pen turns the point into a dot as wide as the lines are thick.
            p.drawPoint(QPointF(end.center().x() - 7, y));
            p.drawLine(QPointF(end.center().x() - 3, y), QPointF(end.center().x() + 8, y));
        }
    } else if (endButton() == EndButton::Close) {
        // QRect::center rounds to whole pixels; going through QRectF gives the true middle of the
        // even-sized button, so the cross is centred.
        const QPointF c = QRectF(end).center();
        p.drawLine(c + QPointF(-6, -6), c + QPointF(6, 6));
        p.drawLine(c + QPointF(6, -6), c + QPointF(-6, 6));
    }
}

void PinBar::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the bar is ignored, so dragging away before letting go cancels the click.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    // Only a visible button can contain the point, so the else branch below means Close. The
    // return keeps a button click from also emitting tapped.
    if (endButtonRect().contains(event->position().toPoint())) {
        if (endButton() == EndButton::List)
            emit listRequested();
        else
            emit closeRequested();
        return;
    }
    emit tapped();
}

} // namespace kesh::ui::message

#include "moc_pin_bar.cpp"
