#pragma once

#include <QStringList>
#include <QVariantMap>
#include <QWidget>

namespace kesh::ui::nav {

// Pages by name, for menus and settings rows listed as data: each name is a
// destination of Pages, its arguments read from args by their usual keys
// ("userID", "groupID", "id"...). Unknown names give nullptr.
QWidget* pageNamed(const QString& name, const QVariantMap& args = {});
// Whether name is a destination whose screen area installed it.
bool namedInstalled(const QString& name);
// Runs the flow of that name (joining by link...); false when name is no flow.
bool runNamedFlow(const QString& name, QWidget* context);
// Every page and flow name, in the order Pages lists them.
QStringList destinationNames();
// Uninstalls every page and flow (tests start from none).
void uninstallAll();

} // namespace kesh::ui::nav
