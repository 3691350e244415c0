#include "src/im/wiring/menu_backend.h"

#include "src/api/account/account_client.h"
#include "src/im/im.h"
#include "src/session/session_store.h"

namespace kesh::im {

namespace {

QCoro::Task<> menuBackendPut(Im* im, QJsonObject fields)
{
    auto putting = im->biz().account().putPrefs(std::move(fields));
    co_await std::move(putting);
}

} // namespace

MenuBackend menuBackendOf(Im& imRef)
{
    Im* im = &imRef;
    MenuBackend b;
    b.readLocal = [im](const QString& key) { return im->store() ? im->store()->getString(key) : QString(); };
    b.writeLocal = [im](const QString& key, const QString& text) {
        if (im->store()) {
            auto writing = im->store()->setString(key, text);
            Q_UNUSED(writing);
        }
    };
    b.fetch = [im] { return im->biz().account().getPrefs(); };
    b.put = [im](QJsonObject fields) { return menuBackendPut(im, std::move(fields)); };
    return b;
}

} // namespace kesh::im
