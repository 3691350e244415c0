#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/im/menu/menu_layout.h"
#include "src/util/observable.h"

namespace kesh::im {

// Where the layout is kept: the local preferences and the server's map.
struct MenuBackend {
    std::function<QString(const QString& key)> readLocal;
    std::function<void(const QString& key, const QString& text)> writeLocal;
    // GET of the server's preferences map; throws on failure.
    std::function<QCoro::Task<QVariantMap>()> fetch;
    // PUT of the given fields into the server's map; throws on failure.
    std::function<QCoro::Task<void>(QJsonObject fields)> put;
};

// The signed-in user's message-menu layout, its local and server copies.
// A layout that could not be saved on the server is marked locally (per
// user) and pushed at the next load instead of being replaced there.
class MenuSync {
public:
    static MenuSync& I();

    static QString localKey(const QString& userID) { return QStringLiteral("messageMenu.") + userID; }
    static QString pendingKey(const QString& userID) { return QStringLiteral("messageMenuPending.") + userID; }

    Observable<MenuLayout>& layout() { return layout_; }
    int generation() const { return generation_; }

    // Loads the user's layout unless it is loaded already (or force); the
    // load runs on without being awaited.
    void ensure(const QString& userID, MenuBackend backend, bool force = false);
    // The two-stage load: local copy first, then the server's (or, when the
    // local copy never reached the server, the push of it).
    QCoro::Task<> load(QString userID, MenuBackend backend);
    // Publishes and stores a layout (none: the default); true when the server
    // took it or no user is signed in yet.
    QCoro::Task<bool> apply(std::optional<MenuLayout> layout);
    // The signed-in user changed (none: signed out): another user's layout is
    // dropped and the default shows until that user's own is loaded.
    void userChanged(const std::optional<QString>& userID);

    void resetForTesting();

private:
    static QCoro::Task<bool> save(QString userID, MenuBackend backend, std::optional<MenuLayout> layout);

    Observable<MenuLayout> layout_{MenuLayout::defaults()};
    int generation_ = 0;
    std::optional<QString> loadedUser_;
    std::function<QCoro::Task<bool>(std::optional<MenuLayout>)> saver_;
};

} // namespace kesh::im
