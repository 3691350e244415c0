/*
 * Builds the menus for starting a chat or group and opens what the user picks. Entries are plain
 * data naming a page; one shared popup function turns them into actions, and a choice first tries
 * a named flow and pushes a page only if no flow took it. The group entries are built in one place
 * and reused inside the larger menu, so the channel switch affects both alike.
 */
#include "src/ui/home/new_chat_menu.h"

#include <QMenu>
#include <QPointer>

#include "src/api/app_config.h"
#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/ui/nav/page_names.h"
#include "src/ui/nav/pages.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/popup_place.h"

namespace kesh::ui::home {

QList<NewChatEntry> newChatEntries(bool channels)
{
    // With channels off the result has five entries: addFriend, scan, newGroup, joinByLink,
    // publicGroups. With channels on, newChannel follows newGroup and makes six.
    QList<NewChatEntry> out{{QStringLiteral("addFriend"), t(QStringLiteral("contacts.addFriend")), Glyph::addPerson},
                            {QStringLiteral("scan"), t(QStringLiteral("scan.title")), Glyph::scanner}};
    out.append(newGroupEntries(channels));
    out.append({QStringLiteral("joinByLink"), t(QStringLiteral("app.newChat.joinByLink")), Glyph::link});
    out.append({QStringLiteral("publicGroups"), t(QStringLiteral("app.newChat.publicGroups")), Glyph::globe});
    return out;
}

void setMenuItemHeight(QMenu* menu, int height)
{
    // Vertical padding is zeroed because it would be added on top of min-height. The call replaces
    // any style sheet set on the menu itself.
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: %1px; padding-top: 0; padding-bottom: 0; }").arg(height));
}

namespace {

void popupNewChatPageMenu(QWidget* context, QPoint at, const QString& name, const QList<NewChatEntry>& entries,
                          int itemHeight = 0)
{
    auto* menu = new QMenu(context);
    menu->setObjectName(name);
    if (itemHeight > 0)
        setMenuItemHeight(menu, itemHeight);
    // The context owns the menu and may live long; without this, each opening would leave another
    // hidden menu behind.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QWidget> ctx(context);
    for (const NewChatEntry& e : entries) {
        const QString page = e.page;
        QAction* action = menu->addAction(glyphIcon(e.glyph, tg(context).textPrimary), e.label);
        // The handler runs after the loop has moved on, so it holds its own copy of the page name
        // and a guarded pointer to the context.
        QObject::connect(action, &QAction::triggered, context, [ctx, page] {
            if (!ctx)
                return;
            if (!nav::runNamedFlow(page, ctx))
                push(ctx, nav::pageNamed(page));
        });
    }
    popupInWindow(menu, at, context);
}

} // namespace

void showNewChatMenu(QWidget* context, QPoint at)
{
    popupNewChatPageMenu(context, at, QStringLiteral("newChatMenu"), newChatEntries(api::AppConfig::I().c().channels));
}

QList<NewChatEntry> newGroupEntries(bool channels)
{
    QList<NewChatEntry> out{{QStringLiteral("newGroup"), t(QStringLiteral("app.newChat.createGroup")), Glyph::group}};
    if (channels)
        out.append({QStringLiteral("newChannel"), t(QStringLiteral("channels.new")), Glyph::megaphone});
    return out;
}

void openNewGroupControl(QWidget* context, QPoint at)
{
    const QList<NewChatEntry> entries = newGroupEntries(api::AppConfig::I().c().channels);
    // A single entry, the case with channels off, needs no menu. With two, the popup uses rows 48
    // pixels high.
    if (entries.size() == 1) {
        push(context, nav::pageNamed(entries.first().page));
        return;
    }
    popupNewChatPageMenu(context, at, QStringLiteral("newGroupMenu"), entries, 48);
}

} // namespace kesh::ui::home
