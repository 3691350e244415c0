// A channel post's comments over the whole stack: alice, signed in through the
// sign-in page and subscribed to bob's channel, sees his post in the channel
// chat, opens its comments from the post's comment link and comments; bob's
// statistics count it and her chat's tail shows it when she comes back. A post
// bob schedules appears in her chat once the server's clock passes its time.
#include "tests/ui_chat/chat_fullstack_fixture.h"

#include <QDateTime>

#include "server/channels/channels_module.h"
#include "src/im/channels/channel_host.h"
#include "src/ui/chat/chat_channel.h"
#include "src/ui/chat/chat_channel_wiring.h"
#include "src/ui/chat/chat_comments_route.h"
#include "src/ui/chat/chat_page_hooks.h"
#include "src/ui/groups/channel_post_card.h"
#include "src/ui/groups/comment_feed.h"
#include "src/ui/groups/comments_page.h"
#include "src/ui/widgets/nav.h"
#include "tests/ui_chat_channel/tail_taps.h"

namespace kesh::test {
namespace {

using namespace ui::groups;

class ChannelCommentsFullStackUi : public ChatFullStack {
protected:
    void SetUp() override
    {
        ChatFullStack::SetUp();
        if (HasFatalFailure())
            return;
        // As the application wires them: chats by target and the comments route.
        setConversationFinder([](ChatTarget target) -> QCoro::Task<Conversation> {
            auto finding = im::Im::I().conversationFor(target.groupID.isEmpty() ? std::nullopt : std::optional(target.groupID),
                                                       target.userID.isEmpty() ? std::nullopt : std::optional(target.userID));
            const openim::ConversationInfo c = co_await std::move(finding);
            co_return Conversation{c.conversationID.value_or(QString()), QVariant(c.toJson())};
        });
        chat::installCommentsRoute();
        // The application's stores serve the process-wide channel book (the fixture's stores keep their own).
        channels::ClientChannelHost::Parts parts;
        parts.biz = &im->biz();
        channels::ChannelBook::I().setHost(std::make_shared<channels::ClientChannelHost>(parts));
    }
    void TearDown() override
    {
        channels::ChannelBook::I().setHost(nullptr);
        chat::defaultChatHooks().openComments = nullptr;
        setConversationFinder({});
        server.server().setClock(nullptr);
        ChatFullStack::TearDown();
    }

    QJsonObject commentsBiz(const QString& user, const QByteArray& method, const QString& path, const QJsonObject& body = {})
    {
        const api::HttpResponse r = bizAs(user, method, path, body);
        EXPECT_EQ(r.status, 200) << method.toStdString() << " " << path.toStdString() << ": " << r.body.toStdString();
        return QJsonDocument::fromJson(r.body).object();
    }
};

TEST_F(ChannelCommentsFullStackUi, ACommentFromTheChatReachesTheAuthorAndAScheduledPostArrivesWhenDue)
{
    ASSERT_NO_FATAL_FAILURE(signInThroughThePage());
    peer = &startPeer(chatBob);
    ASSERT_FALSE(HasFailure());
    const QString gid = commentsBiz(chatBob, "POST", QStringLiteral("/channels"),
                                    {{"name", "Ferry times"}, {"public", true}, {"username", "ferry_times"}})
                            .value("id")
                            .toString();
    ASSERT_FALSE(gid.isEmpty());
    commentsBiz(chatAlice, "POST", "/channels/" + gid + "/subscribe");
    const QString postID = peer->sendText(QStringLiteral("The morning ferry runs late today"), QString(), gid);
    ASSERT_FALSE(postID.isEmpty());

    // alice opens the channel's chat; the post shows with its comment link.
    auto opening = ui::openChat(topPage(), {QString(), gid});
    chat::ChatPage* chat = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        chat = qobject_cast<chat::ChatPage*>(topPage());
        return chat && chat->state().conv().groupID.value_or(QString()) == gid;
    }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(*chat, QStringLiteral("The morning ferry runs late today")); }, 30000));
    ui::message::TimelineView& list = *chat->layoutView().list();
    std::shared_ptr<const ui::message::RowLayout> row;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        row = postTailLayout(list, postID);
        return row && row->tail->commentLinkRect.has_value();
    }, 30000)) << "no comment link under the post";
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      list.rowRect(postID).topLeft() + (row->tailOrigin + row->tail->commentLinkRect->center()).toPoint());

    // The comments page: the post as a card, comments open to a subscriber.
    CommentsPage* comments = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (comments = qobject_cast<CommentsPage*>(topPage())) && comments->loaded(); },
                                30000));
    EXPECT_TRUE(comments->open());
    EXPECT_GT(comments->role(), 0);
    auto* card = comments->findChild<ChannelPostCard*>("postCard");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->findChild<QLabel*>("postText")->accessibleName(), QStringLiteral("The morning ferry runs late today"));
    EXPECT_NE(comments->findChild<QLabel*>("commentsEmpty"), nullptr);
    auto* field = comments->findChild<QPlainTextEdit*>("commentField");
    ASSERT_TRUE(field && field->isVisible());
    QTest::keyClicks(field, QStringLiteral("Thanks for the warning"));
    comments->findChild<QPushButton*>("send")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return comments->feed().rowCount() == 1 && !comments->sending(); }, 30000));
    EXPECT_EQ(comments->feed().comments().first().text, QStringLiteral("Thanks for the warning"));

    // bob's statistics count alice's comment and show it as the latest.
    const qint64 seq = card->post().seq.value_or(0);
    ASSERT_GT(seq, 0);
    const QJsonObject stat = commentsBiz(chatBob, "GET", "/channels/" + gid + "/stats?seqs=" + QString::number(seq))
                                 .value("stats")
                                 .toObject()
                                 .value(QString::number(seq))
                                 .toObject();
    EXPECT_EQ(stat.value("comments").toInt(), 1);
    EXPECT_EQ(stat.value("latest").toArray().first().toObject().value("text").toString(), QStringLiteral("Thanks for the warning"));

    // Back in the chat, the closed page's refresh brings the count to the post's tail.
    app->rootNavigator()->pop();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto s = chat->wiring().channel()->channel().statOf(seq);
        return topPage() == chat && s && s->comments == 1;
    }, 30000));

    // bob schedules a post for an hour from now; nothing arrives before its time.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString at = QDateTime::fromMSecsSinceEpoch(now + 3600 * 1000, Qt::UTC).toString(Qt::ISODateWithMs);
    commentsBiz(chatBob, "POST", "/channels/" + gid + "/scheduled",
                {{"at", at}, {"contentType", 101}, {"content", QJsonObject{{"content", "Evening ferry back on time"}}},
                 {"pushText", "Evening ferry back on time"}});
    auto* module = server.server().findChild<devserver::ChannelsModule*>();
    ASSERT_NE(module, nullptr);
    module->sendDue();
    EXPECT_EQ(commentsBiz(chatBob, "GET", "/channels/" + gid + "/scheduled").value("scheduled").toArray().first().toObject()
                  .value("status").toString(),
              QStringLiteral("pending"));
    EXPECT_FALSE(shows(*chat, QStringLiteral("Evening ferry back on time")));
    // The server's clock passes the time: the post is published and reaches alice's chat.
    server.server().setClock([now] { return now + 3601 * 1000; });
    module->sendDue();
    EXPECT_EQ(commentsBiz(chatBob, "GET", "/channels/" + gid + "/scheduled").value("scheduled").toArray().first().toObject()
                  .value("status").toString(),
              QStringLiteral("sent"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shows(*chat, QStringLiteral("Evening ferry back on time")); }, 30000));
}

} // namespace
} // namespace kesh::test
