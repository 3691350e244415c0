/*
 * Lets the user change the password and then signs the account out. save() checks the three fields
 * locally, sends digests of the old and new password, and on success schedules the sign-out after
 * a delay. The sign-out message is registered before the request and withdrawn if it fails. The
 * page can close at any time during the wait, so steps that concern the session don't depend on
 * it.
 */
#include "src/ui/me/change_password_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "src/api/auth_api.h"
#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/ui/auth/auth_deps.h"
#include "src/ui/auth/auth_elements.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/guard.h"
#include "src/ui/widgets/toast.h"
#include "src/theme/type_scale.h"

namespace kesh::ui {

ChangePasswordPage::ChangePasswordPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("change-password-page"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scaffold = new AuthScaffold(t(QStringLiteral("changePassword.title")), this);
    outer->addWidget(scaffold);
    auto* body = scaffold->body();
    current_ = authField(t(QStringLiteral("changePassword.current")), QStringLiteral("current"), true, this);
    fresh_ = authField(t(QStringLiteral("changePassword.new")), QStringLiteral("new"), true, this);
    again_ = authField(t(QStringLiteral("changePassword.again")), QStringLiteral("again"), true, this);
    body->addWidget(withEye(current_));
    body->addWidget(withEye(fresh_));
    body->addWidget(withEye(again_));
    auto* foot = new QLabel(t(QStringLiteral("changePassword.foot")), this);
    foot->setWordWrap(true);
    foot->setStyleSheet(QStringLiteral("color: %1; %2").arg(tg(this).textMuted.name(), type::css(type::kSmall)));
    body->addWidget(foot);
    body->addSpacing(16);
    save_ = new PrimaryButton(t(QStringLiteral("common.done")), [this] { save(); }, this);
    save_->setObjectName(QStringLiteral("save"));
    body->addWidget(save_);
    body->addStretch(1);
}

// busy_ stops a second save() however it is started; the button's state is what the user sees of
// it.
void ChangePasswordPage::setBusy(bool on)
{
    busy_ = on;
    save_->setBusy(on);
    save_->setEnabled(!on);
}

// The checks run in order and the first that fails gives the only toast, so an empty form asks for
// the current password. Nothing is sent until all four pass.
QCoro::Task<> ChangePasswordPage::save()
{
    if (busy_)
        co_return;
    // Passwords are taken as typed, without trimming.
    const QString current = current_->text();
    const QString fresh = fresh_->text();
    if (current.isEmpty()) {
        toast(this, t(QStringLiteral("changePassword.enterCurrent")));
        co_return;
    }
    // size() counts UTF-16 units, so a character outside the basic plane, such as most emoji,
    // counts as two.
    if (fresh.size() < kMinLength) {
        toast(this, t(QStringLiteral("forgot.passwordShort")));
        co_return;
    }
    if (again_->text() != fresh) {
        toast(this, t(QStringLiteral("changePassword.mismatch")));
        co_return;
    }
    if (fresh == current) {
        toast(this, t(QStringLiteral("changePassword.same")));
        co_return;
    }
    setBusy(true);
    // A copy kept in the coroutine, so the same callbacks serve before and after the wait.
    const AuthDeps deps = authDeps();
    // Stands for the whole time the request is pending, so the message is already in place when
    // the sign-out comes.
    deps.expectSignOut(t(QStringLiteral("changePassword.done")));
    auto guard = ViewGuard(this);
    try {
        // The call is given hex digests, not the passwords as typed.
        const QString currentMd5 = api::md5Hex(current);
        const QString freshMd5 = api::md5Hex(fresh);
        auto changing = deps.changePassword(currentMd5, freshMd5);
        co_await std::move(changing);
    } catch (const std::exception& e) {
        // Comes before the guard test because the expected sign-out must be withdrawn even when
        // the page is gone.
        deps.expectSignOut(std::nullopt);
        if (guard) {
            setBusy(false);
            toast(this, errText(e));
        }
        co_return;
    }
    // The sign-out follows even when the page has closed meanwhile; the page stays busy.
    auto finish = deps.finishSignOut;
    // The lambda holds only its copy of the callback and nothing of the page, so it can run after
    // the page is deleted.
    deps.later(kSignOutDelayMs, [finish] { finish(); });
}

} // namespace kesh::ui

#include "moc_change_password_page.cpp"
