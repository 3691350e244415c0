// A channel's chat page over the real IM stack: bob owns a channel and posts,
// alice subscribes and reads it. Her page reports what she saw (counted once
// per viewer on the server), the statistics fill the post tails, and her
// reactions to a post and to a latest comment reach the server and come back
// in the statistics.
#include "tests/ui_chat_stack/chat_stack_fixture.h"

#include <QSqlQuery>

#include "src/im/channels/channel_book.h"
#include "src/im/channels/channel_host.h"
#include "src/im/channels/view_batcher.h"
#include "src/ui/chat/chat_channel.h"
#include "src/ui/chat/chat_channel_wiring.h"
#include "src/ui/chat/chat_extras.h"
#include "src/ui/chat/chat_extras_host.h"
#include "tests/ui_chat_channel/tail_taps.h"

namespace kesh::test {
namespace {

const QString kStackFire = QStringLiteral("🔥");
const QString kStackThumb = QStringLiteral("👍");

class ChannelStackTest : public ChatPageStack {
protected:
    QString groupID;
    QStringList posts; // client ids, oldest first
    QList<qint64> postSeqs;

    void SetUp() override
    {
        ChatPageStack::SetUp();
        if (HasFatalFailure())
            return;
        // The channel settings come through the process-wide book, as in the application.
        channels::ClientChannelHost::Parts parts;
        parts.biz = &im->biz();
        channels::ChannelBook::I().setHost(std::make_shared<channels::ClientChannelHost>(parts));
    }

    void TearDown() override
    {
        channels::ChannelBook::I().setHost(nullptr);
        ChatPageStack::TearDown();
    }

    QJsonObject bizJson(const QString& user, const QByteArray& method, const QString& path, const QJsonObject& body = {})
    {
        const api::HttpResponse r = bizAs(user, method, path, body);
        EXPECT_EQ(r.status, 200) << method.toStdString() << " " << path.toStdString() << ": " << r.body.toStdString();
        return QJsonDocument::fromJson(r.body).object();
    }

    // The statistics of one post as the server gives them to user.
    QJsonObject serverStat(const QString& user, qint64 seq)
    {
        const QJsonObject stats = bizJson(user, "GET", "/channels/" + groupID + "/stats?seqs=" + QString::number(seq));
        return stats.value("stats").toObject().value(QString::number(seq)).toObject();
    }

    // bob's public channel with alice subscribed and three posts of bob's.
    void makeChannel()
    {
        groupID = bizJson(kStackBob, "POST", "/channels",
                          QJsonObject{{"name", "Trail News"}, {"public", true}, {"username", "trailnews"}})
                      .value("id")
                      .toString();
        ASSERT_FALSE(groupID.isEmpty());
        bizJson(kStackAlice, "POST", "/channels/" + groupID + "/subscribe");
        for (const char* text : {"Ridge path is dry again", "Weekend pick: the river loop", "Upper loop closes Monday"})
            posts << bob->sendText(QString::fromUtf8(text), {}, groupID);
        ASSERT_FALSE(HasFailure());
        const QJsonArray history = bob->history("sg_" + groupID);
        for (const QString& id : posts)
            for (const QJsonValue& v : history)
                if (v.toObject().value("clientMsgID").toString() == id)
                    postSeqs << v.toObject().value("seq").toInteger();
        ASSERT_EQ(postSeqs.size(), 3);
        ASSERT_GT(postSeqs.first(), 0);
    }

    std::optional<openim::ConversationInfo> channelRecord()
    {
        for (const openim::ConversationInfo& c : im->conversations())
            if (c.conversationID.value_or(QString()) == "sg_" + groupID)
                return c;
        return std::nullopt;
    }

    std::unique_ptr<ui::chat::ChatPage> openChannelPage()
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return channelRecord().has_value(); }, 30000)) << "the channel is not listed";
        ui::chat::ChatDeps deps = ui::chat::ChatDeps::fromIm(*im);
        deps.inFront = [this] { return front; };
        deps.reports = &reports;
        auto page = std::make_unique<ui::chat::ChatPage>(channelRecord().value_or(openim::ConversationInfo{}), deps);
        page->resize(480, 900);
        page->show();
        return page;
    }

    static ui::chat::ChatChannel& channelOf(ui::chat::ChatPage& page) { return page.wiring().channel()->channel(); }

    // The tail input the page's row of a post draws.
    static const ui::post::PostTailInput* tailOf(ui::chat::ChatPage& page, const QString& id)
    {
        page.state().flush();
        const ui::message::TimelineModel& model = *page.layoutView().model();
        const ui::message::MessageRow* row = model.rowAt(model.indexOf(id));
        return row && row->decor.postTail ? &row->decor.postTail->input : nullptr;
    }

    // The page is in the channel with its settings and statistics for every post.
    bool channelShown(ui::chat::ChatPage& page)
    {
        return QTest::qWaitFor(
            [&] {
                ui::chat::ChatChannel& ch = channelOf(page);
                if (!page.wiring().extras()->extras().isChannel() || !ch.info())
                    return false;
                for (qint64 seq : postSeqs)
                    if (!ch.statOf(seq))
                        return false;
                return true;
            },
            30000);
    }

    // A forced refresh of the page's statistics, waited for.
    static void refreshStats(ui::chat::ChatPage& page)
    {
        await(channelOf(page).refresh(true), 30000);
    }
};

TEST_F(ChannelStackTest, ViewsAreReportedOncePerViewerAndTheStatisticsFillTheTails)
{
    makeChannel();
    ASSERT_FALSE(HasFatalFailure());
    const qint64 newest = postSeqs.last();
    // bob saw his posts up to the newest; bob comments on the second and reacts to the third.
    bizJson(kStackBob, "POST", "/channels/" + groupID + "/views", QJsonObject{{"seq", newest}});
    const QJsonObject comment = bizJson(kStackBob, "POST",
                                        "/channels/" + groupID + "/posts/" + QString::number(postSeqs.at(1)) + "/comments",
                                        QJsonObject{{"text", "Took the kids, loved it"}});
    ASSERT_FALSE(comment.value("id").toString().isEmpty());
    bizJson(kStackBob, "POST", "/channels/" + groupID + "/posts/" + QString::number(newest) + "/reaction",
            QJsonObject{{"emoji", kStackFire}});
    ASSERT_EQ(serverStat(kStackBob, newest).value("views").toInt(), 1);

    {
        std::unique_ptr<ui::chat::ChatPage> page = openChannelPage();
        ASSERT_TRUE(firstPageIn(*page));
        ASSERT_TRUE(channelShown(*page)) << "no statistics for the posts";
        // alice's view of the newest post reaches the server a second after her page saw it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return serverStat(kStackBob, newest).value("views").toInt() == 2; }, 30000));
        // Only the newest post seen is reported, and it stands for the older ones too: every
        // post up to it counts bob's view and alice's.
        EXPECT_EQ(serverStat(kStackBob, postSeqs.first()).value("views").toInt(), 2);
        EXPECT_EQ(serverStat(kStackBob, postSeqs.at(1)).value("views").toInt(), 2);

        refreshStats(*page);
        const ui::post::PostTailInput* third = tailOf(*page, posts.at(2));
        ASSERT_TRUE(third && third->stat);
        EXPECT_EQ(third->stat->views, 2);
        EXPECT_EQ(third->stat->reactions.count(kStackFire), 1);
        EXPECT_TRUE(third->stat->reactions.mine.isEmpty());
        EXPECT_TRUE(third->canReactPost);
        const ui::post::PostTailInput* first = tailOf(*page, posts.at(0));
        ASSERT_TRUE(first && first->stat);
        EXPECT_EQ(first->stat->views, 2);
        const ui::post::PostTailInput* second = tailOf(*page, posts.at(1));
        ASSERT_TRUE(second && second->stat);
        EXPECT_EQ(second->stat->comments, 1);
        ASSERT_EQ(second->tail.latest.size(), 1);
        EXPECT_EQ(second->tail.latest.at(0).text, QStringLiteral("Took the kids, loved it"));
        EXPECT_EQ(second->tail.latest.at(0).name, QStringLiteral("BOB"));
        EXPECT_EQ(second->tail.count, 1);
    }
    // Seeing it again on a new visit counts no second view.
    {
        std::unique_ptr<ui::chat::ChatPage> page = openChannelPage();
        ASSERT_TRUE(firstPageIn(*page));
        ASSERT_TRUE(channelShown(*page));
        // Her page reports the newest post again, and the server answers it.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const channels::ViewBatcher* batcher = channelOf(*page).batcher();
                return batcher && batcher->sent() == newest;
            },
            30000));
    }
    QSqlQuery q(server.server().db());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT count(*) FROM ch_views WHERE user_id = 'alice'")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    EXPECT_EQ(serverStat(kStackBob, newest).value("views").toInt(), 2);
    EXPECT_EQ(serverStat(kStackBob, postSeqs.first()).value("views").toInt(), 2);
}

TEST_F(ChannelStackTest, ReactionsFromTheTailsReachTheServerAndComeBackInTheStatistics)
{
    makeChannel();
    ASSERT_FALSE(HasFatalFailure());
    const qint64 newest = postSeqs.last();
    const QJsonObject comment = bizJson(kStackBob, "POST",
                                        "/channels/" + groupID + "/posts/" + QString::number(newest) + "/comments",
                                        QJsonObject{{"text", "Detour via the old mill road"}});
    const QString commentID = comment.value("id").toString();
    ASSERT_FALSE(commentID.isEmpty());

    std::unique_ptr<ui::chat::ChatPage> page = openChannelPage();
    ASSERT_TRUE(firstPageIn(*page));
    ASSERT_TRUE(channelShown(*page));
    ui::message::TimelineView& list = *page->layoutView().list();
    ui::chat::ChatChannel& ch = channelOf(*page);

    // A reaction on the post: the add button's sheet is not needed for an emoji
    // already shown, so bob's fire goes first.
    bizJson(kStackBob, "POST", "/channels/" + groupID + "/posts/" + QString::number(newest) + "/reaction",
            QJsonObject{{"emoji", kStackFire}});
    refreshStats(*page);
    ASSERT_EQ(ch.statOf(newest)->reactions.count(kStackFire), 1);
    ASSERT_TRUE(tapPostChip(list, posts.last(), kStackFire));
    ASSERT_TRUE(QTest::qWaitFor([&] { return serverStat(kStackBob, newest).value("reactions").toObject().value(kStackFire).toInt() == 2; },
                                30000));
    EXPECT_EQ(serverStat(kStackAlice, newest).value("mine").toString(), kStackFire);

    // A reaction on bob's comment, the thumb chip drawn under it.
    ASSERT_EQ(ch.statOf(newest)->latest.size(), 1);
    ASSERT_TRUE(tapCommentChip(list, posts.last(), 0, kStackThumb));
    const QString commentsPath = "/channels/" + groupID + "/posts/" + QString::number(newest) + "/comments";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QJsonArray shown = bizJson(kStackBob, "GET", commentsPath).value("comments").toArray();
            return !shown.isEmpty() && shown.last().toObject().value("reactions").toObject().value(kStackThumb).toInt() == 1;
        },
        30000));

    // Another reaction of bob's, then the statistics: they carry both, with alice's own marked.
    bizJson(kStackBob, "POST", "/channels/" + groupID + "/comments/" + commentID + "/reaction",
            QJsonObject{{"emoji", kStackThumb}});
    refreshStats(*page);
    const ui::post::PostTailInput* tail = tailOf(*page, posts.last());
    ASSERT_TRUE(tail && tail->stat);
    EXPECT_EQ(tail->stat->reactions.count(kStackFire), 2);
    EXPECT_EQ(tail->stat->reactions.mine, kStackFire);
    ASSERT_EQ(tail->tail.latest.size(), 1);
    EXPECT_EQ(tail->tail.latest.at(0).reactions.count(kStackThumb), 2);
    EXPECT_EQ(tail->tail.latest.at(0).reactions.mine, kStackThumb);

    // Tapping her own fire again takes it back on the server.
    ASSERT_TRUE(tapPostChip(list, posts.last(), kStackFire));
    ASSERT_TRUE(QTest::qWaitFor([&] { return serverStat(kStackAlice, newest).value("mine").toString().isEmpty(); }, 30000));
    EXPECT_EQ(serverStat(kStackBob, newest).value("reactions").toObject().value(kStackFire).toInt(), 1);
}

} // namespace
} // namespace kesh::test
