#pragma once

#include <QString>

class QWidget;

namespace kesh::ui {

class PageHeader;

// Lays out a settings page: its title bar and a scrolling body whose
// QVBoxLayout takes the rows (a closing stretch is added by finishScaffold).
QWidget* settingsScaffold(QWidget* page, const QString& title, PageHeader** header = nullptr);
void finishScaffold(QWidget* body);

} // namespace kesh::ui
