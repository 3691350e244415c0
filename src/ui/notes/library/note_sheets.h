#pragma once

#include "src/api/biz_api.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kesh::ui::notes {

// One entry of a note menu sheet.
struct NoteSheetEntry {
    QString word;     // what choosing it gives
    QString icon;     // a glyph before the label
    QString label;
    QString name;     // object name of its button
    bool danger = false;
    bool enabled = true;
    QString subtitle; // shown under a disabled entry
    QString subtitleName;
    bool checked = false;
};

// A bottom sheet of entries under an optional title; the word of the chosen
// entry, nothing when dismissed.
QCoro::Task<std::optional<QString>> noteSheet(QWidget* context, QString title, QList<NoteSheetEntry> entries,
                                              QString sheetName);

// The folder chooser: the chosen folder id (empty for unfiled), nothing when
// dismissed or when the folders could not be loaded (said in a toast while
// context is shown).
QCoro::Task<std::optional<QString>> pickNoteFolder(QWidget* context, QString current, api::BizApi biz);
// The same for the signed-in user.
QCoro::Task<std::optional<QString>> pickNoteFolder(QWidget* context, QString current);

} // namespace kesh::ui::notes
