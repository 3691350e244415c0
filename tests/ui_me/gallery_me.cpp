#include "tests/ui_me/gallery_me.h"

#include <QWidget>

#include "src/im/im.h"
#include "src/theme/build_theme.h"
#include "src/ui/me/me_views.h"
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
    im.groupInvites.set(0);
}

} // namespace kesh::test
