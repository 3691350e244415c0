/*
 * Asks the user for a corrected translation in a dialog that keeps the text within a fixed length,
 * both for the starting text and while typing. askTranslationFix builds the dialog, waits for it
 * and hands its answer straight back.
 */
#include <QPlainTextEdit>
#include <QSignalBlocker>

#include "src/i18n/i18n.h"
#include "src/im/msg/captions.h"
#include "src/ui/chat/chat_tr_rows.h"
#include "src/ui/widgets/text_field_dialog.h"

namespace kesh::ui::chat {

namespace {

constexpr qsizetype kTrFixMaxRunes = 200;

// The correction of a translation: one field of two to five lines.
class TranslationFixDialog : public TextFieldDialog {
public:
    TranslationFixDialog(QWidget* parent, const QString& current)
        : TextFieldDialog(parent, {.name = QStringLiteral("translationFix"),
                                   .title = t(QStringLiteral("translate.fixTitle")),
                                   .fieldName = QStringLiteral("fix-input"),
                                   .placeholder = t(QStringLiteral("translate.fixPlaceholder")),
                                   .minLines = 2,
                                   .maxLines = 5,
                                   .seed = im::msg::firstRunes(current, kTrFixMaxRunes),
                                   .hint = t(QStringLiteral("translate.fixHint")),
                                   .hintName = QStringLiteral("fix-hint"),
                                   .cancelName = QStringLiteral("fix-cancel"),
                                   .confirmLabel = t(QStringLiteral("common.done")),
                                   .confirmName = QStringLiteral("fix-done")})
    {
        // Cuts after each edit, so pasting 203 runes into an empty field leaves the first 200.
        // Text within the limit returns early and is not rewritten, which leaves the cursor where
        // the user put it.
        connect(field(), &QPlainTextEdit::textChanged, this, [this] {
            QPlainTextEdit* f = field();
            const QString text = f->toPlainText();
            const QString kept = im::msg::firstRunes(text, kTrFixMaxRunes);
            if (kept == text)
                return;
            // setPlainText would emit textChanged again and re-enter this handler, so the field's
            // signals are held until the lambda ends.
            const QSignalBlocker block(f);
            f->setPlainText(kept);
            // setPlainText puts the cursor back at the start; typing has to go on from the end.
            f->moveCursor(QTextCursor::End);
        });
    }
};

} // namespace

QCoro::Task<std::optional<QString>> askTranslationFix(QWidget* context, QString current)
{
    auto* dialog = new TranslationFixDialog(context, current);
    auto running = runTextFieldDialog(dialog);
    co_return co_await std::move(running);
}

} // namespace kesh::ui::chat
