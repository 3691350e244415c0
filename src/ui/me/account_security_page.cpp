/*
 * Shows the account's sign-in contacts and leads to the pages for password, two-step verification,
 * app lock and devices. The constructor fills missing dependencies first, since they decide which
 * rows exist or are enabled, then shows placeholders and starts load(). load() replaces identity_
 * and repaints the contact rows; editing a contact runs it again after the editor. Coroutines here
 * hold a QPointer to the page and test it after each wait before touching members.
 */
#include "src/ui/me/account_security_page.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "src/api/account/account_client.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/im/lock/app_lock.h"
#include "src/theme/tg.h"
#include "src/ui/lock/app_lock_page.h"
#include "src/ui/me/account_rows.h"
#include "src/ui/me/change_password_page.h"
#include "src/ui/me/me_views.h"
#include "src/ui/me/settings_scaffold.h"
#include "src/ui/me/two_step_page.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/page_header.h"

namespace kesh::ui {
namespace {

QCoro::Task<MyIdentity> bizIdentity()
{
    auto asking = im::Im::I().biz().account().identity();
    co_return co_await std::move(asking);
}

// Area code and number with a space between, such as "+44 123". An area code without a number
// gives an empty string, which showIdentity turns into the unbound text.
QString phoneOf(const MyIdentity& identity)
{
    return identity.phoneNumber.isEmpty() ? QString() : identity.areaCode + QLatin1Char(' ') + identity.phoneNumber;
}

} // namespace

// With empty Deps there is no contact editor and no device page: both contact rows are disabled
// and the device row is left out.
AccountSecurityPage::AccountSecurityPage(QWidget* parent) : AccountSecurityPage(Deps(), parent) {}

AccountSecurityPage::AccountSecurityPage(Deps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps))
{
    setObjectName(QStringLiteral("accountSecurity"));
    // These defaults must be in place before the rows are built and load() calls identity. The
    // lock stays null when no AppLock exists, and then its row isn't created.
    if (!deps_.identity)
        deps_.identity = &bizIdentity;
    if (!deps_.lock && im::AppLock::exists())
        deps_.lock = &im::AppLock::I();

    QWidget* body = settingsScaffold(this, t(QStringLiteral("me.account")));
    auto* rows = static_cast<QVBoxLayout*>(body->layout());
    rows->addWidget(new SectionHeader(t(QStringLiteral("me.loginMethods")), body));
    // The action starts editContact and drops its task; the coroutine runs on by itself and
    // watches for the page's end.
    email_ = new MeRow(meIcon(QStringLiteral("mail"), this), t(QStringLiteral("myProfile.email")), [this] { editContact(false); }, body);
    email_->setObjectName(QStringLiteral("acct-email"));
    rows->addWidget(email_);
    phone_ = new MeRow(meIcon(QStringLiteral("mobile"), this), t(QStringLiteral("myProfile.phone")), [this] { editContact(true); }, body);
    phone_->setObjectName(QStringLiteral("acct-phone"));
    rows->addWidget(phone_);
    // Without an editor the rows stay visible and still show the values, but a disabled widget
    // gets no clicks or keys.
    email_->setEnabled(bool(deps_.contactEditor));
    phone_->setEnabled(bool(deps_.contactEditor));

    rows->addWidget(new SectionHeader(t(QStringLiteral("privacy.security")), body));
    auto* password = new MeRow(meIcon(QStringLiteral("key"), this), t(QStringLiteral("settings.changePassword")),
                               [this] { push(this, new ChangePasswordPage); }, body);
    password->setObjectName(QStringLiteral("acct-password"));
    rows->addWidget(password);
    auto* twoStep = new MeRow(meIcon(QStringLiteral("shieldCheck"), this), t(QStringLiteral("settings.twoStep")),
                              [this] { push(this, new TwoStepPage); }, body);
    twoStep->setObjectName(QStringLiteral("acct-twostep"));
    rows->addWidget(twoStep);
    if (deps_.lock) {
        lockRow_ = new MeRow(meIcon(QStringLiteral("lock"), this), t(QStringLiteral("appLock.title")), [this] {
            auto* page = new AppLockPage(*deps_.lock);
            // The row shows the lock's state again when the page closes.
            connect(page, &QObject::destroyed, this, [this] { showLock(); });
            push(this, page);
        }, body);
        lockRow_->setObjectName(QStringLiteral("app-lock"));
        rows->addWidget(lockRow_);
        // The flag passed by the listener is ignored because showLock reads isOn() afresh.
        deps_.lock->locked.listen(this, [this](bool) { showLock(); });
    }
    if (deps_.devices) {
        auto* devices = new MeRow(meIcon(QStringLiteral("laptop"), this), t(QStringLiteral("settings.devices")),
                                  [this] { push(this, deps_.devices()); }, body);
        devices->setObjectName(QStringLiteral("acct-devices"));
        rows->addWidget(devices);
    }
    rows->addStretch(1);
    // identity_ is still empty here, so both contacts read as unbound until load() brings an
    // answer.
    showIdentity();
    showLock();
    auto loading = load();
    Q_UNUSED(loading);
}

// Fetches the identity and stores it only on success. After a failure identity_ keeps its former
// content, so a failed reload doesn't wipe known contacts.
QCoro::Task<> AccountSecurityPage::load()
{
    QPointer<AccountSecurityPage> self(this);
    auto asking = deps_.identity();
    std::optional<MyIdentity> answer;
    try {
        answer = co_await std::move(asking);
    } catch (const std::exception&) {
        // The rows keep what they showed.
    }
    // The page may have been deleted during the request, and deps_ and identity_ with it; self is
    // tested before either is used again.
    if (!self || !answer)
        co_return;
    identity_ = std::move(answer);
    showIdentity();
}

// A missing identity and an empty field look the same to the user: both give the unbound text.
void AccountSecurityPage::showIdentity()
{
    const QString unbound = t(QStringLiteral("myProfile.unbound"));
    const QString email = identity_ ? identity_->email : QString();
    const QString phone = identity_ ? phoneOf(*identity_) : QString();
    email_->setValue(email.isEmpty() ? unbound : email);
    phone_->setValue(phone.isEmpty() ? unbound : phone);
}

void AccountSecurityPage::showLock()
{
    // lockRow_ is null when the page was built without a lock, so the constructor can call this
    // unconditionally.
    if (lockRow_ && deps_.lock)
        lockRow_->setValue(t(deps_.lock->isOn() ? QStringLiteral("appLock.stateOn") : QStringLiteral("appLock.stateOff")));
}

QCoro::Task<> AccountSecurityPage::editContact(bool phone)
{
    if (!deps_.contactEditor)
        co_return;
    QPointer<AccountSecurityPage> self(this);
    // The editor gets the phone in its displayed form, area code included, or an empty string when
    // nothing is bound or loaded.
    const QString current = identity_ ? (phone ? phoneOf(*identity_) : identity_->email) : QString();
    QWidget* editor = deps_.contactEditor(phone, current);
    auto pushing = push(this, editor);
    co_await std::move(pushing);
    if (!self)
        co_return;
    // Reloads whether or not the editor changed anything, since the push returns no result that is
    // looked at.
    auto reloading = load();
    co_await std::move(reloading);
    if (!self)
        co_return;
    // Reached even when the reload failed, because load() swallows its exceptions.
    auto labels = im::Im::I().refreshAccountLabels();
    co_await std::move(labels);
}

} // namespace kesh::ui

#include "moc_account_security_page.cpp"
