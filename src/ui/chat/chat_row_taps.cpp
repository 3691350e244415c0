/*
 * Turns taps on timeline rows into navigation away from the timeline: links, profiles, maps, calls
 * and channels. The list's delegate sends a signal with a message ID, a user ID or a URL, and the
 * constructor connects each to its handler. Handlers given a message ID look up its current
 * position in the page state, and do nothing if the message is no longer loaded. The page is held
 * by a guard pointer because it may go away before a tap is handled.
 */
#include "src/ui/chat/chat_row_taps.h"

#include <QWidget>

#include "src/i18n/i18n.h"
#include "src/im/forward/forward_names.h"
#include "src/im/msg/rich_content.h"
#include "src/ui/calls/gcall_entry.h"
#include "src/ui/chat/chat_calls.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/chat/chat_rows.h"
#include "src/ui/chat/chat_timeline.h"
#include "src/ui/nav/pages.h"
#include "src/ui/links/link_router.h"
#include "src/ui/message/message_delegate.h"
#include "src/ui/message/timeline_view.h"
#include "src/ui/post/forwarded_channel.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::chat {

void openUserProfile(QWidget* context, const QString& userID)
{
    // Callers may pass a page that is gone or a sender that is missing; both end here without
    // opening anything.
    if (!context || userID.isEmpty())
        return;
    auto pushing = push(context, nav::pages().userProfile(userID));
    Q_UNUSED(pushing);
}

ChatRowTaps::ChatRowTaps(QWidget* page, ChatPageState& state, message::TimelineView* list,
                         std::function<bool()> asChannel, std::function<void()> openInfo, QObject* parent)
    : QObject(parent), page_(page), s_(state), asChannel_(std::move(asChannel)), openInfo_(std::move(openInfo))
{
    // The list is needed only to reach its delegate and is not kept. The connections have this
    // object as their context, so they end with it.
    message::MessageDelegate* delegate = list->messageDelegate();
    // Text links, preview cards, bot links and callback replies: the link opener
    // takes the application's own links inside and sends the rest to the browser.
    connect(delegate, &message::MessageDelegate::linkActivated, this, [this](const QString& url) {
        if (!page_)
            return;
        auto opening = links::openMessageLink(page_, url);
        Q_UNUSED(opening);
    });
    connect(delegate, &message::MessageDelegate::cardActivated, this,
            [this](const QString& userID) { openUserProfile(page_, userID); });
    connect(delegate, &message::MessageDelegate::locationActivated, this, &ChatRowTaps::openLocation);
    // A one-to-one call record redials the peer with its kind; a group call
    // record starts the group's call (or joins the running one) with its media.
    connect(delegate, &message::MessageDelegate::callRecordActivated, this, [this](const QString&, const QString& kind) {
        // The record's message ID is not used: the peer or group comes from the chat itself and
        // only the call kind from the record. A group chat without a group ID does nothing.
        if (page_ && !s_.isGroup())
            startCall(page_, s_.peer().value_or(QString()), kind);
        else if (page_ && s_.groupID())
            calls::startGroupCall(page_, *s_.groupID(), kind, s_.conv().faceURL, s_.conv().showName.value_or(QString()));
    });
    connect(delegate, &message::MessageDelegate::avatarActivated, this, &ChatRowTaps::tapAvatar);
    connect(delegate, &message::MessageDelegate::forwardActivated, this, &ChatRowTaps::tapForward);
}

void ChatRowTaps::openLocation(const QString& clientMsgID)
{
    const int at = s_.timeline().indexOf(clientMsgID);
    if (at < 0 || !page_)
        return;
    // A message whose content does not parse as a place is ignored silently; the toast is for a
    // place that was read but could not be opened.
    const std::optional<im::msg::Place> place = im::msg::parsePlace(s_.messages.at(at));
    if (!place)
        return;
    if (!links::urlLauncher().open(im::msg::mapLink(place->name, place->latitude, place->longitude)))
        toast(page_, t(QStringLiteral("app.chat.richContent.noMapApp")));
}

void ChatRowTaps::tapAvatar(const QString& clientMsgID)
{
    const int at = s_.timeline().indexOf(clientMsgID);
    if (at < 0)
        return;
    // In a channel the avatar stands for the channel, so the tap ends here even when no
    // information page was supplied, and never falls through to the sender's profile.
    if (asChannel_ && asChannel_()) {
        if (openInfo_)
            openInfo_();
        return;
    }
    openUserProfile(page_, s_.messages.at(at).sendID.value_or(QString()));
}

// Forwarded-from lines act on the confirmed record only.
void ChatRowTaps::tapForward(const QString& clientMsgID)
{
    ChatRows* rows = ChatRows::find(s_);
    const int at = s_.timeline().indexOf(clientMsgID);
    // The rows are tested before their sources are read, since the page may have no rows object or
    // no forward names yet.
    if (!rows || !rows->sources().forwardNames || at < 0 || !page_)
        return;
    const std::optional<forward::ForwardLine> line = rows->sources().forwardNames->lineFor(s_.messages[at]);
    if (!line)
        return;
    // The channel is tried first, so a line that names both a channel and a user opens the
    // channel. A hidden user opens nothing.
    if (line->channel) {
        auto opening = post::openForwardedChannel(page_, *line->channel);
        Q_UNUSED(opening);
    } else if (line->user && !line->user->hidden()) {
        openUserProfile(page_, line->user->id);
    }
}

} // namespace kesh::ui::chat

#include "moc_chat_row_taps.cpp"
