/*
 * Runs the login page: one set of widgets, shown or hidden to suit the mode, a second step the
 * server may ask for, and whether a request is under way. setMode(), setStep() and setBusy() store
 * their value and call rebuild(), which puts the widgets in line with it. submit() checks the
 * input and hands it to run(), which logs in and then signs in with the result, or opens the
 * second step. A QR login enters at qrDone() with a finished result instead. The service calls go
 * through authDeps().
 */
#include "src/ui/auth/auth_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/ui/auth/auth_deps.h"
#include "src/ui/auth/auth_elements.h"
#include "src/ui/auth/forgot_page.h"
#include "src/ui/auth/register_page.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/guard.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui {

namespace {

// Used in the buttons' object names, such as "mode-code", so a change here renames those widgets.
const char* modeName(AuthPage::Mode m)
{
    switch (m) {
    case AuthPage::Mode::code: return "code";
    case AuthPage::Mode::password: return "password";
    case AuthPage::Mode::qr: return "qr";
    }
    return "";
}

QString modeLabel(AuthPage::Mode m)
{
    switch (m) {
    case AuthPage::Mode::code: return t(QStringLiteral("login.useCode"));
    case AuthPage::Mode::password: return t(QStringLiteral("login.usePassword"));
    case AuthPage::Mode::qr: return t(QStringLiteral("login.useQr"));
    }
    return {};
}

QWidget* gap(int h, QWidget* parent)
{
    auto* w = new QWidget(parent);
    w->setFixedHeight(h);
    return w;
}

} // namespace

AuthPage::AuthPage(std::optional<QString> reason, bool addAccount, QString prefilled, QWidget* parent)
    : QWidget(parent), addAccount_(addAccount)
{
    setObjectName(QStringLiteral("auth-page"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scaffold = new AuthScaffold(QString(), this);
    outer->addWidget(scaffold);
    auto* body = scaffold->body();
    body->setSpacing(8);

    body->addWidget(addAccount ? new AuthHeader(t(QStringLiteral("login.addAccount")), t(QStringLiteral("login.addHint")),
                                                true, this)
                               : new AuthHeader(t(QStringLiteral("common.appName")), t(QStringLiteral("login.slogan")),
                                                true, this));
    // An absent reason and an empty one are treated alike: no box and no gap above it.
    if (reason && !reason->isEmpty()) {
        body->addWidget(gap(16, this));
        auto* box = new QLabel(*reason, this);
        box->setObjectName(QStringLiteral("sign-out-reason"));
        box->setWordWrap(true);
        const auto& c = tg(this);
        box->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px; padding: 12px;")
                               .arg(c.negative.name(), onColor(c.negative).name()));
        body->addWidget(box);
    }
    body->addWidget(gap(24, this));

    // First step.
    first_ = new QWidget(this);
    auto* form = new QVBoxLayout(first_);
    form->setContentsMargins(0, 0, 0, 0);
    account_ = authField(t(QStringLiteral("login.accountPh")), QStringLiteral("account"), false, first_);
    account_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    account_->setText(prefilled);
    form->addWidget(account_);
    // Not counting at first, since no code has been asked for yet. setStep() builds its own field
    // with the countdown running.
    code_ = new CodeField([this] { return sendLoginCode(); }, false, first_);
    code_->setObjectName(QStringLiteral("code"));
    code_->edit()->setObjectName(QStringLiteral("code-input"));
    form->addWidget(code_);
    password_ = authField(t(QStringLiteral("login.passwordPh")), QStringLiteral("password"), true, first_);
    withEye(password_);
    connect(password_, &QLineEdit::returnPressed, this, [this] { submit(); });
    form->addWidget(password_);
    forgot_ = authTextButton(t(QStringLiteral("login.forgot")), QStringLiteral("forgot"), first_);
    // Hands over what has been typed so far, so the account need not be entered again.
    connect(forgot_, &QPushButton::clicked, this, [this] { push(this, new ForgotPage(account_->text().trimmed())); });
    form->addWidget(forgot_, 0, Qt::AlignRight);
    codeGap_ = gap(28 - 12, first_);
    form->addWidget(codeGap_);
    body->addWidget(first_);

    // QR panel.
    qrHolder_ = new QWidget(this);
    new QVBoxLayout(qrHolder_);
    qrHolder_->layout()->setContentsMargins(0, 0, 0, 0);
    body->addWidget(qrHolder_);

    // Second step.
    second_ = new QWidget(this);
    auto* secondForm = new QVBoxLayout(second_);
    secondForm->setContentsMargins(0, 0, 0, 0);
    stepLine_ = new QLabel(second_);
    stepLine_->setObjectName(QStringLiteral("two-step"));
    stepLine_->setWordWrap(true);
    secondForm->addWidget(stepLine_);
    // Holds the input of the current step; setStep() deletes the old one and adds the new one
    // here.
    secondSlot_ = new QWidget(second_);
    new QVBoxLayout(secondSlot_);
    secondSlot_->layout()->setContentsMargins(0, 0, 0, 0);
    secondForm->addWidget(secondSlot_);
    secondForm->addWidget(gap(28 - 12, second_));
    body->addWidget(second_);

    body->addWidget(gap(12 - 8, this));
    login_ = new PrimaryButton(t(QStringLiteral("login.login")), [this] { submit(); }, this);
    login_->setObjectName(QStringLiteral("login"));
    body->addWidget(login_);

    back_ = authTextButton(t(QStringLiteral("forgot.backToLogin")), QStringLiteral("back-to-login"), this);
    // Only the step is dropped; the first form was merely hidden and still has its text.
    connect(back_, &QPushButton::clicked, this, [this] { setStep(std::nullopt); });
    body->addWidget(back_);

    for (Mode m : {Mode::code, Mode::password, Mode::qr}) {
        auto* b = authTextButton(modeLabel(m), QStringLiteral("mode-") + QLatin1String(modeName(m)), this);
        connect(b, &QPushButton::clicked, this, [this, m] { setMode(m); });
        modeButtons_[int(m)] = b;
        body->addWidget(b);
    }
    register_ = authTextButton(t(QStringLiteral("app.authPage.noAccountRegister")), QStringLiteral("register"), this);
    connect(register_, &QPushButton::clicked, this, [this] { push(this, new RegisterPage); });
    body->addWidget(register_);
    // cancel_ is made only when adding an account, which is why rebuild() tests it.
    if (addAccount_) {
        cancel_ = authTextButton(t(QStringLiteral("common.cancel")), QStringLiteral("cancel"), this);
        connect(cancel_, &QPushButton::clicked, this, [this] {
            if (auto* nav = Navigator::of(this))
                nav->pop();
        });
        body->addWidget(cancel_);
    }
    body->addStretch(1);

    const auto& deps = authDeps();
    // Listens before asking for the load, so a change the load brings is not missed. The widgets
    // rebuild() touches all exist by now, whenever the listener runs.
    if (deps.config)
        deps.config().listen(this, [this](const api::PublicConfig&) { rebuild(); });
    if (deps.loadConfig)
        deps.loadConfig(false);
    rebuild();
}

// Either channel is enough. With no config source the answer is no, and the page starts on the
// password.
bool AuthPage::codeOffered() const
{
    const auto& deps = authDeps();
    if (!deps.config)
        return false;
    const auto& c = deps.config()();
    return c.emailCode || c.smsCode;
}

// A picked mode wins from then on. Until then the mode follows the config: with both code flags
// false the page shows the password, and if smsCode turns true the listener's rebuild() moves it
// to the code.
AuthPage::Mode AuthPage::mode() const
{
    if (picked_)
        return *picked_;
    return codeOffered() ? Mode::code : Mode::password;
}

QLineEdit* AuthPage::codeField() const
{
    return code_->edit();
}

// The step's input is either a CodeField wrapping an edit or a bare edit, so both are tried. Null
// when no step is open.
QLineEdit* AuthPage::secondField() const
{
    if (!secondInput_)
        return nullptr;
    if (auto* f = qobject_cast<CodeField*>(secondInput_.data()))
        return f->edit();
    return qobject_cast<QLineEdit*>(secondInput_.data());
}

void AuthPage::setMode(Mode m)
{
    picked_ = m;
    rebuild();
}

void AuthPage::setBusy(bool busy)
{
    busy_ = busy;
    rebuild();
}

// Opens a step, replaces one with another, or returns to the first form when given none. The old
// input goes in each case, so a code typed for an earlier step is not carried over.
void AuthPage::setStep(std::optional<api::LoginStep> step)
{
    step_ = std::move(step);
    delete secondInput_.data();
    if (step_) {
        if (step_->first) {
            // The step comes with a code already on its way, so the button starts on its
            // countdown. Sending again reads the account from the hidden first form.
            auto* f = new CodeField([this] { return sendLoginCode(); }, true, secondSlot_);
            f->edit()->setObjectName(QStringLiteral("second"));
            secondInput_ = f;
        } else {
            // The user's own hint, if there is one, becomes part of the placeholder.
            const QString label = step_->hint.isEmpty()
                                      ? t(QStringLiteral("login.passwordPh"))
                                      : t(QStringLiteral("login.hintPh"), {{QStringLiteral("hint"), step_->hint}});
            auto* e = authField(label, QStringLiteral("second"), true, secondSlot_);
            connect(e, &QLineEdit::returnPressed, this, [this] { submit(); });
            secondInput_ = e;
        }
        secondSlot_->layout()->addWidget(secondInput_);
        stepLine_->setText(step_->first ? t(QStringLiteral("login.stepCode"), {{QStringLiteral("to"), step_->sentTo}})
                                        : t(QStringLiteral("login.stepPassword")));
    }
    rebuild();
}

// Works everything out afresh from mode(), step_, busy_ and the config, so it may be called at any
// time and repeated without harm. An open step hides the first form, the QR panel and the mode
// buttons, whatever the mode.
void AuthPage::rebuild()
{
    const Mode m = mode();
    const bool stepping = step_.has_value();
    const bool qrOffered = bool(authDeps().qrPanel);
    first_->setVisible(!stepping && m != Mode::qr);
    code_->setVisible(m == Mode::code);
    codeGap_->setVisible(m == Mode::code);
    password_->setVisible(m == Mode::password);
    forgot_->setVisible(m == Mode::password);
    forgot_->setEnabled(!busy_);
    second_->setVisible(stepping);
    back_->setVisible(stepping);
    back_->setEnabled(!busy_);
    // A QR login has nothing to submit, so the button is hidden there unless a step is open.
    login_->setVisible(stepping || m != Mode::qr);
    login_->setBusy(busy_);

    const bool showQr = !stepping && m == Mode::qr && qrOffered;
    // Made only when the QR mode first shows, and made anew after each return to it. Adding it to
    // the layout gives it qrHolder_ as parent.
    if (showQr && !qr_) {
        qr_ = authDeps().qrPanel([this](api::AuthResult r, QString a) { return qrDone(r, a); });
        qrHolder_->layout()->addWidget(qr_);
    } else if (!showQr && qr_) {
        delete qr_.data();  // no polling while another mode shows
    }
    qrHolder_->setVisible(showQr);

    for (Mode b : {Mode::code, Mode::password, Mode::qr}) {
        auto* button = modeButtons_[int(b)];
        // The password is offered whatever the config says; the current mode's own button is
        // hidden.
        const bool offered = b == Mode::code ? codeOffered() : b == Mode::qr ? qrOffered : true;
        button->setVisible(!stepping && b != m && offered);
        button->setEnabled(!busy_);
    }
    register_->setEnabled(!busy_);
    if (cancel_)
        cancel_->setEnabled(!busy_);
}

QCoro::Task<QString> AuthPage::sendLoginCode()
{
    const QString account = account_->text().trimmed();
    // Thrown inside a coroutine, so it reaches CodeButton::click() at its await, which shows the
    // text and starts no countdown.
    if (account.isEmpty())
        throw AuthStateError(t(QStringLiteral("forgot.needAccount")));
    QJsonObject body{{QStringLiteral("purpose"), QStringLiteral("login")}, {QStringLiteral("identifier"), account}};
    auto sending = authDeps().sendCode(body);
    co_return co_await std::move(sending);
}

QCoro::Task<> AuthPage::submit()
{
    // Enter in a password field also lands here, and the fields stay enabled during a request, so
    // disabling the button alone would not stop a second one.
    if (busy_)
        co_return;
    if (step_) {
        const QString text = secondField() ? secondField()->text() : QString();
        // Trimming serves only the blank check; the text is sent as typed, because spaces may
        // belong to a password.
        if (text.trimmed().isEmpty()) {
            toast(this, t(step_->first ? QStringLiteral("login.enterCode") : QStringLiteral("login.enterPassword")));
            co_return;
        }
        // The ticket takes the place of the account, which is left empty. run() takes its
        // arguments by value, so it keeps the ticket even when it replaces step_.
        if (step_->first)
            co_await run({}, {}, step_->ticket, text);
        else
            co_await run({}, text, step_->ticket, {});
        co_return;
    }
    const QString account = account_->text().trimmed();
    if (mode() == Mode::code) {
        const QString code = code_->edit()->text().trimmed();
        if (account.isEmpty() || code.isEmpty()) {
            toast(this, t(QStringLiteral("login.needCode")));
            co_return;
        }
        co_await run(account, {}, {}, code);
    } else if (mode() == Mode::password) {
        // Not trimmed, so a password made of spaces passes.
        if (account.isEmpty() || password_->text().isEmpty()) {
            toast(this, t(QStringLiteral("login.needBoth")));
            co_return;
        }
        co_await run(account, password_->text(), {}, {});
    }
}

// Callers fill only the arguments their kind of login uses and leave the others empty. The page is
// busy from here until the end, whether the login works or not.
QCoro::Task<> AuthPage::run(QString identifier, QString password, QString ticket, QString verifyCode)
{
    ViewGuard guard(this);
    setBusy(true);
    try {
        auto login = authDeps().loginWith(identifier, password, ticket, verifyCode);
        const api::AuthResult result = co_await std::move(login);
        // If the page closed during the login request, the result is dropped and no sign-in
        // follows.
        if (!guard)
            co_return;
        auto signing = authDeps().signIn(result, account_->text());
        const bool taken = co_await std::move(signing);
        if (guard && !taken)
            toast(this, t(QStringLiteral("login.signInBusy")));
    } catch (const api::ApiException& e) {
        if (guard) {
            // Some failures are really a request for a second step: they open it and show no
            // error.
            if (auto step = api::loginStepOf(e)) {
                setStep(std::move(step));
            } else {
                // 20103 closes the step and still shows the general failure text. 20104 shows the
                // server's own message, or the general text when that is empty.
                if (e.code() == 20103)
                    setStep(std::nullopt);
                if (e.code() == 20104 && !e.message().isEmpty())
                    toast(this, tServer(e.message()));
                else
                    toast(this, t(QStringLiteral("login.loginFailed"), {{QStringLiteral("msg"), errText(e)}}));
            }
        }
    } catch (...) {
        if (guard)
            toast(this, t(QStringLiteral("common.networkError")));
    }
    // Comes after setStep(), so the last rebuild() sees the new step and enables its buttons.
    if (guard)
        setBusy(false);
}

// The panel already holds the login result, so only the sign-in is left. The account comes from
// the panel, not from the field, and busy_ is not touched.
QCoro::Task<> AuthPage::qrDone(api::AuthResult result, QString account)
{
    ViewGuard guard(this);
    try {
        auto signing = authDeps().signIn(result, account);
        const bool taken = co_await std::move(signing);
        if (guard && !taken)
            toast(this, t(QStringLiteral("login.signInBusy")));
    } catch (const std::exception& e) {
        if (guard)
            toast(this, t(QStringLiteral("login.loginFailed"), {{QStringLiteral("msg"), errText(e)}}));
    }
}

} // namespace kesh::ui

#include "moc_auth_page.cpp"
