/*
 * Builds a settings page on which the user reorders the tabs, switches them on or off, and picks
 * the tab to open on. Nothing is edited in place: a drag, a switch, a choice or the reset button
 * makes a changed TabLayout and hands it to prefs_.save(). The listener set in the constructor
 * then runs rebuild(), which recreates the rows and choices from the stored layout. The
 * constructor has to create the list, the choices, the drag helper and the reset button before its
 * first rebuild(), since rebuild() uses them all.
 */
#include "src/ui/me/tab_settings_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "src/i18n/i18n.h"
#include "src/im/home/tab_prefs.h"
#include "src/theme/tg.h"
#include "src/theme/type_scale.h"
#include "src/ui/me/handle_drag.h"
#include "src/ui/me/me_views.h"
#include "src/ui/me/settings_scaffold.h"
#include "src/ui/widgets/line_icons.h"

namespace kesh::ui {

using kesh::home::TabLayout;

namespace {

// An id outside the five listed gives an empty label.
QString tabLabel(int id)
{
    switch (id) {
    case kesh::home::kChats: return t(QStringLiteral("components.tabBar.chats"));
    case kesh::home::kUs: return t(QStringLiteral("components.tabBar.us"));
    case kesh::home::kSquare: return t(QStringLiteral("components.tabBar.square"));
    case kesh::home::kContacts: return t(QStringLiteral("components.tabBar.contacts"));
    case kesh::home::kSettings: return t(QStringLiteral("components.tabBar.settings"));
    default: return QString();
    }
}

// Rows of these tabs carry a plain label and a note in place of a switch, so the page offers no
// way to hide them.
bool lockedTab(int id) { return id == kesh::home::kChats || id == kesh::home::kSettings; }

// The tabs the page arranges, in the layout's order.
QList<int> pageOrder(const TabLayout& layout) { return kesh::home::withAllTabs(layout.effectiveOrder()); }

// The choices of the tab to open on, with their labels.
QList<std::pair<QString, QString>> openChoices()
{
    // The first string of each pair is what goes into TabLayout::open and into the object name
    // openChoice() searches for; the second is display text.
    return {{QStringLiteral("chats"), t(QStringLiteral("components.tabBar.chats"))},
            {QStringLiteral("us"), t(QStringLiteral("components.tabBar.us"))},
            {QStringLiteral("square"), t(QStringLiteral("components.tabBar.square"))},
            {QStringLiteral("last"), t(QStringLiteral("settings.openOnLast"))}};
}

void clearRows(QVBoxLayout* rows)
{
    // takeAt() hands over the layout item, and deleting that leaves its widget alive, so each
    // needs its own removal. The widget is deleted later because this can run from that widget's
    // own callback, and it is detached at once so that openChoice() no longer finds it under the
    // host.
    while (QLayoutItem* item = rows->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}

} // namespace

TabLayout movedTab(const TabLayout& layout, int from, int to)
{
    // from and to index the same list that rebuild() turns into rows, so a row's position on
    // screen can be used directly.
    QList<int> order = pageOrder(layout);
    // A position outside the list leaves the layout as it was, its order included.
    if (from < 0 || from >= order.size())
        return layout;
    const int id = order.takeAt(from);
    // Taking the tab out shifts the later gaps down by one. In A B C D E, moving B (1) to gap 4
    // inserts at 3 and gives A C D B E; moving D (3) to gap 1 inserts at 1 and gives A D B C E.
    const int at = std::clamp(from < to ? to - 1 : to, 0, int(order.size()));
    order.insert(at, id);
    TabLayout next = layout;
    next.order = order;
    return next;
}

// prefs_ is a reference, so a TabPrefs passed in has to outlive the page.
TabSettingsPage::TabSettingsPage(kesh::home::TabPrefs* prefs, QWidget* parent)
    : QWidget(parent), prefs_(prefs ? *prefs : kesh::home::TabPrefs::I())
{
    setObjectName(QStringLiteral("tabSettingsPage"));
    QWidget* body = settingsScaffold(this, t(QStringLiteral("settings.tabBar")));
    // The cast is unchecked and relies on the scaffold giving its body a vertical layout.
    auto* rows = static_cast<QVBoxLayout*>(body->layout());
    rows->addWidget(new MeFoot(t(QStringLiteral("settings.tabBarHint")), body));
    listHost_ = new QWidget(body);
    listHost_->setObjectName(QStringLiteral("tabList"));
    list_ = new QVBoxLayout(listHost_);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(0);
    rows->addWidget(listHost_);
    // The rows are fetched through a callback because rebuild() replaces them; a list copied here
    // would soon point to deleted widgets.
    drag_ = new HandleDrag(listHost_, QStringLiteral("tabDropLine"), [this] { return tabRows_; },
                           [this](int from, int to) { dropped(from, to); });
    rows->addWidget(new MeFoot(t(QStringLiteral("settings.tabBarContactsHint")), body));
    rows->addWidget(new MeFoot(t(QStringLiteral("settings.openOn")), body));
    choiceHost_ = new QWidget(body);
    choices_ = new QVBoxLayout(choiceHost_);
    choices_->setContentsMargins(0, 0, 0, 0);
    choices_->setSpacing(0);
    rows->addWidget(choiceHost_);
    reset_ = new QPushButton(t(QStringLiteral("settings.tabBarReset")), body);
    reset_->setObjectName(QStringLiteral("tabReset"));
    reset_->setFlat(true);
    reset_->setCursor(Qt::PointingHandCursor);
    connect(reset_, &QPushButton::clicked, this, [this] { prefs_.save(TabLayout()); });
    rows->addWidget(reset_, 0, Qt::AlignLeft);
    finishScaffold(body);

    prefs_.layout.listen(this, [this](const TabLayout&) { rebuild(); });
    rebuild();
}

// Null for the locked tabs, whose rows have no switch.
MeSwitch* TabSettingsPage::tabSwitch(int id) const
{
    return listHost_->findChild<MeSwitch*>(QStringLiteral("switch-%1").arg(id));
}

MeChoice* TabSettingsPage::openChoice(const QString& value) const
{
    return choiceHost_->findChild<MeChoice*>(QStringLiteral("open-") + value);
}

void TabSettingsPage::dropped(int from, int to) { prefs_.save(movedTab(prefs_.layout(), from, to)); }

void TabSettingsPage::rebuild()
{
    const TabLayout layout = prefs_.layout();
    const Tg& pal = tg(this);
    // A switch in one of these rows may be what caused the rebuild, so the rows are hidden now and
    // deleted once control is back in the event loop.
    for (QWidget* w : std::as_const(tabRows_)) {
        w->hide();
        w->deleteLater();
    }
    tabRows_.clear();
    while (QLayoutItem* item = list_->takeAt(0))
        delete item;

    for (const int id : pageOrder(layout)) {
        auto* row = new QWidget(listHost_);
        row->setObjectName(QStringLiteral("tab-%1").arg(id));
        row->setAccessibleName(tabLabel(id));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(12, 0, 0, 0);
        h->setSpacing(8);
        auto* handle = new QLabel(row);
        handle->setPixmap(linePixmap(QStringLiteral("drag"), pal.textMuted, 18, devicePixelRatioF()));
        handle->setObjectName(QStringLiteral("handle"));
        handle->setAccessibleName(t(QStringLiteral("settings.tabBarDrag")));
        handle->setStyleSheet(QStringLiteral("color: %1;").arg(pal.textMuted.name()));
        drag_->watch(handle);
        h->addWidget(handle);
        if (lockedTab(id)) {
            auto* label = new QLabel(tabLabel(id), row);
            label->setStyleSheet(type::css(type::kBody));
            h->addWidget(label, 1);
            auto* locked = new QLabel(t(QStringLiteral("settings.tabBarLocked")), row);
            locked->setObjectName(QStringLiteral("locked"));
            locked->setStyleSheet(QStringLiteral("color: %1; %2").arg(pal.textMuted.name(), type::css(type::kSmall)));
            h->addWidget(locked);
            h->addSpacing(16);
            row->setMinimumHeight(44);
        } else {
            auto* sw = new MeSwitch(tabLabel(id), !layout.isHidden(id), [this, id](bool on) {
                // The layout is read again when the switch is used, so changes saved since the row
                // was built are kept. Removing the id before a possible append keeps it in hidden
                // at most once.
                TabLayout next = prefs_.layout();
                next.hidden.removeAll(id);
                if (!on)
                    next.hidden.append(id);
                prefs_.save(next);
            }, row);
            sw->setObjectName(QStringLiteral("switch-%1").arg(id));
            sw->layout()->setContentsMargins(0, 10, 16, 10);
            h->addWidget(sw, 1);
        }
        tabRows_ << row;
        list_->addWidget(row);
    }

    clearRows(choices_);
    for (const auto& [value, label] : openChoices()) {
        auto* choice = new MeChoice(label, [this, value] {
            TabLayout next = prefs_.layout();
            next.open = value;
            prefs_.save(next);
        }, choiceHost_);
        choice->setObjectName(QStringLiteral("open-") + value);
        choice->setChosen(layout.open == value);
        choices_->addWidget(choice);
    }

    const bool changed = !layout.isDefault();
    reset_->setEnabled(changed);
    reset_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 12px 16px; text-align: left; %2 }")
                              .arg((changed ? pal.accent : pal.textMuted).name(), type::css(type::kBody)));
    drag_->restyle();
}

} // namespace kesh::ui

#include "moc_tab_settings_page.cpp"
