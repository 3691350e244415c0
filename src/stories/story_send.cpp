/*
 * Sends one story reply in three awaited steps: wait for the IM service, build the custom message,
 * hand it to the outbox.
 */
#include "src/stories/story_send.h"

#include "src/im/im.h"
#include "src/im/im_send.h"

#include <QPointer>

namespace kesh::stories {

QCoro::Task<bool> sendStoryReply(QString ownerID, im::msg::StoryReply reply)
{
    // The service may be destroyed while this coroutine is suspended; the pointer then turns null,
    // hence the test after each wait that precedes another use of it.
    QPointer<im::Im> service(&im::Im::I());
    try {
        QCoro::Task<> waiting = service->untilReady();
        co_await std::move(waiting);
        if (!service)
            co_return false;
        QCoro::Task<openim::Message> making =
            service->sdk().messageManager().createCustomMessage(reply.toData(), QString(), reply.summary());
        const openim::Message message = co_await std::move(making);
        if (!service)
            co_return false;
        QCoro::Task<std::optional<openim::Message>> submitting = im::outbox().submit(message, ownerID, std::nullopt);
        // The returned message is not looked at: finishing without an exception counts as success.
        co_await std::move(submitting);
        co_return true;
    } catch (const std::exception& e) {
        qDebug("story reply not sent: %s", e.what());
        co_return false;
    }
}

} // namespace kesh::stories
