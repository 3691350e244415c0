/*
 * Shows view-once media and records that it was seen. A tap comes from the list's delegate to
 * tapped(), which finds the message and starts open() through a wrapper that logs failures. open()
 * takes the guard and the secure-screen hold, waits for the viewer to close, releases both, and
 * only then records the message as opened and redraws the rows.
 */
#include "src/ui/chat/chat_once.h"

#include <exception>
#include <optional>

#include "src/im/burn/burn_screen.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/chat/chat_timeline.h"
#include "src/ui/viewer/media_pages.h"
#include "src/ui/message/media_items.h"
#include "src/ui/message/message_delegate.h"
#include "src/ui/message/timeline_view.h"
#include "src/util/caught.h"

namespace kesh::ui::chat {
namespace {

// Taps have nobody to tell about a failed viewer: the hold is already released.
QCoro::Task<> onceTapOpen(QPointer<ChatOnce> once, openim::Message message)
{
    try {
        auto opening = ChatOnce::open(std::move(once), std::move(message));
        co_await std::move(opening);
    } catch (...) {
        logCaught(lcUiCaught(), "opening a view-once message");
    }
}

} // namespace

ChatOnce::ChatOnce(QWidget* page, ChatPageState& state, message::TimelineView* list, QObject* parent)
    : QObject(parent), page_(page), s_(state), show_(&viewer::showMediaViewer)
{
    if (!list)
        return;
    if (auto* delegate = qobject_cast<message::MessageDelegate*>(list->itemDelegate()))
        connect(delegate, &message::MessageDelegate::onceActivated, this, [this](const QString& id) { tapped(id); });
}

void ChatOnce::setShowViewer(ShowViewer show)
{
    // An empty function brings the default viewer back, so open() can call show_ without testing
    // it.
    show_ = show ? std::move(show) : ShowViewer(&viewer::showMediaViewer);
}

bool ChatOnce::mayOpen(const openim::Message& message)
{
    return s_.deps().canOpenOnce && s_.deps().canOpenOnce(message);
}

void ChatOnce::tapped(const QString& clientMsgID)
{
    if (s_.selecting || guard_)
        return;
    // The index comes from the timeline but the row from the state's list, so both bounds are
    // tested before reading.
    const int at = s_.timeline().indexOf(clientMsgID);
    if (at < 0 || at >= s_.messages.size() || !mayOpen(s_.messages.at(at)))
        return;
    auto opening = onceTapOpen(QPointer<ChatOnce>(this), s_.messages.at(at));
    Q_UNUSED(opening);
}

QCoro::Task<> ChatOnce::open(QPointer<ChatOnce> self, openim::Message message)
{
    // Tested here as well as in tapped(), because open() can be called without a tap.
    if (!self || self->guard_ || !self->mayOpen(message) || !self->page_)
        co_return;
    const QList<openim::Message> only{message};
    const QList<message::MediaItem> items = message::mediaItems(only, self->s_.myID(), true);
    // Nothing is held yet, so leaving here needs no release.
    if (items.isEmpty())
        co_return;
    const message::MediaItem& item = items.first();
    self->guard_ = true;
    im::SecureScreen::hold(&self->token_, true);
    viewer::MediaViewer* viewer = nullptr;
    if (item.isVideo)
        viewer = new viewer::VideoPage(item.localPath.value_or(item.url.value_or(QString())), item.size, false, std::nullopt);
    else
        viewer = new viewer::ImageViewerPage(item.url, item.localPath, item.size, false, std::nullopt);
    // The failure is kept so that the guard and the hold are released on both paths. Once rethrown
    // it skips the recording below, and the message does not count as opened.
    std::exception_ptr failure;
    try {
        auto showing = self->show_(self->page_.data(), viewer);
        co_await std::move(showing);
    } catch (...) {
        failure = std::current_exception();
    }
    // The token goes with the page; the hold then ends by itself.
    if (self) {
        self->guard_ = false;
        im::SecureScreen::hold(&self->token_, false);
    }
    if (failure)
        std::rethrow_exception(failure);
    if (!self || !self->s_.deps().openedOnce)
        co_return;
    // openedOnce() stands first so that the opening is recorded even when the page has closed
    // meanwhile; only the redraw depends on the page being shown.
    if (self->s_.deps().openedOnce(message) && self->s_.shown())
        self->s_.rebuild();
}

} // namespace kesh::ui::chat
