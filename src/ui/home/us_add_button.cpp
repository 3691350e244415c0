/*
 * Sets up a "+" tool button whose menu runs one of two callbacks supplied by the owner.
 */
#include "src/ui/home/us_add_button.h"

#include <QMenu>

#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/ui/home/home_icons.h"

namespace kesh::ui::home {

UsAddButton::UsAddButton(Actions actions, QWidget* parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("us-add"));
    setAutoRaise(true);
    setToolTip(t(QStringLiteral("us.add")));
    setAccessibleName(toolTip());
    setIcon(glyphIcon(Glyph::plus, tg(parent).textPrimary, 22));
    setIconSize(QSize(22, 22));
    setFixedSize(36, 36);
    // A press opens the menu directly, so the button itself needs no click handler.
    setPopupMode(QToolButton::InstantPopup);
    // Removes the arrow Qt draws for a button with a menu, leaving just the plus icon.
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("us-add-menu"));
    QAction* invite = menu->addAction(t(QStringLiteral("pairs.invite")));
    invite->setObjectName(QStringLiteral("us-add-invite"));
    QAction* add = menu->addAction(t(QStringLiteral("us.add")));
    add->setObjectName(QStringLiteral("us-add-chat"));
    // The callback is copied into the lambda because the actions parameter ends with the
    // constructor; an empty one makes the entry do nothing.
    connect(invite, &QAction::triggered, this, [fn = actions.invitePair] {
        if (fn)
            fn();
    });
    connect(add, &QAction::triggered, this, [fn = actions.addChat] {
        if (fn)
            fn();
    });
    setMenu(menu);
}

} // namespace kesh::ui::home

#include "moc_us_add_button.cpp"
