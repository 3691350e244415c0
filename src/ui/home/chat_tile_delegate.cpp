/*
 * Paints one row of the chat list, and answers tooltips and spoken text for it. For painting and
 * hit testing, tileFacts() turns a conversation plus the caller's inputs into plain facts, and
 * tileFirstLine() turns those facts into placed boxes. Since paint() and markAt() both take their
 * boxes from that one function, a tooltip matches the mark that was drawn. Facts are rebuilt on
 * each call, so the delegate holds no state per row. Any new mark on the first line needs a box in
 * tileFirstLine() and a case in paint().
 */
#include "src/ui/home/chat_tile_delegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "src/i18n/i18n.h"
#include "src/im/home/chat_list.h"
#include "src/theme/theme_roles.h"
#include "src/theme/tg.h"
#include "src/ui/home/home_icons.h"
#include "src/ui/us/couple_heart.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/emoji_text.h"

namespace kesh::ui::home {

namespace {

// Pixel sizes are whole numbers in QFont, so halves round up: 12.5 becomes 13 and 16.5 becomes 17.
// The lower bound of 1 is there because QFont rejects sizes of zero or less. Measuring and drawing
// both go through here, which keeps widths and glyphs in step.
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
    // Never narrower than its height of 20, so a short text gives a full circle: a text 7 wide
    // would need 19 and gets 20, one 15 wide gets 27.
    const qreal w = qMax<qreal>(20, QFontMetricsF(f).horizontalAdvance(text) + 12);
    const QRectF pill(right - w, centerY - 10, w, 20);
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(pill, 10, 10);
    p.setFont(f);
    p.setPen(fg);
    p.drawText(pill, Qt::AlignCenter, text);
    // The next item to the left starts from this edge. The painter's font, pen and brush are left
    // changed, so callers set their own afterwards.
    return pill.left();
}

// Vertical placement of the two text lines. The 3 pixel gap between them is not stored;
// tileTextRows() and paint() each add it and have to use the same number.
struct TileTextRows {
    qreal top;
    qreal line1H;
    qreal line2H;
};

TileTextRows tileTextRows(const QRectF& r, const QFont& base)
{
    const qreal line1H = QFontMetricsF(sized(base, 16.5, QFont::DemiBold)).height();
    // At least 20 high, the height of a badge, so the unread and mention pills fit on the second
    // line with small fonts too.
    const qreal line2H = qMax<qreal>(20, QFontMetricsF(sized(base, 14.5)).height());
    // Centres both lines as one block. In a row 72 high with lines of 20 each, the block starts at
    // (72 - 20 - 3 - 20) / 2 = 14.5 and the second line at 37.5.
    return {r.top() + (r.height() - line1H - 3 - line2H) / 2.0, line1H, line2H};
}

} // namespace

// Lays out the first line without drawing. The right-hand items are placed first, the marks after
// the name are only measured, and the name then gets the width that remains.
QList<TileLine> tileFirstLine(const TileFacts& f, const QRectF& r, const QFont& base)
{
    const TileTextRows rows = tileTextRows(r, base);
    const qreal y1 = rows.top + rows.line1H / 2;
    // Has to match the avatar's offset and gap in paint(), or the name and the summary below it
    // would start at different positions.
    const qreal left = r.left() + 20 + ChatTileDelegate::kAvatar + 12;
    QList<TileLine> out;
    // Right to left: time, delivery mark, muted bell.
    qreal x = r.right() - 16;
    if (!f.time.isEmpty()) {
        // Measured in the same weight paint() uses, since bold digits can be wider and would
        // otherwise be cut.
        const qreal w = QFontMetricsF(sized(base, 12.5, f.timeStrong ? QFont::DemiBold : QFont::Normal))
                            .horizontalAdvance(f.time);
        out.append({TileMark::time, QRectF(x - w, rows.top, w, rows.line1H)});
        // From here on x is the right limit for whatever comes next, gap included.
        x -= w + 6;
    }
    if (f.delivery) {
        out.append({TileMark::delivery, QRectF(x - 16, y1 - 8, 16, 16)});
        x -= 16 + 4;
    }
    if (f.muted) {
        out.append({TileMark::muted, QRectF(x - 15, y1 - 7.5, 15, 15)});
        x -= 15 + 4;
    }
    // Left to right: kind icon, name, then the marks right after the name.
    qreal nameLeft = left;
    if (f.group) {
        out.append({TileMark::kind, QRectF(left, y1 - 8.5, 17, 17)});
        nameLeft += 17 + 4;
    }
    // Held back with a left edge of 0 until the name's width is known; only their total width
    // matters so far.
    QList<TileLine> marks;
    qreal marksW = 0;
    const auto addMark = [&](TileMark m, qreal w, qreal h) {
        marks.append({m, QRectF(0, y1 - h / 2, w, h)});
        // Counts the gap before each mark, matching the 4 added again when the marks are placed
        // below.
        marksW += 4 + w;
    };
    if (f.couple)
        addMark(TileMark::couple, 15, 15);
    if (f.live)
        addMark(TileMark::live, 15, 15);
    if (!f.streak.isEmpty())
        addMark(TileMark::streak, QFontMetricsF(sized(base, 13.5)).horizontalAdvance(f.streak), rows.line1H);
    // Example: x = 300, nameLeft = 84 and two marks of 15 take 38, so 178 remain. A name 200 wide
    // is cut to 178, the marks start at 266 and 285, and the last one ends exactly at 300. A
    // shorter name keeps its own width and the marks move left with it.
    const qreal free = qMax<qreal>(0, x - nameLeft - marksW);
    const qreal nameW = qMin(free, QFontMetricsF(sized(base, 16.5, QFont::DemiBold)).horizontalAdvance(f.name));
    out.append({TileMark::name, QRectF(nameLeft, rows.top, nameW, rows.line1H)});
    qreal mx = nameLeft + nameW;
    for (TileLine& m : marks) {
        mx += 4;
        m.box.moveLeft(mx);
        mx += m.box.width();
        out.append(m);
    }
    return out;
}

// inputs may be empty; each use tests it and falls back to a default TileInputs.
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
    // The index has to come straight from a ChatListModel. Behind a proxy model the cast fails and
    // the row stays blank.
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
    const ThemeRoles& roles = themeRoles(b);
    // Selection wins over pinning, so a row that is both gets only the selected fill.
    if (f.selected)
        p->fillRect(r, roles.selectedRow);
    else if (f.pinned)
        p->fillRect(r, roles.pinnedRow);
    // Laid over the pinned fill at 4 percent, which keeps the pinned colour visible under the
    // pointer.
    if ((option.state & QStyle::State_MouseOver) && !f.selected) {
        QColor hover = pal.textPrimary;
        hover.setAlphaF(0.04f);
        p->fillRect(r, hover);
    }
    // The open chat's fill is faint by design; a bar at the leading edge tells
    // it apart from pinned and plain rows.
    if (f.selected)
        p->fillRect(QRect(r.left(), r.top(), kSelectedMarkWidth, r.height()), roles.selectedMark);
    // The keyboard's current row, while the list holds the focus.
    if ((option.state & QStyle::State_HasFocus) && option.widget && option.widget->hasFocus()) {
        p->setPen(QPen(roles.focusRing, 2));
        p->setBrush(Qt::NoBrush);
        // The inset of 3 keeps the whole 2 pixel stroke inside the row, so neighbouring rows do
        // not cut it off.
        p->drawRoundedRect(QRectF(r).adjusted(3, 3, -3, -3), 8, 8);
    }

    // Avatar.
    const QRectF avatarBox(r.left() + 20, r.top() + (r.height() - kAvatar) / 2.0, kAvatar, kAvatar);
    const QString face = c.faceURL.value_or(QString());
    // First non-empty id wins: user, then group, then conversation. An id that is present but
    // empty counts as missing.
    const QString id = !c.userID.value_or(QString()).isEmpty()    ? *c.userID
                       : !c.groupID.value_or(QString()).isEmpty() ? *c.groupID
                                                                  : c.conversationID.value_or(QString());
    const qreal dpr = option.widget ? option.widget->devicePixelRatioF() : 1.0;
    // Requested in device pixels, so on a screen with a ratio of 2 the picture is twice kAvatar
    // wide and stays sharp.
    const QPixmap pic = AvatarPictures::I().picture(face, qRound(kAvatar * dpr));
    paintAvatar(*p, avatarBox, id, f.name, pic.isNull() ? QImage() : pic.toImage(), b);

    const qreal left = avatarBox.right() + 12;
    const qreal right = r.right() - 16;
    const QFont base = option.font;
    const QFont summaryFont = sized(base, 14.5);
    const TileTextRows rows = tileTextRows(r, base);
    const qreal line2H = rows.line2H;
    // Centre of the second line; the badges, the pin and the summary are all placed around it.
    const qreal y2 = rows.top + rows.line1H + 3 + line2H / 2;

    for (const TileLine& part : tileFirstLine(f, r, base)) {
        switch (part.mark) {
        case TileMark::time:
            p->setFont(sized(base, 12.5, f.timeStrong ? QFont::DemiBold : QFont::Normal));
            p->setPen(f.timeStrong ? pal.textPrimary : pal.textMuted);
            p->drawText(part.box, Qt::AlignRight | Qt::AlignVCenter, f.time);
            break;
        case TileMark::delivery: {
            // Dereferencing is valid because tileFirstLine() adds this part only when f.delivery
            // is set.
            const Delivery d = *f.delivery;
            // A failure overrides whatever delivery state is recorded. Otherwise read and allRead
            // share the double tick and differ only in colour.
            if (f.failed)
                drawGlyph(*p, Glyph::error, part.box, pal.negative);
            else if (d == Delivery::sending)
                drawGlyph(*p, Glyph::clock, part.box, pal.textMuted);
            else
                drawGlyph(*p, (d == Delivery::read || d == Delivery::allRead) ? Glyph::ticks : Glyph::tick, part.box,
                          d == Delivery::allRead ? pal.readMark : pal.textMuted);
            break;
        }
        case TileMark::muted: drawGlyph(*p, Glyph::bellOff, part.box, pal.textMuted); break;
        case TileMark::kind:
            // This part exists only when f.group is set, so a channel gets its megaphone only if
            // it is flagged as a group too.
            drawGlyph(*p, f.channel ? Glyph::megaphone : Glyph::group, part.box, pal.textMuted);
            break;
        case TileMark::name: {
            const QFont nameFont = sized(base, 16.5, QFont::DemiBold);
            p->setFont(nameFont);
            p->setPen(pal.textPrimary);
            // The box is already cut to the free width; a little slack keeps
            // the last glyph from being elided by rounding.
            const QRectF box = part.box.adjusted(0, 0, 1, 0);
            p->drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                        QFontMetricsF(nameFont).elidedText(f.name, Qt::ElideRight, box.width()));
            break;
        }
        case TileMark::couple: {
            p->save();
            // The heart path takes just a width and is drawn from the origin, so the painter is
            // moved to the box and restored afterwards.
            p->translate(part.box.topLeft());
            p->setPen(Qt::NoPen);
            p->setBrush(QColor::fromRgba(CoupleHeart::kColor));
            p->drawPath(CoupleHeart::heartPath(part.box.width()));
            p->restore();
            break;
        }
        case TileMark::live: drawGlyph(*p, Glyph::location, part.box, pal.accent); break;
        case TileMark::streak:
            p->setFont(sized(base, 13.5));
            p->setPen(pal.textMuted);
            p->drawText(part.box, Qt::AlignLeft | Qt::AlignVCenter, f.streak);
            break;
        case TileMark::none: break;
        }
    }

    // Second line, right to left: pin or unread badge, mention badge.
    qreal x = right;
    // An unread count takes the pin's place. With x at 300 and a badge 20 wide, the badge starts
    // at 280 and the next item ends at 274.
    if (!f.unread.isEmpty()) {
        x = drawBadge(*p, x, y2, f.unread, f.muted ? pal.badgeMuted : pal.accent,
                      f.muted ? pal.onBadgeMuted : pal.onAccent, base) - 6;
    } else if (f.showPin) {
        drawGlyph(*p, Glyph::pin, QRectF(x - 16, y2 - 8, 16, 16), pal.textMuted);
        x -= 16 + 6;
    }
    if (f.mention)
        x = drawBadge(*p, x, y2, QStringLiteral("@"), pal.accent, pal.onAccent, base) - 6;
    // Whatever the badges left over; clamped so that a very narrow row gives an empty box and not
    // a negative one.
    const qreal width = qMax<qreal>(0, x - left);
    const QRectF line2(left, y2 - line2H / 2, width, line2H);
    const QFontMetricsF fm(summaryFont);
    p->setFont(summaryFont);
    QString summary = f.summary;
    summary.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (f.summaryKind == SummaryKind::draft) {
        const QString label = t(QStringLiteral("app.chatsTab.draft"));
        // The label is capped at the free width, so the box for the draft text can shrink to 0 but
        // not below. The text starts right where the label ends, with no gap added here.
        const qreal lw = qMin(width, fm.horizontalAdvance(label));
        p->setPen(pal.negative);
        p->drawText(QRectF(left, line2.top(), lw, line2H), Qt::AlignLeft | Qt::AlignVCenter, label);
        p->setPen(pal.textSecondary);
        drawTextLine(*p, QRectF(left + lw, line2.top(), width - lw, line2H), Qt::AlignLeft | Qt::AlignVCenter, summary);
    } else {
        p->setPen(f.summaryKind == SummaryKind::typing ? pal.accent : pal.textSecondary);
        drawTextLine(*p, line2, Qt::AlignLeft | Qt::AlignVCenter, summary);
    }
    p->restore();
}

} // namespace kesh::ui::home

namespace kesh::ui::home {

// Repeats the layout for the row and returns the first box that holds pos. It can return any
// first-line part, the name included, so callers filter for the marks they care about.
TileMark ChatTileDelegate::markAt(const QStyleOptionViewItem& option, const QModelIndex& index, const QPoint& pos) const
{
    const auto* model = qobject_cast<const kesh::home::ChatListModel*>(index.model());
    if (!model || !option.rect.contains(pos))
        return TileMark::none;
    const openim::ConversationInfo& c = model->at(index.row());
    const TileFacts f = tileFacts(c, inputs_ ? inputs_(c) : TileInputs{});
    for (const TileLine& part : tileFirstLine(f, option.rect, option.font))
        if (part.box.adjusted(-1, -1, 1, 1).contains(pos))
            return part.mark;
    return TileMark::none;
}

// Returns a translation key, not text, and callers pass it through t(). The streak has no key here
// because its wording depends on the count.
QString ChatTileDelegate::markLabel(TileMark mark)
{
    switch (mark) {
    case TileMark::couple: return QStringLiteral("couple.heart");
    case TileMark::live: return QStringLiteral("live.sharingNow");
    default: return {};
    }
}

// Builds the description in a fixed order, leaving out whatever is absent. With only a summary
// "Hi" and a time "10:24" it gives "Hi, 10:24".
QString ChatTileDelegate::spokenText(const TileFacts& facts)
{
    QStringList parts;
    if (facts.channel)
        parts << t(QStringLiteral("conversations.channelMark"));
    if (facts.couple)
        parts << t(markLabel(TileMark::couple));
    if (facts.live)
        parts << t(markLabel(TileMark::live));
    if (!facts.streak.isEmpty()) {
        // The badge reads a flame, the count and an hourglass when it ends soon.
        QString digits;
        // Keeps just the count: a badge with a flame, 12 and an hourglass gives "12" for n, and
        // the hourglass selects the ending wording.
        for (const QChar ch : facts.streak)
            if (ch.isDigit())
                digits += ch;
        const bool ending = facts.streak.contains(QStringLiteral("\u23F3"));
        parts << t(ending ? QStringLiteral("conversations.streakEndingMark") : QStringLiteral("conversations.streakMark"),
                   {{QStringLiteral("n"), digits}});
    }
    if (!facts.summary.isEmpty())
        parts << facts.summary;
    if (!facts.time.isEmpty())
        parts << facts.time;
    return parts.join(QStringLiteral(", "));
}

bool ChatTileDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index)
{
    if (event && view && event->type() == QEvent::ToolTip) {
        const TileMark mark = markAt(option, index, event->pos());
        QString tip;
        // Couple and live marks explain themselves through their label; the streak repeats its own
        // badge text. Other parts leave the tip empty.
        if (const QString key = markLabel(mark); !key.isEmpty())
            tip = t(key);
        else if (mark == TileMark::streak) {
            const auto* model = qobject_cast<const kesh::home::ChatListModel*>(index.model());
            if (model) {
                const openim::ConversationInfo& c = model->at(index.row());
                // markAt() reports only which mark was hit, so the facts are built once more to
                // get the streak text.
                tip = tileFacts(c, inputs_ ? inputs_(c) : TileInputs{}).streak;
            }
        }
        if (!tip.isEmpty()) {
            QToolTip::showText(event->globalPos(), tip, view);
            // Reports the event as handled. With no tip, the base class gets its turn below and
            // can show the model's own tooltip.
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace kesh::ui::home

#include "moc_chat_tile_delegate.cpp"
