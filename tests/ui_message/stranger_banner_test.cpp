/*
 * Checks the rule that maps a peer relation to a bar's text and action keys, then the widget that
 * shows the translated bar, emits actionRequested on a click and hides when there is nothing to
 * say.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "src/i18n/i18n.h"
#include "src/ui/message/stranger_banner.h"

using namespace kesh;
using namespace kesh::ui::message;

TEST(StrangerBannerTest, BarTable)
{
    struct Case {
        PeerRelation relation;
        std::optional<StrangerBar> want;
    };
    // Builds a bar from untranslated keys; a null action stands for a bar without a button.
    const auto bar = [](const char* text, const char* action) {
        return StrangerBar{QString::fromLatin1(text), action ? std::optional<QString>(QString::fromLatin1(action)) : std::nullopt};
    };
    // Each relation gives link, hidden, friendsOnly. In these rows hidden goes with a missing
    // action for sent and none, but received keeps its accept.
    const Case cases[] = {
        {{PeerLink::friend_, false, false}, std::nullopt},
        {{PeerLink::blocked, true, true}, std::nullopt},
        {{PeerLink::sent, false, false}, bar("chat.stranger.sent", "chat.stranger.again")},
        {{PeerLink::sent, true, true}, bar("chat.stranger.sentFriendsOnly", nullptr)},
        {{PeerLink::received, true, true}, bar("chat.stranger.received", "chat.stranger.accept")},
        {{PeerLink::none, false, true}, bar("chat.stranger.noneFriendsOnly", "chat.stranger.add")},
        {{PeerLink::none, true, false}, bar("chat.stranger.none", nullptr)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(strangerBarOf(c.relation), c.want) << int(c.relation.link) << c.relation.hidden << c.relation.friendsOnly;
}

TEST(StrangerBannerTest, ShowsTextAndActionAndHidesForFriends)
{
    QWidget page;
    auto* banner = new StrangerBanner(&page);
    // The page has to be shown first: a child of a hidden window reports isVisible() as false
    // whatever its own state.
    page.show();
    EXPECT_FALSE(banner->isVisible()); // no relation yet
    banner->setRelation(PeerRelation{PeerLink::received, false, false});
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->text(), t(QStringLiteral("chat.stranger.received")));
    ASSERT_TRUE(banner->actionButton()->isVisible());
    EXPECT_EQ(banner->actionButton()->text(), t(QStringLiteral("chat.stranger.accept")));
    QSignalSpy act(banner, &StrangerBanner::actionRequested);
    QTest::mouseClick(banner->actionButton(), Qt::LeftButton);
    EXPECT_EQ(act.count(), 1);
    banner->setBusy(true);
    QTest::mouseClick(banner->actionButton(), Qt::LeftButton);
    EXPECT_EQ(act.count(), 1); // disabled while busy
    banner->setRelation(PeerRelation{PeerLink::none, true, false});
    // The text stays without an action here, so only the button goes; the friend relation below
    // hides the whole banner.
    EXPECT_FALSE(banner->actionButton()->isVisible());
    banner->setRelation(PeerRelation{PeerLink::friend_, false, false});
    EXPECT_FALSE(banner->isVisible());
}
