/*
 * Lets the user arrange the message menu into a main part and a "more" part, with a painted
 * preview above the list. im::MenuSync holds the layout; the page keeps only widgets made from it.
 * The arrow and move buttons and a drag each derive a new layout from the current one and hand it
 * to apply(), and a listener on the stored layout rebuilds preview and rows when it changes. Drag
 * positions count the two section headers as rows, in the same order in menuSequence and in
 * sequence_, and that shared numbering is what lets reorderMenu translate a drop into a layout.
 */
#include "src/ui/me/menu_settings_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/im/menu/menu_sync.h"
#include "src/im/wiring/menu_backend.h"
#include "src/theme/tg.h"
#include "src/ui/me/handle_drag.h"
#include "src/ui/me/me_views.h"
#include "src/ui/me/settings_scaffold.h"
#include "src/ui/message/message_menu.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui {

namespace {

const QString kMainHeader = QStringLiteral("#main");
const QString kMoreHeader = QStringLiteral("#more");
constexpr int kBubbleMaxWidth = 260;
constexpr int kCardWidth = 220;
constexpr int kCardRow = 34;
constexpr int kCardPad = 6;

// Flattens the layout in the order of the rows on the page. With main = reply, copy and more = pin
// the result is #main, reply, copy, #more, pin, so copy has position 2 and pin position 4.
QStringList menuSequence(const im::MenuLayout& layout)
{
    QStringList seq{kMainHeader};
    seq += layout.main;
    seq << kMoreHeader;
    seq += layout.more;
    return seq;
}

// Fills in only the functions the caller left empty, so deps_.apply and deps_.load can be called
// without a test.
MessageMenuSettingsPage::Deps menuPageDefaults(MessageMenuSettingsPage::Deps d)
{
    if (!d.apply)
        d.apply = [](std::optional<im::MenuLayout> layout) { return im::MenuSync::I().apply(std::move(layout)); };
    if (!d.load)
        d.load = [] {
            auto& im = im::Im::I();
            // Does nothing while there is no user or the id is empty. The local variable im does
            // not get in the way of im::MenuSync, since a name before "::" is looked up among
            // namespaces and types only.
            if (const auto user = im.userID(); user && !user->isEmpty())
                im::MenuSync::I().ensure(*user, im::menuBackendOf(im), true);
        };
    return d;
}

QLabel* menuNote(const QString& text, QWidget* parent)
{
    auto* note = new MeFoot(text, parent);
    note->setObjectName(QStringLiteral("menuNote"));
    return note;
}

QToolButton* rowButton(const QString& name, const QString& icon, const QString& tip, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    // A move that cannot be made shows faded.
    QIcon drawn = lineIcon(icon, tg(parent).textPrimary, 18);
    // Explicit pixmaps for the disabled state, at single and double density, keep Qt from deriving
    // its own greyed version of the normal icon.
    drawn.addPixmap(linePixmap(icon, tg(parent).hairline, 18, 1.0), QIcon::Disabled);
    drawn.addPixmap(linePixmap(icon, tg(parent).hairline, 18, 2.0), QIcon::Disabled);
    b->setIcon(drawn);
    b->setIconSize(QSize(18, 18));
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

QString menuItemLabel(const QString& id)
{
    static const QHash<QString, QString> keys = {
        {"reply", "components.messageMenu.reply"},   {"copy", "common.copy"},
        {"forward", "components.messageMenu.forward"}, {"edit", "common.edit"},
        {"revoke", "components.messageMenu.revoke"}, {"delete", "common.delete"},
        {"mention", "components.messageMenu.mention"}, {"translate", "translate.action"},
        {"favorite", "components.messageMenu.favorite"}, {"addNote", "noteShare.addToNote"},
        {"pin", "chat.pin.pin"},                     {"readers", "components.messageMenu.readers"},
        {"select", "components.messageMenu.select"}, {"nudge", "components.messageMenu.nudge"},
        {"report", "components.messageMenu.report"},
    };
    // An id without an entry is passed to t() itself. The table holds keys rather than texts, so
    // each call translates afresh and the static table does not tie the labels to one language.
    return t(keys.value(id, id));
}

QString menuItemIcon(const QString& id) { return message::menuActionIcon(id); }

bool menuItemDanger(const QString& id) { return id == QLatin1String("delete") || id == QLatin1String("report"); }

// Applies a drop to the flat sequence and splits the result again at the "#more" marker, so one
// step covers moves within a part and between parts. With reply, copy in main and pin in more,
// from 4 to 1 takes out pin, puts it back at 1 and gives #main, pin, reply, copy, #more: main
// becomes pin, reply, copy and more is empty. Returns nullopt only when the main part has no room.
std::optional<im::MenuLayout> reorderMenu(const im::MenuLayout& layout, int from, int to)
{
    QStringList seq = menuSequence(layout);
    if (from < 0 || from >= seq.size())
        return layout;
    const QString moved = seq.takeAt(from);
    // A header cannot be moved; like a position out of range, it yields the layout unchanged.
    if (moved.startsWith(QLatin1Char('#')))
        return layout;
    // The gap was counted with the row still in place, so a move downwards loses one: in the
    // five-entry sequence above, from 1 to 5 inserts at 4, the end. The lower bound of 1 keeps the
    // item behind the "#main" marker. Both markers are still in the list here, so the upper bound
    // is at least 2 and the clamp is valid.
    const int at = std::clamp(from < to ? to - 1 : to, 1, int(seq.size()));
    seq.insert(at, moved);
    const int split = int(seq.indexOf(kMoreHeader));
    im::MenuLayout out;
    out.main = seq.mid(1, split - 1);
    out.more = seq.mid(split + 1);
    // The limit applies to an item entering the main part. One that was there already may be
    // reordered even if the stored layout exceeds the limit.
    if (out.main.size() > im::kMenuMainMax && !layout.main.contains(moved))
        return std::nullopt;
    return out;
}

MenuPreview::MenuPreview(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("menuPreview"));
    // The height is fixed to sizeHint(), which follows the number of main items.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MenuPreview::setMenuLayout(const im::MenuLayout& layout)
{
    layout_ = layout;
    // The number of rows may have changed, so the parent layout has to ask for the height again;
    // update() covers a mere reordering, where the height stays the same.
    updateGeometry();
    update();
}

// Must add up to what paintEvent draws: 16 above, the 44 high bubble, a gap of 8, the card and 16
// below. The extra row is the "more" entry. Three main items give 4 rows, so the height is 16 + 44
// + 8 + 12 + 136 + 9 + 16 = 241.
QSize MenuPreview::sizeHint() const
{
    const int rows = int(layout_.main.size()) + 1;
    const int divider = layout_.main.isEmpty() ? 0 : 9;
    return {kBubbleMaxWidth + 32, 16 + 44 + 8 + 2 * kCardPad + rows * kCardRow + divider + 16};
}

void MenuPreview::paintEvent(QPaintEvent*)
{
    const Tg& pal = tg(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int right = width() - 16;

    // The sample outgoing bubble.
    QFont f = font();
    const QString text = t(QStringLiteral("msgMenu.previewBubble"));
    const QFontMetrics fm(f);
    // The 28 is the text inset of 14 on both sides. A text too long for the 260 limit is shortened
    // to the remaining 232 when drawn.
    const int bubbleW = std::min(kBubbleMaxWidth, fm.horizontalAdvance(text) + 28);
    const QRect bubble(right - bubbleW, 16, bubbleW, 44);
    p.setPen(Qt::NoPen);
    p.setBrush(pal.bubbleOut);
    p.drawRoundedRect(bubble, 16, 16);
    p.setPen(pal.onBubbleOut);
    p.drawText(bubble.adjusted(14, 0, -14, 0), Qt::AlignVCenter | Qt::AlignLeft,
               fm.elidedText(text, Qt::ElideRight, bubble.width() - 28));

    // The card, on the same side.
    const int rows = int(layout_.main.size()) + 1;
    const int divider = layout_.main.isEmpty() ? 0 : 9;
    // QRect::bottom() is the last row of pixels inside the rectangle, here 59, so adding 9 puts
    // the card at 68 and leaves the gap of 8 that sizeHint counts.
    const QRect card(right - kCardWidth, bubble.bottom() + 9, kCardWidth, 2 * kCardPad + rows * kCardRow + divider);
    p.setPen(QPen(pal.hairline, 1));
    p.setBrush(pal.fillRaised);
    p.drawRoundedRect(card, 12, 12);
    int y = card.top() + kCardPad;
    // Draws one entry at y and then moves y down a row, so the order of the calls is the order on
    // the card. The text starts 40 from the left and is 168 wide, which leaves 12 at the right.
    auto line = [&](const QString& icon, const QString& label, bool danger) {
        const QColor c = danger ? pal.negative : pal.textPrimary;
        p.setPen(c);
        p.drawPixmap(card.left() + 12, y + (kCardRow - 18) / 2, linePixmap(icon, c, 18, devicePixelRatioF()));
        const QRect textRect(card.left() + 40, y, card.width() - 52, kCardRow);
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, fm.elidedText(label, Qt::ElideRight, textRect.width()));
        y += kCardRow;
    };
    for (const QString& id : layout_.main)
        line(menuItemIcon(id), menuItemLabel(id), menuItemDanger(id));
    if (!layout_.main.isEmpty()) {
        // The 4 before the line and the 5 after it make up the 9 reserved as divider above and in
        // sizeHint.
        y += 4;
        p.setPen(QPen(pal.hairline, 1));
        p.drawLine(card.left() + 10, y, card.right() - 10, y);
        y += 5;
    }
    line(message::menuActionIcon(QStringLiteral("more")), t(QStringLiteral("common.more")) + QStringLiteral("…"), false);
}

MessageMenuSettingsPage::MessageMenuSettingsPage(Deps deps, QWidget* parent)
    : QWidget(parent), deps_(menuPageDefaults(std::move(deps)))
{
    setObjectName(QStringLiteral("messageMenuSettingsPage"));
    QWidget* body = settingsScaffold(this, t(QStringLiteral("msgMenu.title")));
    auto* rows = static_cast<QVBoxLayout*>(body->layout());
    rows->addWidget(menuNote(t(QStringLiteral("msgMenu.preview")), body));
    preview_ = new MenuPreview(body);
    rows->addWidget(preview_);
    rows->addWidget(menuNote(t(QStringLiteral("msgMenu.hint")), body));
    listHost_ = new QWidget(body);
    listHost_->setObjectName(QStringLiteral("menuList"));
    list_ = new QVBoxLayout(listHost_);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(0);
    rows->addWidget(listHost_);
    // The rows are asked for through a function, so the drag works on the current sequence_ after
    // each rebuild. The headers are in that list too, and the reported positions count them.
    drag_ = new HandleDrag(listHost_, QStringLiteral("menuDropLine"), [this] { return sequence_; },
                           [this](int from, int to) { dropped(from, to); });
    rows->addWidget(menuNote(t(QStringLiteral("msgMenu.note")), body));
    reset_ = new QPushButton(t(QStringLiteral("msgMenu.reset")), body);
    reset_->setObjectName(QStringLiteral("menuReset"));
    reset_->setFlat(true);
    reset_->setCursor(Qt::PointingHandCursor);
    connect(reset_, &QPushButton::clicked, this, [this] {
        // The second argument marks the empty layout as a reset; without it apply() would take it
        // for a move that did not fit.
        auto applying = apply(std::nullopt, true);
        Q_UNUSED(applying);
    });
    rows->addWidget(reset_, 0, Qt::AlignLeft);
    finishScaffold(body);

    im::MenuSync::I().layout().listen(this, [this](const im::MenuLayout&) { rebuild(); });
    // Has to come after the widgets are made, because rebuild() uses preview_, list_, drag_ and
    // reset_. Loading starts last, when the listener is in place to show what it brings.
    rebuild();
    deps_.load();
}

// Headers carry no itemId, so their property reads as an empty string and a real id does not match
// them. The row found is replaced at the next rebuild.
QWidget* MessageMenuSettingsPage::itemRow(const QString& id) const
{
    for (QWidget* w : sequence_)
        if (w->property("itemId").toString() == id)
            return w;
    return nullptr;
}

void MessageMenuSettingsPage::rebuild()
{
    const im::MenuLayout layout = im::MenuSync::I().layout().value();
    // The old rows are hidden now and deleted later, because a change can come from a click on a
    // button inside one of them, whose handler is then still running.
    for (QWidget* w : std::as_const(sequence_)) {
        w->hide();
        w->deleteLater();
    }
    sequence_.clear();
    // Frees only the layout items; their widgets were dealt with in the loop above.
    while (QLayoutItem* item = list_->takeAt(0))
        delete item;
    preview_->setMenuLayout(layout);

    mainHeader_ = new SectionHeader(t(QStringLiteral("msgMenu.main")) + QStringLiteral("  %1/%2").arg(layout.main.size()).arg(im::kMenuMainMax),
                                    listHost_);
    mainHeader_->setObjectName(QStringLiteral("menuMainHeader"));
    sequence_ << mainHeader_;
    // The order built here must stay that of menuSequence: header, main items, header, remaining
    // items. Otherwise a drop would move a different item from the one dragged.
    for (qsizetype i = 0; i < layout.main.size(); ++i)
        sequence_ << makeRow(layout.main[i], true, i == 0, false);
    auto* moreHeader = new SectionHeader(t(QStringLiteral("msgMenu.more")), listHost_);
    moreHeader->setObjectName(QStringLiteral("menuMoreHeader"));
    sequence_ << moreHeader;
    // Only the first main row and the last row of this part are told that they are at an end. The
    // rows on either side of the second header keep both arrows.
    for (qsizetype i = 0; i < layout.more.size(); ++i)
        sequence_ << makeRow(layout.more[i], false, false, i == layout.more.size() - 1);
    for (QWidget* w : std::as_const(sequence_))
        list_->addWidget(w);

    const Tg& pal = tg(this);
    // While the layout is the default one there is nothing to reset, so the button is disabled and
    // muted.
    const bool changed = !layout.isDefault();
    reset_->setEnabled(changed);
    reset_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 12px 16px; text-align: left; }")
                              .arg((changed ? pal.accent : pal.textMuted).name()));
    drag_->restyle();
}

QWidget* MessageMenuSettingsPage::makeRow(const QString& id, bool inMain, bool first, bool last)
{
    auto* row = new QWidget(listHost_);
    row->setObjectName(QStringLiteral("menuItem-") + id);
    // itemRow() finds the row by this property.
    row->setProperty("itemId", id);
    row->setAccessibleName(menuItemLabel(id));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(12, 4, 8, 4);
    h->setSpacing(10);
    const Tg& pal = tg(this);
    auto* handle = new QLabel(row);
    handle->setPixmap(linePixmap(QStringLiteral("drag"), pal.textMuted, 18, devicePixelRatioF()));
    handle->setObjectName(QStringLiteral("handle"));
    handle->setStyleSheet(QStringLiteral("color: %1;").arg(pal.textMuted.name()));
    drag_->watch(handle);
    h->addWidget(handle);
    const QString colour = (menuItemDanger(id) ? pal.negative : pal.textPrimary).name();
    auto* icon = new QLabel(row);
    icon->setPixmap(linePixmap(menuItemIcon(id), menuItemDanger(id) ? pal.negative : pal.textPrimary, 20,
                               devicePixelRatioF()));
    icon->setFixedWidth(22);
    icon->setAlignment(Qt::AlignCenter);
    h->addWidget(icon);
    auto* label = new QLabel(menuItemLabel(id), row);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
    h->addWidget(label, 1);

    auto* up = rowButton(QStringLiteral("up"), QStringLiteral("arrowUp"), t(QStringLiteral("folders.up")), row);
    up->setEnabled(!(inMain && first));
    connect(up, &QToolButton::clicked, this, [this, id] {
        // The layout is read at the click and the item is named by id, not by position, so the
        // step starts from the stored state even if it has changed since the row was built.
        auto applying = apply(im::MenuSync::I().layout().value().shift(id, -1));
        Q_UNUSED(applying);
    });
    auto* down = rowButton(QStringLiteral("down"), QStringLiteral("arrowDown"), t(QStringLiteral("folders.down")), row);
    down->setEnabled(!(!inMain && last));
    connect(down, &QToolButton::clicked, this, [this, id] {
        auto applying = apply(im::MenuSync::I().layout().value().shift(id, 1));
        Q_UNUSED(applying);
    });
    auto* move = rowButton(QStringLiteral("move"), inMain ? QStringLiteral("chevronDown") : QStringLiteral("chevronUp"),
                           t(inMain ? QStringLiteral("msgMenu.toMore") : QStringLiteral("msgMenu.toMain")), row);
    connect(move, &QToolButton::clicked, this, [this, id] {
        // When this gives no layout, apply() tells the user that the main part is full.
        auto applying = apply(im::MenuSync::I().layout().value().toggle(id));
        Q_UNUSED(applying);
    });
    h->addWidget(up);
    h->addWidget(down);
    h->addWidget(move);
    return row;
}

void MessageMenuSettingsPage::dropped(int from, int to)
{
    auto applying = apply(reorderMenu(im::MenuSync::I().layout().value(), from, to));
    Q_UNUSED(applying);
}

// An empty layout has two meanings, told apart by reset: a move that did not fit, which is only
// reported, or the wish to return to the default, which is passed on as an empty value. On success
// nothing is redrawn here, since the listener on the stored layout does that.
QCoro::Task<> MessageMenuSettingsPage::apply(std::optional<im::MenuLayout> layout, bool reset)
{
    if (!layout && !reset) {
        toast(this, textWith("msgMenu.full", "n", QString::number(im::kMenuMainMax)));
        co_return;
    }
    // The page can be closed while the save is awaited. After the co_await it is reached only
    // through this pointer, which is null once the page is gone, and a failure is not reported on
    // a page no longer shown.
    QPointer<MessageMenuSettingsPage> self(this);
    auto applying = deps_.apply(reset ? std::nullopt : layout);
    const bool saved = co_await std::move(applying);
    if (!saved && self && Navigator::isStillShown(self))
        toast(self, t(QStringLiteral("msgMenu.saveFailed")));
}

} // namespace kesh::ui

#include "moc_menu_settings_page.cpp"
