// The chat list's tile menu on the real IM stack against the in-process
// development server: pin, mute, mark read and delete reach the server.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QPushButton>
#include <QSqlQuery>
#include <QUuid>

#include "src/api/http_client.h"
#include "src/im/im.h"
#include "src/theme/build_theme.h"
#include "src/ui/home/chats_tab.h"
#include "src/ui/widgets/modal.h"
#include "tests/support/await.h"
#include "tests/support/im_stack.h"
#include "tests/support/listener_events.h"

namespace kesh::test {
namespace {

// The names serve as user ids as well: they key the tokens, the message's receiver and the
// database rows.
const QString kMenuAlice = QStringLiteral("alice");
const QString kMenuBob = QStringLiteral("bob");

// Runs the chat list as Alice, while Bob acts only through HTTP calls. Effects are read in two
// places: the server's database for what arrived, and the client's conversation list for what came
// back. The queries need cid, which the test fills in once Bob's chat exists.
class TileMenuFullStack : public ::testing::Test, protected ImStack {
protected:
    TileMenuFullStack() : ImStack(false) {}

    QWidget* window = nullptr;
    ui::home::ChatsTab* tab = nullptr;
    QString cid;

    void SetUp() override
    {
        // The steps build on each other: accounts first, then the remembered sign-in, then the IM
        // object, its start and its connection. A failed assertion here skips the test body, but
        // TearDown still runs.
        ASSERT_TRUE(prepareStack({kMenuAlice, kMenuBob}));
        remember(kMenuAlice);
        makeIm(imDeps(), true);
        bootIm();
        ASSERT_TRUE(connectIm());
    }

    void TearDown() override
    {
        // The window owns the tab, so deleting it ends the tab while the IM stack it reads from
        // still runs. If the tab was never opened the pointer is null and the delete does nothing.
        delete window;
        stopStack();
    }

    // Bob writes to Alice through the server's IM interface.
    void bobWrites(const QString& text)
    {
        // The text is sent twice, once as a JSON string inside "content" and once as the
        // "textElem" object. Each call makes a new message id, so two calls count as two messages.
        const QJsonObject message{{"clientMsgID", QUuid::createUuid().toString(QUuid::Id128)},
                                  {"contentType", 101},
                                  {"sessionType", 1},
                                  {"recvID", kMenuAlice},
                                  {"content", QString::fromUtf8(QJsonDocument(QJsonObject{{"content", text}})
                                                                    .toJson(QJsonDocument::Compact))},
                                  {"textElem", QJsonObject{{"content", text}}}};
        api::HttpRequest r;
        r.method = "POST";
        r.url = QUrl(server.httpsBase() + "/im-api/msg/send_msg");
        r.headers = {{"token", tokens[kMenuBob].toUtf8()}, {"Content-Type", "application/json"}};
        r.body = QJsonDocument(QJsonObject{{"message", message}}).toJson(QJsonDocument::Compact);
        const api::HttpResponse answer = await(api::sharedHttpClient().send(r));
        ASSERT_EQ(answer.status, 200);
        // A refusal can arrive inside a 200 answer, so the error code in the body is checked as
        // well; the body is printed when it is not 0.
        ASSERT_EQ(QJsonDocument::fromJson(answer.body).object().value("errCode").toInt(), 0)
            << answer.body.toStdString();
    }

    // Looks the chat up afresh on each call and returns a copy, so a result held over a change
    // goes stale. Chats without a user id, such as groups, do not match.
    std::optional<openim::ConversationInfo> chatWithBob() const
    {
        for (const auto& c : im->conversations.value())
            if (c.userID.value_or(QString()) == kMenuBob)
                return c;
        return std::nullopt;
    }

    // Reads the stored settings straight from the database, past any client state. No row gives an
    // empty object, whose "isPinned" equals neither true nor false.
    QJsonObject serverSettings()
    {
        QSqlQuery q(server.server().db());
        q.prepare("SELECT body FROM im_conv_settings WHERE user_id = ? AND conversation_id = ?");
        q.addBindValue(kMenuAlice);
        q.addBindValue(cid);
        EXPECT_TRUE(q.exec());
        return q.next() ? QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object() : QJsonObject();
    }

    // Returns -1 when there is no row yet, which lets the caller compare before and after even if
    // nothing was read before.
    qint64 aliceReadSeq()
    {
        QSqlQuery q(server.server().db());
        q.prepare("SELECT has_read_seq FROM im_user_conv WHERE user_id = ? AND conversation_id = ?");
        q.addBindValue(kMenuAlice);
        q.addBindValue(cid);
        EXPECT_TRUE(q.exec());
        return q.next() ? q.value(0).toLongLong() : -1;
    }

    void openTab()
    {
        window = new QWidget;
        applyTheme(window, buildTheme(Brightness::Light));
        tab = new ui::home::ChatsTab(ui::home::ChatsSource::fromIm(), window);
        window->resize(420, 700);
        window->show();
    }

    // Meant to be called anew for each action, so that the action gets the present pin and mute
    // state. A missing chat is recorded as a failure, but the test goes on with an empty
    // conversation.
    openim::ConversationInfo current()
    {
        const auto c = chatWithBob();
        EXPECT_TRUE(c.has_value());
        return c.value_or(openim::ConversationInfo{});
    }
};

TEST_F(TileMenuFullStack, PinMuteReadAndDeleteReachTheServer)
{
    bobWrites(QStringLiteral("hello alice"));
    bobWrites(QStringLiteral("are you there?"));
    // Bob's messages reach Alice's client asynchronously, so the test waits until both are counted
    // as unread before it opens the tab.
    ASSERT_TRUE(waitUntil([&] { return chatWithBob() && chatWithBob()->unreadCount.value_or(0) == 2; }, 30000));
    cid = chatWithBob()->conversationID.value_or(QString());
    openTab();
    ASSERT_TRUE(waitUntil([&] { return tab->model()->rowCount() == 1; }, 10000));

    // The menu of an unread, unpinned, unmuted chat.
    QStringList values;
    for (const auto& e : tab->menuEntries(0))
        values << e.value;
    // The order is checked too, since this is the order of the entries in the menu.
    EXPECT_EQ(values, (QStringList{"pin", "mute", "read", "folders", "hide"}));

    await(tab->act("pin", current()), 30000);
    // No wait is needed here: the server must already hold the setting when the action's task has
    // finished.
    EXPECT_EQ(serverSettings().value("isPinned"), QJsonValue(true));
    // The client's own list may lag behind the server. Without this wait the next call could pass
    // a chat that still looks unpinned, and "pin" would not undo itself.
    ASSERT_TRUE(waitUntil([&] { return current().isPinned.value_or(false); }, 10000));
    await(tab->act("pin", current()), 30000);
    EXPECT_EQ(serverSettings().value("isPinned"), QJsonValue(false));

    await(tab->act("mute", current()), 30000);
    // 2 is the muted value and 0 the normal one; the same entry switches between them.
    EXPECT_EQ(serverSettings().value("recvMsgOpt").toInt(), 2);
    ASSERT_TRUE(waitUntil([&] { return current().recvMsgOpt.value_or(0) == 2; }, 10000));
    await(tab->act("mute", current()), 30000);
    EXPECT_EQ(serverSettings().value("recvMsgOpt").toInt(), 0);

    const qint64 before = aliceReadSeq();
    await(tab->act("read", current()), 30000);
    EXPECT_GT(aliceReadSeq(), before);
    // Bob sent two messages, so reading the chat moves the mark to 2.
    EXPECT_EQ(aliceReadSeq(), 2);
    // The fallback is -1 so that a missing count does not pass for zero.
    ASSERT_TRUE(waitUntil([&] { return current().unreadCount.value_or(-1) == 0; }, 10000));

    // Deleting asks first; a cancel keeps the chat.
    const auto answer = [&](bool yes) {
        // Polls for the dialog, because it may appear only after the event loop has run, then
        // presses one of its buttons. An assertion failing in here leaves only the lambda, not the
        // test.
        ui::ModalDialog* dlg = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (dlg = window->findChild<ui::ModalDialog*>("confirmDialog")) != nullptr; }, 5000));
        dlg->findChild<QPushButton*>(yes ? "okButton" : "cancelButton")->click();
    };
    // The task is kept and awaited only after the click: it cannot finish until the dialog is
    // answered, so awaiting it first would block.
    auto keeping = tab->act("hide", current());
    answer(false);
    await(std::move(keeping), 30000);
    EXPECT_TRUE(chatWithBob().has_value());
    auto hiding = tab->act("hide", current());
    answer(true);
    await(std::move(hiding), 30000);
    // Deletion is confirmed through the client's conversation list, and the tab's model must have
    // followed by then.
    ASSERT_TRUE(waitUntil([&] { return !chatWithBob().has_value(); }, 10000));
    EXPECT_EQ(tab->model()->rowCount(), 0);
}

} // namespace
} // namespace kesh::test
