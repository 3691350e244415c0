#pragma once

class QWidget;

namespace kesh::ui::moments {

// Installs the moments pages ("momentsTab", "momentCompose", ...) on the IM
// service of the running application.
void installMomentsPages();

// The moments tab's header actions for the home frame: the menu and the
// compose button.
QWidget* momentsHeaderActions(QWidget* parent);

} // namespace kesh::ui::moments
