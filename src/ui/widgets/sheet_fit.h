#pragma once

class QWidget;

namespace kesh::ui {

class ModalDialog;

// Keeps a bottom sheet inside its window: the sheet's card asks for share of
// the window's height, but never for more than the window holds, and the
// whole sheet is never taller than the window (its list scrolls instead).
// Applied now, when the sheet is shown and whenever the window is resized
// while the sheet is open.
void fitSheetToWindow(ModalDialog* sheet, double share);

// The height the sheet's card asks for in a window of the given height.
int sheetCardHeight(int windowHeight, double share, int topMargin);

} // namespace kesh::ui
