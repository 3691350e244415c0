/*
 * Connects the account and settings screens to the page registry. Installing stores small
 * factories; a page and its dependencies are built when its factory runs, so values read inside a
 * factory are as fresh as that opening. The screens receive their outside needs through Deps
 * structs (page lookup, lock state, ringtone label, update check), and reach one another through
 * the registry instead of constructing each other.
 */
#include "src/ui/home/me_page.h"

#include "src/calls/call_service.h"
#include "src/calls/ringtones.h"
#include "src/im/us/us_lock.h"
#include "src/im/wiring/im_stores.h"
#include "src/ui/auth/qr_confirm_page.h"
#include "src/ui/nav/page_names.h"
#include "src/ui/nav/pages.h"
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

// These two wrappers have exact signatures to take the address of: the settings tab passes
// arguments along with the name, while the privacy and chat settings pages pass a name alone.
QWidget* pageByName(const QString& name, const QVariantMap& args) { return nav::pageNamed(name, args); }
QWidget* pageByNameOnly(const QString& name) { return nav::pageNamed(name); }

// The preferences have to be awaited before the tone can be read, so the label arrives as a task
// and the caller must cope with it coming later.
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
    // An empty result means there is nothing to offer. Otherwise the complete update travels
    // inside the offer's QVariant, beside the version and the mandatory flag, so whoever receives
    // the offer can take the original back out.
    if (!found)
        co_return std::nullopt;
    co_return UpdateOffer{found->manifest.version, found->mandatory(), QVariant::fromValue(*found)};
}

} // namespace

QWidget* makeSettingsTab()
{
    SettingsTab::Deps deps;
    deps.page = &pageByName;
    // Reads the lock each time it is called, not once here, which is why the listener below only
    // has to ask for the rows to be refreshed.
    deps.usLockOn = [] { return im::usLock().state().on; };
    auto* tab = new SettingsTab(std::move(deps));
    // The couple-space lock's state shows on its row.
    im::usLock().state.listen(tab, [tab](const im::UsLockState&) { tab->refreshRows(); });
    return tab;
}

void installMePages()
{
    nav::Pages& pages = nav::pages();
    pages.meTab.install(&makeSettingsTab);
    pages.privacy.install([]() -> QWidget* {
        PrivacyPage::Deps deps;
        deps.page = &pageByNameOnly;
        // Worked out once per opening: the page gets the resulting value, not the status object it
        // came from.
        deps.squareShown = !kesh::square::squareOff(kesh::square::squareMe()());
        return new PrivacyPage(std::move(deps));
    });
    pages.notifySettings.install([]() -> QWidget* {
        NotifySettingsPage::Deps deps;
        deps.ringtoneLabel = &globalToneLabel;
        deps.ringtonePage = [] { return nav::pages().ringtone(QString()); };
        return new NotifySettingsPage(std::move(deps));
    });
    pages.nudgeSettings.install([]() -> QWidget* { return new NudgeSettingsPage; });
    pages.myProfile.install([]() -> QWidget* { return new MyProfilePage; });
    pages.myQr.install([]() -> QWidget* { return new MyQrPage; });
    pages.chatSettings.install([]() -> QWidget* {
        ChatSettingsPage::Deps deps;
        deps.page = &pageByNameOnly;
        return new ChatSettingsPage(std::move(deps));
    });
    pages.about.install([](QString version) -> QWidget* {
        AboutPage::Deps deps;
        deps.check = &manualUpdateCheck;
        deps.show = [](QWidget* context, UpdateOffer offer) { return showUpdateDialog(context, std::move(offer)); };
        return new AboutPage(std::move(version), std::move(deps));
    });
    pages.langTranslate.install([]() -> QWidget* { return new LangTranslatePage; });
    pages.messageMenuSettings.install([]() -> QWidget* { return new MessageMenuSettingsPage; });
    pages.shortcutSettings.install([]() -> QWidget* { return new ShortcutSettingsPage; });
    pages.tabSettings.install([]() -> QWidget* { return new TabSettingsPage; });
    pages.saved.install([]() -> QWidget* {
        // The square's saved notes join once their page exists.
        std::function<QWidget*()> notes;
        // Tested each time the saved page opens, so savedNotes may be installed after this
        // function has run. Without it, notes stays an empty function and the page is built
        // without that source.
        if (nav::pages().savedNotes.installed())
            notes = [] { return nav::pages().savedNotes(); };
        return new SavedPage(FavoritesPage::Deps::fromIm(), std::move(notes));
    });
    pages.favoritesPick.install([]() -> QWidget* {
        return new FavoritesPage(FavoritesPage::Deps::fromIm(), true, false);
    });
}

void installQrConfirmPage(std::function<QWidget*()> devicesPage)
{
    // An empty argument is replaced before the capture below, so the page is always handed a
    // callable function.
    if (!devicesPage)
        devicesPage = [] { return new DevicesPage; };
    // The factory can run many times, so it keeps devicesPage and gives each page a copy; code
    // belongs to a single call and can be moved.
    nav::pages().qrConfirm.install([devicesPage](QString code) -> QWidget* {
        return new QrConfirmPage(std::move(code), devicesPage);
    });
}

} // namespace kesh::ui::home
