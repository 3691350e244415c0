/*
 * Builds and runs a floating menu: a card draws reactions and actions, a layer over the window
 * places it, and a coroutine hands the answer back. items() is the common source of geometry;
 * painting, hit testing, keys and activation each call it again, so hover_, pressed_ and focus_
 * are indexes into the list for the current fold state. A choice travels from the card's chosen
 * signal to the layer's finish(), which emits closed once, and from there to the value that
 * showMessageMenu() awaits. Folding changes both the list and the height, so unfold() has the
 * layer place the card again.
 */
#include "src/ui/message/message_menu.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "src/i18n/i18n.h"
#include "src/im/menu/menu_sync.h"
#include "src/theme/tg.h"
#include "src/ui/message/message_layout.h"
#include "src/ui/widgets/line_icons.h"
#include "src/util/one_shot.h"

namespace kesh::ui::message {

namespace {

// items() stacks its rectangles from these, while cardHeight() takes the total from
// im::menuCardHeight. The two must agree, or the last rows no longer end where the card does.
constexpr qreal kRowH = 33;
constexpr qreal kEmojiH = 32;
constexpr qreal kSep = 11;
constexpr qreal kPad = 5;

// Replaces the colour's own alpha, whereas detail::alpha in the row painter multiplies it.
QColor withAlpha(QColor c, qreal a)
{
    c.setAlphaF(float(a));
    return c;
}

// The lines the arrow keys walk: each row of reactions is one line, each
// action, More and Customize one of their own; items by index.
QList<QList<int>> menuKeyLines(const QList<MessageMenuCard::Item>& all)
{
    // With seven reactions and two actions the result is {0,1,2,3,4}, {5,6}, {7}, {8}.
    QList<QList<int>> lines;
    // No item has its top at -1, since items() starts at kPad, so -1 means that the previous item
    // was not a reaction.
    qreal emojiTop = -1;
    for (int i = 0; i < all.size(); ++i) {
        const bool emoji = all[i].kind == MessageMenuCard::Item::Emoji;
        // Comparing the tops exactly works because items() gives all reactions of one line the
        // same y, without computing it again for each cell.
        if (emoji && !lines.isEmpty() && all[i].rect.top() == emojiTop)
            lines.last().append(i);
        else
            lines.append(QList<int>{i});
        emojiTop = emoji ? all[i].rect.top() : -1;
    }
    return lines;
}

// Where an arrow key moves the focus: Up and Down step between lines, keeping
// the column in a row of reactions; Down from nothing reaches the first action
// without stepping through the reactions; Left and Right move within a row of
// reactions and nowhere else.
int menuKeyStep(const QList<MessageMenuCard::Item>& all, int focus, int key)
{
    const QList<QList<int>> lines = menuKeyLines(all);
    if (lines.isEmpty())
        return -1;
    // line stays -1 when focus is -1 or not in the list. column is then -1 as well, so each key
    // below checks line before it uses column.
    qsizetype line = -1, column = 0;
    for (qsizetype l = 0; l < lines.size() && line < 0; ++l) {
        column = lines[l].indexOf(focus);
        if (column >= 0)
            line = l;
    }
    const auto isEmojiLine = [&](qsizetype l) { return all[lines[l].first()].kind == MessageMenuCard::Item::Emoji; };
    // A shorter line clamps the column: from column 4, stepping to a line of two reactions lands
    // on column 1.
    const auto at = [&](qsizetype l, qsizetype c) { return lines[l][std::min(c, lines[l].size() - 1)]; };
    const qsizetype n = lines.size();
    switch (key) {
    case Qt::Key_Down:
        // If the menu has reactions only, the loop finds no action and the first reaction is
        // taken.
        if (line < 0) {
            for (qsizetype l = 0; l < n; ++l)
                if (!isEmojiLine(l))
                    return lines[l].first();
            return lines.first().first();
        }
        // Wraps from the last line to the first. The column comes from the focused item alone, so
        // passing through an action row resets it to 0.
        return at((line + 1) % n, column);
    case Qt::Key_Up:
        if (line < 0)
            return lines.last().first();
        return at((line + n - 1) % n, column);
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (line < 0 || !isEmojiLine(line))
            return focus;
        // Neither end wraps: max holds Left at column 0, and the clamp in at() holds Right at the
        // last reaction.
        return at(line, std::max<qsizetype>(0, column + (key == Qt::Key_Right ? 1 : -1)));
    default: return focus;
    }
}

// The drawn line icons of the actions.
QString menuIconOf(const QString& id)
{
    // Built on the first call and then reused. Several ids share one picture, such as copy,
    // copySel and copyMedia.
    static const QHash<QString, QString> icons = {
        {"resend", "refresh"}, {"reply", "reply"},   {"mention", "at"},        {"edit", "edit"},
        {"copySel", "copy"},   {"copy", "copy"},     {"copyMedia", "copy"},    {"translate", "translate"},
        {"untranslate", "translate"}, {"forward", "forward"}, {"favorite", "favorite"}, {"addNote", "addNote"},
        {"pin", "pin"},        {"unpin", "unpin"},   {"keep", "keep"},         {"unkeep", "unkeep"},
        {"readers", "readers"}, {"revoke", "undo"},  {"nudge", "hand"},        {"select", "select"},
        {"delete", "delete"},  {"report", "flag"},   {"profile", "person"},    {"message", "chat"},
        {"more", "moreH"},
    };
    return icons.value(id);
}

} // namespace

QString menuActionIcon(const QString& id) { return menuIconOf(id); }

// The entries are arranged here once. Later folding only chooses which parts of arranged_ are
// shown and never sorts them again.
MessageMenuCard::MessageMenuCard(QStringList emojis, QList<im::MenuEntry> entries, QString myEmoji,
                                 const im::MenuLayout& layout, QWidget* parent)
    : QWidget(parent), emojis_(std::move(emojis)), myEmoji_(std::move(myEmoji)), arranged_(im::arrangeMenu(entries, layout))
{
    // Without tracking, move events arrive only while a button is held, and an item would not
    // light up under a plain hover.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 6);
    shadow->setColor(QColor(0, 0, 0, 60));
    setGraphicsEffect(shadow);
}

// Runs a single y down the card in card coordinates: reaction lines, groups of rows, then More or
// Customize. The order of the list is also the order of keyboard lines and painting. Indexes taken
// before unfolding must not be assumed to mean the same item afterwards.
QList<MessageMenuCard::Item> MessageMenuCard::items() const
{
    QList<Item> out;
    const qreal w = im::kMenuCardWidth - 2 * kPad;
    qreal y = kPad;
    for (qsizetype i = 0; i < emojis_.size(); i += 5) {
        // The last line may hold fewer than five, and its cells then share the full width: seven
        // reactions give five cells of w / 5 and two of w / 2.
        const qsizetype n = std::min<qsizetype>(5, emojis_.size() - i);
        for (qsizetype k = 0; k < n; ++k) {
            Item it;
            it.kind = Item::Emoji;
            it.answer = QStringLiteral("react:") + emojis_[i + k];
            it.label = emojis_[i + k];
            // An empty myEmoji_ means no reaction of one's own, so nothing is marked.
            it.mine = !myEmoji_.isEmpty() && emojis_[i + k] == myEmoji_;
            it.rect = QRectF(kPad + k * w / n, y, w / n, kEmojiH);
            out.append(it);
        }
        y += kEmojiH;
    }
    QList<QList<im::MenuEntry>> groups;
    const bool folded = arranged_.collapsible && !unfolded_;
    if (folded) {
        groups.append(arranged_.main);
    } else {
        if (!arranged_.main.isEmpty())
            groups.append(arranged_.main);
        if (!arranged_.more.isEmpty())
            groups.append(arranged_.more);
    }
    for (qsizetype g = 0; g < groups.size(); ++g) {
        // The gap goes before a group unless the group is the first thing on the card.
        // paintEvent() finds its separators from these gaps.
        if (g > 0 || !emojis_.isEmpty())
            y += kSep;
        for (const auto& e : groups[g]) {
            Item it;
            it.kind = Item::Row;
            it.answer = e.id;
            it.label = e.label;
            // An entry's own icon wins if it names a known line icon; otherwise the id decides.
            it.icon = hasLineIcon(e.icon) ? e.icon : menuIconOf(e.id);
            it.danger = e.danger || im::isDangerRow(e.id);
            it.rect = QRectF(kPad, y, w, kRowH);
            out.append(it);
            y += kRowH;
        }
    }
    if (folded) {
        y += kSep;
        Item more;
        more.kind = Item::More;
        // answer stays empty here because activate() and keyPressEvent() look at the kind and
        // unfold instead of answering.
        more.label = t(QStringLiteral("common.more")) + QStringLiteral("…");
        more.icon = menuIconOf(QStringLiteral("more"));
        more.rect = QRectF(kPad, y, w, kRowH);
        out.append(more);
    } else if (arranged_.collapsible) {
        // Only a collapsible menu that has been unfolded gets this row. It follows with no gap, so
        // no separator is painted above it.
        Item c;
        c.kind = Item::Customize;
        c.answer = QStringLiteral("customize");
        c.label = t(QStringLiteral("msgMenu.customize"));
        c.rect = QRectF(kPad, y, w, 28);
        out.append(c);
    }
    return out;
}

// Counts the same rows that items() lays out for the current fold state. Folded with six main
// entries, that is seven rows, More included, and one separator.
int MessageMenuCard::cardHeight(int overlayHeight) const
{
    const bool folded = arranged_.collapsible && !unfolded_;
    int rows = 0, separators = 0;
    if (folded) {
        rows = int(arranged_.main.size()) + 1;
        separators = 1;
    } else {
        // An empty group counts for nothing, so there is a separator only when both main and more
        // have entries.
        const int groups = (arranged_.main.isEmpty() ? 0 : 1) + (arranged_.more.isEmpty() ? 0 : 1);
        rows = int(arranged_.main.size() + arranged_.more.size());
        separators = std::max(0, groups - 1);
    }
    // The Customize row is not in rows; it is reported through unfolded_, which unfold() sets only
    // on a collapsible menu. Rounding up keeps a fraction of a pixel from being cut off the
    // bottom.
    return int(std::ceil(im::menuCardHeight(rows, separators, int(emojis_.size()), unfolded_, overlayHeight)));
}

// Goes one way: nothing sets unfolded_ back, and further calls return at once.
void MessageMenuCard::unfold(bool fromKeyboard)
{
    if (unfolded_ || !arranged_.collapsible)
        return;
    // Must be set before place(), which asks cardHeight() for the height of the new state.
    unfolded_ = true;
    if (auto* layer = qobject_cast<MessageMenuLayer*>(parentWidget()))
        layer->place();
    // From the keyboard the focus moves to the first entry that unfolding revealed, so the arrows
    // continue from there. With the mouse, focus_ is left alone.
    if (fromKeyboard) {
        const auto all = items();
        const QString first = arranged_.more.isEmpty() ? QString() : arranged_.more.first().id;
        for (int i = 0; i < all.size(); ++i)
            if (all[i].kind == Item::Row && all[i].answer == first) {
                focus_ = i;
                break;
            }
    }
    update();
}

// Takes the index as given, -1 for none; keyPressEvent() checks the range before it acts on it.
void MessageMenuCard::setFocusItem(int index)
{
    focus_ = index;
    update();
}

// Padding and separator gaps give -1. QRectF::contains counts the edges as inside, so on an edge
// shared by two items the earlier one wins.
int MessageMenuCard::itemAt(QPointF pos) const
{
    const auto all = items();
    for (int i = 0; i < all.size(); ++i)
        if (all[i].rect.contains(pos))
            return i;
    return -1;
}

// An index outside the list, such as the -1 of itemAt(), does nothing. More keeps the menu open,
// while the other kinds answer and so lead to closing.
void MessageMenuCard::activate(int index)
{
    const auto all = items();
    if (index < 0 || index >= all.size())
        return;
    if (all[index].kind == Item::More)
        unfold(false);
    else
        emit chosen(all[index].answer);
}

void MessageMenuCard::paintEvent(QPaintEvent*)
{
    const Tg& pal = tg(this);
    const bool dark = brightnessOf(this) == Brightness::Dark;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half of the 0.5 wide outline falls outside its path, so an inset of 0.25 keeps the whole
    // stroke within the widget.
    const QRectF card = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    p.setPen(QPen(withAlpha(pal.textPrimary, dark ? 0.12 : 0.08), 0.5));
    p.setBrush(pal.bubbleIn);
    p.drawRoundedRect(card, 12, 12);
    p.setClipRect(rect().adjusted(0, 0, 0, 0));
    const auto all = items();
    QFont emojiFont = chatFont(font(), 18);
    QFont labelFont = chatFont(font(), 14);
    // Stays negative until the first item is painted, so no separator appears above it.
    qreal lastBottom = -1;
    for (int i = 0; i < all.size(); ++i) {
        const Item& it = all[i];
        // Separator before a group that does not follow directly.
        if (lastBottom >= 0 && it.rect.top() - lastBottom > 5) {
            // The hairline sits in the middle of an 11 high gap: 5.25 above it, 0.5 of line and
            // 5.25 below.
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(pal.textPrimary, 0.11));
            p.drawRect(QRectF(9, lastBottom + 5.25, width() - 18, 0.5));
        }
        lastBottom = it.rect.bottom();
        const QColor ink = it.danger ? pal.negative : pal.textPrimary;
        const bool lit = i == hover_ || i == focus_;
        if (it.mine) {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(pal.accent, 0.18));
            p.drawRoundedRect(it.rect, 8, 8);
        }
        // Painted over the tint of one's own reaction, so both remain visible. A pressed item gets
        // the stronger shade even when it is also hovered.
        if (lit || i == pressed_) {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(ink, i == pressed_ ? 0.12 : 0.07));
            p.drawRoundedRect(it.rect, 8, 8);
        }
        switch (it.kind) {
        case Item::Emoji:
            p.setFont(emojiFont);
            p.setPen(pal.textPrimary);
            p.drawText(it.rect, Qt::AlignCenter, it.label);
            break;
        case Item::Row:
        case Item::More: {
            const QPixmap icon = linePixmap(it.icon, it.danger ? pal.negative : pal.textMuted, 20, devicePixelRatioF());
            p.drawPixmap(QPointF(it.rect.left() + 9, it.rect.center().y() - 10), icon);
            p.setFont(labelFont);
            p.setPen(ink);
            // The text starts after a 9 inset, the 20 wide icon and an 11 gap. The 49 taken off
            // the width is those 40 plus 9 at the right edge.
            const QRectF tr(it.rect.left() + 9 + 20 + 11, it.rect.top(), it.rect.width() - 49, it.rect.height());
            p.drawText(tr, Qt::AlignVCenter | Qt::AlignLeft, QFontMetricsF(labelFont).elidedText(it.label, Qt::ElideRight, tr.width()));
            break;
        }
        case Item::Customize:
            p.setFont(chatFont(font(), 12.5));
            p.setPen(pal.accent);
            p.drawText(it.rect, Qt::AlignCenter, it.label);
            break;
        }
    }
}

void MessageMenuCard::mouseMoveEvent(QMouseEvent* event)
{
    const int at = itemAt(event->position());
    if (at != hover_) {
        hover_ = at;
        update();
    }
    setCursor(at >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// The base class is not called: it would ignore the event and pass it up to the layer, where a
// press closes the menu. This also covers presses on the card's padding and separators.
void MessageMenuCard::mousePressEvent(QMouseEvent* event)
{
    pressed_ = itemAt(event->position());
    update();
}

void MessageMenuCard::mouseReleaseEvent(QMouseEvent* event)
{
    const int at = itemAt(event->position());
    // Press and release must hit the same item, so dragging off an item before letting go cancels
    // the choice.
    const bool same = at >= 0 && at == pressed_;
    // Cleared before activate(), because unfolding changes the list that the index refers to.
    pressed_ = -1;
    update();
    if (same && event->button() == Qt::LeftButton)
        activate(at);
}

// No move event follows once the pointer is outside, so the highlight has to be dropped here.
void MessageMenuCard::leaveEvent(QEvent*)
{
    hover_ = -1;
    update();
}

void MessageMenuCard::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Down:
    case Qt::Key_Up:
    case Qt::Key_Left:
    case Qt::Key_Right: setFocusItem(menuKeyStep(items(), focus_, event->key())); return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: {
        const auto all = items();
        if (focus_ >= 0 && focus_ < all.size()) {
            if (all[focus_].kind == Item::More)
                unfold(true);
            else
                emit chosen(all[focus_].answer);
        }
        return;
    }
    // Escape takes this way too: the base class ignores the key, it goes up to the layer, and the
    // layer closes the menu.
    default: QWidget::keyPressEvent(event);
    }
}

MessageMenuLayer::MessageMenuLayer(QWidget* window, QPoint pos, MessageMenuCard* card)
    : QWidget(window), card_(card), pos_(pos)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(window->rect());
    // Makes the layer the owner, so the card is deleted with it. Reparenting also hides a widget,
    // which is why the card is shown explicitly below.
    card->setParent(this);
    window->installEventFilter(this);
    connect(card, &MessageMenuCard::chosen, this, [this](const QString& answer) { finish(answer); });
    // Needs the geometry set above, since placement is worked out from the layer's own width and
    // height.
    place();
    raise();
    show();
    card->show();
    card->setFocus();
    // Entrance: the card grows from the corner nearest the pointer unless the
    // desktop asks for no animation.
    if (QApplication::isEffectEnabled(Qt::UI_AnimateMenu)) {
        auto* anim = new QVariantAnimation(this);
        anim->setStartValue(0.94);
        anim->setEndValue(1.0);
        anim->setDuration(140);
        anim->setEasingCurve(QEasingCurve::OutQuart);
        const QRect end = card->geometry();
        const auto placement = im::placeMenu(end.height(), pos_.x(), pos_.y(), width(), height());
        // Keeps one corner fixed while the size grows. QRect::right() is left + width - 1, hence
        // the + 1: a card at 100 and 200 wide, opening leftwards, starts 188 wide at x = 300 - 188
        // = 112. With card as the context object, the slot cannot run after the card is gone.
        connect(anim, &QVariantAnimation::valueChanged, card, [card, end, placement](const QVariant& v) {
            const qreal s = v.toReal();
            const QSize size(int(end.width() * s), int(end.height() * s));
            const int x = placement.leftwards ? end.right() + 1 - size.width() : end.left();
            const int y = placement.upwards ? end.bottom() + 1 - size.height() : end.top();
            card->setGeometry(QRect(QPoint(x, y), size));
        });
        connect(anim, &QVariantAnimation::finished, card, [card, end] { card->setGeometry(end); });
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

// Runs at construction, on unfolding and when the window is resized, each time from the original
// pointer position. card_ is a QPointer and reads as null once the card is deleted.
void MessageMenuLayer::place()
{
    if (!card_)
        return;
    const int h = card_->cardHeight(height());
    const auto p = im::placeMenu(h, pos_.x(), pos_.y(), width(), height());
    card_->setGeometry(p.card.toRect());
}

void MessageMenuLayer::mousePressEvent(QMouseEvent*) { finish(std::nullopt); }

void MessageMenuLayer::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        finish(std::nullopt);
    else
        QWidget::keyPressEvent(event);
}

bool MessageMenuLayer::eventFilter(QObject* watched, QEvent* event)
{
    // A child widget does not follow its parent's size by itself. The event is still passed on, so
    // the window handles its own resize as usual.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        place();
    }
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && card_
        && watched == card_) {
        finish(std::nullopt);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MessageMenuLayer::finish(std::optional<QString> answer)
{
    // The layer lives on until the event loop deletes it, and a second press or key in that time
    // must not answer again.
    if (done_)
        return;
    done_ = true;
    emit closed(std::move(answer));
    hide();
    // A direct delete would destroy the card while its own event handler or signal is still on the
    // stack.
    deleteLater();
}

// The lists and the emoji are taken by value, so they belong to the coroutine. context is used
// only before the first suspension and may disappear while the menu is open.
QCoro::Task<std::optional<QString>> showMessageMenu(QWidget* context, QPoint pos, QStringList emojis,
                                                    QList<im::MenuEntry> entries, QString myEmoji)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        co_return std::nullopt;
    // The layout is taken once: a later change does not rearrange an open menu.
    auto* card = new MessageMenuCard(std::move(emojis), std::move(entries), std::move(myEmoji),
                                     im::MenuSync::I().layout().value());
    auto* layer = new MessageMenuLayer(window, pos, card);
    // Two signals complete this: closed with the answer, and destroyed with none. After a normal
    // close both arrive, closed first, so the first completion has to be the one that counts.
    OneShot<std::optional<QString>> answer;
    QObject::connect(layer, &MessageMenuLayer::closed, layer, [answer](std::optional<QString> a) mutable { answer.complete(a); });
    // A layer torn down with its window answers nothing.
    QObject::connect(layer, &QObject::destroyed, qApp, [answer]() mutable { answer.complete(std::nullopt); });
    auto wait = answer.wait();
    co_return co_await std::move(wait);
}

} // namespace kesh::ui::message

#include "moc_message_menu.cpp"
