/*
 * Decides from a LayoutFacts value alone which banner, subtitle and bottom bar a chat gets,
 * without touching widgets or state.
 */
#include "src/ui/chat/chat_layout_rules.h"

#include "src/i18n/i18n.h"

namespace kesh::ui::chat {

bool isSystemAccount(const QString& userID) { return userID == kServiceAccount || userID == kNoticeAccount; }

bool strangerBannerOffered(const LayoutFacts& facts)
{
    return !facts.searchOpen && !facts.group && !facts.channel && !facts.botProfile && !facts.peer.isEmpty() &&
           !isSystemAccount(facts.peer);
}

QString chatSubtitle(const LayoutFacts& facts)
{
    // The test is for a loaded count, so 0 members still give a subtitle.
    if (!facts.group || !facts.memberCount)
        return {};
    const QString key = facts.channel ? QStringLiteral("channels.subscribers") : QStringLiteral("chat.memberCount");
    return t(key, {{QStringLiteral("n"), *facts.memberCount}});
}

// The order sets the priority: with search open while picking, the search bar wins.
BottomBar bottomBarFor(const LayoutFacts& facts)
{
    if (facts.searchOpen)
        return BottomBar::searchNavigation;
    if (facts.picking)
        return BottomBar::pickBar;
    // roleLevel is 0 until loaded, so until then a channel member gets this bar.
    if (facts.channel && facts.roleLevel < 60 && facts.member)
        return BottomBar::channelMuteBar;
    if (facts.botProfile && !facts.managerBot && facts.messagesEmpty && !facts.firstLoad && !facts.disabled)
        return BottomBar::botStartBar;
    return BottomBar::composer;
}

} // namespace kesh::ui::chat
