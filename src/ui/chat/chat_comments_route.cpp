/*
 * Opens the comments page for a tapped channel post and tells the route's owner when it has
 * closed. Installing only sets the default hook; a page is built at each call of it.
 */
#include "src/ui/chat/chat_comments_route.h"

#include <QPointer>

#include "src/im/im.h"
#include "src/ui/chat/chat_channel.h"
#include "src/ui/chat/chat_page_hooks.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/groups/comments_page.h"
#include "src/ui/widgets/nav.h"

namespace kesh::ui::chat {

namespace {

QCoro::Task<> showCommentsPage(QPointer<QWidget> context, QWidget* page, std::function<void()> closed)
{
    // Without a widget to push from, nothing would take over the new page, so it is deleted here,
    // and closed is not called since the page was never shown. This also covers a state whose
    // parent is not a widget.
    if (!context) {
        delete page;
        co_return;
    }
    auto pushing = push(context, page);
    co_await std::move(pushing);
    if (closed)
        closed();
}

} // namespace

void installCommentsRoute()
{
    defaultChatHooks().openComments = [](ChatPageState& state, const ChatCommentsRoute& route) {
        groups::CommentsTarget target;
        target.groupID = route.groupID;
        target.seq = route.seq;
        target.post = route.post;
        target.stat = route.stat;
        target.channelName = route.channelName;
        target.channelFace = route.channelFace;
        auto* page = new groups::CommentsPage(std::move(target), groups::CommentsDeps::fromIm(&im::Im::I()));
        auto showing = showCommentsPage(qobject_cast<QWidget*>(state.parent()), page, route.closed);
        Q_UNUSED(showing);
    };
}

} // namespace kesh::ui::chat
