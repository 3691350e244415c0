#pragma once

#include <QStringList>

#include "src/im/menu/arrange_menu.h"

namespace kesh::test {

// Menu entries with the given ids, each titled by its id.
inline QList<im::MenuEntry> menuEntriesOf(const QStringList& ids)
{
    QList<im::MenuEntry> out;
    for (const QString& id : ids)
        out.append({id, {}, id, false});
    return out;
}

} // namespace kesh::test
