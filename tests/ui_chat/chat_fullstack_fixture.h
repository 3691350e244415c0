/*
 * Starts a development server, an IM service and the application window for each test, then takes
 * them down again in dependency order. SetUp leaves the window with nobody signed in; a test calls
 * signInThroughThePage() first, has a peer write, and waits until findConversation() sees the
 * conversation before openChat() shows it. The chat page comes from a factory that SetUp installs,
 * fed with the record findConversation() returns. Waiting is done by polling with the event loop
 * running, since the server, core and pages make progress through it.
 */
#pragma once

// The whole stack with the real sign-in page: the in-process development
// server, the real IM service and core, the application root with a plain
// home page, and peers in their own processes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QJsonObject>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QMimeData>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTextEdit>
#include <QUrl>
#include <QLineEdit>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include "openim/core/listener_events.h"
#include "server/account/account_store.h"
#include "server/account/password_hash.h"
#include "src/api/app_config.h"
#include "src/desktop/openim/desktop_im_binding.h"
#include "src/im/im.h"
#include "src/im/admins/group_admins.h"
#include "src/im/channels/channel_book.h"
#include "src/im/folders/folders.h"
#include "src/im/live/device_readers.h"
#include "src/im/live/live_shares.h"
#include "src/im/moments/moments.h"
#include "src/im/wiring/im_stores.h"
#include "src/platform/credential_store.h"
#include "src/platform/preferences.h"
#include "src/session/session_store.h"
#include "src/theme/build_theme.h"
#include "src/ui/app/renka_app.h"
#include "src/ui/auth/auth_deps.h"
#include "src/ui/auth/auth_page.h"
#include "src/ui/chat/chat_layout.h"
#include "src/ui/chat/chat_page.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/chat/chat_page_wiring.h"
#include "src/ui/composer/composer.h"
#include "src/ui/chat/drop_files.h"
#include "src/ui/viewer/live_map_page.h"
#include "src/ui/composer/emoji_panel.h"
#include "src/ui/pick/send_preview.h"
#include "src/im/stickers/stickers.h"
#include "src/ui/message/sticker_views.h"
#include "src/ui/map/map_view.h"
#include "src/ui/message/timeline_model.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/split.h"
#include "src/ui/widgets/toast.h"
#include "tests/fullstack/peer_client.h"
#include "tests/support/await.h"
#include "tests/ui_chat/live_fixture.h"
#include "tests/support/im_stack.h"

namespace kesh::test {

using namespace kesh::ui;

class ChatFullStack : public ::testing::Test, protected ImStack {
protected:
    static inline const QString chatAlice = QStringLiteral("alice");
    static inline const QString chatBob = QStringLiteral("bob");

    static QCoro::Task<> nothing()
    {
        co_return;
    }

    // Looks once at the conversations the service holds now and does not wait, so callers poll it.
    // The JSON record is what the chat page factory in SetUp turns back into a ConversationInfo.
    static QCoro::Task<std::optional<Conversation>> findConversation(QString id)
    {
        for (const auto& c : im::Im::I().conversations())
            if (c.conversationID.value_or(QString()) == id)
                co_return Conversation{id, QVariant(c.toJson())};
        co_return std::nullopt;
    }

    // Whether a text is a row of the page's timeline.
    static bool shows(chat::ChatPage& page, const QString& text)
    {
        // The match is exact and covers the model's rows, whether or not they are scrolled into
        // view. Messages without a text element are passed over.
        const message::TimelineModel& model = *page.layoutView().model();
        for (int i = 0; i < model.rowCount(); ++i) {
            const auto& m = model.rowAt(i)->message;
            if (m.textElem && m.textElem->content == text)
                return true;
        }
        return false;
    }

    // The process-wide stores and the service's per-account ones, as the
    // application installs them.
    channels::ChannelBook book;
    im::Moments moments;
    folders::Folders folders;
    admins::GroupAdmins admins;
    // Built on the service and on pointers to the four objects above, so TearDown releases it
    // while they all still exist.
    std::unique_ptr<im::ImStores> stores;
    Observable<QString> userID;
    // The window is the only one of these three deleted by hand: the app is its child and goes
    // with it, and the peer merely points at what startPeer() returned.
    QWidget* window = nullptr;
    RenkaApp* app = nullptr;
    PeerClient* peer = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(prepareStack({chatAlice, chatBob}));
        devserver::AccountStore accounts(server.server());
        ASSERT_TRUE(accounts.createSchema());
        devserver::Account a;
        a.userId = chatAlice;
        // The e-mail and password must match the ones signInThroughThePage() enters.
        a.email = QStringLiteral("alice@example.com");
        // The client sends the MD5 of the password; the server keeps a hash of that.
        a.passwordHash = devserver::hashPassword(QString::fromLatin1(
            QCryptographicHash::hash(QByteArrayLiteral("secret1"), QCryptographicHash::Md5).toHex()));
        ASSERT_TRUE(accounts.insert(a));

        makeIm(imDeps(), true);
        // Signing out needs nothing more here, so the hook answers with a task that is already
        // finished.
        im->onSignedOut = [](std::optional<QString>) { return nothing(); };
        bootIm();
        im::ImStores::Deps wiring;
        wiring.channelBook = &book;
        wiring.moments = &moments;
        wiring.folders = &folders;
        wiring.admins = &admins;
        wiring.position = std::make_shared<NoPosition>();
        wiring.battery = std::make_shared<NoBattery>();
        stores = std::make_unique<im::ImStores>(*im, wiring);
        setAuthDeps(defaultAuthDeps());
        // Reset before the sign-in page exists, because signInThroughThePage() takes a
        // lastLoadMs() above zero as the sign that the options have loaded.
        api::AppConfig::I().reset();
        // The factory is process-wide, so TearDown has to clear it. Pages are returned without a
        // parent, leaving the caller to place them.
        setChatPageFactory([](const Conversation& c) -> QWidget* {
            return new chat::ChatPage(openim::ConversationInfo::fromJson(c.record.toJsonObject()));
        });

        window = new QWidget;
        applyTheme(window, buildTheme(Brightness::Light));
        window->resize(520, 820);
        AppServices s;
        // The app keeps pointers into the service and this fixture, which is why the window is
        // deleted before either goes.
        s.signedIn = &im->signedIn;
        s.userID = &userID;
        s.untilReady = [] { return im::Im::I().untilReady(); };
        s.findConversation = &findConversation;
        s.authPage = [](std::optional<QString> reason, QWidget* parent) -> QWidget* {
            return new AuthPage(std::move(reason), false, {}, parent);
        };
        s.homePage = [](QString, QWidget* parent) -> QWidget* {
            auto* home = new QLabel(QStringLiteral("home"), parent);
            home->setObjectName(QStringLiteral("home"));
            return home;
        };
        app = new RenkaApp(std::move(s), *prefs, [] { return qint64(100000000000); }, window);
        // No layout ties the app to the window, so the size is copied once, before showing.
        app->resize(window->size());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    void TearDown() override
    {
        // Peers go first. The window follows, taking the app and its pages while the service and
        // stores they use are still there.
        peers.clear();
        delete window;
        setChatPageFactory({});
        // The core ends before the stores, the stores before the service.
        stopIm(im.get());
        stores.reset();
        // Cleared before the service is freed, so that Im::I() cannot hand out a dangling pointer.
        im::Im::setInstanceForTesting(nullptr);
        im.reset();
        setAuthDeps(AuthDeps{});
    }

    // False while there is no root page. The name is the one the homePage factory in SetUp gives
    // its label.
    bool atHome() const { return app->currentRootPage() && app->currentRootPage()->objectName() == "home"; }

    // alice and bob as friends on the server.
    void befriendAliceAndBob()
    {
        QSqlQuery q(server.server().db());
        // Friendship is stored once per direction, so two rows are written: alice owning bob, then
        // bob owning alice.
        for (const auto& [a, b] : {std::pair{chatAlice, chatBob}, std::pair{chatBob, chatAlice}}) {
            q.prepare(QStringLiteral("INSERT INTO im_friends (owner_id, friend_id, create_time) VALUES (?, ?, 1)"));
            q.addBindValue(a);
            q.addBindValue(b);
            ASSERT_TRUE(q.exec());
        }
    }
    QWidget* topPage() const { return app->rootNavigator()->topPage(); }
    // The page of type W once it is on top, or null.
    template <typename W>
    W* waitTop(int ms = 30000) const
    {
        // Each poll assigns the cast's result, so a timeout leaves null and the wait's own result
        // can be ignored. Callers must check for null.
        W* page = nullptr;
        (void)QTest::qWaitFor([&] { return (page = qobject_cast<W*>(topPage())) != nullptr; }, ms);
        return page;
    }

    // alice signs in through the sign-in page and waits until the service is ready.
    void signInThroughThePage();
    // Opens the conversation and waits for its page.
    chat::ChatPage* openChat(const QString& cid)
    {
        // The task is kept but not awaited, because the wait below runs the events that bring the
        // page up.
        auto opening = app->openConversation(cid);
        chat::ChatPage* page = nullptr;
        // An ASSERT cannot be used in a function that returns a value. On a timeout this records
        // the failure and returns null, so callers check the page.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            page = qobject_cast<chat::ChatPage*>(app->rootNavigator()->topPage());
            return page != nullptr;
        }, 30000));
        return page;
    }
};

// A failed ASSERT leaves only this function, so tests wrap the call in ASSERT_NO_FATAL_FAILURE to
// stop as well.
inline void ChatFullStack::signInThroughThePage()
{
    ASSERT_TRUE(QTest::qWaitFor([] { return api::AppConfig::I().lastLoadMs() > 0; }, 10000));
    auto* signIn = qobject_cast<AuthPage*>(app->currentRootPage());
    ASSERT_NE(signIn, nullptr);
    // The page may open in another mode; the button is clicked only then, and the check after it
    // confirms the switch.
    if (signIn->mode() != AuthPage::Mode::password)
        signIn->findChild<QPushButton*>(QStringLiteral("mode-password"))->click();
    ASSERT_EQ(signIn->mode(), AuthPage::Mode::password);
    signIn->accountField()->setText(QStringLiteral("alice@example.com"));
    signIn->passwordField()->setText(QStringLiteral("secret1"));
    auto submitting = signIn->submit();
    // Toasts seen meanwhile, for a failure's message.
    QSet<QString> toasts;
    // Toasts are gathered on every poll because one may be gone by the time the wait gives up. The
    // set keeps a text once, however many polls see it.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            for (ToastBubble* b : top->findChildren<ToastBubble*>())
                toasts.insert(b->text());
        return atHome();
    }, 30000)) << [&] {
        // This runs only if the wait failed. It joins the toasts seen with the page's state, for
        // example "busy 1 signed in 0 step 0".
        QStringList shown(toasts.begin(), toasts.end());
        shown << QStringLiteral("busy %1 signed in %2 step %3")
                     .arg(signIn->busy())
                     .arg(im->signedIn())
                     .arg(signIn->step().has_value());
        return shown.join(QStringLiteral(" | ")).toStdString();
    }();
    // The home page can appear before the service is ready, so readiness gets a wait of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return im->ready(); }, 30000));
}

} // namespace kesh::test
