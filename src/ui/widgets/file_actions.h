#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWidget;

namespace kesh::ui {

// Asks where to save a file: the chosen path, or none when cancelled.
using SaveTargetPicker = std::function<QCoro::Task<std::optional<QString>>(QWidget* parent, QString suggestedName)>;
// Replaces the platform's save dialog (tests); an empty picker restores it.
void setSaveTargetPicker(SaveTargetPicker picker);

// Copies file to the place the user picks, atomically: the target is either
// the whole file or left as it was. Toasts "common.saved" when context is still
// shown. False when the dialog was cancelled; read and write failures throw.
QCoro::Task<bool> saveMediaFile(QWidget* context, QString file, QString suggestedName);

// Opens a received file with the desktop (SystemBridge::openFile). Where
// nothing can open it the user may keep it: a dialog offers to save it under
// name. Other outcomes, a failed save included, are toasted while context is
// shown. Fails only when the desktop's open request fails.
QCoro::Task<> openOrOfferSave(QWidget* context, QString file, QString name);

} // namespace kesh::ui
