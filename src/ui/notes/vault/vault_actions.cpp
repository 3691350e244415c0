// The vault's item menu (save a copy, delete), the password change and the
// erasing of a vault whose password is lost.
#include "src/ui/notes/vault/vault_view.h"

#include "src/i18n/i18n.h"
#include "src/im/vault/vault_crypto.h"
#include "src/im/vault/vault_files.h"
#include "src/im/vault/vault_store.h"
#include "src/im/vault/vault_tries.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/notes/library/note_sheets.h"
#include "src/ui/notes/vault/vault_grid.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/toast.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace kesh::ui::notes {

namespace {

// Counted in QString units and applied to the new password only: five are refused, six pass. The
// old password is not measured, as the store decides whether it fits.
constexpr int kVaultMinPassword = 6;

// The three password fields are masked; the confirmation word in forgot() is not, so the user can
// compare it with the word asked for.
QLineEdit* vaultDialogField(const QString& placeholder, const QString& name, bool masked, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    field->setPlaceholderText(placeholder);
    field->setMinimumHeight(36);
    return field;
}

// The context supplies the theme colour and the parent owns the label. The colour is read once,
// when the dialog is built.
QLabel* vaultDangerLine(QWidget* context, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(tg(context).negative.name(QColor::HexArgb)));
    return l;
}

} // namespace

QCoro::Task<> VaultView::itemMenu(api::VaultItem item)
{
    QPointer<VaultView> self(this);
    // Built apart from the list below so that its danger mark can be set. The first string of an
    // entry is the word the sheet answers with, and it must match the comparisons below.
    NoteSheetEntry del{QStringLiteral("delete"), QStringLiteral("delete"), t(QStringLiteral("common.delete")),
                       QStringLiteral("vault-item-delete")};
    del.danger = true;
    auto choosing = noteSheet(this, {},
                              {{QStringLiteral("save"), QStringLiteral("arrowDown"), t(QStringLiteral("vault.download")),
                                QStringLiteral("vault-item-save")},
                               del},
                              QStringLiteral("vaultItemMenu"));
    const std::optional<QString> word = co_await std::move(choosing);
    if (!self || !word)
        co_return;
    if (*word == QLatin1String("save")) {
        auto saving = save(std::move(item));
        co_await std::move(saving);
    } else if (*word == QLatin1String("delete")) {
        auto removing = remove(std::move(item));
        co_await std::move(removing);
    }
}

QCoro::Task<> VaultView::save(api::VaultItem item)
{
    QPointer<VaultView> self(this);
    // Taken before the first wait, so that a lock in between can be told by the changed number.
    // Reading it later would make an old request look current.
    const int generation = lockGen_;
    if (!store_ || !d_.saveFile)
        co_return;
    try {
        // A lock while the file was opened: the plain bytes are not offered.
        auto opening = openItem(item, generation);
        std::optional<Opened> opened = co_await std::move(opening);
        if (!self || !opened)
            co_return;
        const std::optional<vault::VaultMeta>& meta = opened->meta;
        // A reference, so that cleanse() below works on the opened bytes themselves and not on a
        // second copy. It has to wait until saveFile has finished with them.
        QByteArray& bytes = opened->bytes;
        // A missing or empty stored name falls back to a made-up one: with the extension jpg the
        // file is offered as file.jpg.
        const QString name = meta && !meta->name.isEmpty() ? meta->name : QStringLiteral("file.") + vault::vaultFileExt(meta);
        auto saving = away(d_.saveFile(this, bytes, name));
        const bool saved = co_await std::move(saving);
        vault::cleanse(bytes);
        // Does not ask for the lock generation, unlike the handlers below: the file has been
        // written even if the vault was locked meanwhile.
        if (self && saved)
            toast(this, t(QStringLiteral("common.saved")));
    } catch (const vault::VaultDecryptException&) {
        // After a lock the failure belongs to a session that has ended, so no message is shown.
        // This handler stands before the general one because the first match wins.
        if (self && generation == lockGen_)
            toast(this, t(QStringLiteral("vault.decryptFailed")));
    } catch (const std::exception&) {
        if (self && generation == lockGen_)
            toast(this, t(QStringLiteral("common.saveFailed")));
    }
}

QCoro::Task<> VaultView::remove(api::VaultItem item)
{
    QPointer<VaultView> self(this);
    auto asking = confirm(this, t(QStringLiteral("vault.deleteConfirm")), {std::nullopt, true, t(QStringLiteral("common.delete"))});
    // The order matters: the answer is awaited first, then self is tested, and only then may the
    // member store_ be read.
    if (!co_await std::move(asking) || !self || !store_)
        co_return;
    try {
        auto deleting = store_->remove(item.id);
        co_await std::move(deleting);
        // The item leaves the model only after the store has removed it, so a failed deletion
        // keeps it in view.
        if (self)
            model_->removeItem(item.id);
    } catch (const std::exception& e) {
        if (self)
            toast(this, errText(e));
    }
}

QCoro::Task<> VaultView::menu()
{
    QPointer<VaultView> self(this);
    auto choosing = noteSheet(this, {},
                              {{QStringLiteral("pwd"), QStringLiteral("key"), t(QStringLiteral("vault.changePwd")),
                                QStringLiteral("vault-menu-pwd")}},
                              QStringLiteral("vaultMenu"));
    const std::optional<QString> word = co_await std::move(choosing);
    // A dismissed sheet gives an empty optional, which compares unequal to the word, so it needs
    // no test of its own.
    if (self && word == QStringLiteral("pwd")) {
        auto changing = changePassword();
        co_await std::move(changing);
    }
}

// Needs an unlocked store. The dialog stays open while the change runs and closes with true only
// on success, so a wrong old password can be corrected in place without typing everything again.
QCoro::Task<> VaultView::changePassword()
{
    QPointer<VaultView> self(this);
    if (!store_ || !store_->unlocked())
        co_return;
    auto* dialog = new ModalDialog(this);
    dialog->setObjectName(QStringLiteral("vaultPassword"));
    dialog->body()->addWidget(dialogTitle(t(QStringLiteral("vault.changePwd")), dialog->card()));
    QLineEdit* old = vaultDialogField(t(QStringLiteral("vault.oldPwd")), QStringLiteral("vault-old"), true, dialog->card());
    QLineEdit* next = vaultDialogField(t(QStringLiteral("vault.newPwd")), QStringLiteral("vault-new"), true, dialog->card());
    QLineEdit* again = vaultDialogField(t(QStringLiteral("vault.newPwd2")), QStringLiteral("vault-new2"), true, dialog->card());
    QLabel* error = vaultDangerLine(this, dialog->card());
    error->setObjectName(QStringLiteral("vault-pwd-error"));
    error->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{old, next, again, error})
        dialog->body()->addWidget(w);
    auto* row = new QHBoxLayout;
    auto* cancel = dialogTextButton(t(QStringLiteral("common.cancel")), QStringLiteral("vault-pwd-cancel"), dialog->card());
    auto* ok = dialogTextButton(t(QStringLiteral("common.confirm")), QStringLiteral("vault-pwd-confirm"), dialog->card());
    row->addStretch(1);
    row->addWidget(cancel);
    row->addWidget(ok);
    dialog->body()->addLayout(row);
    connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->closeWith(false); });
    const auto say = [error](const QString& text) {
        error->setText(text);
        error->setVisible(!text.isEmpty());
    };
    // Watched separately from the page, since the store may be gone by the time the user confirms.
    QPointer<vault::VaultStore> store = store_;
    connect(ok, &QPushButton::clicked, dialog, [=]() {
        // Both checks run before anything reaches the store: "abcde" is too short at five, and
        // "abcdef" against "abcdeg" is a mismatch. Length comes first, so a short pair that also
        // differs reports the length.
        if (next->text().size() < kVaultMinPassword) {
            say(t(QStringLiteral("vault.pwdShort")));
            return;
        }
        if (next->text() != again->text()) {
            say(t(QStringLiteral("vault.pwdMismatch")));
            return;
        }
        // Empty text also hides the error line, so an earlier message does not stand beside a
        // running change.
        say({});
        // The store holds the key through the change; a lock stops it unsent.
        [[maybe_unused]] auto running = [](QPointer<ModalDialog> d, QPointer<vault::VaultStore> s, QString from, QString to,
                                           QList<QPushButton*> buttons, std::function<void(QString)> show) -> QCoro::Task<> {
            // Cancel is disabled together with confirm, so neither a second change nor a cancel
            // can be clicked while the first is under way.
            for (QPushButton* b : buttons)
                b->setEnabled(false);
            QString failure;
            try {
                // A store that no longer exists is reported like a locked vault, through the same
                // path as a failed change.
                if (!s)
                    throw vault::VaultLockedException();
                auto changing = s->changePassphrase(std::move(from), std::move(to));
                co_await std::move(changing);
            } catch (const vault::VaultDecryptException&) {
                failure = t(QStringLiteral("vault.oldWrong"));
            } catch (const std::exception& e) {
                failure = errText(e);
            }
            // The buttons and the error label are children of the dialog, so this test must come
            // before either is touched.
            if (!d)
                co_return;
            // An empty text stands for success, so every handler above has to leave a message
            // behind.
            if (failure.isEmpty()) {
                d->closeWith(true);
                co_return;
            }
            for (QPushButton* b : buttons)
                if (b)
                    b->setEnabled(true);
            show(failure);
        }(dialog, store, old->text(), next->text(), {ok, cancel}, say);
    });
    auto running = dialog->run();
    const std::optional<QVariant> result = co_await std::move(running);
    // Shown on the page, because the dialog has closed by now. Cancelling gives false and a
    // dismissal may give no value; neither shows a message.
    if (self && result && result->toBool())
        toast(this, t(QStringLiteral("vault.changed")));
}

// Asks for no password and does not require an unlocked store. Typing the given word is what
// stands between a click and the erasing.
QCoro::Task<> VaultView::forgot()
{
    QPointer<VaultView> self(this);
    // Held once, so the placeholder and the comparison use the same translated text.
    const QString word = t(QStringLiteral("vault.resetWord"));
    auto* dialog = new ModalDialog(this);
    dialog->setObjectName(QStringLiteral("vaultErase"));
    dialog->body()->addWidget(dialogTitle(t(QStringLiteral("vault.resetTitle")), dialog->card()));
    QLabel* warn = vaultDangerLine(this, dialog->card());
    warn->setText(t(QStringLiteral("vault.resetWarn")));
    dialog->body()->addWidget(warn);
    QLineEdit* typed = vaultDialogField(t(QStringLiteral("vault.resetTypePh"), {{QStringLiteral("word"), word}}),
                                        QStringLiteral("vault-reset-word"), false, dialog->card());
    dialog->body()->addWidget(typed);
    auto* row = new QHBoxLayout;
    auto* cancel = dialogTextButton(t(QStringLiteral("common.cancel")), QStringLiteral("vault-reset-cancel"), dialog->card());
    auto* erase = dialogTextButton(t(QStringLiteral("vault.resetTitle")), QStringLiteral("vault-reset-confirm"), dialog->card());
    // Starts disabled because textChanged fires only on a change, and the field is empty at first.
    erase->setEnabled(false);
    row->addStretch(1);
    row->addWidget(cancel);
    row->addWidget(erase);
    dialog->body()->addLayout(row);
    const QString danger = tg(this).negative.name(QColor::HexArgb);
    connect(typed, &QLineEdit::textChanged, erase, [erase, word, danger](const QString& text) {
        // Outer blanks are ignored but case counts: if the word were ERASE, " ERASE " would match
        // and "erase" would not. Editing the text away from the word disables the button again.
        const bool match = text.trimmed() == word;
        erase->setEnabled(match);
        erase->setStyleSheet(match ? QStringLiteral("color: %1;").arg(danger) : QString());
    });
    connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->closeWith(false); });
    connect(erase, &QPushButton::clicked, dialog, [dialog] { dialog->closeWith(true); });
    auto running = dialog->run();
    const std::optional<QVariant> result = co_await std::move(running);
    // The page and the store are tested again after the dialog, as either may have gone while it
    // was open.
    if (!self || !result || !result->toBool() || !store_)
        co_return;
    try {
        auto erasing = store_->erase();
        co_await std::move(erasing);
        if (!self)
            co_return;
        // Page state changes only after the erase has succeeded; on failure hasVault_ and the face
        // shown stay as they were. The setup face is chosen after lock(), so it is the one left
        // showing for a new vault.
        d_.tries->right();
        lock();
        hasVault_ = false;
        setFormError({});
        showFace(Face::setup);
        toast(this, t(QStringLiteral("vault.resetDone")));
    } catch (const std::exception& e) {
        if (self)
            toast(this, errText(e));
    }
}

} // namespace kesh::ui::notes
