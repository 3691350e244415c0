/*
 * Shows a card with the user's avatar, name and profile link as a QR code, with buttons to copy
 * the link and open the scanner. The constructor builds everything with the code hidden and a busy
 * bar in its place, then starts load. When the username arrives, or the request fails, showLoaded
 * swaps the bar for the code and enables copying. The code and the copied text both get their
 * address from link(), so they agree. Colours that depend on the theme are set in showEvent.
 */
#include "src/ui/me/my_qr_page.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "src/api/account/account_client.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/theme/tg.h"
#include "src/ui/auth/qr_login.h"
#include "src/ui/auth/scanner_page.h"
#include "src/ui/me/me_views.h"
#include "src/ui/me/settings_scaffold.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/toast.h"
#include "src/util/caught.h"
#include "src/util/share_link.h"
#include "src/theme/type_scale.h"

namespace kesh::ui {

namespace {

constexpr int kQrSide = 220;
constexpr int kQrQuiet = 16;

// Fills in only the hooks the caller left empty. After this all three are set, so the page calls
// them without testing.
MyQrPage::Deps qrDefaults(MyQrPage::Deps d)
{
    if (!d.username)
        d.username = [] { return im::Im::I().biz().account().getUsername(); };
    if (!d.copy)
        d.copy = [](const QString& text) { QApplication::clipboard()->setText(text); };
    if (!d.scanPage)
        d.scanPage = [] { return new ScanPage; };
    return d;
}

} // namespace

MyQrPage::MyQrPage(Deps deps, QWidget* parent) : QWidget(parent), deps_(qrDefaults(std::move(deps)))
{
    setObjectName(QStringLiteral("myQrPage"));
    auto& im = im::Im::I();
    // With no signed-in user the ID is empty, and the avatar and link are built from that.
    userID_ = im.userID().value_or(QString());
    // Read once: the card does not follow later changes of the own user.
    if (const auto& self = im.selfInfo())
        nickname_ = self->nickname.value_or(QString());
    // Needed only for the avatar below, while the nickname is kept as a member for copyLink.
    const QString face = im.selfInfo() ? im.selfInfo()->faceURL.value_or(QString()) : QString();

    PageHeader* bar = nullptr;
    // The scaffold hands its header back through bar, so the scan button can be added only after
    // this call.
    QWidget* body = settingsScaffold(this, t(QStringLiteral("myQr.title")), &bar);
    auto* scan = new QToolButton(bar);
    scan->setObjectName(QStringLiteral("qrScan"));
    scan->setIcon(lineIcon(QStringLiteral("scan"), tg(this).textPrimary, 22));
    scan->setIconSize(QSize(22, 22));
    scan->setToolTip(t(QStringLiteral("myQr.scan")));
    scan->setAccessibleName(t(QStringLiteral("myQr.scan")));
    scan->setAutoRaise(true);
    scan->setCursor(Qt::PointingHandCursor);
    connect(scan, &QToolButton::clicked, this, [this] { push(this, deps_.scanPage()); });
    bar->addAction(scan);

    auto* rows = static_cast<QVBoxLayout*>(body->layout());
    auto* card = new QWidget(body);
    card->setObjectName(QStringLiteral("qrCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card_ = card;
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(20, 20, 20, 20);
    col->setSpacing(14);

    auto* who = new QHBoxLayout;
    who->setSpacing(12);
    who->addWidget(new Avatar(userID_, nickname_, face, 52, card));
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* name = new QLabel(nickname_, card);
    name->setObjectName(QStringLiteral("qrName"));
    name->setFont(type::font(name->font(), type::kTitle, QFont::DemiBold));
    names->addWidget(name);
    handle_ = new QLabel(card);
    handle_->setObjectName(QStringLiteral("qrHandle"));
    // Stays hidden until showLoaded knows that there is a username.
    handle_->hide();
    names->addWidget(handle_);
    who->addLayout(names, 1);
    col->addLayout(who);

    // Dark modules on white with a quiet margin, in either theme.
    panel_ = new QWidget(card);
    panel_->setObjectName(QStringLiteral("qrPanel"));
    panel_->setAttribute(Qt::WA_StyledBackground);
    panel_->setStyleSheet(QStringLiteral("#qrPanel { background: white; border-radius: 12px; }"));
    // The code's side plus the margin twice: 220 + 2 * 16 = 252, which leaves the code exactly its
    // 220 pixels inside the layout margins.
    panel_->setFixedSize(kQrSide + 2 * kQrQuiet, kQrSide + 2 * kQrQuiet);
    auto* inPanel = new QVBoxLayout(panel_);
    inPanel->setContentsMargins(kQrQuiet, kQrQuiet, kQrQuiet, kQrQuiet);
    code_ = new QrCodeView(panel_);
    code_->setObjectName(QStringLiteral("qrCode"));
    code_->setFixedSize(kQrSide, kQrSide);
    inPanel->addWidget(code_);
    // Panel and busy bar share the same place in the column; just one of them is visible at a
    // time.
    panel_->hide();
    busy_ = new QProgressBar(card);
    busy_->setObjectName(QStringLiteral("qrBusy"));
    // An equal minimum and maximum make Qt show a moving busy bar instead of a percentage.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setFixedWidth(kQrSide / 2);
    col->addWidget(busy_, 0, Qt::AlignHCenter);
    col->addWidget(panel_, 0, Qt::AlignHCenter);

    auto* hint = new QLabel(t(QStringLiteral("myQr.hint")), card);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    hint_ = hint;
    col->addWidget(hint);

    auto* around = new QHBoxLayout;
    around->setContentsMargins(16, 16, 16, 0);
    around->addWidget(card);
    rows->addLayout(around);

    copy_ = new QPushButton(t(QStringLiteral("app.me.myQrPage.copyLink")), body);
    copy_->setIcon(lineIcon(QStringLiteral("link"), tg(this).onAccent, 18));
    copy_->setIconSize(QSize(18, 18));
    copy_->setObjectName(QStringLiteral("qrCopy"));
    copy_->setProperty("kind", QStringLiteral("filled"));
    copy_->setCursor(Qt::PointingHandCursor);
    // The link is not settled before the username request ends, so copying waits for showLoaded.
    copy_->setEnabled(false);
    connect(copy_, &QPushButton::clicked, this, [this] { copyLink(); });
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(16, 16, 16, 0);
    buttonRow->addWidget(copy_);
    rows->addLayout(buttonRow);
    finishScaffold(body);

    // Started last, because showLoaded touches widgets created above. The task is dropped and runs
    // on by itself.
    auto loading = load();
    Q_UNUSED(loading);
}

void MyQrPage::showEvent(QShowEvent* e)
{
    // The theme is known once the page sits in its window.
    const Tg& pal = tg(this);
    // Runs again at each show, so the card takes the theme of that moment. The id selector keeps
    // the background off the child widgets.
    card_->setStyleSheet(QStringLiteral("#qrCard { background: %1; border-radius: 16px; }").arg(pal.fillRaised.name()));
    const QString muted = QStringLiteral("color: %1;").arg(pal.textSecondary.name());
    handle_->setStyleSheet(muted);
    hint_->setStyleSheet(muted);
    QWidget::showEvent(e);
}

// Worked out from the current fields at each call; before the load ends username_ is still empty.
QString MyQrPage::link() const { return profileLink(username_, userID_); }

// A failed request is logged and leaves the name empty, and the page still finishes loading: the
// link then rests on the user ID, and the user is not left with an endless busy bar.
QCoro::Task<> MyQrPage::load()
{
    QPointer<MyQrPage> self(this);
    QString name;
    try {
        auto asking = deps_.username();
        name = co_await std::move(asking);
    } catch (...) {
        logCaught(lcUiCaught(), "the username for the QR card");
    }
    // The page may have been closed during the wait, so no member is touched before this test.
    if (!self)
        co_return;
    username_ = name;
    loaded_ = true;
    showLoaded();
}

// Expects username_ to be set already, as both the handle and the link read it. Without a username
// the handle is hidden, so the lone "@" put in it is not seen.
void MyQrPage::showLoaded()
{
    handle_->setText(QLatin1Char('@') + username_);
    handle_->setVisible(!username_.isEmpty());
    code_->setText(link());
    busy_->hide();
    panel_->show();
    copy_->setEnabled(true);
}

void MyQrPage::copyLink()
{
    // The share text, one space and the link go out as a single string, with the nickname read
    // when the page was opened.
    deps_.copy(textWith("myQr.shareText", "name", nickname_) + QLatin1Char(' ') + link());
    if (Navigator::isStillShown(this))
        toast(this, t(QStringLiteral("app.me.myQrPage.copied")));
}

} // namespace kesh::ui

#include "moc_my_qr_page.cpp"
