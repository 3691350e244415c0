#include "tests/ui_me/gallery_me.h"

#include <QWidget>

#include "src/im/im.h"
#include "src/theme/build_theme.h"
#include "src/im/menu/menu_sync.h"
#include "src/ui/me/about_page.h"
#include "src/ui/me/chat_settings_page.h"
#include "src/ui/me/lang_page.h"
#include "src/ui/me/me_views.h"
#include "src/ui/me/menu_settings_page.h"
#include "src/ui/me/my_profile_page.h"
#include "src/ui/me/my_qr_page.h"
#include "src/ui/me/notify_settings_page.h"
#include "src/ui/me/privacy_page.h"
#include "src/ui/me/settings_tab.h"

namespace kesh::test {

namespace {

QCoro::Task<QVariantMap> samplePrefs()
{
    co_return QVariantMap{{QStringLiteral("friendsOnlyDM"), true}, {QStringLiteral("voiceFrom"), QStringLiteral("friends")},
                          {QStringLiteral("hideForwardName"), true}};
}

QCoro::Task<QString> sampleTone() { co_return QStringLiteral("Moonlit night"); }

QCoro::Task<QString> sampleUsername() { co_return QStringLiteral("amy_l"); }

QCoro::Task<std::optional<ui::UpdateOffer>> sampleNoUpdate() { co_return std::nullopt; }

QCoro::Task<bool> sampleApply(std::optional<im::MenuLayout> layout)
{
    im::MenuSync::I().layout().set(layout.value_or(im::MenuLayout::defaults()));
    co_return true;
}

QWidget* framed(Brightness b, QWidget* page, int w, int h)
{
    auto* win = new QWidget;
    applyTheme(win, buildTheme(b));
    win->resize(w, h);
    page->setParent(win);
    page->resize(w, h);
    win->show();
    return win;
}

} // namespace

void meGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    auto& im = im::Im::I();
    openim::UserInfo self;
    self.nickname = QStringLiteral("Amy Lindqvist");
    im.selfInfo.set(self);
    im.groupInvites.set(3);

    ui::SettingsTab::Deps tabDeps;
    tabDeps.page = [](const QString&, const QVariantMap&) { return nullptr; };
    tabDeps.usLockOn = [] { return true; };
    auto* tab = new ui::SettingsTab(std::move(tabDeps));
    tab->header()->setUid(886688, true);
    tab->header()->setAccountLine(QStringLiteral("amy@example.org"));
    QWidget* win = framed(b, tab, 420, 1000);
    save(win, QStringLiteral("me-tab"));
    delete win;

    ui::PrivacyPage::Deps privacy;
    privacy.fetch = &samplePrefs;
    privacy.page = [](const QString&) { return nullptr; };
    win = framed(b, new ui::PrivacyPage(std::move(privacy)), 420, 1100);
    save(win, QStringLiteral("me-privacy"));
    delete win;

    ui::NotifySettingsPage::Deps notify;
    notify.fetch = &samplePrefs;
    notify.ringtoneLabel = &sampleTone;
    notify.ringtonePage = [] { return nullptr; };
    win = framed(b, new ui::NotifySettingsPage(std::move(notify)), 420, 420);
    save(win, QStringLiteral("me-notify"));
    delete win;

    win = framed(b, new ui::NudgeSettingsPage, 420, 600);
    save(win, QStringLiteral("me-nudge"));
    delete win;

    win = framed(b, new ui::MyProfilePage, 420, 640);
    save(win, QStringLiteral("me-profile"));
    delete win;

    ui::MyQrPage::Deps qr;
    qr.username = &sampleUsername;
    qr.copy = [](const QString&) {};
    win = framed(b, new ui::MyQrPage(std::move(qr)), 420, 720);
    save(win, QStringLiteral("me-qr"));
    delete win;

    win = framed(b, new ui::ChatSettingsPage, 420, 520);
    save(win, QStringLiteral("me-chat"));
    delete win;

    im::MenuSync::I().layout().set(*im::MenuLayout::defaults().toggle(QStringLiteral("delete")));
    ui::MessageMenuSettingsPage::Deps menu;
    menu.load = [] {};
    menu.apply = &sampleApply;
    win = framed(b, new ui::MessageMenuSettingsPage(std::move(menu)), 420, 1500);
    save(win, QStringLiteral("me-menu"));
    delete win;
    im::MenuSync::I().layout().set(im::MenuLayout::defaults());

    ui::AboutPage::Deps about;
    about.check = &sampleNoUpdate;
    about.show = [](QWidget*, ui::UpdateOffer) -> QCoro::Task<> { co_return; };
    win = framed(b, new ui::AboutPage(QStringLiteral("1.4.2"), std::move(about)), 420, 640);
    save(win, QStringLiteral("me-about"));
    delete win;

    win = framed(b, new ui::LangTranslatePage, 420, 640);
    save(win, QStringLiteral("me-lang"));
    delete win;
    im.groupInvites.set(0);
}

} // namespace kesh::test
