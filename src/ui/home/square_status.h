#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/api/square/square_records.h"
#include "src/util/observable.h"

namespace kesh::ui::home {

// The square status as an observed value (compared field by field).
struct SquareStatus {
    bool enabled = true;
    bool banned = false;
    bool operator==(const SquareStatus&) const = default;
};
using SquareMeValue = Observable<std::optional<SquareStatus>>;

// The signed-in user's square status; none until loaded. A status not loaded
// yet counts as enabled.
SquareMeValue& squareMe();
bool squareOff(const std::optional<SquareStatus>& me);

// Reads the status with fetch into squareMe; a failure keeps the old value.
using SquareMeFetch = std::function<QCoro::Task<kesh::api::SquareMe>()>;
QCoro::Task<> refreshSquareMe(SquareMeFetch fetch, SquareMeValue* into = nullptr);

} // namespace kesh::ui::home
