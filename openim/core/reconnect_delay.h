#pragma once

#include <algorithm>

namespace openim {

// The wait before the push socket's next reconnect, the client's connection
// retry schedule: two seconds, doubling up to sixty (attempt 0 is the first
// retry after a loss).
inline int reconnectDelayMs(int attempt)
{
    constexpr int firstMs = 2000;
    constexpr int maxMs = 60000;
    return std::min(maxMs, firstMs << std::clamp(attempt, 0, 5));
}

} // namespace openim
