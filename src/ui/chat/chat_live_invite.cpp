/*
 * Sends a live location invitation to a chat's peer, with viewer::liveCall() running the request
 * built here.
 */
#include "src/ui/chat/chat_live_invite.h"

#include <QPointer>

#include <functional>

#include "src/api/live/live_client.h"
#include "src/i18n/i18n.h"
#include "src/im/burn/burn_messages.h"
#include "src/im/im.h"
#include "src/ui/viewer/live_widgets.h"
#include "src/util/app_error.h"

namespace kesh::ui::chat {

namespace {

QCoro::Task<> sendLiveInvite(QPointer<im::Im> service, QString peer, qint64 minutes)
{
    // The QPointer turns null if the service is destroyed before the action runs; the throw
    // reports that as a failure.
    if (!service)
        throw AppError(0, QStringLiteral("unavailable"));
    auto inviting = service->biz().live().inviteLive(peer, minutes);
    co_await std::move(inviting);
}

} // namespace

bool liveShareOffered(bool group, bool peerIsBot, const QString& peer)
{
    // The burn offer's rule with its switch forced on.
    return im::burnOffered(true, peerIsBot, group, peer);
}

QCoro::Task<bool> inviteToLiveShare(QWidget* page, im::Im* im, QString peer, int minutes)
{
    if (!im || peer.isEmpty())
        co_return false;
    const QPointer<im::Im> service(im);
    // The lambda is no coroutine itself: it copies its captures into sendLiveInvite()'s
    // parameters, so the running task does not depend on the lambda's lifetime.
    std::function<QCoro::Task<>()> action = [service, peer, minutes] {
        return sendLiveInvite(service, peer, minutes);
    };
    auto calling = viewer::liveCall(page, im->storeRefs.live, std::move(action), t(QStringLiteral("live.inviteSent")));
    const bool sent = co_await std::move(calling);
    co_return sent;
}

} // namespace kesh::ui::chat
