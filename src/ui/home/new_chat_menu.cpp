#include "src/ui/home/new_chat_menu.h"

#include <QMenu>
#include <QPointer>

#include "src/api/app_config.h"
#include "src/i18n/i18n.h"
#include "src/ui/home/home_pages.h"
#include "src/ui/widgets/nav.h"

namespace kesh::ui::home {

QList<NewChatEntry> newChatEntries(bool channels)
{
    QList<NewChatEntry> out{{QStringLiteral("addFriend"), t(QStringLiteral("contacts.addFriend"))},
                            {QStringLiteral("scan"), t(QStringLiteral("scan.title"))},
                            {QStringLiteral("newGroup"), t(QStringLiteral("app.newChat.createGroup"))}};
    if (channels)
        out.append({QStringLiteral("newChannel"), t(QStringLiteral("channels.new"))});
    out.append({QStringLiteral("joinByLink"), t(QStringLiteral("app.newChat.joinByLink"))});
    out.append({QStringLiteral("publicGroups"), t(QStringLiteral("app.newChat.publicGroups"))});
    return out;
}

void showNewChatMenu(QWidget* context, QPoint at)
{
    auto* menu = new QMenu(context);
    menu->setObjectName(QStringLiteral("newChatMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QWidget> ctx(context);
    for (const NewChatEntry& e : newChatEntries(api::AppConfig::I().c().channels)) {
        const QString page = e.page;
        QObject::connect(menu->addAction(e.label), &QAction::triggered, context, [ctx, page] {
            if (ctx)
                push(ctx, makePage(page));
        });
    }
    menu->popup(at);
}

} // namespace kesh::ui::home
