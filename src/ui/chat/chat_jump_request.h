#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/ui/widgets/nav.h"

namespace kesh::ui::chat {

// History pages a jump may load: 30 without a sequence number, else 20000.
int jumpPageLimit(std::optional<qint64> seq);

// One history call made for a jump: whether more history may exist, and
// whether it fetched a page or only waited for a load already running.
struct PageStep {
    bool more = false;
    bool fetched = true;
};

// Loads pages until found() holds, limit fetched pages were loaded, stop()
// holds or the history ends; gives found() at the end. A call that only
// waited for another load is not counted as a page.
QCoro::Task<bool> loadUntil(std::function<bool()> found, std::function<QCoro::Task<PageStep>()> loadPage, int limit,
                            std::function<bool()> stop);

} // namespace kesh::ui::chat
