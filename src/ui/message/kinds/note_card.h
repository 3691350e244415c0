#pragma once

#include <QWidget>

#include <functional>

#include "src/api/notes/note_records.h"

namespace kesh::ui::message {

// Opens a tapped note card (the notes screens install it); unset, a tap does nothing.
std::function<void(QWidget* context, const api::NoteCard& card)>& noteCardOpener();

} // namespace kesh::ui::message
