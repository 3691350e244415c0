// Reactions to the latest comments under a channel post: shown at once,
// settled by the answer, rolled back with a toast and a reload on failure,
// and tapped on the chips that the post tail draws in the list.
#include <gtest/gtest.h>

#include <QStackedWidget>
#include <QTest>

#include "src/ui/chat/chat_page_state.h"
#include "src/ui/post/post_tail.h"
#include "tests/ui_chat_channel/channel_page_fixture.h"
#include "tests/ui_chat_channel/tail_taps.h"

namespace kesh::ui::chat {
namespace {

using testing::ChannelPage;
using testing::ChannelRig;

const QString kLatestThumb = QStringLiteral("👍");
const QString kLatestHeart = QStringLiteral("❤️");

api::Reactions latestReactions(QList<std::pair<QString, qint64>> counts, QString mine = {})
{
    api::Reactions r;
    r.counts = std::move(counts);
    r.mine = std::move(mine);
    return r;
}

api::ChannelComment latestComment(const QString& id, const QString& name, const QString& text, api::Reactions r)
{
    api::ChannelComment c;
    c.id = id;
    c.userID = name.toLower();
    c.name = name;
    c.text = text;
    c.reactions = std::move(r);
    return c;
}

// Two latest comments under post 7: k1 with a thumb of someone else's, k2 with my heart.
QList<api::ChannelComment> latestUnderSeven()
{
    return {latestComment(QStringLiteral("k1"), QStringLiteral("Mia"), QStringLiteral("first!"),
                          latestReactions({{kLatestThumb, 1}})),
            latestComment(QStringLiteral("k2"), QStringLiteral("Ola"), QStringLiteral("nice trail"),
                          latestReactions({{kLatestHeart, 2}}, kLatestHeart))};
}

const api::ChannelComment& heldComment(ChannelRig& rig, qint64 seq, int at)
{
    return rig.channel->stats().find(seq)->latest.at(at);
}

struct LatestRig : ChannelRig {
    LatestRig()
    {
        api.latest.insert(7, latestUnderSeven());
        loaded();
        visible = {7};
        refresh();
    }
};

TEST(ChatChannelLatest, ATapShowsAtOnceAndTheAnswerSettlesIt)
{
    LatestRig rig;
    ASSERT_EQ(rig.channel->statOf(7)->latest.size(), 2);
    const api::ChannelComment k1 = heldComment(rig, 7, 0);
    rig.api.reactGate.emplace();
    rig.api.reactAnswer = latestReactions({{kLatestThumb, 4}}, kLatestThumb);
    auto reacting = rig.channel->reactLatest(7, k1, kLatestThumb);
    // At once: the thumb counts up and is mine; the other comment and the post keep theirs.
    EXPECT_EQ(heldComment(rig, 7, 0).reactions, latestReactions({{kLatestThumb, 2}}, kLatestThumb));
    EXPECT_EQ(heldComment(rig, 7, 0).text, QStringLiteral("first!"));
    EXPECT_EQ(heldComment(rig, 7, 1).reactions, latestUnderSeven().at(1).reactions);
    EXPECT_EQ(rig.channel->statOf(7)->views, 70);
    rig.api.reactGate->complete(true);
    test::await(std::move(reacting));
    EXPECT_EQ(rig.api.commentReactCalls, (QList<std::pair<QString, QString>>{{QStringLiteral("k1"), kLatestThumb}}));
    EXPECT_TRUE(rig.api.reactCalls.isEmpty());
    EXPECT_EQ(heldComment(rig, 7, 0).reactions, rig.api.reactAnswer);
    EXPECT_EQ(heldComment(rig, 7, 0).name, QStringLiteral("Mia"));

    // My own heart tapped again is taken back: an empty request, gone at once.
    rig.api.reactGate.emplace();
    rig.api.reactAnswer = latestReactions({{kLatestHeart, 1}});
    auto takingBack = rig.channel->reactLatest(7, heldComment(rig, 7, 1), kLatestHeart);
    EXPECT_EQ(heldComment(rig, 7, 1).reactions.count(kLatestHeart), 1);
    EXPECT_TRUE(heldComment(rig, 7, 1).reactions.mine.isEmpty());
    rig.api.reactGate->complete(true);
    test::await(std::move(takingBack));
    EXPECT_EQ(rig.api.commentReactCalls.last(), (std::pair<QString, QString>{QStringLiteral("k2"), QString()}));
}

TEST(ChatChannelLatest, ARefusedTapRollsBackWithAToastAndReloadsTheChannel)
{
    LatestRig rig;
    const api::ChannelComment k2 = heldComment(rig, 7, 1);
    const int infoCalls = rig.api.infoCalls;
    const qsizetype statCalls = rig.api.statCalls.size();
    rig.api.reactFails = QStringLiteral("subscribe first");
    rig.api.reactGate.emplace();
    auto reacting = rig.channel->reactLatest(7, k2, kLatestThumb);
    // Moved at once from my heart to the thumb.
    EXPECT_EQ(heldComment(rig, 7, 1).reactions.mine, kLatestThumb);
    EXPECT_EQ(heldComment(rig, 7, 1).reactions.count(kLatestHeart), 1);
    // The reload's statistics are held back to see the rollback itself.
    rig.api.statGate.emplace();
    rig.api.reactGate->complete(true);
    test::await(std::move(reacting));
    EXPECT_EQ(heldComment(rig, 7, 1).reactions, k2.reactions);
    rig.expectToastAndReload(QStringLiteral("subscribe first"), infoCalls, statCalls);
}

TEST(ChatChannelLatest, WithoutHeldStatisticsNothingIsPutButTheRequestGoes)
{
    LatestRig rig;
    const api::ChannelComment stray = latestComment(QStringLiteral("k9"), QStringLiteral("Kai"), QStringLiteral("hm"), {});
    rig.api.reactAnswer = latestReactions({{kLatestThumb, 1}}, kLatestThumb);
    test::await(rig.channel->reactLatest(30, stray, kLatestThumb));
    EXPECT_EQ(rig.api.commentReactCalls, (QList<std::pair<QString, QString>>{{QStringLiteral("k9"), kLatestThumb}}));
    EXPECT_FALSE(rig.channel->statOf(30).has_value());
    // A comment no longer among the latest of a held post changes nothing there.
    const auto before = rig.channel->statOf(7)->latest;
    test::await(rig.channel->reactLatest(7, stray, kLatestThumb));
    ASSERT_EQ(rig.channel->statOf(7)->latest.size(), before.size());
    for (int i = 0; i < before.size(); ++i)
        EXPECT_EQ(rig.channel->statOf(7)->latest.at(i).reactions, before.at(i).reactions);
}

// The tail of post p011 (two comments on it) with the latest comments in it.
struct LatestPage : ChannelPage {
    explicit LatestPage(int role) : ChannelPage(true, role)
    {
        api.latest.insert(11, {latestComment(QStringLiteral("k1"), QStringLiteral("Mia"), QStringLiteral("first!"),
                                             latestReactions({{kLatestThumb, 1}})),
                               latestComment(QStringLiteral("k2"), QStringLiteral("Ola"), QStringLiteral("nice"), {})});
        sweep();
        page->state().flush();
    }
    message::TimelineView& list() { return *page->layoutView().list(); }
};

TEST(ChatChannelLatestPage, ATapOnACommentChipReactsAndTheTailRedraws)
{
    LatestPage p(20);
    ASSERT_TRUE(p.host().channel().statOf(11).has_value());
    const message::MessageRow* row = p.row(QStringLiteral("p011"));
    ASSERT_TRUE(row && row->decor.postTail);
    EXPECT_TRUE(row->decor.postTail->input.canReactLatest);
    ASSERT_EQ(row->decor.postTail->input.tail.latest.size(), 2);

    p.api.reactAnswer = latestReactions({{kLatestThumb, 6}}, kLatestThumb);
    // The second comment has no reactions: its thumb chip is there without a number.
    ASSERT_TRUE(test::tapCommentChip(p.list(), QStringLiteral("p011"), 1, kLatestThumb));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.api.commentReactCalls.isEmpty(); }, 5000));
    EXPECT_EQ(p.api.commentReactCalls.at(0), (std::pair<QString, QString>{QStringLiteral("k2"), kLatestThumb}));
    EXPECT_TRUE(p.api.reactCalls.isEmpty());
    // The row's tail now draws the answer.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            p.page->state().flush();
            const message::MessageRow* r = p.row(QStringLiteral("p011"));
            return r && r->decor.postTail && r->decor.postTail->input.tail.latest.size() == 2 &&
                   r->decor.postTail->input.tail.latest.at(1).reactions == p.api.reactAnswer;
        },
        5000));
    const auto layout = test::postTailLayout(p.list(), QStringLiteral("p011"));
    ASSERT_TRUE(layout && layout->tail->comments.size() == 2);
    const QList<post::ReactionChip>& chips = layout->tail->comments.at(1).chips.chips;
    ASSERT_FALSE(chips.isEmpty());
    EXPECT_EQ(chips.at(0).emoji, kLatestThumb);
    EXPECT_EQ(chips.at(0).count, 6);
    EXPECT_TRUE(chips.at(0).mine);
}

struct InertCase {
    const char* name;
    int role;
    bool selecting;
};

class ChatChannelLatestInert : public ::testing::TestWithParam<InertCase> {};

TEST_P(ChatChannelLatestInert, CommentChipsDoNothingAndTheCommentLinkOnlyOutsideSelection)
{
    const InertCase& c = GetParam();
    LatestPage p(c.role);
    if (c.selecting) {
        p.page->state().selecting = true;
        p.page->state().rebuild();
        p.page->state().flush();
    }
    const message::MessageRow* row = p.row(QStringLiteral("p011"));
    ASSERT_TRUE(row && row->decor.postTail);
    EXPECT_FALSE(row->decor.postTail->input.canReactLatest);
    // Comments open from the tail except while selecting.
    EXPECT_EQ(row->decor.postTail->input.canOpenComments, !c.selecting);
    ASSERT_TRUE(test::tapCommentChip(p.list(), QStringLiteral("p011"), 0, kLatestThumb));
    QCoreApplication::processEvents();
    EXPECT_TRUE(p.api.commentReactCalls.isEmpty());
    EXPECT_EQ(p.host().channel().statOf(11)->latest.at(0).reactions, latestReactions({{kLatestThumb, 1}}));
}

INSTANTIATE_TEST_SUITE_P(Table, ChatChannelLatestInert,
                         ::testing::Values(InertCase{"NoMemberRecord", 0, false}, InertCase{"Selecting", 20, true}),
                         [](const ::testing::TestParamInfo<InertCase>& info) { return std::string(info.param.name); });

TEST(ChatChannelLatestPage, TheMuteBarTakesTheComposersPlaceAtItsOwnHeight)
{
    ChannelPage p(true, 20);
    QCoreApplication::processEvents();
    QStackedWidget* bottom = p.page->layoutView().bottomBar();
    auto* muteBar = p.page->findChild<QWidget*>(QStringLiteral("chatChannelMuteBar"));
    ASSERT_TRUE(bottom && muteBar);
    ASSERT_EQ(bottom->currentWidget(), muteBar);
    // The bar is as tall as the page it shows, not as the composer kept behind it.
    EXPECT_EQ(bottom->height(), muteBar->height());
}

} // namespace
} // namespace kesh::ui::chat
