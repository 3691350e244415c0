#pragma once

class QLineEdit;
class QWidget;

namespace kesh::ui {

// Names the clear button a field shows while it holds text (setClearButtonEnabled),
// which assistive tools otherwise read as an unnamed button.
void nameClearButton(QLineEdit* field);

// Exposes a widget that draws its own row or tile and acts on a click (and on
// Space or Enter) as a button to assistive tools: its accessible name and
// description are what they read, and their press action reaches it as
// Space. Without this such a widget reads as a bare pane.
void exposeAsButton(QWidget* widget);

} // namespace kesh::ui
