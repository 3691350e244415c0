#pragma once

class QWidget;

namespace kesh::ui {

// Puts next where the page holding current is: a pushed page is popped and
// next pushed on the same navigator; the first page of the right pane gives
// the pane to next; otherwise next is pushed over it.
void replacePage(QWidget* current, QWidget* next);

} // namespace kesh::ui
