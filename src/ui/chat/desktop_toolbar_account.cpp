/*
 * Binds the toolbar's account to im::Im::I(): user points at its userID itself, and the preference
 * calls fetch biz() when run.
 */
#include "src/api/biz_api.h"
#include "src/im/im.h"
#include "src/ui/chat/desktop_toolbar.h"

namespace kesh::ui::chat {

ToolbarAccount imToolbarAccount()
{
    ToolbarAccount account;
    account.user = &im::Im::I().userID;
    account.fetchPrefs = [] { return im::Im::I().biz().getPrefs(); };
    account.putPrefs = [](QJsonObject body) { return im::Im::I().biz().putPrefs(std::move(body)); };
    return account;
}

} // namespace kesh::ui::chat
