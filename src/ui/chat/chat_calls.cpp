/*
 * Starts a call without making the caller wait: peer and kind are copied into a coroutine that
 * runs on after startCall returns, and the page is held weakly since it may close first.
 */
#include "src/ui/chat/chat_calls.h"

#include <QPointer>
#include <QWidget>

#include "src/calls/call_service.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::chat {

namespace {

QCoro::Task<> placeCall(QPointer<QWidget> page, QString peer, QString kind)
{
    const std::optional<QString> error = co_await calls::CallService::I().start(std::move(peer), std::move(kind));
    if (error && page)
        toast(page, *error);
}

} // namespace

void startCall(QWidget* page, const QString& peer, const QString& kind)
{
    if (peer.isEmpty())
        return;
    auto placing = placeCall(QPointer<QWidget>(page), peer, kind);
    Q_UNUSED(placing);
}

} // namespace kesh::ui::chat
