#pragma once

#include <QHash>
#include <QString>

class QMainWindow;
class QMenu;

namespace kesh::host {

// Chinese menu titles and their English counterparts.
const QHash<QString, QString>& menuEnglish();

// Fills the window's menu bar with the application's menus (Chinese titles, the
// product name Kesh in the application menu's titles): the items that mean
// something on this desktop, and no empty menu.
void buildAppMenu(QMainWindow* window);

// Gives the window its title and fits the menu bar to the user: English titles
// unless the user prefers Chinese; the product name and "APP_NAME" replaced by
// the display name in every title.
void localizeAppMenu(QMainWindow* window, bool chinese, const QString& displayName);
// With the system's preferred languages and the bundle's display name.
void localizeAppMenu(QMainWindow* window);

// Rewrites the titles of a menu and everything below it.
void walk(QMenu* menu, bool chinese, const QString& displayName);

} // namespace kesh::host
