#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/im/home/tab_layout.h"
#include "src/util/observable.h"

namespace kesh {
class Preferences;
}

namespace kesh::home {

// The process-wide tab layout: kept in the preferences ("tabBar"), mirrored to
// the account's server copy, with the last tab shown ("tabLast").
class TabPrefs : public QObject {
    Q_OBJECT
public:
    using Fetch = std::function<QCoro::Task<QJsonValue>()>;
    using Save = std::function<QCoro::Task<QJsonValue>(QJsonObject prefs)>;

    static TabPrefs& I();
    // Replaces the process-wide instance (tests); null restores the default.
    static void setInstanceForTesting(TabPrefs* prefs);

    explicit TabPrefs(Preferences& prefs, QObject* parent = nullptr);

    Observable<TabLayout> layout;

    // Reads the local copy; rewrites a stored text that is not in the current form.
    void load();
    // Merges with userID's server copy. A layout this account saved while the
    // server could not take it is pushed instead of being replaced.
    QCoro::Task<> sync(Fetch fetch, Save save, QString userID);
    // Applies and stores a new layout; the server copy follows without waiting.
    void save(TabLayout next);

    void rememberLast(int id);
    std::optional<int> lastTab() const;

    // The mark that userID's layout is not yet on the server.
    static QString unsavedKey(const QString& userID) { return QStringLiteral("tabBar.unsaved.") + userID; }
    bool unsaved(const QString& userID) const;

private:
    void keep(const TabLayout& l);
    void setUnsaved(const QString& userID, bool on);
    QCoro::Task<> push(Save save, QString userID, QJsonObject body);

    Preferences& prefs_;
    Save saver_;
    QString user_;
    quint64 pushGen_ = 0;
};

} // namespace kesh::home
