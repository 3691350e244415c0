// The stranger banner of a one-to-one chat follows every change of the
// relation, the hidden and friends-only flags as much as the link.
#include <QPushButton>

#include "src/i18n/i18n.h"
#include "src/ui/chat/chat_layout.h"
#include "tests/ui_chat/chat_fixture.h"

namespace kesh::ui::chat::testing {
namespace {

using message::PeerLink;
using message::PeerRelation;

// Feeds relations straight into the layout of one page that stays open, so every step also tests
// the change from the step before. The link and the friends-only flag choose the text, while the
// hidden flag alone takes the action button away: {none, hidden, friends only} gives the
// friends-only text without a button, and clearing hidden brings back just the button.
TEST(PeerRelationTest, TheBannerFollowsAChangeOfOnlyTheFlags)
{
    FakeChat chat;
    ChatPage page(FakeChat::conversation(), chat.deps());
    page.show();
    ChatLayout& layout = page.layoutView();
    // Fetched once and used for all steps: the banner is expected to be updated in place, not
    // rebuilt.
    message::StrangerBanner* banner = layout.strangerBanner();

    // textKey is a translation key, compared after t(). It and action count only when shown is
    // true.
    struct Step {
        const char* name;
        PeerRelation relation;
        bool shown;
        QString textKey;
        bool action;
    };
    // Applied one after another: each differs from the one before in one field.
    const Step steps[] = {
        {"nothing yet", {PeerLink::none, false, false}, true, QStringLiteral("chat.stranger.none"), true},
        {"the peer hides", {PeerLink::none, true, false}, true, QStringLiteral("chat.stranger.none"), false},
        {"and takes friends only", {PeerLink::none, true, true}, true, QStringLiteral("chat.stranger.noneFriendsOnly"),
         false},
        {"no longer hidden", {PeerLink::none, false, true}, true, QStringLiteral("chat.stranger.noneFriendsOnly"),
         true},
        {"friends only no more", {PeerLink::none, false, false}, true, QStringLiteral("chat.stranger.none"), true},
        {"a request sent", {PeerLink::sent, false, false}, true, QStringLiteral("chat.stranger.sent"), true},
        {"sent, friends only", {PeerLink::sent, false, true}, true, QStringLiteral("chat.stranger.sentFriendsOnly"),
         true},
        {"sent, hidden too", {PeerLink::sent, true, true}, true, QStringLiteral("chat.stranger.sentFriendsOnly"),
         false},
        {"friends", {PeerLink::friend_, false, false}, false, QString(), false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        layout.setPeerRelation(s.relation);
        ASSERT_EQ(banner->isVisible(), s.shown);
        // A banner that is not shown has no text or button worth checking, so the friends step
        // leaves its key empty.
        if (!s.shown)
            continue;
        EXPECT_EQ(banner->text(), t(s.textKey));
        EXPECT_EQ(banner->actionButton()->isVisible(), s.action);
    }
}

} // namespace
} // namespace kesh::ui::chat::testing
