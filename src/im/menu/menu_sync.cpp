/*
 * Publishes one user's menu layout and keeps its local and server copies in step. ensure prepares
 * the saver and starts load, which shows the local copy first and then either pushes it, if it is
 * marked pending, or replaces it with the server's. apply publishes first and saves afterwards.
 * Both apply and userChanged raise generation_, and a load that finds it changed after its fetch
 * leaves the layout alone.
 */
#include "src/im/menu/menu_sync.h"

#include <QJsonDocument>
#include <QLoggingCategory>

namespace kesh::im {

namespace {
Q_LOGGING_CATEGORY(lcMenu, "kesh.menu")

QJsonObject bodyOf(const std::optional<MenuLayout>& layout)
{
    return {{QStringLiteral("messageMenu"), layout ? QJsonValue(layout->toJson()) : QJsonValue(QJsonValue::Null)}};
}
} // namespace

MenuSync& MenuSync::I()
{
    static MenuSync sync;
    return sync;
}

void MenuSync::resetForTesting()
{
    layout_.set(MenuLayout::defaults());
    generation_ = 0;
    loadedUser_.reset();
    saver_ = nullptr;
}

void MenuSync::ensure(const QString& userID, MenuBackend backend, bool force)
{
    if (userID.isEmpty())
        return;
    // Set even when the layout is already loaded, so apply uses the latest backend; user and
    // backend are captured by value and outlive this call.
    saver_ = [userID, backend](std::optional<MenuLayout> layout) { return save(userID, backend, std::move(layout)); };
    if (loadedUser_ == userID && !force)
        return;
    if (loadedUser_ != userID)
        layout_.set(MenuLayout::defaults());
    // Must be set before load starts, because load compares it with its own user before publishing
    // the server's layout.
    loadedUser_ = userID;
    load(userID, std::move(backend)); // runs on by itself
}

void MenuSync::userChanged(const std::optional<QString>& userID)
{
    if (loadedUser_ && userID == loadedUser_)
        return;
    // Loads and saves under way no longer publish; the next user starts from the default.
    ++generation_;
    loadedUser_.reset();
    saver_ = nullptr;
    layout_.set(MenuLayout::defaults());
}

QCoro::Task<> MenuSync::load(QString userID, MenuBackend backend)
{
    const QString local = backend.readLocal(localKey(userID));
    const std::optional<MenuLayout> localLayout = decodeMenuLayout(local);
    if (localLayout)
        I().layout_.set(*localLayout);
    const int generation = I().generation_;
    if (!backend.readLocal(pendingKey(userID)).isEmpty()) {
        // The last save never reached the server: the local copy wins there.
        const std::optional<MenuLayout> push = localLayout && !localLayout->isDefault() ? localLayout : std::nullopt;
        try {
            const QJsonObject body = bodyOf(push);
            auto put = backend.put(body);
            co_await std::move(put);
            // An apply made during the push sets a pending mark of its own; clearing it here could
            // hide that save's failure.
            if (I().generation_ == generation)
                backend.writeLocal(pendingKey(userID), QString());
        } catch (const std::exception& e) {
            qCInfo(lcMenu) << "menu layout push failed:" << e.what();
        }
        co_return;
    }
    QVariantMap prefs;
    // Tells a failed fetch from an empty map. Without it a failure would publish the defaults and
    // erase the local copy.
    bool fetched = false;
    try {
        auto fetch = backend.fetch();
        prefs = co_await std::move(fetch);
        fetched = true;
    } catch (const std::exception& e) {
        qCInfo(lcMenu) << "menu layout fetch failed:" << e.what();
    }
    // A layout applied meanwhile wins; another account's load replaced this one.
    if (!fetched || I().generation_ != generation || I().loadedUser_ != userID)
        co_return;
    const QVariant value = prefs.value(QStringLiteral("messageMenu"));
    const QJsonValue json = QJsonValue::fromVariant(value);
    const MenuLayout server = MenuLayout::normalize(json);
    I().layout_.set(server);
    const bool none = json.isNull() || json.isUndefined();
    backend.writeLocal(localKey(userID), none ? QString() : server.toText());
}

QCoro::Task<bool> MenuSync::apply(std::optional<MenuLayout> layout)
{
    ++generation_;
    layout_.set(layout.value_or(MenuLayout::defaults()));
    if (!saver_)
        co_return true;
    // userChanged or ensure may replace saver_ during the await; the copy keeps this save's
    // function alive.
    auto saver = saver_;
    const std::optional<MenuLayout> stored = layout && !layout->isDefault() ? layout : std::nullopt;
    bool saved = false;
    try {
        auto task = saver(stored);
        saved = co_await std::move(task);
    } catch (const std::exception&) {
        saved = false;
    }
    co_return saved;
}

QCoro::Task<bool> MenuSync::save(QString userID, MenuBackend backend, std::optional<MenuLayout> layout)
{
    // Text and mark are written before the request, so a failed or interrupted PUT leaves both for
    // the next load to push.
    backend.writeLocal(localKey(userID), layout ? layout->toText() : QString());
    backend.writeLocal(pendingKey(userID), QStringLiteral("1"));
    // No co_return inside a handler: GCC 12 mishandles the frame there.
    bool saved = false;
    try {
        const QJsonObject body = bodyOf(layout);
        auto put = backend.put(body);
        co_await std::move(put);
        saved = true;
    } catch (const std::exception& e) {
        qCInfo(lcMenu) << "menu layout save failed:" << e.what();
    }
    if (saved)
        backend.writeLocal(pendingKey(userID), QString());
    co_return saved;
}

} // namespace kesh::im
