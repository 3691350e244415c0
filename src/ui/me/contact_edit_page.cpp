/*
 * Builds a form that binds or changes one contact, a phone number or an e-mail address depending
 * on phone_, and sends it with the password. body() gathers the fields for both requests:
 * sendCode() passes it on as it stands, and save() adds the typed code. Whether a code is needed
 * comes from the public configuration, read afresh by needCode(); syncCodeField() adds or removes
 * the field when that changes. save() checks the input, locks the form through setBusy(), awaits
 * the change and pops the page with the new identity.
 */
#include "src/ui/me/contact_edit_page.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "src/api/auth_api.h"
#include "src/api/account/account_client.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/theme/tg.h"
#include "src/ui/auth/auth_deps.h"
#include "src/ui/auth/auth_elements.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/guard.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"
#include "src/theme/type_scale.h"

namespace kesh::ui {

namespace {

api::PublicConfig currentConfig()
{
    const auto& deps = authDeps();
    return deps.config ? deps.config()() : api::PublicConfig{};
}

QLabel* mutedLabel(const QString& text, const QString& name, int px, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; %2").arg(tg(parent).textMuted.name(), type::css(px)));
    return label;
}

} // namespace

ContactEditPage::ContactEditPage(bool phone, QString value, QWidget* parent)
    : ContactEditPage(phone, std::move(value), Deps{}, parent)
{
}

ContactEditPage::ContactEditPage(bool phone, QString value, Deps deps, QWidget* parent)
    : QWidget(parent), phone_(phone), value_(std::move(value)), deps_(std::move(deps))
{
    if (!deps_.sendCode)
        deps_.sendCode = [](QJsonObject body) { return im::Im::I().biz().account().sendContactCode(std::move(body)); };
    if (!deps_.change)
        deps_.change = [](QJsonObject body) { return im::Im::I().biz().account().changeContact(std::move(body)); };

    setObjectName(QStringLiteral("contact-edit-page"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scaffold = new AuthScaffold(text(value_.isEmpty() ? Stem::bind : Stem::change), this);
    scaffold->setObjectName(QStringLiteral("scaffold"));
    outer->addWidget(scaffold);
    form_ = scaffold->body();

    if (!value_.isEmpty()) {
        const QString key = phone_ ? QStringLiteral("contactEdit.currentPhone") : QStringLiteral("contactEdit.currentEmail");
        form_->addWidget(mutedLabel(t(key, {{QStringLiteral("value"), value_}}), QStringLiteral("current"), type::kLabel, this));
        form_->addSpacing(8);
    }
    if (phone_) {
        // The callback uses phoneField_, which is set after the PhoneField constructor returns, so
        // it may run for later choices only. areaCode_ is the copy that body() sends; the field is
        // told as well so that both agree.
        phoneField_ = new PhoneField(areaCode_, [this](QString code) {
            areaCode_ = code;
            phoneField_->setAreaCode(code);
        }, this);
        phoneField_->setObjectName(QStringLiteral("phone"));
        // The area-code choice keeps to a short width so the number field stays in the column.
        phoneField_->picker()->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        phoneField_->picker()->setMinimumContentsLength(8);
        form_->addWidget(phoneField_);
    } else {
        email_ = authField(t(QStringLiteral("contactEdit.newEmailPlaceholder")), QStringLiteral("email"), false, this);
        email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
        form_->addWidget(email_);
    }
    password_ = authField(t(QStringLiteral("contactEdit.passwordPlaceholder")), QStringLiteral("password"), true, this);
    passwordRow_ = withEye(password_);
    form_->addWidget(passwordRow_);
    // The code field, when one is needed, goes right below the password (index of passwordRow_ + 1).
    form_->addWidget(mutedLabel(text(Stem::foot), QStringLiteral("foot"), type::kSmall, this));
    form_->addSpacing(16);
    save_ = new PrimaryButton(t(QStringLiteral("common.done")), [this] { save(); }, this);
    save_->setObjectName(QStringLiteral("save"));
    form_->addWidget(save_);
    form_->addStretch(1);

    const auto& auth = authDeps();
    if (auth.config)
        auth.config().listen(this, [this](const api::PublicConfig&) { syncCodeField(); });
    // Comes last because it places the code field by passwordRow_ in form_. The listener handles
    // later changes, this call the configuration of now.
    syncCodeField();
}

QString ContactEditPage::text(Stem stem) const
{
    // The e-mail and phone forms of each text, in the order of Stem.
    static const std::pair<const char*, const char*> keys[] = {
        {"contactEdit.changeEmail", "contactEdit.changePhone"},
        {"contactEdit.bindEmail", "contactEdit.bindPhone"},
        {"contactEdit.footEmail", "contactEdit.footPhone"},
        {"contactEdit.enterNewEmail", "contactEdit.enterNewPhone"},
        {"contactEdit.needNewEmail", "contactEdit.needNewPhone"},
        {"contactEdit.changedEmail", "contactEdit.changedPhone"},
    };
    // Stem::foot is 2, so the phone form gets contactEdit.footPhone. A new Stem value needs its
    // pair at the same index, or the lookup picks the wrong text or reads past the end.
    const auto& [email, phone] = keys[static_cast<int>(stem)];
    return t(QString::fromLatin1(phone_ ? phone : email));
}

bool ContactEditPage::needCode() const
{
    const api::PublicConfig config = currentConfig();
    return phone_ ? config.smsCode : config.emailCode;
}

QString ContactEditPage::newValue() const
{
    // Exactly one of the two fields exists: the constructor makes phoneField_ when phone_ is true
    // and email_ otherwise, and phone_ is const, so the pointer used here is not null.
    return phone_ ? phoneField_->edit()->text() : email_->text();
}

QJsonObject ContactEditPage::body() const
{
    QJsonObject body;
    if (phone_) {
        body.insert("areaCode", areaCode_);
        body.insert("phoneNumber", cleanPhone(newValue()));
    } else {
        body.insert("email", newValue().trimmed().toLower());
    }
    // As typed, untrimmed; "" when empty.
    const QString password = password_->text();
    // Tested first because the MD5 of an empty text is itself 32 hex digits and would look like a
    // password.
    body.insert("password", password.isEmpty() ? QString() : api::md5Hex(password));
    return body;
}

// Adds the code field when the configuration asks for a code and removes it
// when it no longer does; an unchanged need keeps the field and its countdown.
void ContactEditPage::syncCodeField()
{
    const bool need = needCode();
    if (need == (code_ != nullptr))
        return;
    if (!need) {
        code_->hide();
        // The object lives on until the event loop deletes it, so code_ is cleared at once: save()
        // then reads no code, and a later call can make a new field.
        code_->deleteLater();
        code_ = nullptr;
        return;
    }
    code_ = new CodeField([this] { return sendCode(); }, false, this);
    code_->setObjectName(QStringLiteral("code"));
    code_->edit()->setObjectName(QStringLiteral("code-edit"));
    // The index is looked up because the rows above vary with whether a bound value is shown. With
    // the password row at index 3 the field goes in at 4 and the foot text moves to 5.
    form_->insertWidget(form_->indexOf(passwordRow_) + 1, code_);
}

// Given to the code field as its send action. Missing input throws here where save() shows a
// toast, so the reason travels through the task to the caller.
QCoro::Task<QString> ContactEditPage::sendCode()
{
    if (newValue().trimmed().isEmpty())
        throw AuthStateError(text(Stem::needNew));
    if (password_->text().isEmpty())
        throw AuthStateError(t(QStringLiteral("contactEdit.enterPassword")));
    auto sending = deps_.sendCode(body());
    const QString to = co_await std::move(sending);
    co_return to;
}

void ContactEditPage::setBusy(bool on)
{
    busy_ = on;
    save_->setBusy(on);
    save_->setEnabled(!on);
}

QCoro::Task<> ContactEditPage::save()
{
    // save() is public, so this flag, and not just the disabled button, keeps a second request
    // from starting while one is under way.
    if (busy_)
        co_return;
    if (newValue().trimmed().isEmpty()) {
        toast(this, text(Stem::enterNew));
        co_return;
    }
    if (password_->text().isEmpty()) {
        toast(this, t(QStringLiteral("contactEdit.enterPassword")));
        co_return;
    }
    const QString code = code_ ? code_->edit()->text().trimmed() : QString();
    if (needCode() && code.isEmpty()) {
        toast(this, t(QStringLiteral("contactEdit.enterCode")));
        co_return;
    }
    QJsonObject request = body();
    if (!code.isEmpty())
        request.insert("verifyCode", code);
    setBusy(true);
    // The page can be closed while the request runs. The guard is tested after the wait on both
    // paths, before setBusy(), toast() or the Navigator use the page.
    auto guard = ViewGuard(this);
    const QString changed = text(Stem::changed);
    try {
        auto changing = deps_.change(std::move(request));
        const MyIdentity identity = co_await std::move(changing);
        if (!guard)
            co_return;
        setBusy(false);
        toast(this, changed);
        // The identity goes back as the result of the page. Without a Navigator around it the page
        // stays open, ready for another save.
        if (auto* nav = Navigator::of(this))
            nav->pop(QVariant::fromValue(identity));
    } catch (const std::exception& e) {
        if (!guard)
            co_return;
        setBusy(false);
        toast(this, errText(e));
    }
}

} // namespace kesh::ui

#include "moc_contact_edit_page.cpp"
