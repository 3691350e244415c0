#include "src/ui/home/me_page.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/theme/tg.h"
#include "src/ui/home/home_pages.h"
#include "src/ui/auth/qr_confirm_page.h"
#include "src/ui/me/accounts_page.h"
#include "src/ui/me/devices_page.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/nav.h"

namespace kesh::ui::home {

namespace {

QPushButton* row(QWidget* parent, const QString& name, const QString& text, bool danger = false)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setFlat(true);
    b->setMinimumHeight(48);
    b->setCursor(Qt::PointingHandCursor);
    const Tg& pal = tg(parent);
    b->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0 20px; font-size: 15px; color: %1;"
                                    " border: none; border-bottom: 1px solid %2; }"
                                    "QPushButton:hover { background: %3; }")
                         .arg((danger ? pal.negative : pal.textPrimary).name(QColor::HexArgb),
                              pal.hairline.name(QColor::HexArgb), pal.sunken.name(QColor::HexArgb)));
    return b;
}

QCoro::Task<> signOut(QWidget* context)
{
    QPointer<QWidget> self(context);
    ConfirmOptions opts;
    opts.danger = true;
    opts.ok = t(QStringLiteral("me.signOut"));
    auto asking = confirm(context, t(QStringLiteral("me.signOutConfirm")), opts);
    const bool yes = co_await std::move(asking);
    if (!yes || !self)
        co_return;
    auto leaving = im::Im::I().logoutCurrent();
    co_await std::move(leaving);
}

} // namespace

MePage::MePage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("mePage"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 16, 0, 0);
    col->setSpacing(0);
    auto& im = im::Im::I();
    const auto self = im.selfInfo();
    const QString id = im.userID().value_or(QString());
    const QString name = self && self->nickname ? *self->nickname : id;
    const QString face = self && self->faceURL ? *self->faceURL : QString();
    auto* head = new QHBoxLayout;
    head->setContentsMargins(20, 0, 20, 16);
    auto* avatar = new Avatar(id, name, face, 64, this);
    head->addWidget(avatar);
    auto* who = new QVBoxLayout;
    auto* nameLabel = new QLabel(name, this);
    nameLabel->setObjectName(QStringLiteral("meName"));
    QFont nf = nameLabel->font();
    nf.setPixelSize(20);
    nf.setWeight(QFont::DemiBold);
    nameLabel->setFont(nf);
    who->addWidget(nameLabel);
    auto* idLabel = new QLabel(id, this);
    idLabel->setStyleSheet(QStringLiteral("color: %1;").arg(tg(this).textMuted.name(QColor::HexArgb)));
    who->addWidget(idLabel);
    head->addLayout(who, 1);
    col->addLayout(head);
    // The profile arrives after the page is built.
    im.selfInfo.listen(this, [avatar, nameLabel, id](const std::optional<openim::UserInfo>& info) {
        const QString n = info && info->nickname && !info->nickname->isEmpty() ? *info->nickname : id;
        nameLabel->setText(n);
        avatar->setIdentity(id, n, info && info->faceURL ? *info->faceURL : QString());
    });

    auto* accounts = row(this, QStringLiteral("meAccounts"), t(QStringLiteral("me.switchAccount")));
    connect(accounts, &QPushButton::clicked, this, [this] { push(this, new AccountsPage); });
    col->addWidget(accounts);
    auto* security = row(this, QStringLiteral("meSecurity"), t(QStringLiteral("me.accountSecurity")));
    connect(security, &QPushButton::clicked, this,
            [this] { push(this, makePage(QStringLiteral("accountSecurity"))); });
    col->addWidget(security);
    auto* ringtone = row(this, QStringLiteral("meRingtone"), t(QStringLiteral("call.ringtone.title")));
    connect(ringtone, &QPushButton::clicked, this, [this] { push(this, makePage(QStringLiteral("ringtone"))); });
    col->addWidget(ringtone);
    auto* out = row(this, QStringLiteral("meSignOut"), t(QStringLiteral("me.signOut")), true);
    connect(out, &QPushButton::clicked, this, [this] { signOut(this); });
    col->addWidget(out);
    col->addStretch(1);
}

void installQrConfirmPage(std::function<QWidget*()> devicesPage)
{
    if (!devicesPage)
        devicesPage = [] { return new DevicesPage; };
    setPageFactory(QStringLiteral("qrConfirm"), [devicesPage](const QVariantMap& args) -> QWidget* {
        return new QrConfirmPage(args.value(QStringLiteral("id")).toString(), devicesPage);
    });
}

} // namespace kesh::ui::home

#include "moc_me_page.cpp"
