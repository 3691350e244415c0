/*
 * Swaps one page for another, choosing between navigator and pane by where the current page sits.
 */
#include "src/ui/auth/replace_page.h"

#include <QWidget>

#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/split.h"

namespace kesh::ui {

void replacePage(QWidget* current, QWidget* next)
{
    if (!next)
        return;
    Navigator* nav = Navigator::of(current);
    QWidget* holder = Navigator::pageOf(current);
    if (!nav || !holder) {
        // Nothing can host next here, so it is deleted and the caller must not use it afterwards.
        delete next;
        return;
    }
    if (nav->canPop() && nav->topPage() == holder) {
        nav->pop();
        nav->push(next);
        return;
    }
    const auto& shown = pane().value();
    if (shown && shown->paneKey()->navigator == nav && nav->page(0) == holder) {
        setPane(Pane::page(next));
        return;
    }
    nav->push(next);
}

} // namespace kesh::ui
