// The chat page over the whole stack: sign-in through the real sign-in page
// against the in-process development server, the real IM service and core,
// and bob in a peer process.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QJsonObject>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QMimeData>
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

using namespace kesh;
using namespace kesh::test;
using namespace kesh::ui;

namespace {

namespace ev = openim::events;

const QString chatAlice = QStringLiteral("alice");
const QString chatBob = QStringLiteral("bob");

QCoro::Task<> nothing()
{
    co_return;
}

QCoro::Task<std::optional<Conversation>> findConversation(QString id)
{
    for (const auto& c : im::Im::I().conversations())
        if (c.conversationID.value_or(QString()) == id)
            co_return Conversation{id, QVariant(c.toJson())};
    co_return std::nullopt;
}

// Whether a text is a row of the page's timeline.
bool shows(chat::ChatPage& page, const QString& text)
{
    const message::TimelineModel& model = *page.layoutView().model();
    for (int i = 0; i < model.rowCount(); ++i) {
        const auto& m = model.rowAt(i)->message;
        if (m.textElem && m.textElem->content == text)
            return true;
    }
    return false;
}

class ChatFullStack : public ::testing::Test, protected ImStack {
protected:
    // The process-wide stores and the service's per-account ones, as the
    // application installs them.
    channels::ChannelBook book;
    im::Moments moments;
    folders::Folders folders;
    admins::GroupAdmins admins;
    std::unique_ptr<im::ImStores> stores;
    Observable<QString> userID;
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
        a.email = QStringLiteral("alice@example.com");
        // The client sends the MD5 of the password; the server keeps a hash of that.
        a.passwordHash = devserver::hashPassword(QString::fromLatin1(
            QCryptographicHash::hash(QByteArrayLiteral("secret1"), QCryptographicHash::Md5).toHex()));
        ASSERT_TRUE(accounts.insert(a));

        makeIm(imDeps(), true);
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
        api::AppConfig::I().reset();
        setChatPageFactory([](const Conversation& c) -> QWidget* {
            return new chat::ChatPage(openim::ConversationInfo::fromJson(c.record.toJsonObject()));
        });

        window = new QWidget;
        applyTheme(window, buildTheme(Brightness::Light));
        window->resize(520, 820);
        AppServices s;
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
        app->resize(window->size());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    void TearDown() override
    {
        peers.clear();
        delete window;
        setChatPageFactory({});
        // The core ends before the stores, the stores before the service.
        stopIm(im.get());
        stores.reset();
        im::Im::setInstanceForTesting(nullptr);
        im.reset();
        setAuthDeps(AuthDeps{});
    }

    bool atHome() const { return app->currentRootPage() && app->currentRootPage()->objectName() == "home"; }

    // alice signs in through the sign-in page and waits until the service is ready.
    void signInThroughThePage();
    // Opens the conversation and waits for its page.
    chat::ChatPage* openChat(const QString& cid)
    {
        auto opening = app->openConversation(cid);
        chat::ChatPage* page = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            page = qobject_cast<chat::ChatPage*>(app->rootNavigator()->topPage());
            return page != nullptr;
        }, 30000));
        return page;
    }
};

void ChatFullStack::signInThroughThePage()
{
    ASSERT_TRUE(QTest::qWaitFor([] { return api::AppConfig::I().lastLoadMs() > 0; }, 10000));
    auto* signIn = qobject_cast<AuthPage*>(app->currentRootPage());
    ASSERT_NE(signIn, nullptr);
    if (signIn->mode() != AuthPage::Mode::password)
        signIn->findChild<QPushButton*>(QStringLiteral("mode-password"))->click();
    ASSERT_EQ(signIn->mode(), AuthPage::Mode::password);
    signIn->accountField()->setText(QStringLiteral("alice@example.com"));
    signIn->passwordField()->setText(QStringLiteral("secret1"));
    auto submitting = signIn->submit();
    // Toasts seen meanwhile, for a failure's message.
    QSet<QString> toasts;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            for (ToastBubble* b : top->findChildren<ToastBubble*>())
                toasts.insert(b->text());
        return atHome();
    }, 30000)) << [&] {
        QStringList shown(toasts.begin(), toasts.end());
        shown << QStringLiteral("busy %1 signed in %2 step %3")
                     .arg(signIn->busy())
                     .arg(im->signedIn())
                     .arg(signIn->step().has_value());
        return shown.join(QStringLiteral(" | ")).toStdString();
    }();
    ASSERT_TRUE(QTest::qWaitFor([&] { return im->ready(); }, 30000));
}

} // namespace

TEST_F(ChatFullStack, SignedInThroughThePageAUserReadsAndAnswersAPeerInTheChat)
{
    ASSERT_NO_FATAL_FAILURE(signInThroughThePage());
    peer = &startPeer(chatBob);
    ASSERT_FALSE(HasFailure());
    peer->sendText(QStringLiteral("are you there?"), chatAlice);
    const QString cid = QStringLiteral("si_alice_bob");
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(await(findConversation(cid))); }, 30000));

    chat::ChatPage* page = openChat(cid);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(*page, QStringLiteral("are you there?")); }, 30000));

    // A live message while the page is open.
    peer->sendText(QStringLiteral("hello?"), chatAlice);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(*page, QStringLiteral("hello?")); }, 30000));

    // The composer in the page's bottom bar sends with the return key.
    composer::Composer* composer = page->wiring().composer();
    ASSERT_NE(composer, nullptr);
    ASSERT_EQ(page->layoutView().bottomBar()->currentWidget(), composer);
    QTextEdit* field = composer->field();
    field->setFocus();
    // Typing tells bob; emptying the field takes it back.
    const auto typingFrom = [](const QString& action) {
        return [action](const QJsonValue& v) {
            return v.toObject().value("customElem").toObject().value("data").toString().contains(
                QStringLiteral(R"("action":"%1")").arg(action));
        };
    };
    QTest::keyClicks(field, QStringLiteral("n"));
    ASSERT_TRUE(peer->waitEvent(ev::RecvOnlineOnlyMessage, typingFrom(QStringLiteral("typing"))).has_value());
    QTest::keyClick(field, Qt::Key_Backspace);
    ASSERT_TRUE(peer->waitEvent(ev::RecvOnlineOnlyMessage, typingFrom(QStringLiteral("cancel"))).has_value());
    // bob typing shows in the title until his message arrives.
    const QJsonObject bobTyping =
        peer->create(QStringLiteral("create_custom_message"), {R"({"type":"kesh.typing","action":"typing"})", "", ""});
    EXPECT_TRUE(peer->call(QStringLiteral("send_message"), {bobTyping, chatAlice, QString(), QString(), 1}).ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return im->typing.of(cid).has_value(); }, 10000));
    peer->clearEvents();

    QTest::keyClicks(field, QStringLiteral("yes, here"));
    ASSERT_TRUE(peer->waitEvent(ev::RecvOnlineOnlyMessage, typingFrom(QStringLiteral("typing"))).has_value());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(shows(*page, QStringLiteral("yes, here")) ||
                QTest::qWaitFor([&] { return shows(*page, QStringLiteral("yes, here")); }, 10000));
    const auto arrived = peer->waitEvent(ev::RecvNewMessage, [](const QJsonValue& v) {
        return v.toObject().value("textElem").toObject().value("content").toString() == QStringLiteral("yes, here");
    });
    ASSERT_TRUE(arrived.has_value());
    // The page shows the sent copy once the server has it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->state().messages.last().status.value_or(0) == 2; }, 30000));
    EXPECT_TRUE(composer->text().isEmpty());
    // The sent message ended the typing itself: no cancel followed it.
    EXPECT_EQ(peer->countEvents(ev::RecvOnlineOnlyMessage, typingFrom(QStringLiteral("cancel"))), 0);

    // A sticker picked in the emoji panel goes out at once and becomes recent.
    composer->toggleEmoji();
    ASSERT_NE(composer->emojiPanel(), nullptr);
    message::StickerGrid* grid = nullptr;
    for (int i = 0; i < composer->emojiPanel()->stickerTabs() && !grid; ++i) {
        auto* g = qobject_cast<message::StickerGrid*>(composer->emojiPanel()->page(i));
        if (g && !g->tiles().isEmpty())
            grid = g;
    }
    ASSERT_NE(grid, nullptr);
    const im::Sticker sticker = grid->tiles().first()->sticker();
    QTest::mouseClick(grid->tiles().first(), Qt::LeftButton);
    const auto stickerArrived = peer->waitEvent(ev::RecvNewMessage, [&](const QJsonValue& v) {
        return v.toObject().value("ex").toString().contains(sticker.key());
    });
    EXPECT_TRUE(stickerArrived.has_value());
    EXPECT_EQ(im::parseRecent(store->getString(QStringLiteral("stickerRecent"))).value(0), sticker);

    // A picture dropped on the page goes through the send preview.
    const QString photo = dir.filePath("dropped.png");
    QImage image(48, 32, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(photo));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(photo)});
    chat::DropArea* area = page->wiring().dropArea();
    const QPoint at = area->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &drop);
    pick::SendPreview* preview = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (preview = page->findChild<pick::SendPreview*>()) != nullptr; }, 10000));
    auto* send = preview->findChild<QPushButton*>(QStringLiteral("preview-send"));
    ASSERT_NE(send, nullptr);
    QTest::mouseClick(send, Qt::LeftButton);
    const auto pictureArrived = peer->waitEvent(ev::RecvNewMessage, [](const QJsonValue& v) {
        return v.toObject().value("contentType").toInt() == 102;
    });
    ASSERT_TRUE(pictureArrived.has_value());
    EXPECT_TRUE(pictureArrived->json().toObject().value("pictureElem").toObject().contains("sourcePicture"));
}

// The map of a live share opened from the chat's banner draws the server's
// tiles, which the server draws only for its signed-in users.
TEST_F(ChatFullStack, TheLiveMapOpenedFromTheChatShowsTheServersTiles)
{
    ASSERT_NO_FATAL_FAILURE(signInThroughThePage());
    const api::HttpResponse invited = bizAs(chatBob, "POST", "/live-shares", {{"peer", chatAlice}, {"minutes", 15}});
    ASSERT_EQ(invited.status, 200) << invited.body.constData();
    const QString share = QJsonDocument::fromJson(invited.body).object().value("id").toString();
    ASSERT_EQ(bizAs(chatAlice, "POST", "/live-shares/" + share + "/accept").status, 200);
    await(im->storeRefs.live->refresh());
    peer = &startPeer(chatBob);
    ASSERT_FALSE(HasFailure());
    peer->sendText(QStringLiteral("see me?"), chatAlice);
    const QString cid = QStringLiteral("si_alice_bob");
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(await(findConversation(cid))); }, 30000));

    chat::ChatPage* page = openChat(cid);
    ASSERT_NE(page, nullptr);
    QWidget* banner = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (banner = page->findChild<QWidget*>(QStringLiteral("liveBanner"))) != nullptr; },
                                30000));
    QTest::mouseClick(banner, Qt::LeftButton);
    viewer::LiveMapPage* map = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        map = qobject_cast<viewer::LiveMapPage*>(app->rootNavigator()->topPage());
        return map != nullptr;
    }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return map->map()->isReady(); }, 10000));
    const QList<kesh::map::TileKey> wanted = map->map()->visibleTiles();
    ASSERT_FALSE(wanted.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return std::all_of(wanted.begin(), wanted.end(), [&](const kesh::map::TileKey& k) { return map->map()->tiles().tile(k); });
    }, 30000));
}
