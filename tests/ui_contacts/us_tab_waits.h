#pragma once

// The couple-space tab's painted rows as a user meets them: a row that
// shows, and a click on it or on one of its buttons.
#include <QListView>
#include <QTest>

#include "src/ui/us/us_rows.h"
#include "src/ui/us/us_tab.h"

namespace kesh::test::us_tab_waits {

// The tab's row with that key once the list shows it, or null after ms.
inline const ui::us::UsRowEntry* shownRow(ui::us::UsTab* tab, const QString& key, int ms = 30000)
{
    const ui::us::UsRowEntry* found = nullptr;
    (void)QTest::qWaitFor([&] {
        found = tab->rows() && tab->rows()->isVisible() ? tab->entryOf(key) : nullptr;
        return found != nullptr;
    }, ms);
    return found;
}

// Where a click on the row (or on its button) lands in the list's viewport,
// the row scrolled into view first; null when the row or button is absent.
inline QPoint usRowPoint(ui::us::UsTab* tab, const QString& key, const QString& button = {})
{
    QListView* list = tab->rows();
    const QModelIndex ix = tab->rowOf(key);
    if (!list || !ix.isValid())
        return {};
    list->scrollTo(ix);
    if (button.isEmpty()) {
        const QRect r = list->visualRect(ix);
        return {r.left() + 24, r.center().y()};
    }
    return ui::us::usRowButtonBox(list, ix, button).center();
}

// Clicks the row, or one of its buttons; false when it is not there.
inline bool clickUsRow(ui::us::UsTab* tab, const QString& key, const QString& button = {})
{
    const QPoint at = usRowPoint(tab, key, button);
    if (at.isNull())
        return false;
    QTest::mouseClick(tab->rows()->viewport(), Qt::LeftButton, {}, at);
    return true;
}

} // namespace kesh::test::us_tab_waits
