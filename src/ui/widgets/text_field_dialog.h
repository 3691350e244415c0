#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

#include "src/ui/widgets/modal.h"

class QPlainTextEdit;

namespace kesh::ui {

// What a one-field dialog shows: a title, a framed field of minLines to
// maxLines lines holding seed, an optional hint under it, Cancel and a
// confirming button. Names are object names that tests find.
struct TextFieldDialogSetup {
    QString name;
    QString title;
    QString fieldName;
    QString placeholder;
    int minLines = 1;
    int maxLines = 6;
    QString seed;
    QString hint; // none when empty
    QString hintName;
    QString cancelName;
    QString confirmLabel;
    QString confirmName;
};

// A dialog with one multi-line text field; confirming closes it with the
// field's trimmed text.
class TextFieldDialog : public ModalDialog {
public:
    TextFieldDialog(QWidget* parent, const TextFieldDialogSetup& setup);

protected:
    QPlainTextEdit* field() const { return field_; }

private:
    QPlainTextEdit* field_;
};

// Runs the dialog: the trimmed text, or none when it was cancelled.
QCoro::Task<std::optional<QString>> runTextFieldDialog(TextFieldDialog* dialog);

} // namespace kesh::ui
