/*
 * Builds a modal dialog around one text field and turns its outcome into an optional string. The
 * constructor lays out title, field, hint and buttons from the setup; the confirming button closes
 * the dialog with the text and Cancel rejects it. runTextFieldDialog awaits that outcome and
 * converts it.
 */
#include "src/ui/widgets/text_field_dialog.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"

namespace kesh::ui {

TextFieldDialog::TextFieldDialog(QWidget* parent, const TextFieldDialogSetup& setup) : ModalDialog(parent)
{
    setObjectName(setup.name);
    const Tg& c = tg(this);
    auto* title = new QLabel(setup.title, card());
    title->setObjectName(QStringLiteral("dialogTitle"));
    QFont tf = title->font();
    tf.setPixelSize(20);
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    body()->addWidget(title);

    field_ = new QPlainTextEdit(card());
    field_->setObjectName(setup.fieldName);
    field_->setPlaceholderText(setup.placeholder);
    field_->setFixedWidth(420);
    QFont f = field_->font();
    f.setPixelSize(15);
    field_->setFont(f);
    const int line = QFontMetrics(f).lineSpacing();
    // The limits are whole lines plus 20 pixels around them: with a line spacing of 18 and the
    // default 1 to 6 lines, the field is 38 to 128 pixels high.
    field_->setMinimumHeight(line * setup.minLines + 20);
    field_->setMaximumHeight(line * setup.maxLines + 20);
    field_->setPlainText(setup.seed);
    // setPlainText leaves the cursor at the start; typing should continue after the seed.
    field_->moveCursor(QTextCursor::End);
    field_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: 10px;"
                                         " padding: 6px 8px; color: %3; }")
                              .arg(c.sunken.name(), c.hairline.name(), c.textPrimary.name()));
    body()->addWidget(field_);

    if (!setup.hint.isEmpty()) {
        auto* hint = new QLabel(setup.hint, card());
        hint->setObjectName(setup.hintName);
        hint->setWordWrap(true);
        QFont hf = hint->font();
        hf.setPixelSize(13);
        hint->setFont(hf);
        hint->setStyleSheet(QStringLiteral("color: %1;").arg(c.textMuted.name()));
        body()->addWidget(hint);
    }

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new QPushButton(t(QStringLiteral("common.cancel")), card());
    cancel->setObjectName(setup.cancelName);
    cancel->setProperty("kind", kTextButton);
    // Neither button is auto-default, so a dialog does not choose one of them as the button that
    // Return presses.
    cancel->setAutoDefault(false);
    auto* confirm = new QPushButton(setup.confirmLabel, card());
    confirm->setObjectName(setup.confirmName);
    confirm->setProperty("kind", kFilledButton);
    confirm->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    // Emptiness is not checked: a field holding only spaces closes the dialog with an empty
    // string.
    connect(confirm, &QPushButton::clicked, this, [this] { closeWith(field_->toPlainText().trimmed()); });
    row->addWidget(cancel);
    row->addWidget(confirm);
    body()->addLayout(row);
    // Focus is set on the next event-loop turn. The field is the timer's context, so nothing runs
    // if it is destroyed first.
    QTimer::singleShot(0, field_, [f = field_] { f->setFocus(); });
}

QCoro::Task<std::optional<QString>> runTextFieldDialog(TextFieldDialog* dialog)
{
    auto running = dialog->run();
    const std::optional<QVariant> result = co_await std::move(running);
    // No result stays distinct from an empty text, so callers can tell the two apart.
    if (!result)
        co_return std::nullopt;
    co_return result->toString();
}

} // namespace kesh::ui
