/*
 * Builds the common frame of a settings page, a fixed title bar above a scrolling body; callers
 * add rows to the body's layout and call finishScaffold() last.
 */
#include "src/ui/me/settings_scaffold.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "src/ui/widgets/page_header.h"

namespace kesh::ui {

QWidget* settingsScaffold(QWidget* page, const QString& title, PageHeader** header)
{
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* bar = new PageHeader(title, page);
    col->addWidget(bar);
    if (header)
        *header = bar;
    auto* scroll = new QScrollArea(page);
    // Lets the body follow the viewport's width, so that rows fill it.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 0, 16);
    rows->setSpacing(0);
    scroll->setWidget(body);
    // The rows stand on the page's own colour in both themes.
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    col->addWidget(scroll, 1);
    return body;
}

// The stretch takes the spare height, keeping few rows at the top.
void finishScaffold(QWidget* body) { static_cast<QVBoxLayout*>(body->layout())->addStretch(1); }

} // namespace kesh::ui
