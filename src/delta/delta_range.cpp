/*
 * Carries both ends of a range through transformPosition without priority and takes the distance
 * between the results as the new length.
 */
#include "src/delta/delta_range.h"

namespace kesh::delta {

std::optional<std::pair<qint64, qint64>> shiftRange(const Delta& change, qint64 index, qint64 length)
{
    const qint64 start = change.transformPosition(index, false);
    const qint64 end = change.transformPosition(index + length, false);
    if (length > 0 && start >= end)
        return std::nullopt;
    return std::pair(start, end > start ? end - start : 0);
}

} // namespace kesh::delta
