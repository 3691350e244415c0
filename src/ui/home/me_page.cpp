#include "src/ui/home/me_page.h"

#include "src/calls/call_service.h"
#include "src/calls/ringtones.h"
#include "src/im/us/us_lock.h"
#include "src/im/wiring/im_stores.h"
#include "src/ui/auth/qr_confirm_page.h"
#include "src/ui/home/home_pages.h"
#include "src/square/square_me.h"
#include "src/ui/home/update_dialog.h"
#include "src/ui/me/about_page.h"
#include "src/ui/me/chat_settings_page.h"
#include "src/ui/me/devices_page.h"
#include "src/ui/me/favorites_page.h"
#include "src/ui/me/lang_page.h"
#include "src/ui/me/menu_settings_page.h"
#include "src/ui/me/my_profile_page.h"
#include "src/ui/me/my_qr_page.h"
#include "src/ui/me/notify_settings_page.h"
#include "src/ui/me/privacy_page.h"
#include "src/ui/me/settings_tab.h"
#include "src/ui/me/shortcut_settings_page.h"
#include "src/ui/me/tab_settings_page.h"

namespace kesh::ui::home {

namespace {

QWidget* pageByName(const QString& name, const QVariantMap& args) { return makePage(name, args); }

QCoro::Task<QString> globalToneLabel()
{
    calls::RingtonePrefs* prefs = co_await calls::CallService::I().prefs();
    co_return calls::toneLabel(prefs->global());
}

// The about page's check: asked for, so no version is skipped.
QCoro::Task<std::optional<UpdateOffer>> manualUpdateCheck()
{
    auto checking = Updater::check(true);
    const std::optional<AvailableUpdate> found = co_await std::move(checking);
    if (!found)
        co_return std::nullopt;
    co_return UpdateOffer{found->manifest.version, found->mandatory(), QVariant::fromValue(*found)};
}

} // namespace

QWidget* makeSettingsTab()
{
    SettingsTab::Deps deps;
    deps.page = &pageByName;
    deps.usLockOn = [] { return im::usLock().state().on; };
    auto* tab = new SettingsTab(std::move(deps));
    // The couple-space lock's state shows on its row.
    im::usLock().state.listen(tab, [tab](const im::UsLockState&) { tab->refreshRows(); });
    return tab;
}

void installMePages()
{
    setPageFactory(QStringLiteral("meTab"), [](const QVariantMap&) { return makeSettingsTab(); });
    setPageFactory(QStringLiteral("privacy"), [](const QVariantMap&) -> QWidget* {
        PrivacyPage::Deps deps;
        deps.page = [](const QString& name) { return makePage(name); };
        deps.squareShown = !kesh::square::squareOff(kesh::square::squareMe()());
        return new PrivacyPage(std::move(deps));
    });
    setPageFactory(QStringLiteral("notifySettings"), [](const QVariantMap&) -> QWidget* {
        NotifySettingsPage::Deps deps;
        deps.ringtoneLabel = &globalToneLabel;
        deps.ringtonePage = [] { return makePage(QStringLiteral("ringtone")); };
        return new NotifySettingsPage(std::move(deps));
    });
    setPageFactory(QStringLiteral("nudgeSettings"), [](const QVariantMap&) -> QWidget* { return new NudgeSettingsPage; });
    setPageFactory(QStringLiteral("myProfile"), [](const QVariantMap&) -> QWidget* { return new MyProfilePage; });
    setPageFactory(QStringLiteral("myQr"), [](const QVariantMap&) -> QWidget* { return new MyQrPage; });
    setPageFactory(QStringLiteral("chatSettings"), [](const QVariantMap&) -> QWidget* {
        ChatSettingsPage::Deps deps;
        deps.page = [](const QString& name) { return makePage(name); };
        return new ChatSettingsPage(std::move(deps));
    });
    setPageFactory(QStringLiteral("about"), [](const QVariantMap& args) -> QWidget* {
        AboutPage::Deps deps;
        deps.check = &manualUpdateCheck;
        deps.show = [](QWidget* context, UpdateOffer offer) { return showUpdateDialog(context, std::move(offer)); };
        return new AboutPage(args.value(QStringLiteral("version")).toString(), std::move(deps));
    });
    setPageFactory(QStringLiteral("langTranslate"), [](const QVariantMap&) -> QWidget* { return new LangTranslatePage; });
    setPageFactory(QStringLiteral("messageMenuSettings"),
                   [](const QVariantMap&) -> QWidget* { return new MessageMenuSettingsPage; });
    setPageFactory(QStringLiteral("shortcutSettings"), [](const QVariantMap&) -> QWidget* { return new ShortcutSettingsPage; });
    setPageFactory(QStringLiteral("tabSettings"), [](const QVariantMap&) -> QWidget* { return new TabSettingsPage; });
    setPageFactory(QStringLiteral("saved"), [](const QVariantMap&) -> QWidget* {
        // The square's saved notes join once their page exists.
        std::function<QWidget*()> notes;
        if (hasPageFactory(QStringLiteral("savedNotes")))
            notes = [] { return makePage(QStringLiteral("savedNotes")); };
        return new SavedPage(FavoritesPage::Deps::fromIm(), std::move(notes));
    });
    setPageFactory(QStringLiteral("favoritesPick"), [](const QVariantMap&) -> QWidget* {
        return new FavoritesPage(FavoritesPage::Deps::fromIm(), true, false);
    });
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
