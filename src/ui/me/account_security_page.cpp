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

QString phoneOf(const MyIdentity& identity)
{
    return identity.phoneNumber.isEmpty() ? QString() : identity.areaCode + QLatin1Char(' ') + identity.phoneNumber;
}

QIcon glyph(const QString& symbol)
{
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QFont font = painter.font();
    font.setPixelSize(26);
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, symbol);
    return QIcon(pixmap);
}

} // namespace

AccountSecurityPage::AccountSecurityPage(QWidget* parent) : AccountSecurityPage(Deps(), parent) {}

AccountSecurityPage::AccountSecurityPage(Deps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps))
{
    setObjectName(QStringLiteral("accountSecurity"));
    if (!deps_.identity)
        deps_.identity = &bizIdentity;
    if (!deps_.lock && im::AppLock::exists())
        deps_.lock = &im::AppLock::I();

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new PageHeader(t(QStringLiteral("me.account")), this));

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 0, 16);
    rows->setSpacing(0);
    scroll->setWidget(body);
    // The rows stand on the page's own colour in both themes.
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    col->addWidget(scroll, 1);

    rows->addWidget(new SectionHeader(t(QStringLiteral("me.loginMethods")), body));
    email_ = new MeRow(glyph(QStringLiteral("✉")), t(QStringLiteral("myProfile.email")), [this] { editContact(false); }, body);
    email_->setObjectName(QStringLiteral("acct-email"));
    rows->addWidget(email_);
    phone_ = new MeRow(glyph(QStringLiteral("📱")), t(QStringLiteral("myProfile.phone")), [this] { editContact(true); }, body);
    phone_->setObjectName(QStringLiteral("acct-phone"));
    rows->addWidget(phone_);
    email_->setEnabled(bool(deps_.contactEditor));
    phone_->setEnabled(bool(deps_.contactEditor));

    rows->addWidget(new SectionHeader(t(QStringLiteral("privacy.security")), body));
    auto* password = new MeRow(glyph(QStringLiteral("🔑")), t(QStringLiteral("settings.changePassword")),
                               [this] { push(this, new ChangePasswordPage); }, body);
    password->setObjectName(QStringLiteral("acct-password"));
    rows->addWidget(password);
    auto* twoStep = new MeRow(glyph(QStringLiteral("✔")), t(QStringLiteral("settings.twoStep")),
                              [this] { push(this, new TwoStepPage); }, body);
    twoStep->setObjectName(QStringLiteral("acct-twostep"));
    rows->addWidget(twoStep);
    if (deps_.lock) {
        lockRow_ = new MeRow(glyph(QStringLiteral("📌")), t(QStringLiteral("appLock.title")), [this] {
            auto* page = new AppLockPage(*deps_.lock);
            // The row shows the lock's state again when the page closes.
            connect(page, &QObject::destroyed, this, [this] { showLock(); });
            push(this, page);
        }, body);
        lockRow_->setObjectName(QStringLiteral("app-lock"));
        rows->addWidget(lockRow_);
        deps_.lock->locked.listen(this, [this](bool) { showLock(); });
    }
    if (deps_.devices) {
        auto* devices = new MeRow(glyph(QStringLiteral("💻")), t(QStringLiteral("settings.devices")),
                                  [this] { push(this, deps_.devices()); }, body);
        devices->setObjectName(QStringLiteral("acct-devices"));
        rows->addWidget(devices);
    }
    rows->addStretch(1);
    showIdentity();
    showLock();
    auto loading = load();
    Q_UNUSED(loading);
}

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
    if (!self || !answer)
        co_return;
    identity_ = std::move(answer);
    showIdentity();
}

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
    if (lockRow_ && deps_.lock)
        lockRow_->setValue(t(deps_.lock->isOn() ? QStringLiteral("appLock.stateOn") : QStringLiteral("appLock.stateOff")));
}

QCoro::Task<> AccountSecurityPage::editContact(bool phone)
{
    if (!deps_.contactEditor)
        co_return;
    QPointer<AccountSecurityPage> self(this);
    const QString current = identity_ ? (phone ? phoneOf(*identity_) : identity_->email) : QString();
    QWidget* editor = deps_.contactEditor(phone, current);
    auto pushing = push(this, editor);
    co_await std::move(pushing);
    if (!self)
        co_return;
    auto reloading = load();
    co_await std::move(reloading);
    if (!self)
        co_return;
    auto labels = im::Im::I().refreshAccountLabels();
    co_await std::move(labels);
}

} // namespace kesh::ui

#include "moc_account_security_page.cpp"
