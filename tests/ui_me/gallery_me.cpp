/*
 * Shows the me tab and its settings pages one after another with fixed sample data, and hands each
 * window with a name to the save callback. A page takes its data from a Deps struct of callables,
 * from process-wide objects such as Im and MenuSync, or from both. The sample coroutines finish
 * without waiting for a server. State that a page displays is set before that page is built, and
 * its window is deleted before the next one is made. The invite count and the menu layout are put
 * back afterwards, because they belong to the process and not to the gallery.
 */
#include "tests/ui_me/gallery_me.h"

#include <QWidget>

#include "src/im/im.h"
#include "src/theme/build_theme.h"
#include "src/im/menu/menu_sync.h"
#include "src/ui/me/about_page.h"
#include "src/ui/me/chat_settings_page.h"
#include "src/ui/me/favorites_page.h"
#include "src/ui/me/lang_page.h"
#include "src/ui/me/me_views.h"
#include "src/ui/me/menu_settings_page.h"
#include "src/ui/me/my_profile_page.h"
#include "src/ui/me/my_qr_page.h"
#include "src/ui/me/notify_settings_page.h"
#include "src/ui/me/privacy_page.h"
#include "src/ui/me/settings_tab.h"
#include "src/ui/me/shortcut_settings_page.h"
#include "src/ui/me/tab_settings_page.h"
#include "src/im/home/tab_prefs.h"
#include "src/platform/preferences.h"

namespace kesh::test {

namespace {

// Answers both the privacy page and the notification page. The map has no hidePreview entry, so
// the notification page is shown for an account without a stored choice.
QCoro::Task<QVariantMap> samplePrefs()
{
    co_return QVariantMap{{QStringLiteral("friendsOnlyDM"), true}, {QStringLiteral("voiceFrom"), QStringLiteral("friends")},
                          {QStringLiteral("hideForwardName"), true}};
}

QCoro::Task<QString> sampleTone() { co_return QStringLiteral("Moonlit night"); }

QCoro::Task<QString> sampleUsername() { co_return QStringLiteral("amy_l"); }

QCoro::Task<std::optional<ui::UpdateOffer>> sampleNoUpdate() { co_return std::nullopt; }

// Ignores both arguments, so whatever the page asks for gets the same four items.
QCoro::Task<QList<api::Favorite>> sampleFavorites(QString, QString)
{
    api::Favorite text;
    text.id = QStringLiteral("1");
    text.kind = QStringLiteral("text");
    // Longer than one line of a 420 pixel window can hold, so the row has to deal with overlong
    // text.
    text.summary = QStringLiteral("Dinner on Friday at seven, the place by the river with the long tables; bring the "
                                  "photos from the trip if you still have them on your phone");
    text.from = QStringLiteral("Amy");
    text.createdAt = QDateTime(QDate(2026, 11, 3), QTime(19, 5));
    api::Favorite voice;
    voice.id = QStringLiteral("2");
    voice.kind = QStringLiteral("voice");
    voice.summary = QStringLiteral("[Voice] 0:12");
    voice.from = QStringLiteral("Ben");
    api::Favorite link;
    link.id = QStringLiteral("3");
    link.kind = QStringLiteral("link");
    link.summary = QStringLiteral("https://example.org/recipes/bread");
    // Has neither summary nor sender, so the page must show an item from its kind alone.
    api::Favorite untitled;
    untitled.id = QStringLiteral("4");
    untitled.kind = QStringLiteral("article");
    co_return QList<api::Favorite>{text, voice, link, untitled};
}

// Puts the layout straight into MenuSync and reports success. No layout means a return to the
// defaults, which value_or supplies.
QCoro::Task<bool> sampleApply(std::optional<im::MenuLayout> layout)
{
    im::MenuSync::I().layout().set(layout.value_or(im::MenuLayout::defaults()));
    co_return true;
}

// The caller owns the returned window. The page becomes its child, so deleting the window deletes
// the page too.
QWidget* framed(Brightness b, QWidget* page, int w, int h)
{
    auto* win = new QWidget;
    applyTheme(win, buildTheme(b));
    win->resize(w, h);
    // The parent is set before win->show(), because a child added to a window that is already
    // visible stays hidden until it is shown itself.
    page->setParent(win);
    page->resize(w, h);
    win->show();
    return win;
}

} // namespace

// The callback must be done with the widget when it returns, since the window is deleted right
// after each call.
void meGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    auto& im = im::Im::I();
    openim::UserInfo self;
    self.nickname = QStringLiteral("Amy Lindqvist");
    im.selfInfo.set(self);
    im.groupInvites.set(3);

    ui::SettingsTab::Deps tabDeps;
    // No row is clicked here, so the factory never has to deliver a real page.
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

    // Starts from the defaults and not from the current layout, so the picture doesn't depend on
    // what was set earlier.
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
    // A lambda that is a coroutine needs its return type written out; it can't be deduced from
    // co_return.
    about.show = [](QWidget*, ui::UpdateOffer) -> QCoro::Task<> { co_return; };
    win = framed(b, new ui::AboutPage(QStringLiteral("1.4.2"), std::move(about)), 420, 640);
    save(win, QStringLiteral("me-about"));
    delete win;

    win = framed(b, new ui::LangTranslatePage, 420, 640);
    save(win, QStringLiteral("me-lang"));
    delete win;

    win = framed(b, new ui::ShortcutSettingsPage, 420, 760);
    save(win, QStringLiteral("me-shortcuts"));
    delete win;

    {
        // The page keeps a pointer to tabs, so the window has to be deleted inside this block,
        // before tabs goes out of scope.
        kesh::home::TabPrefs tabs(Preferences::I());
        kesh::home::TabLayout layout;
        layout.hidden = {kesh::home::kSquare};
        layout.open = QStringLiteral("last");
        tabs.layout.set(layout);
        win = framed(b, new ui::TabSettingsPage(&tabs), 420, 860);
        save(win, QStringLiteral("me-tabs"));
        delete win;
    }

    ui::FavoritesPage::Deps favorites;
    favorites.load = &sampleFavorites;
    win = framed(b, new ui::SavedPage(std::move(favorites), {}), 420, 640);
    save(win, QStringLiteral("me-saved"));
    delete win;
    im.groupInvites.set(0);
}

} // namespace kesh::test
