/*
 * Adapts Im to the callbacks of a MenuBackend. Without the service or its store, a local read
 * gives an empty string and a local write does nothing; the server calls are coroutines, whose
 * task fails instead.
 */
#include "src/im/wiring/menu_backend.h"

#include "src/api/account/account_client.h"
#include "src/im/im.h"
#include "src/session/session_store.h"

#include <QPointer>

#include <stdexcept>

namespace kesh::im {

namespace {

// The service may be gone when a load or save started before sign-out or
// shutdown gets to it.
void requireIm(const QPointer<Im>& im)
{
    if (!im)
        throw std::runtime_error("the IM service is gone");
}

QCoro::Task<QVariantMap> menuBackendFetch(QPointer<Im> im)
{
    requireIm(im);
    auto fetching = im->biz().account().getPrefs();
    co_return co_await std::move(fetching);
}

QCoro::Task<> menuBackendPut(QPointer<Im> im, QJsonObject fields)
{
    requireIm(im);
    auto putting = im->biz().account().putPrefs(std::move(fields));
    co_await std::move(putting);
}

} // namespace

MenuBackend menuBackendOf(Im& imRef)
{
    // Each callback copies this guard, because it may be called after imRef is gone.
    QPointer<Im> im(&imRef);
    MenuBackend b;
    b.readLocal = [im](const QString& key) { return im && im->store() ? im->store()->getString(key) : QString(); };
    b.writeLocal = [im](const QString& key, const QString& text) {
        if (im && im->store()) {
            // What setString() returns is dropped, so the caller is not told how the write ended.
            auto writing = im->store()->setString(key, text);
            Q_UNUSED(writing);
        }
    };
    b.fetch = [im] { return menuBackendFetch(im); };
    b.put = [im](QJsonObject fields) { return menuBackendPut(im, std::move(fields)); };
    return b;
}

} // namespace kesh::im
