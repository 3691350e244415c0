#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/util/observable.h"

class QWidget;

// The user's layout of the composer's tool row: which tools stand in the bar,
// which wait in the more menu, and their order; kept per account locally
// ("desktopToolbar." + user id) and in the server preferences ("desktopToolbar").
namespace kesh::ui::composer {

// The thirteen tool ids in canonical order.
const QStringList& toolIds();
// The seven tools that stand in the bar by default.
const QStringList& defaultBarTools();

struct ToolbarLayout {
    QStringList bar;
    QStringList more;

    static ToolbarLayout defaults();
    // A layout holding every known tool exactly once, built from any value.
    static ToolbarLayout normalize(const QJsonValue& value);
    QJsonObject toJson() const;
    QString toJsonText() const;
    // The tool moved within its own list to index (clamped).
    ToolbarLayout reorder(const QString& id, int index) const;
    // The tool taken out of both lists and appended to more (toMore) or bar.
    ToolbarLayout moveTo(const QString& id, bool toMore) const;

    friend bool operator==(const ToolbarLayout&, const ToolbarLayout&) = default;
};

// A stored local text's layout; none for the empty text or text that is not JSON.
std::optional<ToolbarLayout> decodeToolbar(const QString& text);

// The signed-in user's layout; every composer builds its row from it.
Observable<ToolbarLayout>& desktopToolbar();

// The text of "composer.desk." + id.
QString toolbarLabel(const QString& id);

// What the load and the save reach for an account.
struct ToolbarAccount {
    // The signed-in user, none after sign-out; a change resets the layout.
    Observable<std::optional<QString>>* user = nullptr;
    // The signed-in user's server preference object.
    std::function<QCoro::Task<QVariantMap>()> fetchPrefs;
    // Sets the members given in the signed-in user's server preferences.
    std::function<QCoro::Task<QJsonValue>(QJsonObject)> putPrefs;
};

// The signed-in account of the IM service: its user, and its server
// preferences through the business API.
ToolbarAccount imToolbarAccount();

// The local key of a user's layout.
QString toolbarKey(const QString& userID);

// The two-stage load: the local copy at once, then the server copy, which is
// also written locally. A server copy is dropped when the layout was changed
// or the account changed while it was fetched. A failed fetch changes nothing.
QCoro::Task<> loadDesktopToolbar(std::function<void(QString)> writeLocal, QString localText,
                                 std::function<QCoro::Task<QVariantMap>()> fetch);

// Installs the save step for the account and, the first time this run sees
// the signed-in user, loads that user's layout. Run when a chat page opens.
QCoro::Task<> openDesktopToolbar(ToolbarAccount account);

// Publishes the layout (none: the default) and saves it for whoever is signed
// in at that moment; true when both the local and the server copy were
// written. On failure "composer.desk.saveFailed" shows over from while shown.
QCoro::Task<bool> applyToolbar(QPointer<QWidget> from, std::optional<ToolbarLayout> layout);

// The device-wide choice to hide the window while taking a screenshot
// ("screenshot.hideWindow"), read at most once a run.
Observable<bool>& screenshotHidesWindow();
QCoro::Task<> loadScreenshotHide();
void setScreenshotHide(bool hide);

// Tests: forgets the save step, the loaded user and the screenshot setting
// and publishes the default layout.
void resetDesktopToolbarForTesting();

} // namespace kesh::ui::composer
