// The chat page over the whole stack: sign-in through the real sign-in page
// against the in-process development server, the real IM service and core,
// and bob in a peer process.
#include "tests/ui_chat/chat_fullstack_fixture.h"

using namespace kesh;
using namespace kesh::test;
using namespace kesh::ui;

namespace {
namespace ev = openim::events;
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
