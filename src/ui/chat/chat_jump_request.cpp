#include "src/ui/chat/chat_jump_request.h"

namespace kesh::ui::chat {

int jumpPageLimit(std::optional<qint64> seq) { return seq ? 20000 : 30; }

QCoro::Task<bool> loadUntil(std::function<bool()> found, std::function<QCoro::Task<PageStep>()> loadPage, int limit,
                            std::function<bool()> stop)
{
    int pages = 0;
    // Waits without a fetch are bounded too, so a load that never yields a
    // page of its own cannot hold the loop.
    int waits = 0;
    while (!found()) {
        if (pages >= limit || stop())
            break;
        auto loading = loadPage();
        const PageStep step = co_await std::move(loading);
        if (step.fetched)
            ++pages;
        else if (++waits > limit)
            break;
        if (!step.more)
            break;
    }
    co_return found();
}

} // namespace kesh::ui::chat
