/*
 * Builds the sign-up form and drives it from the public configuration. rebuild() turns
 * configuration, chosen method and busy flag into visible widgets, and the constructor, choose(),
 * submit() and the configuration listener all rely on it. submit() checks the fields, registers
 * the account, closes the page and then signs in with the result. Requests are awaited in
 * coroutines, so the page can be gone when submit() resumes; a ViewGuard tells it whether members
 * may still be touched.
 */
#include "src/ui/auth/register_page.h"

#include <QHBoxLayout>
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
#include "src/ui/widgets/overlay.h"
#include "src/ui/widgets/toast.h"
#include "src/util/account.h"

namespace kesh::ui {

namespace {

// Read afresh on each call, so callers work with the current value. Without a configuration source
// a default-constructed PublicConfig is used.
api::PublicConfig currentConfig()
{
    const auto& deps = authDeps();
    return deps.config ? deps.config()() : api::PublicConfig{};
}

} // namespace

// The input fields of all methods are created once here and rebuild() only shows or hides them, so
// typed text survives a change of method. The code field is the exception and is made on demand.
RegisterPage::RegisterPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("register-page"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scaffold = new AuthScaffold(t(QStringLiteral("login.register")), this);
    outer->addWidget(scaffold);
    auto* body = scaffold->body();
    body->addWidget(new AuthHeader(t(QStringLiteral("register.title")), QString(), true, this));
    body->addSpacing(16);

    closed_ = new QLabel(t(QStringLiteral("register.closed")), this);
    closed_->setObjectName(QStringLiteral("closed"));
    closed_->setAlignment(Qt::AlignCenter);
    closed_->setWordWrap(true);
    closed_->setStyleSheet(type::css(type::kBody) + QStringLiteral(" color: %1;").arg(tg(this).negative.name()));
    body->addWidget(closed_);

    form_ = new QWidget(this);
    auto* form = new QVBoxLayout(form_);
    form->setContentsMargins(0, 0, 0, 0);
    methods_ = new QWidget(form_);
    auto* segs = new QHBoxLayout(methods_);
    segs->setContentsMargins(0, 0, 0, 0);
    segs->setSpacing(0);
    form->addWidget(methods_);
    form->addSpacing(10);
    sub_ = new QLabel(form_);
    sub_->setObjectName(QStringLiteral("method-sub"));
    sub_->setAlignment(Qt::AlignCenter);
    sub_->setWordWrap(true);
    sub_->setStyleSheet(type::css(type::kLabel) + QStringLiteral(" color: %1;").arg(tg(this).textSecondary.name()));
    form->addWidget(sub_);

    email_ = authField(t(QStringLiteral("register.email")), QStringLiteral("email"), false, form_);
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    form->addWidget(email_);
    // The page's areaCode_ is what the requests use, so a picked code is stored here and then
    // written back to the field. The callback reads phone_, which is assigned only after the
    // PhoneField constructor returns, so it must not run earlier.
    phone_ = new PhoneField(areaCode_, [this](QString code) {
        areaCode_ = code;
        phone_->setAreaCode(code);
    }, form_);
    form->addWidget(phone_);
    usernameRow_ = new QWidget(form_);
    auto* userRow = new QHBoxLayout(usernameRow_);
    userRow->setContentsMargins(0, 0, 0, 0);
    userRow->addWidget(new QLabel(QStringLiteral("@"), usernameRow_));
    username_ = authField(t(QStringLiteral("register.usernamePh")), QStringLiteral("username"), false, usernameRow_);
    username_->setMaxLength(20);
    userRow->addWidget(username_, 1);
    form->addWidget(usernameRow_);
    // An empty holder that keeps the code field's place in the form, because rebuild() creates and
    // deletes the field itself.
    codeSlot_ = new QWidget(form_);
    new QVBoxLayout(codeSlot_);
    codeSlot_->layout()->setContentsMargins(0, 0, 0, 0);
    form->addWidget(codeSlot_);
    nickname_ = authField(t(QStringLiteral("register.nicknamePh")), QStringLiteral("nickname"), false, form_);
    nickname_->setMaxLength(24);
    form->addWidget(nickname_);
    password_ = authField(t(QStringLiteral("register.passwordPh")), QStringLiteral("password"), true, form_);
    form->addWidget(password_);
    invite_ = authField(QString(), QStringLiteral("invite"), false, form_);
    form->addWidget(invite_);
    form->addSpacing(28);
    submit_ = new PrimaryButton(t(QStringLiteral("register.submit")), [this] { submit(); }, form_);
    submit_->setObjectName(QStringLiteral("submit"));
    form->addWidget(submit_);
    body->addWidget(form_);

    body->addSpacing(8);
    auto* have = authTextButton(t(QStringLiteral("app.auth.registerPage.haveAccount")), QStringLiteral("have-account"), this);
    connect(have, &QPushButton::clicked, this, [this] {
        if (auto* nav = Navigator::of(this))
            nav->pop();
    });
    body->addWidget(have);
    body->addStretch(1);

    // The listener is attached before loading starts, so a result that arrives at once still
    // reaches it. It ignores its argument because rebuild() reads the configuration itself.
    const auto& deps = authDeps();
    if (deps.config)
        deps.config().listen(this, [this](const api::PublicConfig&) { rebuild(); });
    if (deps.loadConfig)
        deps.loadConfig(true);
    // Lays the page out with the configuration known now. The sub line and the invite placeholder
    // have no text before this call.
    rebuild();
}

QString RegisterPage::method() const
{
    // chosen_ is left alone when the fallback applies, so the user's choice takes effect again
    // once it is enabled. With "email" chosen and only phone and username enabled, the result is
    // the first of those two in the list.
    const auto methods = currentConfig().registerMethods();
    if (methods.isEmpty())
        return chosen_;
    for (const auto& [label, m] : methods)
        if (m == chosen_)
            return chosen_;
    return methods.first().second;
}

bool RegisterPage::needCode() const
{
    // Works on the method in effect, not on chosen_. With emailCode on and smsCode off it is true
    // for email and false for phone; a user name takes no code in either setting.
    const auto c = currentConfig();
    const QString m = method();
    return (m == QLatin1String("email") && c.emailCode) || (m == QLatin1String("phone") && c.smsCode);
}

QLineEdit* RegisterPage::codeField() const
{
    // Null while the method in effect needs no code, so callers must test it.
    return code_ ? code_->edit() : nullptr;
}

void RegisterPage::choose(const QString& m)
{
    // A typed code must not pass to another method. The visible text is cleared for the case where
    // the same method is chosen again and the field stays, the carried text because rebuild()
    // would put it into the new field.
    chosen_ = m;
    if (code_)
        code_->edit()->clear();
    codeCarry_.clear();
    rebuild();
}

void RegisterPage::rebuild()
{
    // May be called at any time and repeatedly: lasting fields are only shown or hidden, segments
    // are made anew, and the code field is replaced only when its method or need changes.
    const auto c = currentConfig();
    closed_->setVisible(!c.registerOpen);
    form_->setVisible(c.registerOpen);
    const QString m = method();

    // The selector, one segment per enabled method.
    const auto methods = c.registerMethods();
    // A segment may be rebuilding from its own click: let it finish first.
    for (auto* old : methods_->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
        methods_->layout()->removeWidget(old);
        old->hide();
        // Until the deferred deletion runs the old button is still a child, and its replacement
        // may carry the same object name. Clearing the name keeps lookups from finding the old
        // one.
        old->setObjectName(QString());
        old->deleteLater();
    }
    for (const auto& [label, value] : methods) {
        auto* seg = new QPushButton(t(label), methods_);
        seg->setObjectName(QStringLiteral("method-") + value);
        seg->setProperty("kind", value == m ? "filled" : "outlined");
        seg->setMinimumHeight(36);
        // The click handler outlives the local methods list, so it holds its own copy of the name.
        const QString v = value;
        connect(seg, &QPushButton::clicked, this, [this, v] { choose(v); });
        methods_->layout()->addWidget(seg);
    }
    // One enabled method leaves nothing to choose, so the selector appears from two on.
    methods_->setVisible(methods.size() >= 2);

    sub_->setText(t(m == QLatin1String("phone")      ? QStringLiteral("register.phoneSub")
                    : m == QLatin1String("username") ? QStringLiteral("register.usernameSub")
                                                     : QStringLiteral("register.emailSub")));
    email_->setVisible(m == QLatin1String("email"));
    phone_->setVisible(m == QLatin1String("phone"));
    usernameRow_->setVisible(m == QLatin1String("username"));

    // The code field belongs to its method: another method gets a fresh, idle one.
    const bool code = needCode();
    // The field goes when no code is needed or the method has changed. Its text is saved only if
    // the method is the same, which means the configuration withdrew the code; should it ask for
    // one again, the text is put back.
    if (code_ && (!code || shownMethod_ != m)) {
        if (shownMethod_ == m)
            codeCarry_ = code_->edit()->text();
        // Deleted at once, not later: code_ is a QPointer and turns null here, so the test below
        // can create the replacement in the same pass.
        delete code_.data();
    }
    if (code && !code_) {
        code_ = new CodeField([this] { return sendCode(); }, false, codeSlot_);
        code_->setObjectName(QStringLiteral("code"));
        code_->edit()->setObjectName(QStringLiteral("code-input"));
        code_->edit()->setText(codeCarry_);
        codeSlot_->layout()->addWidget(code_);
    }
    // Must follow the comparison above. Set earlier, it would equal m every time and a change of
    // method would go unnoticed.
    shownMethod_ = m;
    codeSlot_->setVisible(code);
    invite_->setPlaceholderText(
        t(c.inviteRequired ? QStringLiteral("register.invite") : QStringLiteral("register.inviteOptional")));
    invite_->setAccessibleName(invite_->placeholderText());
    // submit() changes busy_ and then calls rebuild(), which is how the button follows the flag.
    submit_->setBusy(busy_);
}

// Run by the code field. An empty address throws AuthStateError with a translated text before any
// request is made. The else branch may assume a phone number because rebuild() offers the field
// for email and phone alone.
QCoro::Task<QString> RegisterPage::sendCode()
{
    QJsonObject body{{QStringLiteral("purpose"), QStringLiteral("register")}};
    if (method() == QLatin1String("email")) {
        const QString email = email_->text().trimmed();
        if (email.isEmpty())
            throw AuthStateError(t(QStringLiteral("register.needEmail")));
        body.insert(QStringLiteral("email"), email.toLower());
    } else {
        const QString phone = phone_->edit()->text().trimmed();
        if (phone.isEmpty())
            throw AuthStateError(t(QStringLiteral("register.needPhone")));
        body.insert(QStringLiteral("areaCode"), areaCode_);
        body.insert(QStringLiteral("phoneNumber"), cleanPhone(phone));
    }
    auto sending = authDeps().sendCode(body);
    co_return co_await std::move(sending);
}

QCoro::Task<> RegisterPage::submit()
{
    // busy_ stays set until the running submission has finished, so a second press cannot register
    // twice.
    if (busy_)
        co_return;
    const auto c = currentConfig();
    const QString m = method();
    const QString email = email_->text().trimmed();
    const QString phone = phone_->edit()->text().trimmed();
    const QString username = username_->text().trimmed();
    const QString id = m == QLatin1String("phone") ? phone : m == QLatin1String("username") ? username : email;
    // The first failing check decides the one message shown, and an empty identifier is reported
    // before its form is tested. The nickname is trimmed but the password is not: five characters
    // fail, six pass, and spaces count.
    QString problem;
    if (id.isEmpty())
        problem = m == QLatin1String("phone")      ? QStringLiteral("register.needPhone")
                  : m == QLatin1String("username") ? QStringLiteral("register.needUsername")
                                                   : QStringLiteral("register.needEmail");
    else if (m == QLatin1String("username") && !validUsername(username))
        problem = QStringLiteral("register.usernameRule");
    else if (needCode() && (!codeField() || codeField()->text().trimmed().isEmpty()))
        problem = QStringLiteral("register.needCode");
    else if (nickname_->text().trimmed().isEmpty() || password_->text().size() < 6)
        problem = QStringLiteral("register.needNickPwd");
    else if (c.inviteRequired && invite_->text().trimmed().isEmpty())
        problem = QStringLiteral("register.needInvite");
    if (!problem.isEmpty()) {
        toast(this, t(problem));
        co_return;
    }

    // Created before the first suspension and tested after each one. Once it is false, only locals
    // may be used.
    ViewGuard guard(this);
    busy_ = true;
    rebuild();
    // Failures after the page closed go to the window's overlay.
    QPointer<OverlayLayer> overlay = OverlayLayer::of(this);
    // Set when the page is popped. The widget may exist a while longer, so the guard alone could
    // not tell a failure on the open form from one after it closed.
    bool closed = false;
    try {
        // The texts go out as typed; the trimmed copies above serve the checks and the label.
        // Without a code field an empty code is passed.
        auto registering = authDeps().registerAccount(m, email_->text(), areaCode_, phone_->edit()->text(),
                                                      username_->text(), codeField() ? codeField()->text() : QString(),
                                                      invite_->text(), nickname_->text(), password_->text());
        const api::AuthResult result = co_await std::move(registering);
        // If the page was destroyed during registration, no sign-in follows.
        if (!guard)
            co_return;
        // Worked out before the pop, which may destroy the page and areaCode_ with it. With area
        // code +86 and phone 5550100 the label is "+86 5550100".
        const QString label = m == QLatin1String("phone")      ? areaCode_ + QLatin1Char(' ') + phone
                              : m == QLatin1String("username") ? username
                                                               : email.toLower();
        // The page closes before signing in. Without a navigator it stays open, closed remains
        // false, and failures are still shown on it.
        if (auto* nav = Navigator::of(this)) {
            closed = true;
            nav->popUntilFirst();
        }
        auto signing = authDeps().signIn(result, label);
        const bool taken = co_await std::move(signing);
        if (!taken) {
            if (guard)
                toast(this, t(QStringLiteral("login.signInBusy")));
            else if (overlay)
                toastOn(overlay, t(QStringLiteral("login.signInBusy")));
        }
    } catch (const api::ApiException& e) {
        // An ApiException brings its own text, which is placed inside the translated message; the
        // handler below covers the remaining standard exceptions.
        const QString text = t(QStringLiteral("register.failed"), {{QStringLiteral("err"), e.text()}});
        if (guard && !closed)
            toast(this, text);
        else if (overlay)
            toastOn(overlay, text);
    } catch (const std::exception& e) {
        // After the page closed, the sign-in's own failure is worth more than a generic line.
        if (guard && !closed)
            toast(this, t(QStringLiteral("common.networkError")));
        else if (overlay)
            toastOn(overlay, t(QStringLiteral("login.loginFailed"), {{QStringLiteral("msg"), errText(e)}}));
    }
    // Reached after success and after a caught failure alike, so a page that still exists does not
    // stay busy.
    if (guard) {
        busy_ = false;
        rebuild();
    }
}

} // namespace kesh::ui

#include "moc_register_page.cpp"
