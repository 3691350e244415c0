#pragma once

#include <QString>

#include <functional>

#include "src/theme/tg.h"

class QWidget;

// The note editor in the gallery program: a note with every format and
// embed, and the same note with a selection.
namespace kesh::test {

void notesGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save);
// The editor page against an in-process server: waiting, a reader,
// uploads in the strip, reconnecting and gone.
void noteEditorStatesGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save);
// The notebook: the own list with folders, tags and rows, the shared tab, an empty list.
void notebookGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save);
// The vault's faces: setup, unlock and the items grid.
void vaultGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save);

} // namespace kesh::test
