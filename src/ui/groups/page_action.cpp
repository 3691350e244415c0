/*
 * Runs a page's coroutine and turns an exception into a toast and a false result.
 */
#include "src/ui/groups/page_action.h"

#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::groups {

QCoro::Task<bool> runPageAction(QPointer<QWidget> page, QCoro::Task<> action, QString successText,
                                std::function<void()> reload)
{
    try {
        co_await std::move(action);
    } catch (const std::exception& e) {
        if (page)
            toast(page, errText(e));
        co_return false;
    }
    // The action succeeded though its page is gone, so the caller still learns that.
    if (!page)
        co_return true;
    if (!successText.isEmpty())
        toast(page, successText);
    if (reload)
        reload();
    co_return true;
}

} // namespace kesh::ui::groups
