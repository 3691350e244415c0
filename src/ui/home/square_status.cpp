/*
 * Holds one process-wide square status, empty at first, and refills it from a fetch the caller
 * supplies.
 */
#include "src/ui/home/square_status.h"

namespace kesh::ui::home {

SquareMeValue& squareMe()
{
    static auto* me = new SquareMeValue(std::nullopt);
    return *me;
}

bool squareOff(const std::optional<SquareStatus>& me) { return me && !me->enabled; }

QCoro::Task<> refreshSquareMe(SquareMeFetch fetch, SquareMeValue* into)
{
    if (!fetch)
        co_return;
    SquareMeValue* target = into ? into : &squareMe();
    // Covers both starting the fetch and awaiting it; set() is reached only with a complete
    // answer.
    try {
        auto fetching = fetch();
        const kesh::api::SquareMe me = co_await std::move(fetching);
        target->set(SquareStatus{me.enabled, me.banned});
    } catch (...) {
        // The old status stays.
    }
}

} // namespace kesh::ui::home
