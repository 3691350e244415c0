// The me tab over the whole stack: Alice signs in through the real sign-in
// page and changes settings through the pages; the application restarts over
// the same home folder and server and everything is still in force; a second
// account added through the sign-in page sees its own values, and switching
// back brings Alice's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QJsonArray>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUuid>

#include "server/account/account_store.h"
#include "server/account/password_hash.h"
#include "src/api/app_config.h"
#include "src/api/http_client.h"
#include "src/im/account_prefs.h"
#include "src/im/menu/menu_sync.h"
#include "src/im/msg/message_texts.h"
#include "src/im/notifier/notifier.h"
#include "src/im/stickers/stickers.h"
#include "src/session/session_store.h"
#include "src/theme/build_theme.h"
#include "src/ui/app/renka_app.h"
#include "src/ui/auth/auth_deps.h"
#include "src/ui/auth/auth_page.h"
#include "src/ui/me/account_rows.h"
#include "src/ui/me/chat_settings_page.h"
#include "src/ui/me/me_views.h"
#include "src/ui/me/menu_settings_page.h"
#include "src/ui/me/notify_settings_page.h"
#include "src/ui/me/privacy_page.h"
#include "src/ui/me/settings_tab.h"
#include "src/ui/me/shortcut_settings_page.h"
#include "src/ui/me/tab_settings_page.h"
#include "src/ui/home/home_page.h"
#include "src/ui/home/tab_bar.h"
#include "src/desktop/desktop_keys.h"
#include "src/i18n/i18n.h"
#include "src/im/home/tab_prefs.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/navigator.h"
#include "tests/support/await.h"
#include "tests/support/im_stack.h"
#include "tests/support/shown_notices.h"

namespace kesh::test {
namespace {

using ui::MeEntry;

QCoro::Task<> meFullStackNothing() { co_return; }

class MeFullStack : public ::testing::Test, protected ImStack {
protected:
    static inline const QString kAlice = QStringLiteral("alice");
    static inline const QString kBob = QStringLiteral("bob");
    static inline const QString kCarl = QStringLiteral("carl");

    MeFullStack() : ImStack(false) {}

    QWidget* window = nullptr;
    ui::RenkaApp* app = nullptr;
    bool realHome = false;  // the application's home frame instead of the bare me tab
    std::unique_ptr<home::TabPrefs> tabPrefs;
    Observable<QString> rootUser;
    // What the desktop shows of the notifier's posts; every reading of the
    // notifier's clock is 10 s later, so no chime is skipped for being too soon.
    // The notifier is the process's: its clock never goes back between tests.
    ShownNotices notices;
    static inline qint64 notifierClockMs = 0;

    void SetUp() override
    {
        ASSERT_TRUE(prepareStack({kAlice, kBob, kCarl}));
        devserver::AccountStore accounts(server.server());
        ASSERT_TRUE(accounts.createSchema());
        for (const QString& user : {kAlice, kBob}) {
            devserver::Account a;
            a.userId = user;
            a.email = user + QStringLiteral("@example.com");
            // The client sends the MD5 of the password; the server keeps a hash of that.
            a.passwordHash = devserver::hashPassword(QString::fromLatin1(
                QCryptographicHash::hash(QByteArrayLiteral("secret1"), QCryptographicHash::Md5).toHex()));
            ASSERT_TRUE(accounts.insert(a));
        }
        im::MenuSync::I().resetForTesting();
        ui::setAuthDeps(ui::defaultAuthDeps());
        api::AppConfig::I().reset();
        start();
    }

    void TearDown() override
    {
        delete window;
        window = nullptr;
        stopStack();
        im::Notifier::I().init({});  // the process-wide notifier lets go of this test's service
        home::TabPrefs::setInstanceForTesting(nullptr);
        DesktopKeys::resetForTesting();
        Preferences::I().remove(QStringLiteral("desktop.shortcuts"));
        Preferences::setInstanceForTesting(nullptr);
        im::MenuSync::I().resetForTesting();
        ui::setAuthDeps(ui::AuthDeps{});
    }

    // The service and the root as start-up makes them, over the home folder.
    void start()
    {
        // The installation's preferences are the process's, as at start-up.
        Preferences::setInstanceForTesting(prefs.get());
        // The tab layout over this installation's preferences, as at start-up.
        tabPrefs = std::make_unique<home::TabPrefs>(*prefs);
        home::TabPrefs::setInstanceForTesting(tabPrefs.get());
        makeIm(imDeps(), true);
        im->onSignedOut = [](std::optional<QString>) { return meFullStackNothing(); };
        // The root follows the user in use, as start-up wires it.
        im->userID.listen(im.get(), [this](const std::optional<QString>& id) { rootUser.set(id.value_or(QString())); });
        bootIm();
        // The notifier as start-up sets it up, with the application in the background.
        im::Notifier::Deps notifierDeps;
        notifierDeps.newMessages = &im->newMessages;
        notifierDeps.revoked = &im->revoked;
        notifierDeps.userID = [this] { return im->userID().value_or(QString()); };
        notifierDeps.summaryOf = [](const openim::Message& message, const QString& me) {
            return im::msg::summaryOf(message, me.isEmpty() ? std::nullopt : std::optional<QString>(me));
        };
        notifierDeps.isChannel = [](const std::optional<QString>&) { return false; };
        notifierDeps.inFront = [] { return false; };
        notifierDeps.nowMs = [] { return notifierClockMs += 10000; };
        im::Notifier::I().init(std::move(notifierDeps));
        im::followAccountPreview(*im, im::Notifier::I());
        rootUser.set(im->userID().value_or(QString()));
        window = new QWidget;
        applyTheme(window, buildTheme(Brightness::Light));
        window->resize(480, 1000);
        ui::AppServices s;
        s.signedIn = &im->signedIn;
        s.userID = &rootUser;
        s.untilReady = [] { return im::Im::I().untilReady(); };
        s.authPage = [](std::optional<QString> reason, QWidget* parent) -> QWidget* {
            return new ui::AuthPage(std::move(reason), false, {}, parent);
        };
        s.homePage = [this](QString user, QWidget* parent) -> QWidget* {
            if (realHome) {
                // The frame the application shows, with this test's me tab.
                ui::home::HomeServices services = ui::home::HomeServices::fromIm();
                services.mePage = [] { return meTab(); };
                services.untilFirstFrame = {};
                auto* home = new ui::home::HomePage(user, std::move(services), parent);
                return home;
            }
            QWidget* tab = meTab();
            tab->setParent(parent);
            return tab;
        };
        app = new ui::RenkaApp(std::move(s), *prefs, [] { return qint64(100000000000); }, window);
        app->resize(window->size());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    // Quits as the application does (no sign-out) and starts again over the
    // same home folder: new preferences, session store, service and root.
    void restart()
    {
        delete window;
        window = nullptr;
        stopStack();
        im::MenuSync::I().resetForTesting();  // process-wide: a new process starts empty
        DesktopKeys::resetForTesting();
        delete store;
        store = nullptr;
        Preferences::setInstanceForTesting(nullptr);
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json")));
        store = await(SessionStore::open(prefs.get(), &credentials, nullptr));
        ASSERT_NE(store, nullptr);
        start();
    }

    static QWidget* meTab()
    {
        ui::SettingsTab::Deps deps;
        deps.page = [](const QString& name, const QVariantMap&) -> QWidget* { return pageNamed(name); };
        return new ui::SettingsTab(std::move(deps));
    }

    static QWidget* pageNamed(const QString& name)
    {
        if (name == QLatin1String("tabSettings"))
            return new ui::TabSettingsPage;
        if (name == QLatin1String("privacy"))
            return new ui::PrivacyPage({});
        if (name == QLatin1String("notifySettings"))
            return new ui::NotifySettingsPage({});
        if (name == QLatin1String("chatSettings")) {
            ui::ChatSettingsPage::Deps deps;
            deps.page = [](const QString& n) -> QWidget* {
                if (n == QLatin1String("messageMenuSettings"))
                    return new ui::MessageMenuSettingsPage;
                if (n == QLatin1String("shortcutSettings"))
                    return new ui::ShortcutSettingsPage;
                return new QWidget;
            };
            return new ui::ChatSettingsPage(std::move(deps));
        }
        auto* stand = new QWidget;
        stand->setObjectName(name);
        return stand;
    }

    ui::home::HomePage* home() const { return qobject_cast<ui::home::HomePage*>(app->currentRootPage()); }
    ui::SettingsTab* tab() const
    {
        if (ui::home::HomePage* h = home())
            return h->tab() == home::kSettings ? h->findChild<ui::SettingsTab*>() : nullptr;
        return qobject_cast<ui::SettingsTab*>(app->currentRootPage());
    }
    ui::Navigator* nav() const { return app->rootNavigator(); }

    void signIn(ui::AuthPage* page, const QString& user)
    {
        ASSERT_TRUE(waitUntil([] { return api::AppConfig::I().lastLoadMs() > 0; }, 10000));
        if (page->mode() != ui::AuthPage::Mode::password)
            page->findChild<QPushButton*>(QStringLiteral("mode-password"))->click();
        ASSERT_EQ(page->mode(), ui::AuthPage::Mode::password);
        page->accountField()->setText(user + QStringLiteral("@example.com"));
        page->passwordField()->setText(QStringLiteral("secret1"));
        auto submitting = page->submit();
        ASSERT_TRUE(waitUntil([&] { return im->userID() == user && im->ready(); }, 30000)) << user.toStdString();
    }

    // Adds an account through the sign-in page in add-account mode, back on the me tab.
    void addAccount(const QString& user)
    {
        auto* adding = new ui::AuthPage(std::nullopt, true);
        auto pushing = nav()->push(adding);
        ASSERT_TRUE(waitUntil([&] { return nav()->topPage() == adding; }, 5000));
        signIn(adding, user);
        if (nav()->depth() > 1)
            nav()->popUntilFirst();
        ASSERT_TRUE(waitUntil([&] { return tab() != nullptr && nav()->depth() == 1; }, 15000));
    }

    template <typename Page>
    Page* openEntry(MeEntry entry)
    {
        ui::MeRow* row = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            row = tab() ? tab()->row(entry) : nullptr;
            return row && row->isVisible() && nav()->depth() == 1;
        }, 10000));
        if (!row)
            return nullptr;
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, row->height() / 2));
        Page* page = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (page = qobject_cast<Page*>(nav()->topPage())) != nullptr; }, 10000));
        return page;
    }

    template <typename Page>
    Page* openRow(QWidget* on, const char* name)
    {
        auto* row = on->findChild<ui::MeRow*>(QLatin1String(name));
        EXPECT_NE(row, nullptr) << name;
        if (!row)
            return nullptr;
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, row->height() / 2));
        Page* page = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (page = qobject_cast<Page*>(nav()->topPage())) != nullptr; }, 10000));
        return page;
    }

    void backHome()
    {
        nav()->popUntilFirst();
        ASSERT_TRUE(waitUntil([&] { return nav()->depth() == 1; }, 5000));
    }

    // The privacy page of the user in use once its server map has arrived.
    bool friendsOnlyShown(bool expected)
    {
        auto* privacy = openEntry<ui::PrivacyPage>(MeEntry::privacy);
        const bool shown = privacy && waitUntil([&] { return privacy->friendsOnly()->isOn() == expected; }, 10000);
        backHome();
        return shown;
    }

    // The menu layout the editor shows once its server copy has arrived.
    im::MenuLayout menuShown(bool deleteInMore)
    {
        auto* chat = openEntry<ui::ChatSettingsPage>(MeEntry::chat);
        auto* editor = chat ? openRow<ui::MessageMenuSettingsPage>(chat, "messageMenu") : nullptr;
        EXPECT_NE(editor, nullptr);
        waitUntil([&] { return im::MenuSync::I().layout().value().more.contains(QStringLiteral("delete")) == deleteInMore; },
                  10000);
        const im::MenuLayout shown = im::MenuSync::I().layout().value();
        backHome();
        return shown;
    }

    QString mascotShown()
    {
        auto* chat = openEntry<ui::ChatSettingsPage>(MeEntry::chat);
        const QString shown = chat ? chat->mascotValue()->text() : QString();
        backHome();
        return shown;
    }

    // Sends a text from a peer and gives the notification the desktop shows for
    // it, once the notifier has finished with the message (chime included).
    std::optional<host::Notification> noticeOf(PeerClient& from, const QString& to, const QString& text)
    {
        const qsizetype before = notices.posts().size();
        from.sendText(text, to);
        std::optional<host::Notification> shown;
        waitUntil([&] {
            shown = notices.newestAfter(before);
            return shown.has_value() && im::Notifier::I().handling() == 0;
        }, 20000);
        return shown;
    }

    // Flips one of the notification page's switches with the mouse.
    static void flip(ui::MeSwitch* row)
    {
        QTest::mouseClick(row->box(), Qt::LeftButton, {}, QPoint(4, row->box()->height() / 2));
    }

    QJsonObject prefsOf(const QString& user)
    {
        const api::HttpResponse r = bizAs(user, "GET", "/me/prefs");
        const QJsonObject envelope = QJsonDocument::fromJson(r.body).object();
        return envelope.contains("data") ? envelope.value("data").toObject() : envelope;
    }

    // The error code of a one-to-one text from carl, a stranger to both.
    int carlWritesTo(const QString& user)
    {
        const QJsonObject message{{"clientMsgID", QUuid::createUuid().toString(QUuid::Id128)},
                                  {"contentType", 101},
                                  {"sessionType", 1},
                                  {"recvID", user},
                                  {"content", R"({"content":"hello"})"},
                                  {"textElem", QJsonObject{{"content", "hello"}}}};
        api::HttpRequest r;
        r.method = "POST";
        r.url = QUrl(server.httpsBase() + "/im-api/msg/send_msg");
        r.headers = {{"token", tokens[kCarl].toUtf8()}, {"Content-Type", "application/json"}};
        r.body = QJsonDocument(QJsonObject{{"message", message}}).toJson(QJsonDocument::Compact);
        const api::HttpResponse answer = await(api::sharedHttpClient().send(r));
        return QJsonDocument::fromJson(answer.body).object().value("errCode").toInt();
    }
};

TEST_F(MeFullStack, SettingsSurviveARestartAndStayWithTheirAccount)
{
    auto* signInPage = qobject_cast<ui::AuthPage*>(app->currentRootPage());
    ASSERT_NE(signInPage, nullptr);
    signIn(signInPage, kAlice);
    ASSERT_TRUE(waitUntil([&] { return tab() != nullptr; }, 10000));

    // Friends only, through the privacy page.
    auto* privacy = openEntry<ui::PrivacyPage>(MeEntry::privacy);
    ASSERT_NE(privacy, nullptr);
    ASSERT_TRUE(waitUntil([&] { return privacy->friendsOnly()->box()->isEnabled(); }, 5000));
    QTest::mouseClick(privacy->friendsOnly()->box(), Qt::LeftButton, {}, QPoint(4, privacy->friendsOnly()->box()->height() / 2));
    ASSERT_TRUE(waitUntil([&] { return prefsOf(kAlice).value("friendsOnlyDM") == QJsonValue(true); }, 10000));
    backHome();

    // "delete" down in the message menu, through the editor.
    auto* chat = openEntry<ui::ChatSettingsPage>(MeEntry::chat);
    ASSERT_NE(chat, nullptr);
    auto* editor = openRow<ui::MessageMenuSettingsPage>(chat, "messageMenu");
    ASSERT_NE(editor, nullptr);
    QTest::qWait(0);
    QToolButton* down = editor->itemRow(QStringLiteral("delete"))->findChild<QToolButton*>(QStringLiteral("down"));
    QTest::mouseClick(down, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        const QJsonObject menu = prefsOf(kAlice).value("messageMenu").toObject();
        return menu.value("more").toArray().contains(QJsonValue("delete"));
    }, 10000));
    ASSERT_TRUE(nav()->pop());

    // The mascot, through its dialog.
    ASSERT_TRUE(waitUntil([&] { return nav()->topPage() == chat; }, 5000));
    auto* mascotRow = chat->row(QStringLiteral("mascot"));
    QTest::mouseClick(mascotRow, Qt::LeftButton, {}, QPoint(20, mascotRow->height() / 2));
    QWidget* ruv = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        auto* dialog = window->findChild<ui::ModalDialog*>(QStringLiteral("mascotDialog"));
        ruv = dialog ? dialog->findChild<QWidget*>(QStringLiteral("mascot-ruv")) : nullptr;
        return ruv && ruv->isVisible();
    }, 5000));
    QTest::mouseClick(ruv, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return store->getString(QStringLiteral("stickerMascot")) == QLatin1String("ruv"); }, 5000));
    backHome();
    EXPECT_EQ(carlWritesTo(kAlice), 1302) << "friends only is in force";

    // Restart over the same home folder and server: Alice is back at once.
    restart();
    ASSERT_TRUE(connectIm());
    ASSERT_TRUE(waitUntil([&] { return tab() != nullptr; }, 10000));
    EXPECT_TRUE(friendsOnlyShown(true));
    EXPECT_EQ(menuShown(true).more.first(), QStringLiteral("delete"));
    EXPECT_EQ(mascotShown(), im::mascotName(QStringLiteral("ruv")));
    EXPECT_EQ(carlWritesTo(kAlice), 1302);

    // A second account, added through the sign-in page: its own server values,
    // the installation's local ones.
    ASSERT_NO_FATAL_FAILURE(addAccount(kBob));
    EXPECT_TRUE(friendsOnlyShown(false));
    EXPECT_TRUE(menuShown(false).isDefault());
    EXPECT_EQ(mascotShown(), im::mascotName(QStringLiteral("ruv")));
    EXPECT_EQ(carlWritesTo(kBob), 0);

    // Back to Alice: hers again, none of Bob's.
    ASSERT_TRUE(await(im->switchAccount(kAlice), 30000));
    ASSERT_TRUE(waitUntil([&] { return im->userID() == kAlice && im->ready(); }, 30000));
    ASSERT_TRUE(waitUntil([&] { return tab() != nullptr && nav()->depth() == 1; }, 15000));
    EXPECT_TRUE(friendsOnlyShown(true));
    EXPECT_EQ(menuShown(true).more.first(), QStringLiteral("delete"));
}

// Message texts and the chime of the desktop's notifications, set on the
// notification page: hidden texts stay with their account across a restart and
// a switch; the chime, an installation setting, stays off for both accounts.
TEST_F(MeFullStack, NotificationChoicesStayWithTheirAccount)
{
    signIn(qobject_cast<ui::AuthPage*>(app->currentRootPage()), kAlice);
    ASSERT_TRUE(waitUntil([&] { return tab() != nullptr; }, 10000));
    const QString hiddenText = t(QStringLiteral("im.desktopNotify.newMsgBody"));

    // As they come: the text shown, the chime played.
    PeerClient* bob = &startPeer(kBob);
    ASSERT_TRUE(waitUntil([] { return !im::Notifier::I().previewHidden(); }, 10000)) << "the server's value arrives";
    auto shown = noticeOf(*bob, kAlice, QStringLiteral("lunch at noon?"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->body, QStringLiteral("lunch at noon?"));
    EXPECT_EQ(notices.chimes(), 1);

    // Both off through the page: the server keeps the preview, the installation the chime.
    auto* notify = openEntry<ui::NotifySettingsPage>(MeEntry::notify);
    ASSERT_NE(notify, nullptr);
    auto* chime = notify->findChild<ui::MeSwitch*>(QStringLiteral("chime"));
    ASSERT_NE(chime, nullptr);
    ASSERT_TRUE(chime->isOn());
    ASSERT_TRUE(waitUntil([&] { return notify->preview()->isOn(); }, 5000));
    flip(notify->preview());
    ASSERT_TRUE(waitUntil([&] { return prefsOf(kAlice).value("hidePreview") == QJsonValue(true); }, 10000));
    flip(chime);
    ASSERT_TRUE(waitUntil([&] { return !store->getBool(im::Notifier::kChimeKey, true); }, 5000));
    backHome();
    shown = noticeOf(*bob, kAlice, QStringLiteral("the code is 4711"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->body, hiddenText);
    EXPECT_FALSE(shown->body.contains(QStringLiteral("4711")));
    EXPECT_EQ(notices.chimes(), 1);

    // A restart over the same home folder: both still off, on the desktop and on the page.
    restart();
    ASSERT_TRUE(connectIm());
    ASSERT_TRUE(waitUntil([&] { return tab() != nullptr; }, 10000));
    bob = &startPeer(kBob);
    shown = noticeOf(*bob, kAlice, QStringLiteral("still at 4711?"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->body, hiddenText);
    EXPECT_EQ(notices.chimes(), 1);
    notify = openEntry<ui::NotifySettingsPage>(MeEntry::notify);
    ASSERT_NE(notify, nullptr);
    EXPECT_FALSE(notify->findChild<ui::MeSwitch*>(QStringLiteral("chime"))->isOn());
    ASSERT_TRUE(waitUntil([&] { return prefsOf(kAlice).contains("hidePreview"); }, 5000));
    EXPECT_FALSE(notify->preview()->isOn());
    backHome();

    // Bob added through the sign-in page: his texts show, the chime stays off.
    ASSERT_NO_FATAL_FAILURE(addAccount(kBob));
    PeerClient& alice = startPeer(kAlice);
    ASSERT_TRUE(waitUntil([] { return !im::Notifier::I().previewHidden(); }, 10000)) << "Bob's value arrives";
    shown = noticeOf(alice, kBob, QStringLiteral("see you at noon"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->body, QStringLiteral("see you at noon"));
    EXPECT_EQ(notices.chimes(), 1);

    // Back to Alice: her texts hidden again at once.
    ASSERT_TRUE(await(im->switchAccount(kAlice), 30000));
    ASSERT_TRUE(waitUntil([&] { return im->userID() == kAlice && im->ready(); }, 30000));
    shown = noticeOf(*bob, kAlice, QStringLiteral("back at 4711"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->body, hiddenText);
    EXPECT_EQ(notices.chimes(), 1);
}

// A shortcut rebound and a tab shown through their pages act in the
// application's home frame, and both survive a restart.
TEST_F(MeFullStack, ShortcutAndTabBarSetOnTheirPagesActInTheHomeFrame)
{
    realHome = true;
    signIn(qobject_cast<ui::AuthPage*>(app->currentRootPage()), kAlice);
    const auto openMeTab = [&] {
        ASSERT_TRUE(waitUntil([&] { return home() != nullptr; }, 15000));
        const qsizetype at = home()->visibleTabs().indexOf(home::kSettings);
        ASSERT_GE(at, 0);
        ui::home::TabBar* bar = home()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->entryRect(int(at)).center());
        ASSERT_TRUE(waitUntil([&] { return tab() != nullptr && tab()->isVisible(); }, 10000));
    };
    openMeTab();

    // New chat moves from Ctrl+N to Ctrl+K through the recorder.
    auto* chat = openEntry<ui::ChatSettingsPage>(MeEntry::chat);
    ASSERT_NE(chat, nullptr);
    auto* keys = openRow<ui::ShortcutSettingsPage>(chat, "shortcuts");
    ASSERT_NE(keys, nullptr);
    QWidget* newChat = keys->row(QStringLiteral("action-new"));
    ASSERT_NE(newChat, nullptr);
    QTest::mouseClick(newChat, Qt::LeftButton, {}, QPoint(10, newChat->height() / 2));
    ui::ShortcutRecorder* recorder = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (recorder = window->findChild<ui::ShortcutRecorder*>()) && recorder->isVisible(); }, 5000));
    QTest::keyClick(recorder, Qt::Key_K, Qt::ControlModifier);
    QTest::mouseClick(recorder->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        QWidget* row = keys->row(QStringLiteral("action-new"));
        auto* cap = row ? row->findChild<ui::KeyCap*>() : nullptr;
        return cap && cap->text() == comboLabel(QStringLiteral("Mod+K"));
    }, 5000));
    backHome();

    const auto newChatOpensWith = [&](Qt::Key key) {
        ASSERT_TRUE(waitUntil([&] { return home() != nullptr && nav()->depth() == 1; }, 10000));
        QTest::keyClick(home(), Qt::Key_N, Qt::ControlModifier);  // the former binding does nothing
        QTest::keyClick(home(), key, Qt::ControlModifier);
        ASSERT_TRUE(waitUntil([&] { return nav()->topPage() && nav()->topPage()->objectName() == "addFriendPage"; }, 10000));
        EXPECT_EQ(nav()->depth(), 2);
        backHome();
    };
    newChatOpensWith(Qt::Key_K);

    // Contacts shown in the tab bar through the tab page: the frame follows and the server keeps it.
    auto* tabs = openEntry<ui::TabSettingsPage>(MeEntry::tabBar);
    ASSERT_NE(tabs, nullptr);
    ASSERT_NE(tabs->tabSwitch(home::kContacts), nullptr);
    QCheckBox* contacts = tabs->tabSwitch(home::kContacts)->box();
    QTest::mouseClick(contacts, Qt::LeftButton, {}, QPoint(4, contacts->height() / 2));
    ASSERT_TRUE(waitUntil([&] { return home()->visibleTabs().contains(home::kContacts); }, 5000));
    ASSERT_TRUE(waitUntil([&] {
        const QJsonObject envelope = QJsonDocument::fromJson(bizAs(kAlice, "GET", "/tab-prefs").body).object();
        const QJsonObject data = envelope.contains("data") ? envelope.value("data").toObject() : envelope;
        const QJsonObject copy = data.value("prefs").toObject();
        return copy.contains("hidden") && !copy.value("hidden").toArray().contains(QJsonValue("contacts"));
    }, 10000));
    backHome();

    // A restart over the same home folder: both still in force.
    restart();
    ASSERT_TRUE(connectIm());
    ASSERT_TRUE(waitUntil([&] { return home() != nullptr && home()->visibleTabs().contains(home::kContacts); }, 15000));
    newChatOpensWith(Qt::Key_K);
}

} // namespace
} // namespace kesh::test
