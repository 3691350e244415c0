#include "src/ui/home/chat_tile_delegate.h"

#include <QPainter>
#include <QPainterPath>

#include "src/i18n/i18n.h"
#include "src/im/home/chat_list.h"
#include "src/theme/tg.h"
#include "src/ui/home/home_icons.h"
#include "src/ui/widgets/avatar.h"

namespace kesh::ui::home {

namespace {

QFont sized(const QFont& base, qreal px, int weight = QFont::Normal)
{
    QFont f = base;
    f.setPixelSize(qMax(1, qRound(px)));
    f.setWeight(QFont::Weight(weight));
    return f;
}

// A pill badge drawn right-aligned ending at right; gives its left edge.
qreal drawBadge(QPainter& p, qreal right, qreal centerY, const QString& text, const QColor& bg, const QColor& fg,
                const QFont& base)
{
    const QFont f = sized(base, 12.5, QFont::DemiBold);
    const qreal w = qMax<qreal>(20, QFontMetricsF(f).horizontalAdvance(text) + 12);
    const QRectF pill(right - w, centerY - 10, w, 20);
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(pill, 10, 10);
    p.setFont(f);
    p.setPen(fg);
    p.drawText(pill, Qt::AlignCenter, text);
    return pill.left();
}

} // namespace

ChatTileDelegate::ChatTileDelegate(Inputs inputs, QObject* parent)
    : QStyledItemDelegate(parent), inputs_(std::move(inputs))
{
}

QSize ChatTileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return {option.rect.width(), kRowHeight};
}

void ChatTileDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const kesh::home::ChatListModel*>(index.model());
    if (!model)
        return;
    const openim::ConversationInfo& c = model->at(index.row());
    const TileFacts f = tileFacts(c, inputs_ ? inputs_(c) : TileInputs{});
    const Tg& pal = tg(option.widget);
    const Brightness b = brightnessOf(option.widget);
    const QRect r = option.rect;

    p->save();
    p->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    QColor bg;
    if (f.selected) {
        bg = pal.accent;
        bg.setAlphaF(0.08f);
    } else if (f.pinned) {
        bg = pal.sunken;
    }
    if (bg.isValid())
        p->fillRect(r, bg);
    if ((option.state & QStyle::State_MouseOver) && !f.selected) {
        QColor hover = pal.textPrimary;
        hover.setAlphaF(0.04f);
        p->fillRect(r, hover);
    }

    // Avatar.
    const QRectF avatarBox(r.left() + 20, r.top() + (r.height() - kAvatar) / 2.0, kAvatar, kAvatar);
    const QString face = c.faceURL.value_or(QString());
    const QString id = !c.userID.value_or(QString()).isEmpty()    ? *c.userID
                       : !c.groupID.value_or(QString()).isEmpty() ? *c.groupID
                                                                  : c.conversationID.value_or(QString());
    const qreal dpr = option.widget ? option.widget->devicePixelRatioF() : 1.0;
    const QPixmap pic = AvatarPictures::I().picture(face, qRound(kAvatar * dpr));
    paintAvatar(*p, avatarBox, id, f.name, pic.isNull() ? QImage() : pic.toImage(), b);

    const qreal left = avatarBox.right() + 12;
    const qreal right = r.right() - 16;
    const QFont base = option.font;
    const QFont nameFont = sized(base, 16.5, QFont::DemiBold);
    const QFont timeFont = sized(base, 12.5, f.timeStrong ? QFont::DemiBold : QFont::Normal);
    const QFont summaryFont = sized(base, 14.5);
    const qreal line1H = QFontMetricsF(nameFont).height();
    const qreal line2H = qMax<qreal>(20, QFontMetricsF(summaryFont).height());
    const qreal top = r.top() + (r.height() - line1H - 3 - line2H) / 2.0;
    const qreal y1 = top + line1H / 2;
    const qreal y2 = top + line1H + 3 + line2H / 2;

    // First line, right to left: time, delivery mark, muted bell.
    qreal x = right;
    if (!f.time.isEmpty()) {
        p->setFont(timeFont);
        p->setPen(f.timeStrong ? pal.textPrimary : pal.textMuted);
        const qreal w = QFontMetricsF(timeFont).horizontalAdvance(f.time);
        p->drawText(QRectF(x - w, top, w, line1H), Qt::AlignRight | Qt::AlignVCenter, f.time);
        x -= w + 6;
    }
    if (f.delivery) {
        const Delivery d = *f.delivery;
        const QRectF box(x - 16, y1 - 8, 16, 16);
        if (c.latestMsg && c.latestMsg->status.value_or(2) == 3)
            drawGlyph(*p, Glyph::error, box, pal.negative);
        else
            drawGlyph(*p, (d == Delivery::read || d == Delivery::allRead) ? Glyph::ticks : Glyph::tick, box,
                      d == Delivery::allRead ? pal.readMark : pal.textMuted);
        x -= 16 + 4;
    }
    if (f.muted) {
        drawGlyph(*p, Glyph::bellOff, QRectF(x - 15, y1 - 7.5, 15, 15), pal.textMuted);
        x -= 15 + 4;
    }
    qreal nameLeft = left;
    if (f.group) {
        drawGlyph(*p, Glyph::group, QRectF(left, y1 - 8.5, 17, 17), pal.textMuted);
        nameLeft += 17 + 4;
    }
    p->setFont(nameFont);
    p->setPen(pal.textPrimary);
    const QString name = QFontMetricsF(nameFont).elidedText(f.name, Qt::ElideRight, qMax<qreal>(0, x - nameLeft));
    p->drawText(QRectF(nameLeft, top, qMax<qreal>(0, x - nameLeft), line1H), Qt::AlignLeft | Qt::AlignVCenter, name);

    // Second line, right to left: pin or unread badge, mention badge.
    x = right;
    if (!f.unread.isEmpty()) {
        x = drawBadge(*p, x, y2, f.unread, f.muted ? pal.badgeMuted : pal.accent,
                      f.muted ? pal.onBadgeMuted : pal.onAccent, base) - 6;
    } else if (f.showPin) {
        drawGlyph(*p, Glyph::pin, QRectF(x - 16, y2 - 8, 16, 16), pal.textMuted);
        x -= 16 + 6;
    }
    if (f.mention)
        x = drawBadge(*p, x, y2, QStringLiteral("@"), pal.accent, pal.onAccent, base) - 6;
    const qreal width = qMax<qreal>(0, x - left);
    const QRectF line2(left, y2 - line2H / 2, width, line2H);
    const QFontMetricsF fm(summaryFont);
    p->setFont(summaryFont);
    QString summary = f.summary;
    summary.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (f.summaryKind == SummaryKind::draft) {
        const QString label = t(QStringLiteral("app.chatsTab.draft"));
        const qreal lw = qMin(width, fm.horizontalAdvance(label));
        p->setPen(pal.negative);
        p->drawText(QRectF(left, line2.top(), lw, line2H), Qt::AlignLeft | Qt::AlignVCenter, label);
        p->setPen(pal.textSecondary);
        p->drawText(QRectF(left + lw, line2.top(), width - lw, line2H), Qt::AlignLeft | Qt::AlignVCenter,
                    fm.elidedText(summary, Qt::ElideRight, width - lw));
    } else {
        p->setPen(f.summaryKind == SummaryKind::typing ? pal.accent : pal.textSecondary);
        p->drawText(line2, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(summary, Qt::ElideRight, width));
    }
    p->restore();
}

} // namespace kesh::ui::home
