/*
 * Binds the toolbar's account interface to the IM singleton; both callbacks look up the account
 * client at each call, not when the binding is made.
 */
#include "src/api/account/account_client.h"
#include "src/im/im.h"
#include "src/ui/composer/desktop_toolbar.h"

namespace kesh::ui::composer {

ToolbarAccount imToolbarAccount()
{
    ToolbarAccount account;
    account.user = &im::Im::I().userID;
    account.fetchPrefs = [] { return im::Im::I().biz().account().getPrefs(); };
    account.putPrefs = [](QJsonObject body) { return im::Im::I().biz().account().putPrefs(std::move(body)); };
    return account;
}

} // namespace kesh::ui::composer
