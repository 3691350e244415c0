/*
 * Builds a modal choice with up to two radio buttons and turns it into an awaitable answer. The
 * coroutine opens the dialog on the caller's window and then waits on a one-shot value, which the
 * dialog's finished or destroyed signal completes. Accepting yields the state of the radio buttons
 * as a bool, and closing in another way yields none.
 */
#include "src/ui/message/pin_scope.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/ui/widgets/dialogs.h"
#include "src/util/one_shot.h"

namespace kesh::ui::message {

namespace {
QRadioButton* choice(QVBoxLayout* lay, const QString& title, const QString& hint, const QColor& hintColor, QWidget* parent)
{
    // Both radio buttons get the same parent widget, which is what makes Qt treat them as one
    // exclusive group.
    auto* button = new QRadioButton(title, parent);
    QFont f = button->font();
    f.setPixelSize(16);
    button->setFont(f);
    auto* sub = new QLabel(hint, parent);
    QFont sf = sub->font();
    sf.setPixelSize(13);
    sub->setFont(sf);
    sub->setWordWrap(true);
    sub->setStyleSheet(QStringLiteral("color: %1; margin-left: 24px;").arg(hintColor.name()));
    lay->addWidget(button);
    lay->addWidget(sub);
    return button;
}
} // namespace

PinScopeDialog::PinScopeDialog(const QString& forAllHint, PinScopeOptions options, QWidget* parent)
    : ModalDialog(parent), options_(options)
{
    setObjectName(QStringLiteral("pinScopeDialog"));
    setWindowTitle(t(QStringLiteral("chat.pin.confirm")));
    setMinimumWidth(380);
    const QColor hint = tg(parent).textMuted;
    QVBoxLayout* lay = body();
    QWidget* card = this->card();
    lay->addWidget(dialogTitle(t(QStringLiteral("chat.pin.confirm")), card));
    forMe_ = choice(lay, t(QStringLiteral("chat.pin.forMe")), t(QStringLiteral("chat.pin.forMeHint")), hint, card);
    if (options.forAllShown) {
        forAll_ = choice(lay, t(QStringLiteral("chat.pin.forAll")),
                         options.mayPinForAll ? forAllHint : t(QStringLiteral("chat.pin.forAllNoRight")), hint, card);
        // Without the right the choice stays visible but disabled, and its hint gives the reason.
        // The preselection below needs that right too: forAllPreselected with mayPinForAll false
        // still checks forMe_.
        forAll_->setEnabled(options.mayPinForAll);
    }
    (options.forAllPreselected && forAll_ && options.mayPinForAll ? forAll_ : forMe_)->setChecked(true);
    auto* cancel = dialogTextButton(t(QStringLiteral("common.cancel")), QStringLiteral("cancelButton"), card);
    auto* pin = dialogTextButton(t(QStringLiteral("chat.pin.pin")), QStringLiteral("okButton"), card);
    pin->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(pin, &QPushButton::clicked, this, &QDialog::accept);
    lay->addLayout(dialogButtonRow(cancel, pin));
}

// False covers both a checked forMe_ and a forAll_ that was never created.
bool PinScopeDialog::answer() const { return forAll_ && forAll_->isChecked() && options_.mayPinForAll; }

QCoro::Task<std::optional<bool>> askPinScope(QWidget* context, QString forAllHint, PinScopeOptions options)
{
    if (!context)
        co_return std::nullopt;
    // The dialog deletes itself once closed.
    QPointer<PinScopeDialog> dialog = new PinScopeDialog(forAllHint, options, context->window());
    OneShot<std::optional<bool>> answer;
    // The radio buttons are read here, while the dialog still exists; the waiting coroutine
    // resumes with a plain value and need not touch it.
    QObject::connect(dialog, &QDialog::finished, dialog, [answer, d = dialog.data()](int result) mutable {
        answer.complete(result == QDialog::Accepted ? std::optional<bool>(d->answer()) : std::nullopt);
    });
    // Covers a dialog destroyed without finishing, for example together with its parent window;
    // otherwise the coroutine would wait forever.
    QObject::connect(dialog, &QObject::destroyed, qApp, [answer]() mutable { answer.complete(std::nullopt); });
    dialog->open();
    auto wait = answer.wait();
    co_return co_await std::move(wait);
}

} // namespace kesh::ui::message

#include "moc_pin_scope.cpp"
