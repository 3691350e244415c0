/*
 * Checks the rules that turn a LayoutFacts value into the stranger banner, the subtitle and the
 * bottom bar. They are plain functions, so most cases need no page: a table changes a few facts
 * and compares the answer. The last test goes through a real ChatPage to see the banner follow the
 * peer relation it is given.
 */
#include <gtest/gtest.h>

#include "src/i18n/i18n.h"
#include "src/ui/chat/chat_layout.h"
#include "src/ui/chat/chat_layout_rules.h"
#include "tests/ui_chat/chat_fixture.h"

namespace kesh::ui::chat::testing {
namespace {

// Facts of a loaded one-to-one chat. firstLoad is switched off because a chat that is still
// loading gets the composer even where an empty bot chat would get the start bar.
LayoutFacts person(const QString& peer)
{
    LayoutFacts f;
    f.peer = peer;
    f.firstLoad = false;
    return f;
}

TEST(ChatLayoutRulesTest, TheStrangerBannerIsForPeopleOnlyAndNotWhileSearching)
{
    struct Case {
        const char* name;
        LayoutFacts facts;
        bool offered;
    };
    LayoutFacts searching = person("bob");
    searching.searchOpen = true;
    LayoutFacts bot = person("helper");
    bot.botProfile = true;
    LayoutFacts group;
    group.group = true;
    const Case cases[] = {
        {"a person", person("bob"), true},
        {"the service account", person(kServiceAccount), false},
        {"the notice account", person(kNoticeAccount), false},
        {"no peer", person(""), false},
        {"a bot", bot, false},
        {"a group", group, false},
        {"while searching", searching, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(strangerBannerOffered(c.facts), c.offered) << c.name;
}

TEST(ChatLayoutRulesTest, SubtitleAndBottomBarFollowTheChat)
{
    LayoutFacts group;
    group.group = true;
    EXPECT_EQ(chatSubtitle(group), QString()); // not loaded yet
    group.memberCount = 12;
    EXPECT_EQ(chatSubtitle(group), t(QStringLiteral("chat.memberCount"), {{QStringLiteral("n"), 12}}));
    // The chat stays a group with the same 12 members; the channel flag alone changes the wording
    // to subscribers.
    group.channel = true;
    EXPECT_EQ(chatSubtitle(group), t(QStringLiteral("channels.subscribers"), {{QStringLiteral("n"), 12}}));
    EXPECT_EQ(chatSubtitle(person("bob")), QString());

    struct Case {
        const char* name;
        std::function<void(LayoutFacts&)> set;
        BottomBar bar;
    };
    // The cases fix the precedence: search beats picking, and both beat the plain composer. In a
    // channel, role 20 gets the mute bar and role 60 the composer, and so does someone who is no
    // longer a member. The start bar needs a bot that is not the manager, a finished first load
    // and no messages.
    const Case cases[] = {
        {"plain chat", [](LayoutFacts&) {}, BottomBar::composer},
        {"search wins", [](LayoutFacts& f) { f.searchOpen = true; f.picking = true; }, BottomBar::searchNavigation},
        {"picking", [](LayoutFacts& f) { f.picking = true; }, BottomBar::pickBar},
        {"channel subscriber", [](LayoutFacts& f) { f.group = f.channel = true; f.roleLevel = 20; },
         BottomBar::channelMuteBar},
        {"channel admin", [](LayoutFacts& f) { f.group = f.channel = true; f.roleLevel = 60; }, BottomBar::composer},
        {"left the channel", [](LayoutFacts& f) { f.group = f.channel = true; f.member = false; },
         BottomBar::composer},
        {"empty bot chat", [](LayoutFacts& f) { f.botProfile = true; }, BottomBar::botStartBar},
        {"bot chat with messages", [](LayoutFacts& f) { f.botProfile = true; f.messagesEmpty = false; },
         BottomBar::composer},
        {"the bot manager", [](LayoutFacts& f) { f.botProfile = f.managerBot = true; }, BottomBar::composer},
        {"bot chat still loading", [](LayoutFacts& f) { f.botProfile = true; f.firstLoad = true; },
         BottomBar::composer},
    };
    for (const Case& c : cases) {
        // Starts from fresh facts for each case, so flags set by one case do not reach the next.
        LayoutFacts f = person("bob");
        c.set(f);
        EXPECT_EQ(bottomBarFor(f), c.bar) << c.name;
    }
}

TEST(ChatLayoutRulesTest, ThePageShowsTheStrangerBannerOnceARelationIsKnown)
{
    FakeChat chat;
    ChatPage page(FakeChat::conversation(), chat.deps());
    // Needed for the checks below: isVisible is false for a child of a window that is not shown.
    page.show();
    ChatLayout& layout = page.layoutView();
    // No relation has been set yet, and an unknown peer must not be presented as a stranger.
    EXPECT_FALSE(layout.strangerBanner()->isVisible());
    layout.setPeerRelation(message::PeerRelation{message::PeerLink::none});
    EXPECT_TRUE(layout.strangerBanner()->isVisible());
    EXPECT_EQ(layout.strangerBanner()->objectName(), "stranger-bob");
    layout.setPeerRelation(message::PeerRelation{message::PeerLink::friend_});
    EXPECT_FALSE(layout.strangerBanner()->isVisible());
}

} // namespace
} // namespace kesh::ui::chat::testing
