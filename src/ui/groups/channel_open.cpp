/*
 * Runs the last leg of joining a channel as three replaceable steps: wait for the IM service, wait
 * for the membership, open the chat. An empty step is skipped, and a failed wait is logged without
 * stopping the opening.
 */
#include "src/ui/groups/channel_open.h"

#include "src/im/channels/channel_book.h"
#include "src/im/im.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/util/caught.h"

namespace kesh::ui::groups {

ChannelOpen ChannelOpen::fromIm(im::Im* im)
{
    // The first step keeps the bare pointer, so im must outlive this object and its copies.
    ChannelOpen o;
    o.untilReady = [im] { return im->untilReady(); };
    o.waitJoined = [](QString groupID) { return channels::ChannelBook::I().waitJoined(std::move(groupID)); };
    o.openChat = [](QWidget* context, QString groupID) { return ui::openChat(context, ChatTarget{QString(), groupID}); };
    return o;
}

QCoro::Task<> ChannelOpen::joinedThenOpen(QPointer<QWidget> context, QString groupID) const
{
    // Copies: the page holding this may close while it waits.
    const auto ready = untilReady;
    const auto joined = waitJoined;
    const auto open = openChat;
    try {
        if (ready) {
            auto readying = ready();
            co_await std::move(readying);
        }
        if (joined) {
            auto joining = joined(groupID);
            co_await std::move(joining);
        }
    } catch (const std::exception&) {
        logCaught(lcUiCaught(), "waiting for a channel membership"); // the chat opens all the same
    }
    // Checked only after the waits, because the widget may have been destroyed (context is then
    // null) or left in the meantime.
    if (!context || !Navigator::isStillShown(context) || !open)
        co_return;
    auto opening = open(context, groupID);
    co_await std::move(opening);
}

} // namespace kesh::ui::groups
