#pragma once

#include <QVariantMap>
#include <QWidget>

#include <functional>

namespace kesh::ui::home {

// Pages the frame opens by name (profiles, requests, groups, new group, my QR
// code...). Each screen area installs its factory; until then a plain page
// names what will be there.
using PageFactory = std::function<QWidget*(const QVariantMap& args)>;
void setPageFactory(const QString& name, PageFactory factory);
QWidget* makePage(const QString& name, const QVariantMap& args = {});
// Whether a screen area installed the page (else makePage gives the stand-in).
bool hasPageFactory(const QString& name);

// Menu entries that run a flow instead of opening a page (joining by a pasted
// link...); a name with an action never opens a page from a menu.
using MenuAction = std::function<void(QWidget* context)>;
void setMenuAction(const QString& name, MenuAction action);
MenuAction menuAction(const QString& name);

// A plain page with a title bar and a back button: the stand-in of a page
// another screen area provides.
QWidget* seamPage(const QString& name, const QString& title = {});

} // namespace kesh::ui::home
