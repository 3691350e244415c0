// A channel's chat page over scripted fakes: the post tails drawn from the
// statistics, the sweep over the posts on screen, the comments route, post
// reactions from the tails, closing, and "@" in channels and groups.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStackedWidget>
#include <QTest>

#include "src/im/channels/view_batcher.h"
#include "src/ui/composer/composer.h"
#include "src/ui/pick/mention_sheet.h"
#include "tests/ui_chat_channel/channel_page_fixture.h"

namespace kesh::ui::chat {
namespace {

using testing::ChannelPage;
using testing::kChannelGroup;

TEST(ChatChannelPage, TheSweepAsksForTheVisiblePostsAndTheTailsShowTheirStatistics)
{
    // With the floor at 2, only posts 3 to 12 may appear in a request.
    ChannelPage p(true, 20, /*convertedSeq=*/2);
    p.sweep();
    ASSERT_EQ(p.api.statCalls.size(), 1);
    const QList<qint64> asked = p.api.statCalls.at(0);
    ASSERT_FALSE(asked.isEmpty());
    // The newest post is on screen; posts at or below the floor are never asked for.
    EXPECT_EQ(asked.last(), 12);
    EXPECT_GT(asked.first(), 2);
    // The expected list comes from the page's own visible posts, since how many fit depends on the
    // layout. Dropping those up to 2 and sorting the rest gives the ascending order in which the
    // request must list them.
    QList<qint64> onScreen;
    for (qint64 seq : p.host().visibleSeqs())
        if (seq > 2)
            onScreen.append(seq);
    std::sort(onScreen.begin(), onScreen.end());
    EXPECT_EQ(asked, onScreen);
    // Rows take the statistics into their decor on a flush, so it comes before the row is read.
    // The fake gives ten views per seq, hence 120 for post 12.
    p.page->state().flush();
    const message::MessageRow* newest = p.row(QStringLiteral("p012"));
    ASSERT_NE(newest, nullptr);
    ASSERT_TRUE(newest->decor.postTail);
    ASSERT_TRUE(newest->decor.postTail->input.stat.has_value());
    EXPECT_EQ(newest->decor.postTail->input.stat->views, 120);
    EXPECT_TRUE(newest->decor.postTail->input.canReactPost);

    // The newest post seen is reported a second later, once.
    p.chat.timers.fire(channels::ViewBatcher::kDelayMs);
    EXPECT_EQ(p.api.reports, QList<qint64>{12});
    // The same posts are on screen and their statistics are known, so a second sweep adds no
    // request, and firing the report delay again does not send 12 twice.
    p.sweep();
    EXPECT_EQ(p.api.statCalls.size(), 1);
    p.chat.timers.fire(channels::ViewBatcher::kDelayMs);
    EXPECT_EQ(p.api.reports, QList<qint64>{12});
}

TEST(ChatChannelPage, ASubscriberWithoutAMemberRecordGetsStatisticsButReportsNothingAndCannotReact)
{
    // Role 0 stands for having no member record. The report delay is fired below all the same, so
    // the empty list shows that nothing was held for sending, not merely that it was still
    // waiting.
    ChannelPage p(true, 0);
    p.sweep();
    EXPECT_EQ(p.api.statCalls.size(), 1);
    p.chat.timers.fire(channels::ViewBatcher::kDelayMs);
    EXPECT_TRUE(p.api.reports.isEmpty());
    p.page->state().flush();
    const message::MessageRow* newest = p.row(QStringLiteral("p012"));
    ASSERT_TRUE(newest && newest->decor.postTail);
    EXPECT_FALSE(newest->decor.postTail->input.canReactPost);
}

TEST(ChatChannelPage, TheCommentLinkOpensTheRouteAndItsClosingAsksAgainAtOnce)
{
    ChannelPage p(true, 20);
    p.sweep();
    ASSERT_EQ(p.api.statCalls.size(), 1);
    // The delegate's signal is emitted directly, which tests the route without depending on where
    // the link is drawn.
    emit p.page->layoutView().list()->messageDelegate()->postTailActivated(
        QStringLiteral("p012"), post::PostTailHit{post::PostTailHit::Kind::OpenComments, {}, {}});
    ASSERT_EQ(p.routes.size(), 1);
    const ChatCommentsRoute& r = p.routes.at(0);
    EXPECT_EQ(r.groupID, kChannelGroup);
    EXPECT_EQ(r.seq, 12);
    EXPECT_EQ(r.post.clientMsgID, QStringLiteral("p012"));
    ASSERT_TRUE(r.stat.has_value());
    EXPECT_EQ(r.stat->views, 120);
    EXPECT_EQ(r.channelName, QStringLiteral("Trail News"));
    // Within 15 s and all known: only the route's closing forces a request.
    r.closed();
    // The request starts from a callback and may finish later, so the count is polled until it
    // goes from 1 to 2.
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.api.statCalls.size() == 2; }, 5000));
}

TEST(ChatChannelPage, APostReactionFromTheTailGoesToTheChannel)
{
    ChannelPage p(true, 20);
    // The sweep brings in the statistics of post 11 that the reaction is then applied to. The
    // fake's statistics set no reactions, so a count of 3 can come only from reactAnswer.
    p.sweep();
    p.api.reactAnswer.counts = {{QStringLiteral("🎉"), 3}};
    p.api.reactAnswer.mine = QStringLiteral("🎉");
    emit p.page->layoutView().list()->messageDelegate()->postTailActivated(
        QStringLiteral("p011"), post::PostTailHit{post::PostTailHit::Kind::ReactPost, QStringLiteral("🎉"), {}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.api.reactCalls.isEmpty(); }, 5000));
    EXPECT_EQ(p.api.reactCalls.at(0), (std::pair<qint64, QString>{11, QStringLiteral("🎉")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.host().channel().statOf(11)->reactions.count(QStringLiteral("🎉")) == 3; }, 5000));
}

TEST(ChatChannelPage, ClosingThePageReportsTheHeldView)
{
    ChannelPage p(true, 20);
    p.sweep();
    // The view of post 12 is held because the batcher's delay is never fired in this test;
    // destroying the page has to send it. The fake records a report before it could suspend, so no
    // waiting is needed afterwards.
    ASSERT_TRUE(p.api.reports.isEmpty());
    p.page.reset();
    EXPECT_EQ(p.api.reports, QList<qint64>{12});
}

// One row of the table: name becomes the test's suffix, channel and role make up the standing, and
// opens says whether the sheet must appear.
struct MentionCase {
    const char* name;
    bool channel;
    int role;
    bool opens;
};

class ChatChannelMention : public ::testing::TestWithParam<MentionCase> {};

TEST_P(ChatChannelMention, TypingAtOpensTheMemberSheetOnlyInGroups)
{
    const MentionCase& c = GetParam();
    ChannelPage p(c.channel, c.role);
    composer::Composer* composer = p.page->wiring().composer();
    ASSERT_NE(composer, nullptr);
    composer->field()->setFocus();
    QTest::keyClicks(composer->field(), QStringLiteral("hi @"));
    QCoreApplication::processEvents();
    // The sheet is looked up by object name in the page's window; a null result means that typing
    // "@" opened nothing.
    auto* sheet = p.page->window()->findChild<pick::MentionSheet*>(QStringLiteral("mention-sheet"));
    EXPECT_EQ(sheet != nullptr, c.opens);
    // An open sheet is dismissed before the text is checked, and the typed "@" must stay in the
    // field in both cases.
    if (sheet)
        sheet->reject();
    EXPECT_EQ(composer->text(), QStringLiteral("hi @"));
}

// The channel case uses role 100, so it is being a channel, not a low role, that keeps the sheet
// shut.
INSTANTIATE_TEST_SUITE_P(Table, ChatChannelMention,
                         ::testing::Values(MentionCase{"Group", false, 20, true},
                                           MentionCase{"ChannelOwner", true, 100, false}),
                         [](const ::testing::TestParamInfo<MentionCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace kesh::ui::chat
