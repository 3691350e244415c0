/*
 * Keeps two process-wide tables keyed by name, one of functions that build pages and one of
 * actions that run a flow. Installing an empty function under a name clears it again. When a page
 * is requested, a missing factory and a factory that returns null both lead to the same plain
 * placeholder, so makePage ends with a widget either way.
 */
#include "src/ui/home/home_pages.h"

#include <QHash>
#include <QLabel>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/page_header.h"

namespace kesh::ui::home {

namespace {
// A function-local static is built on the first call, so a registration made during static
// initialisation still finds a live table.
QHash<QString, PageFactory>& factories()
{
    static QHash<QString, PageFactory> f;
    return f;
}
QHash<QString, MenuAction>& menuActions()
{
    static QHash<QString, MenuAction> a;
    return a;
}
} // namespace

void setMenuAction(const QString& name, MenuAction action)
{
    if (action)
        menuActions().insert(name, std::move(action));
    else
        menuActions().remove(name);
}

MenuAction menuAction(const QString& name)
{
    // An unknown name gives an empty function, which throws when called, so test the result first.
    return menuActions().value(name);
}

void setPageFactory(const QString& name, PageFactory factory)
{
    if (factory)
        factories().insert(name, std::move(factory));
    else
        factories().remove(name);
}

QWidget* makePage(const QString& name, const QVariantMap& args)
{
    const auto it = factories().constFind(name);
    // hasPageFactory can be true and the placeholder still appear, when the factory returns null
    // for these args.
    if (it != factories().constEnd())
        if (QWidget* page = (*it)(args))
            return page;
    return seamPage(name);
}

bool hasPageFactory(const QString& name)
{
    return factories().contains(name);
}

QWidget* seamPage(const QString& name, const QString& title)
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("page-") + name);
    page->setProperty("pageName", name);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(new PageHeader(title.isEmpty() ? name : title, page));
    auto* body = new QLabel(t(QStringLiteral("app.homePage.pageSoon")), page);
    body->setObjectName(QStringLiteral("seamText"));
    body->setAlignment(Qt::AlignCenter);
    body->setStyleSheet(QStringLiteral("color: %1;").arg(tg(nullptr).textMuted.name(QColor::HexArgb)));
    col->addWidget(body, 1);
    return page;
}

} // namespace kesh::ui::home
