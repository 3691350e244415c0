/*
 * Holds, measures, paints and hit-tests the rows of the couple-space list. UsRowsModel keeps the
 * entries next to a chat-list model, and chat rows refer to that second model by row number, so
 * setRows replaces both together. UsRowsDelegate chooses height and drawing by row kind and hands
 * chat rows to the chat tile delegate. Button geometry comes from buttons() alone, which painting,
 * clicks, tooltips and usRowButtonBox share, so what is drawn and what reacts agree. sizeHint
 * reserves the space that paint fills with the same fixed offsets, so the two must change
 * together.
 */
#include "src/ui/us/us_rows.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <cmath>

#include "src/i18n/i18n.h"
#include "src/im/home/chat_list.h"
#include "src/im/pairs/pair_kinds.h"
#include "src/theme/tg.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/line_icons.h"

namespace kesh::ui::us {

namespace {

// Row heights and element sizes in pixels. Measuring, painting and hit-testing all read them, so a
// new value moves each of them at once; the plain gaps (8, 10, 12, 16) are repeated as literals in
// those methods.
constexpr int kUsRowsHeader = 44;
constexpr int kUsRowsGroup = 36;
constexpr int kUsRowsPair = 64;
constexpr int kUsRowsAdd = 48;
constexpr int kUsRowsDivider = 9;
constexpr int kUsRowsPairFace = 48;
constexpr int kUsRowsInviteFace = 44;
constexpr int kUsRowsButtonH = 30;
constexpr int kUsRowsIconBox = 32;

// Sizes the font in pixels, which replaces any point size of the base font, so text keeps its
// proportion to the fixed row heights.
QFont usRowsFont(const QFont& base, int px, int weight = QFont::Normal)
{
    QFont f = base;
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    return f;
}

// Caps the text at four characters: 999 gives "999", 1000 and above give "999+".
QString usRowsUnreadText(qint64 n)
{
    return n >= 1000 ? QStringLiteral("999+") : QString::number(n);
}

// A rounded label; returns its width. Outline only when fill is transparent.
int usRowsChip(QPainter* p, qreal x, qreal centreY, const QString& text, const QFont& font, const QColor& ink, const QColor& fill,
               const QColor& outline, qreal maxWidth)
{
    const QFontMetricsF fm(font);
    const qreal textW = std::ceil(fm.horizontalAdvance(text));
    // Eight pixels of padding on each side. A 40 px text wants 56; with maxWidth 50 the chip is 50
    // wide and the text is cut to 34.
    const qreal w = qMin(maxWidth, textW + 16);
    // Too narrow to read: nothing is painted and 0 tells the caller so. This also covers a zero or
    // negative maxWidth when the name has used up the line.
    if (w < 24)
        return 0;
    const QRectF box(x, centreY - (fm.height() + 4) / 2.0, w, fm.height() + 4);
    p->setPen(outline.alpha() ? QPen(outline, 1) : Qt::NoPen);
    p->setBrush(fill);
    // The half-pixel inset puts the 1 px outline on whole pixels and inside the box.
    p->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p->setFont(font);
    p->setPen(ink);
    // Cut only when the chip is narrower than its text (the ellipsis's own
    // measure of a fallback glyph can differ from the advance by a pixel).
    const QString shown = textW + 16 <= w ? text : fm.elidedText(text, Qt::ElideRight, w - 16);
    p->drawText(box.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextDontClip, shown);
    return int(std::ceil(w));
}

// Shared by the chip and by the width sums in paintPair and paintInvitation, so the room reserved
// matches the text that is drawn.
QString usRowsKindText(const QString& kind)
{
    return im::pairEmoji(kind) + QLatin1Char(' ') + im::pairKindName(kind);
}

// The kind's chip in its tint; returns its width.
int usRowsKindChip(QPainter* p, qreal x, qreal centreY, const QString& kind, const QFont& font, qreal maxWidth)
{
    const QColor tint = QColor::fromRgba(im::pairTint(kind));
    QColor wash = tint;
    wash.setAlphaF(0.12f);
    return usRowsChip(p, x, centreY, usRowsKindText(kind), font, tint, wash, Qt::transparent, maxWidth);
}

// Builds the accessible text: the visible parts of the row, joined by commas, with the kind as its
// name and without the emoji.
QString usRowsSpoken(const UsRowEntry& r)
{
    QStringList parts{r.title};
    if (!r.pairKind.isEmpty())
        parts << im::pairKindName(r.pairKind);
    if (r.isPublic)
        parts << t(QStringLiteral("pairs.publicTag"));
    if (!r.subtitle.isEmpty())
        parts << r.subtitle;
    if (r.unread > 0)
        parts << usRowsUnreadText(r.unread);
    // Drops an empty title or kind name, which would otherwise leave a stray comma.
    parts.removeAll(QString());
    return parts.join(QStringLiteral(", "));
}

} // namespace

UsRowsModel::UsRowsModel(QObject* parent) : QAbstractListModel(parent), chats_(new kesh::home::ChatListModel(this)) {}

void UsRowsModel::setRows(QList<UsRowEntry> rows, const QList<openim::ConversationInfo>& chats)
{
    // Rows, key index and chats all change inside one reset, so views attached to this model read
    // them again only once they fit together.
    beginResetModel();
    rows_ = std::move(rows);
    keys_.clear();
    // For a repeated key the later row wins, because insert overwrites.
    for (int i = 0; i < rows_.size(); ++i)
        keys_.insert(rows_[i].key, i);
    chats_->setConversations(chats);
    endResetModel();
}

// Returns -1 for a key that no row has; check it before passing the result to at(), which does no
// bounds check.
int UsRowsModel::rowOf(const QString& key) const
{
    return keys_.value(key, -1);
}

int UsRowsModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has children, so a valid parent reports none.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant UsRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const UsRowEntry& r = rows_[index.row()];
    switch (role) {
    case KeyRole: return r.key;
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // Chat rows take both texts from the chat model, through chatRow; their own title is not
        // consulted here.
        if (r.kind == UsRowKind::chat)
            return chats_->data(chats_->index(r.chatRow), role);
        return role == Qt::DisplayRole ? r.title : usRowsSpoken(r);
    default: return {};
    }
}

// The view is the parent of this delegate and this delegate the parent of the tile delegate, so
// Qt's object tree deletes them in turn.
UsRowsDelegate::UsRowsDelegate(home::ChatTileDelegate::Inputs tileInputs, QAbstractItemView* view)
    : QStyledItemDelegate(view), view_(view), tiles_(new home::ChatTileDelegate(std::move(tileInputs), this))
{
}

// Works out the boxes from the row and its rectangle and stores nothing. Call it with the
// rectangle the row is painted in, or the hits will miss the drawing. Notes, add rows, dividers
// and chats have no buttons.
QList<UsRowsDelegate::Button> UsRowsDelegate::buttons(const UsRowEntry& row, const QRect& r) const
{
    QList<Button> out;
    // The +1 makes up for QRect::right() being left + width - 1. In a row 300 wide at x = 0 the
    // box covers 260 to 291, leaving 8 px free at the edge.
    const QRect iconBox(r.right() - 8 - kUsRowsIconBox + 1, r.top() + (r.height() - kUsRowsIconBox) / 2, kUsRowsIconBox,
                        kUsRowsIconBox);
    switch (row.kind) {
    case UsRowKind::header: out.append({QStringLiteral("more"), t(QStringLiteral("common.more")), iconBox}); break;
    case UsRowKind::group: out.append({QStringLiteral("edit"), t(QStringLiteral("us.edit")), iconBox}); break;
    case UsRowKind::pair: out.append({QStringLiteral("detail"), t(QStringLiteral("pairs.detail")), iconBox}); break;
    case UsRowKind::invitation: {
        // paintButtons draws with this same font from view_, so the measured widths hold the text.
        const QFontMetrics fm(usRowsFont(view_->font(), 14, QFont::DemiBold));
        const int left = r.left() + 16 + kUsRowsInviteFace + 12;
        // Placed from the bottom of the row, so the buttons stay 10 px above its edge whether the
        // subtitle takes one line or two.
        const int top = r.bottom() - 10 - kUsRowsButtonH + 1;
        const QList<std::pair<QString, QString>> named =
            row.incoming ? QList<std::pair<QString, QString>>{{QStringLiteral("accept"), t(QStringLiteral("pairs.accept"))},
                                                              {QStringLiteral("decline"), t(QStringLiteral("pairs.decline"))}}
                         : QList<std::pair<QString, QString>>{{QStringLiteral("cancel"), t(QStringLiteral("pairs.cancel"))}};
        int x = left;
        for (const auto& [name, text] : named) {
            // 16 px on each side of the text. With texts of 50 and 60 px in a row at x = 0, the
            // first button starts at 72 and is 82 wide, and the second starts at 72 + 82 + 8 =
            // 162.
            const int w = fm.horizontalAdvance(text) + 32;
            out.append({name, text, QRect(x, top, w, kUsRowsButtonH)});
            x += w + 8;
        }
        break;
    }
    default: break;
    }
    return out;
}

// Adds up the vertical layout of paintInvitation; a changed gap there has to change here too.
int UsRowsDelegate::invitationHeight(const UsRowEntry& row, int width) const
{
    const QFontMetrics sub(usRowsFont(view_->font(), 13));
    const int textW = qMax(40, width - (16 + kUsRowsInviteFace + 12) - 16);
    // Clamped to one or two lines: an empty subtitle still reserves one, and a long one stops at
    // two, where the painting cuts it.
    const int lines = qMin(2, qMax(1, sub.boundingRect(QRect(0, 0, textW, 1000), Qt::TextWordWrap, row.subtitle).height() / sub.lineSpacing()));
    // Top gap, name line, gap, subtitle, gap, buttons, bottom gap. With a line spacing of 16, one
    // line gives 102 and two give 118.
    return 10 + 24 + 4 + lines * sub.lineSpacing() + 8 + kUsRowsButtonH + 10;
}

int UsRowsDelegate::noteHeight(const UsRowEntry& row, int width) const
{
    const QFontMetrics fm(usRowsFont(view_->font(), 13));
    // The 32 and 12 are the 16 px side and 6 px top and bottom margins used in paint. The
    // rectangle is made very tall so that it doesn't limit the wrapped text.
    return fm.boundingRect(QRect(0, 0, qMax(40, width - 32), 10000), Qt::TextWordWrap, row.title).height() + 12;
}

QSize UsRowsDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The cast fails for any other model, such as a proxy in between; the row then gets an invalid
    // size and paint draws nothing.
    const auto* model = qobject_cast<const UsRowsModel*>(index.model());
    if (!model)
        return {};
    const UsRowEntry& row = model->at(index.row());
    // Notes and invitations wrap to the viewport's width, so their height holds only for the width
    // it was measured at.
    const int width = view_->viewport()->width();
    switch (row.kind) {
    case UsRowKind::header: return {width, kUsRowsHeader};
    case UsRowKind::note: return {width, noteHeight(row, width)};
    case UsRowKind::invitation: return {width, invitationHeight(row, width)};
    case UsRowKind::pair: return {width, kUsRowsPair};
    case UsRowKind::add: return {width, kUsRowsAdd};
    case UsRowKind::divider: return {width, kUsRowsDivider};
    case UsRowKind::group: return {width, kUsRowsGroup};
    case UsRowKind::chat: return {width, home::ChatTileDelegate::kRowHeight};
    }
    Q_UNUSED(option);
    return {};
}

void UsRowsDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const UsRowsModel*>(index.model());
    if (!model)
        return;
    const UsRowEntry& row = model->at(index.row());
    // The tile delegate gets an index of the chat model, not of this one. The early return also
    // keeps the hover, focus and button drawing below away from chat rows.
    if (row.kind == UsRowKind::chat) {
        tiles_->paint(p, option, model->chats()->index(row.chatRow));
        return;
    }
    const Tg& c = tg(option.widget);
    const QRect r = option.rect;
    p->save();
    p->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // Rows that show a hover wash as a whole. Invitations are left out here but still get the
    // focus ring below.
    const bool tappable = row.kind == UsRowKind::pair || row.kind == UsRowKind::add;
    if (tappable && (option.state & QStyle::State_MouseOver)) {
        QColor hover = c.textPrimary;
        hover.setAlphaF(0.04f);
        p->fillRect(r, hover);
    }
    const bool actionable = tappable || row.kind == UsRowKind::invitation;
    // Needs both the current item and a focused widget, so the ring disappears when focus moves
    // elsewhere.
    if (actionable && (option.state & QStyle::State_HasFocus) && option.widget && option.widget->hasFocus()) {
        p->setPen(QPen(c.accent, 2));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(QRectF(r).adjusted(3, 3, -3, -3), 8, 8);
    }
    switch (row.kind) {
    case UsRowKind::header:
    case UsRowKind::group: {
        const bool part = row.kind == UsRowKind::header;
        const QFont f = usRowsFont(option.font, part ? 14 : 15, QFont::DemiBold);
        p->setFont(f);
        p->setPen(part ? c.textSecondary : c.textPrimary);
        // The right edge stops 4 px short of the icon box from buttons(), so a long title is
        // elided before the icon.
        const QRect text = r.adjusted(16, part ? 8 : 4, -8 - kUsRowsIconBox - 4, 0);
        p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, QFontMetrics(f).elidedText(row.title, Qt::ElideRight, text.width()));
        break;
    }
    case UsRowKind::note: {
        p->setFont(usRowsFont(option.font, 13));
        p->setPen(c.textSecondary);
        p->drawText(r.adjusted(16, 6, -16, -6), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, row.title);
        break;
    }
    case UsRowKind::divider:
        p->setPen(QPen(c.hairline, 1));
        // The half pixel centres the 1 px line on a pixel row: in a 9 px row at y = 0 the centre
        // is 4, and the line at 4.5 fills just that row.
        p->drawLine(QPointF(r.left(), r.center().y() + 0.5), QPointF(r.right() + 1, r.center().y() + 0.5));
        break;
    case UsRowKind::add: {
        const QRectF plus(r.left() + 16, r.top() + (r.height() - 32) / 2.0, 32, 32);
        p->setPen(Qt::NoPen);
        p->setBrush(c.accent);
        p->drawEllipse(plus);
        p->setPen(QPen(c.onAccent, 2, Qt::SolidLine, Qt::RoundCap));
        p->drawLine(QPointF(plus.center().x() - 7, plus.center().y()), QPointF(plus.center().x() + 7, plus.center().y()));
        p->drawLine(QPointF(plus.center().x(), plus.center().y() - 7), QPointF(plus.center().x(), plus.center().y() + 7));
        const QFont f = usRowsFont(option.font, 15);
        p->setFont(f);
        p->setPen(c.accent);
        const QRect text(int(plus.right()) + 12, r.top(), r.right() - int(plus.right()) - 28, r.height());
        p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, QFontMetrics(f).elidedText(row.title, Qt::ElideRight, text.width()));
        break;
    }
    case UsRowKind::pair: paintPair(p, option, row); break;
    case UsRowKind::invitation: paintInvitation(p, option, row); break;
    // Already painted and returned above; listed so that the switch names every kind.
    case UsRowKind::chat: break;
    }
    paintButtons(p, row, r);
    p->restore();
}

void UsRowsDelegate::paintButtons(QPainter* p, const UsRowEntry& row, const QRect& rect) const
{
    const Tg& c = tg(view_);
    for (const Button& b : buttons(row, rect)) {
        // Only invitations have text buttons; the other kinds draw their button as an icon without
        // a frame.
        if (row.kind != UsRowKind::invitation) {
            const QString icon = b.name == QLatin1String("more")   ? QStringLiteral("moreH")
                                 : b.name == QLatin1String("edit") ? QStringLiteral("edit")
                                                                   : QStringLiteral("chevronRight");
            const int side = b.name == QLatin1String("more") ? 20 : 18;
            const QColor ink = b.name == QLatin1String("detail") ? c.textMuted : c.textSecondary;
            // QRect::center() rounds down for an even size, which the +1 corrects: in a box from
            // 260 to 291 an 18 px icon starts at 267, with 7 px on both sides.
            lineIcon(icon, ink, side).paint(p, QRect(b.box.center().x() - side / 2 + 1, b.box.center().y() - side / 2 + 1, side, side));
            continue;
        }
        const bool filled = b.name == QLatin1String("accept");
        p->setPen(filled ? Qt::NoPen : QPen(c.hairline, 1));
        p->setBrush(filled ? c.accent : QColor(Qt::transparent));
        p->drawRoundedRect(QRectF(b.box).adjusted(0.5, 0.5, -0.5, -0.5), kUsRowsButtonH / 2.0, kUsRowsButtonH / 2.0);
        p->setFont(usRowsFont(view_->font(), 14, QFont::DemiBold));
        p->setPen(filled ? c.onAccent : c.accent);
        p->drawText(b.box, Qt::AlignCenter, b.text);
    }
}

// Lays the row out from the outside in: avatar on the left, arrow and unread badge on the right,
// then name and chips share what remains of the first line.
void UsRowsDelegate::paintPair(QPainter* p, const QStyleOptionViewItem& option, const UsRowEntry& row) const
{
    const Tg& c = tg(option.widget);
    const QRect r = option.rect;
    const qreal dpr = option.widget ? option.widget->devicePixelRatioF() : 1.0;
    const QRectF face(r.left() + 16, r.top() + (r.height() - kUsRowsPairFace) / 2.0, kUsRowsPairFace, kUsRowsPairFace);
    // Asks for device pixels, so the picture stays sharp on scaled screens: 48 at a ratio of 1.5
    // is 72.
    const QPixmap pic = AvatarPictures::I().picture(row.face, qRound(kUsRowsPairFace * dpr));
    paintAvatar(*p, face, row.userID, row.title, pic.isNull() ? QImage() : pic.toImage(), brightnessOf(option.widget));

    // Right limit of the text, first set clear of the icon box. The badge, when there is one,
    // moves it further left, so it must be placed before the name and subtitle are measured.
    qreal right = r.right() - 8 - kUsRowsIconBox - 4;
    if (row.unread > 0) {
        const QFont f = usRowsFont(option.font, 12, QFont::DemiBold);
        const QString text = usRowsUnreadText(row.unread);
        // Never narrower than its height of 18, so a single digit sits in a circle and longer
        // counts in a pill.
        const qreal w = qMax<qreal>(18, QFontMetricsF(f).horizontalAdvance(text) + 12);
        const QRectF badge(right - w, r.top() + (r.height() - 18) / 2.0, w, 18);
        p->setPen(Qt::NoPen);
        p->setBrush(row.unreadMuted ? c.badgeMuted : c.accent);
        p->drawRoundedRect(badge, 9, 9);
        p->setFont(f);
        p->setPen(row.unreadMuted ? c.onBadgeMuted : c.onAccent);
        p->drawText(badge, Qt::AlignCenter, text);
        right = badge.left() - 8;
    }
    const qreal left = face.right() + 12;
    const QFont nameFont = usRowsFont(option.font, 15, QFont::DemiBold);
    const QFont chipFont = usRowsFont(option.font, 12, QFont::DemiBold);
    const QFont subFont = usRowsFont(option.font, 13);
    const qreal line1 = r.top() + r.height() / 2.0 - 11;
    const qreal line2 = r.top() + r.height() / 2.0 + 11;
    // The chips keep their room; the name gives way first.
    const QString kindText = usRowsKindText(row.pairKind);
    const QString publicText = t(QStringLiteral("pairs.publicTag"));
    // Each chip counts its text, 16 px of padding and the 6 px gap before it. In a row 320 wide
    // without a badge the text runs from 76 to 275, which is 199; a 50 px kind text takes 72 and
    // leaves 127 for the name.
    const qreal chipsW = QFontMetricsF(chipFont).horizontalAdvance(kindText) + 16 + 6
                         + (row.isPublic ? QFontMetricsF(chipFont).horizontalAdvance(publicText) + 16 + 6 : 0);
    // The floor of 24 px keeps a trace of the name in a very narrow row; the chips then shrink, as
    // each gets only the width still left.
    const qreal nameRoom = qMax<qreal>(24, right - left - chipsW);
    const QFontMetricsF nameMetrics(nameFont);
    const QString name = nameMetrics.horizontalAdvance(row.title) <= nameRoom ? row.title
                                                                             : nameMetrics.elidedText(row.title, Qt::ElideRight, nameRoom);
    p->setFont(nameFont);
    p->setPen(c.textPrimary);
    p->drawText(QRectF(left, line1 - 12, nameRoom, 24), Qt::AlignVCenter | Qt::AlignLeft, name);
    // Starts after the name as drawn, not after its reserved room, so the chips follow a short
    // name closely.
    qreal x = left + nameMetrics.horizontalAdvance(name) + 6;
    const int kindW = usRowsKindChip(p, x, line1, row.pairKind, chipFont, right - x);
    x += kindW + 6;
    // A kind chip that found no room returned 0, and then the public chip is skipped as well.
    if (row.isPublic && kindW > 0)
        usRowsChip(p, x, line1, publicText, chipFont, c.textSecondary, Qt::transparent, c.hairline, right - x);
    p->setFont(subFont);
    p->setPen(row.subtitleAccent ? c.accent : c.textSecondary);
    p->drawText(QRectF(left, line2 - 11, right - left, 22), Qt::AlignVCenter | Qt::AlignLeft,
                QFontMetricsF(subFont).elidedText(row.subtitle, Qt::ElideRight, right - left));
}

void UsRowsDelegate::paintInvitation(QPainter* p, const QStyleOptionViewItem& option, const UsRowEntry& row) const
{
    const Tg& c = tg(option.widget);
    const QRect r = option.rect;
    const qreal dpr = option.widget ? option.widget->devicePixelRatioF() : 1.0;
    const QRectF face(r.left() + 16, r.top() + 10, kUsRowsInviteFace, kUsRowsInviteFace);
    const QPixmap pic = AvatarPictures::I().picture(row.face, qRound(kUsRowsInviteFace * dpr));
    paintAvatar(*p, face, row.userID, row.title, pic.isNull() ? QImage() : pic.toImage(), brightnessOf(option.widget));
    const qreal left = face.right() + 12;
    const qreal right = r.right() - 16;
    const QFont nameFont = usRowsFont(option.font, 15, QFont::DemiBold);
    const QFont chipFont = usRowsFont(option.font, 12, QFont::DemiBold);
    const qreal chipW = QFontMetricsF(chipFont).horizontalAdvance(usRowsKindText(row.pairKind)) + 16 + 6;
    const QFontMetricsF nameMetrics(nameFont);
    // Unlike in paintPair the text may run to 16 px from the edge, since the buttons sit below and
    // not beside it.
    const QString name = nameMetrics.elidedText(row.title, Qt::ElideRight, qMax<qreal>(24, right - left - chipW));
    const qreal line1 = r.top() + 10 + 12;
    p->setFont(nameFont);
    p->setPen(c.textPrimary);
    p->drawText(QRectF(left, line1 - 12, right - left, 24), Qt::AlignVCenter | Qt::AlignLeft, name);
    const qreal chipX = left + nameMetrics.horizontalAdvance(name) + 6;
    usRowsKindChip(p, chipX, line1, row.pairKind, chipFont, right - chipX);
    const QFont subFont = usRowsFont(option.font, 13);
    const QFontMetrics sub(subFont);
    const int textW = int(right - left);
    const int subTop = r.top() + 10 + 24 + 4;
    // Mirrors invitationHeight from the bottom up, so the space between subTop and here is what
    // was reserved for the subtitle.
    const int subBottom = r.bottom() - 10 - kUsRowsButtonH - 8;
    p->setFont(subFont);
    p->setPen(c.textSecondary);
    // At most two lines; the second ends with "…" when the text runs on.
    QString rest = row.subtitle;
    int y = subTop;
    // Wraps by hand, one line per pass, while a full line fits; the +1 is there because
    // QRect::bottom() is the last pixel inside. With spacing 16 and height 118 the lines start at
    // 38 and 54, and the third, at 70, is refused.
    while (!rest.isEmpty() && y + sub.lineSpacing() <= subBottom + 1) {
        // True when no further line would fit after this one; it then takes all the remaining text
        // and is elided.
        const bool last = y + 2 * sub.lineSpacing() > subBottom + 1;
        int fit = rest.size();
        if (sub.horizontalAdvance(rest) > textW) {
            // At least one character is taken, so the loop moves on even when the width is less
            // than a single glyph.
            fit = 1;
            while (fit < rest.size() && sub.horizontalAdvance(rest.left(fit + 1)) <= textW)
                ++fit;
            // Goes back to the last space to keep words whole. Looking one character past the cut
            // keeps a word that ends exactly there: "hello world" cut at 5 finds the space at 5
            // and keeps "hello". Without a space the word itself is split.
            if (const int space = rest.left(fit + 1).lastIndexOf(QLatin1Char(' ')); space > 0 && fit < rest.size())
                fit = space;
        }
        const QString line = last ? sub.elidedText(rest, Qt::ElideRight, textW) : rest.left(fit);
        p->drawText(QRect(int(left), y, textW, sub.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
        // Trimming removes the space at the break, so the next line doesn't start indented.
        rest = last ? QString() : rest.mid(fit).trimmed();
        y += sub.lineSpacing();
    }
}

// Turns a left-button release into tapped(). It is emitted for every row kind, notes and dividers
// included, so the receiver decides which taps mean something.
bool UsRowsDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                 const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto* e = static_cast<QMouseEvent*>(event);
    const auto* rows = qobject_cast<const UsRowsModel*>(model);
    if (e->button() != Qt::LeftButton || !rows || !option.rect.contains(e->position().toPoint()))
        return false;
    // Stays empty when no button contains the point, which stands for the row itself.
    QString hit;
    for (const Button& b : buttons(rows->at(index.row()), option.rect))
        if (b.box.contains(e->position().toPoint()))
            hit = b.name;
    emit tapped(index, hit);
    return true;
}

bool UsRowsDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                               const QModelIndex& index)
{
    const auto* rows = qobject_cast<const UsRowsModel*>(index.model());
    if (!rows || !event || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // Chat rows go to the tile delegate with the chat model's index. The call goes through the
    // base class, where helpEvent is public, and virtual dispatch still picks an override.
    if (rows->at(index.row()).kind == UsRowKind::chat)
        return static_cast<QAbstractItemDelegate*>(tiles_)->helpEvent(event, view, option, rows->chats()->index(rows->at(index.row()).chatRow));
    for (const Button& b : buttons(rows->at(index.row()), option.rect))
        if (b.box.contains(event->pos())) {
            // Passing the box makes Qt hide the tip once the cursor leaves the button.
            QToolTip::showText(event->globalPos(), b.text, view->viewport(), b.box);
            return true;
        }
    // Away from the buttons a tip still on screen is taken down, and the event counts as handled.
    QToolTip::hideText();
    return true;
}

// Uses the same buttons() as painting, on the row's current visual rectangle, so the result is out
// of date after scrolling or a new layout.
QRect usRowButtonBox(const QAbstractItemView* view, const QModelIndex& index, const QString& button)
{
    const auto* rows = qobject_cast<const UsRowsModel*>(index.model());
    const auto* delegate = qobject_cast<const UsRowsDelegate*>(view->itemDelegate());
    // Also reached for an invalid index, whose model is null, and for a view with another
    // delegate.
    if (!rows || !delegate)
        return {};
    for (const UsRowsDelegate::Button& b : delegate->buttons(rows->at(index.row()), view->visualRect(index)))
        if (b.name == button)
            return b.box;
    return {};
}

} // namespace kesh::ui::us

#include "moc_us_rows.cpp"
