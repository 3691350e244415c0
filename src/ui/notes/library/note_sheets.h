#pragma once

#include "src/api/biz_api.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QPushButton;

namespace kesh::ui::notes {

// One entry of a note menu sheet.
struct NoteSheetEntry {
    QString word;     // what choosing it gives
    QString icon;     // a line icon's name (or, from older callers, a glyph) before the label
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

// A line icon before a button's text.
void setNoteRowIcon(QPushButton* button, const QString& icon, const QColor& color, int side = 20);
// A line icon at a button's right end (an empty name hides it).
void setNoteRowTrailing(QPushButton* button, const QString& icon, const QColor& color);
// A check mark at a button's right end while selected (its "selected" property).
void setNoteRowCheck(QPushButton* button, bool selected, const QColor& color);

} // namespace kesh::ui::notes
