#pragma once

class QColor;
class QLineEdit;

namespace kesh::ui {

// A trailing button that clears the field, shown while it holds text. Drawn
// here: the style's own clear icon is looked up in the desktop's icon theme,
// which costs the first search field milliseconds at start-up.
void addClearButton(QLineEdit* edit, const QColor& color);

} // namespace kesh::ui
