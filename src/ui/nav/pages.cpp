#include "src/ui/nav/pages.h"

#include <QLabel>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/page_header.h"

namespace kesh::ui::nav {

QWidget* notBuiltPage(const QString& name)
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("page-") + name);
    page->setProperty("pageName", name);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(new PageHeader(name, page));
    auto* body = new QLabel(t(QStringLiteral("app.homePage.pageSoon")), page);
    body->setObjectName(QStringLiteral("seamText"));
    body->setAlignment(Qt::AlignCenter);
    body->setStyleSheet(QStringLiteral("color: %1;").arg(tg(nullptr).textMuted.name(QColor::HexArgb)));
    col->addWidget(body, 1);
    return page;
}

void showNotBuilt(QWidget* context, const QString& name)
{
    auto pushing = push(context, notBuiltPage(name));
    Q_UNUSED(pushing);
}

Pages& pages()
{
    // Constructed on the first call and shared from then on, so references to its members, as the
    // table of names keeps, stay valid.
    static Pages p;
    return p;
}

} // namespace kesh::ui::nav
