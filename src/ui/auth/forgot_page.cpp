/*
 * Builds and runs the form that replaces a forgotten password. The constructor lays out the
 * widgets once, and rebuild() then adapts them to the server configuration and to busy_. The user
 * first has send() request a code for the typed account, then submit() checks the input, sends
 * account, password and code together, and on success leaves through close(). Both coroutines read
 * the fields at the moment they start.
 */
#include "src/ui/auth/forgot_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/theme/type_scale.h"
#include "src/ui/auth/auth_deps.h"
#include "src/ui/auth/auth_elements.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/guard.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui {

ForgotPage::ForgotPage(QString account, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("forgot-page"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scaffold = new AuthScaffold(t(QStringLiteral("forgot.title")), this);
    outer->addWidget(scaffold);
    auto* body = scaffold->body();
    header_ = new AuthHeader(t(QStringLiteral("forgot.title")), QString(), false, this);
    body->addWidget(header_);
    body->addSpacing(16);

    form_ = new QWidget(this);
    auto* form = new QVBoxLayout(form_);
    form->setContentsMargins(0, 0, 0, 0);
    account_ = authField(t(QStringLiteral("forgot.accountPlaceholder")), QStringLiteral("account"), false, form_);
    account_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    account_->setText(account.trimmed());
    form->addWidget(account_);
    // The lambda hands over the task of send(), so an exception thrown there reaches whoever
    // awaits that task.
    code_ = new CodeField([this] { return send(); }, false, form_);
    code_->edit()->setObjectName(QStringLiteral("code"));
    form->addWidget(code_);
    password_ = authField(t(QStringLiteral("forgot.passwordPlaceholder")), QStringLiteral("password"), true, form_);
    form->addWidget(password_);
    form->addSpacing(28);
    reset_ = new PrimaryButton(t(QStringLiteral("forgot.reset")), [this] { submit(); }, form_);
    reset_->setObjectName(QStringLiteral("reset"));
    form->addWidget(reset_);
    form->addSpacing(12);
    auto* note = new QLabel(t(QStringLiteral("forgot.twoStepNote")), form_);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignCenter);
    note->setStyleSheet(type::css(type::kSmall) + QStringLiteral(" color: %1;").arg(tg(this).textSecondary.name()));
    form->addWidget(note);
    body->addWidget(form_);

    body->addSpacing(8);
    auto* back = authTextButton(t(QStringLiteral("forgot.backToLogin")), QStringLiteral("back-to-login"), this);
    connect(back, &QPushButton::clicked, this, [this] { close(); });
    body->addWidget(back);
    body->addStretch(1);

    // The config source may be unset, so it is tested before use; later configuration changes go
    // through rebuild() and can show or hide the form while the page is open.
    if (const auto& deps = authDeps(); deps.config)
        deps.config().listen(this, [this](const api::PublicConfig&) { rebuild(); });
    // Needed even without a configuration source: the header was created with an empty subtitle,
    // and this call fills it.
    rebuild();
}

QLineEdit* ForgotPage::codeField() const
{
    return code_->edit();
}

// Without a configuration source the reset counts as unavailable. The form is hidden rather than
// destroyed, so text already typed survives a change of the setting.
void ForgotPage::rebuild()
{
    const auto& deps = authDeps();
    const bool on = deps.config && deps.config()().passwordReset;
    header_->setTexts(t(QStringLiteral("forgot.title")),
                      t(on ? QStringLiteral("forgot.sub") : QStringLiteral("forgot.unavailable")));
    form_->setVisible(on);
    reset_->setBusy(busy_);
}

// Hides QWidget::close() inside this class: it asks the navigator to pop instead of closing a
// window, and does nothing when there is no navigator.
void ForgotPage::close()
{
    if (auto* nav = Navigator::of(this))
        nav->pop();
}

QCoro::Task<QString> ForgotPage::send()
{
    const QString account = account_->text().trimmed();
    // Thrown inside a coroutine, so the error is kept in the task and surfaces when it is awaited,
    // not at the call itself.
    if (account.isEmpty())
        throw AuthStateError(t(QStringLiteral("forgot.needAccount")));
    QJsonObject body{{QStringLiteral("purpose"), QStringLiteral("reset")}, {QStringLiteral("identifier"), account}};
    auto sending = authDeps().sendCode(body);
    co_return co_await std::move(sending);
}

QCoro::Task<> ForgotPage::submit()
{
    // Nothing suspends between this test and setting busy_, so a second click cannot slip in and
    // start another request.
    if (busy_)
        co_return;
    const QString account = account_->text().trimmed();
    const QString code = code_->edit()->text().trimmed();
    if (account.isEmpty() || code.isEmpty()) {
        toast(this, t(QStringLiteral("forgot.needAccountCode")));
        co_return;
    }
    // The password is not trimmed, unlike account and code, so spaces count. size() counts UTF-16
    // units: "abcde" gives 5 and is refused, "abcdef" gives 6 and passes.
    if (password_->text().size() < 6) {
        toast(this, t(QStringLiteral("forgot.passwordShort")));
        co_return;
    }
    // The page may be deleted while the request is awaited. After the await, test the guard before
    // touching a member.
    ViewGuard guard(this);
    busy_ = true;
    rebuild();
    try {
        auto resetting = authDeps().resetPassword(account, password_->text(), code);
        co_await std::move(resetting);
        if (!guard)
            co_return;
        toast(this, t(QStringLiteral("forgot.resetDone")));
        // This path returns early and does not reach the reset at the end, so it clears the flag
        // itself.
        busy_ = false;
        rebuild();
        close();
        co_return;
    } catch (const api::ApiException& e) {
        // An API error is shown with its own text; other exceptions fall to the general network
        // message below.
        if (guard)
            toast(this, errText(e));
    } catch (...) {
        if (guard)
            toast(this, t(QStringLiteral("common.networkError")));
    }
    // Reached after a failure: the button becomes usable again and the fields keep their contents
    // for another try.
    if (guard) {
        busy_ = false;
        rebuild();
    }
}

} // namespace kesh::ui

#include "moc_forgot_page.cpp"
