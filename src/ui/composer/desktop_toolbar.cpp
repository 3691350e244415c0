/*
 * Keeps one shared composer tool layout for the process and moves it between memory, the local
 * preferences and the server. openDesktopToolbar remembers the account, listens for user changes
 * and runs the two-stage load; applyToolbar publishes a new layout first and saves it afterwards.
 * Stored and fetched data passes through normalize on its way in, and both paths publish through
 * desktopToolbar(). Two counters in the shared state let a load notice that the user or the layout
 * changed during its fetch. Saving needs an earlier openDesktopToolbar; without one, applyToolbar
 * only publishes.
 */
#include "src/ui/composer/desktop_toolbar.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QWidget>

#include <algorithm>
#include <memory>

#include "src/i18n/i18n.h"
#include "src/platform/preferences.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::composer {

namespace {

struct ToolbarState {
    std::optional<ToolbarAccount> account;
    std::unique_ptr<QObject> watch; // context of the account listener
    // The user whose load was started; set before the fetch, so that a second page opened
    // meanwhile does not load again, and cleared when the account changes.
    std::optional<QString> loadedFor;
    quint64 changes = 0;    // applied changes
    quint64 generation = 0; // account changes
    bool screenshotLoaded = false;
};

ToolbarState& state()
{
    static ToolbarState s;
    return s;
}

// A member that is missing or not an array gives an empty list, and entries that are not strings
// are dropped, so normalize needs no type checks of its own for the two members.
QStringList idsOf(const QJsonValue& member)
{
    QStringList out;
    for (const QJsonValue& v : member.toArray())
        if (v.isString())
            out << v.toString();
    return out;
}

void accountChanged()
{
    ToolbarState& s = state();
    // Bumped before the default is published, so a load still waiting for the previous user's data
    // drops it instead of overwriting the default.
    ++s.generation;
    s.loadedFor.reset();
    desktopToolbar().set(ToolbarLayout::defaults());
}

void writeLocalFor(const QString& userID, const QString& text)
{
    try {
        Preferences::I().setString(toolbarKey(userID), text);
    } catch (const PreferencesError&) {
        // The server copy stays the reference; the next load writes it again.
    }
}

// Saves for whoever is signed in now; false when nobody is or a write failed.
QCoro::Task<bool> saveForSignedIn(std::optional<ToolbarLayout> layout)
{
    ToolbarState& s = state();
    if (!s.account || !s.account->user || !s.account->user->value())
        co_return false;
    const QString userID = *s.account->user->value();
    bool ok = true;
    try {
        // No layout is stored as empty text, which decodeToolbar reads as nothing stored; the
        // server gets JSON null for the same case.
        Preferences::I().setString(toolbarKey(userID), layout ? layout->toJsonText() : QString());
    } catch (const PreferencesError&) {
        ok = false;
    }
    QJsonObject body;
    body.insert(QStringLiteral("desktopToolbar"), layout ? QJsonValue(layout->toJson()) : QJsonValue(QJsonValue::Null));
    // A copy in this coroutine's frame: openDesktopToolbar may replace s.account while the request
    // is suspended, and the callable that started it has to outlive that.
    auto put = s.account->putPrefs;
    try {
        QCoro::Task<QJsonValue> sending = put(body);
        co_await std::move(sending);
    } catch (...) {
        co_return false;
    }
    co_return ok;
}

} // namespace

const QStringList& toolIds()
{
    static const QStringList ids{
        QStringLiteral("emoji"),   QStringLiteral("media"),    QStringLiteral("file"),    QStringLiteral("screenshot"),
        QStringLiteral("voice"),   QStringLiteral("schedule"), QStringLiteral("translate"), QStringLiteral("camera"),
        QStringLiteral("location"), QStringLiteral("contact"), QStringLiteral("article"), QStringLiteral("favorite"),
        QStringLiteral("once")};
    return ids;
}

const QStringList& defaultBarTools()
{
    // Positions 0 to 6 of toolIds, emoji to translate; defaults() puts the rest from position 7,
    // camera to once, in the more list.
    static const QStringList bar = toolIds().mid(0, 7);
    return bar;
}

ToolbarLayout ToolbarLayout::defaults()
{
    return {defaultBarTools(), toolIds().mid(7)};
}

// The bar list is read first, so an id named in both lists stays in the bar; unknown ids and
// repeats are skipped. Tools named nowhere go to the end of their default list. For example, bar
// [voice, voice, x] and more [emoji] give a bar of voice, media, file, screenshot, schedule,
// translate, and a more list of emoji followed by camera to once.
ToolbarLayout ToolbarLayout::normalize(const QJsonValue& value)
{
    if (!value.isObject())
        return defaults();
    const QJsonObject o = value.toObject();
    ToolbarLayout out;
    QSet<QString> seen;
    auto take = [&](const QStringList& ids, QStringList& into) {
        for (const QString& id : ids) {
            if (toolIds().contains(id) && !seen.contains(id)) {
                seen.insert(id);
                into << id;
            }
        }
    };
    take(idsOf(o.value(QLatin1String("bar"))), out.bar);
    take(idsOf(o.value(QLatin1String("more"))), out.more);
    for (const QString& id : toolIds()) {
        if (seen.contains(id))
            continue;
        (defaultBarTools().contains(id) ? out.bar : out.more) << id;
    }
    return out;
}

QJsonObject ToolbarLayout::toJson() const
{
    // Members sort as "bar", "more": the order the stored text has.
    return {{QStringLiteral("bar"), QJsonArray::fromStringList(bar)},
            {QStringLiteral("more"), QJsonArray::fromStringList(more)}};
}

QString ToolbarLayout::toJsonText() const
{
    return QString::fromUtf8(QJsonDocument(toJson()).toJson(QJsonDocument::Compact));
}

ToolbarLayout ToolbarLayout::reorder(const QString& id, int index) const
{
    ToolbarLayout out = *this;
    // An id in neither list selects more here, where removeOne then fails and the layout comes
    // back unchanged.
    QStringList& list = out.bar.contains(id) ? out.bar : out.more;
    if (!list.removeOne(id))
        return out;
    // The index counts positions after the removal. In a seven-tool list six remain, so index 9
    // becomes 6 and the tool ends up last.
    list.insert(std::clamp(index, 0, int(list.size())), id);
    return out;
}

ToolbarLayout ToolbarLayout::moveTo(const QString& id, bool toMore) const
{
    ToolbarLayout out = *this;
    out.bar.removeAll(id);
    out.more.removeAll(id);
    (toMore ? out.more : out.bar) << id;
    return out;
}

std::optional<ToolbarLayout> decodeToolbar(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    // Wrapped in an array so that any JSON value, scalars too, parses.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text.toUtf8() + "]", &error);
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1)
        return std::nullopt;
    return ToolbarLayout::normalize(doc.array().first());
}

Observable<ToolbarLayout>& desktopToolbar()
{
    static Observable<ToolbarLayout> layout{ToolbarLayout::defaults()};
    return layout;
}

QString toolbarLabel(const QString& id)
{
    const QString key = QStringLiteral("composer.desk.") + id;
    return t(key);
}

QString toolbarKey(const QString& userID)
{
    return QStringLiteral("desktopToolbar.") + userID;
}

QCoro::Task<> loadDesktopToolbar(std::function<void(QString)> writeLocal, QString localText,
                                 std::function<QCoro::Task<QVariantMap>()> fetch)
{
    if (const auto local = decodeToolbar(localText))
        desktopToolbar().set(*local);
    // Read after the local copy is published and before the fetch starts; whatever changes from
    // here on makes the fetched copy stale.
    const quint64 generation = state().generation;
    const quint64 changes = state().changes;
    QVariantMap prefs;
    try {
        QCoro::Task<QVariantMap> fetching = fetch();
        prefs = co_await std::move(fetching);
    } catch (...) {
        co_return;
    }
    // A copy fetched before the user changed the layout, or for an account
    // that has since signed out, is stale.
    if (generation != state().generation || changes != state().changes)
        co_return;
    // A server object without the member gives a value that is not an object, so the default
    // layout replaces the local copy.
    const ToolbarLayout layout = ToolbarLayout::normalize(QJsonValue::fromVariant(prefs.value(QStringLiteral("desktopToolbar"))));
    desktopToolbar().set(layout);
    if (writeLocal)
        writeLocal(layout.toJsonText());
}

QCoro::Task<> openDesktopToolbar(ToolbarAccount account)
{
    ToolbarState& s = state();
    if (!account.user)
        co_return;
    // Compares the addresses of the user observables: reopening with the same one keeps the
    // listener, so listeners do not pile up.
    if (!s.account || s.account->user != account.user) {
        s.watch = std::make_unique<QObject>();
        account.user->listen(s.watch.get(), [](const std::optional<QString>&) { accountChanged(); });
    }
    s.account = account;
    const std::optional<QString> userID = account.user->value();
    if (!userID || s.loadedFor == userID)
        co_return;
    s.loadedFor = userID;
    QString local;
    try {
        local = Preferences::I().getString(toolbarKey(*userID)).value_or(QString());
    } catch (const PreferencesError&) {
    }
    const QString user = *userID;
    std::function<void(QString)> write = [user](QString text) { writeLocalFor(user, text); };
    QCoro::Task<> loading = loadDesktopToolbar(std::move(write), local, account.fetchPrefs);
    co_await std::move(loading);
}

QCoro::Task<bool> applyToolbar(QPointer<QWidget> from, std::optional<ToolbarLayout> layout)
{
    ToolbarState& s = state();
    // Counted before anything suspends, so a load in progress sees it and leaves this layout in
    // place. The layout stays published even if the save fails.
    ++s.changes;
    desktopToolbar().set(layout.value_or(ToolbarLayout::defaults()));
    if (!s.account)
        co_return true;
    bool ok = false;
    try {
        QCoro::Task<bool> saving = saveForSignedIn(layout);
        ok = co_await std::move(saving);
    } catch (...) {
        ok = false;
    }
    if (!ok && from && from->isVisible())
        toast(from, t(QStringLiteral("composer.desk.saveFailed")));
    co_return ok;
}

Observable<bool>& screenshotHidesWindow()
{
    static Observable<bool> hide{false};
    return hide;
}

QCoro::Task<> loadScreenshotHide()
{
    ToolbarState& s = state();
    if (s.screenshotLoaded)
        co_return;
    s.screenshotLoaded = true;
    try {
        screenshotHidesWindow().set(Preferences::I().getBool(QStringLiteral("screenshot.hideWindow")).value_or(false));
    } catch (const PreferencesError&) {
    }
    co_return;
}

void setScreenshotHide(bool hide)
{
    // Published first, so the choice holds for this run even when it cannot be stored.
    screenshotHidesWindow().set(hide);
    try {
        Preferences::I().setBool(QStringLiteral("screenshot.hideWindow"), hide);
    } catch (const PreferencesError&) {
    }
}

void resetDesktopToolbarForTesting()
{
    ToolbarState& s = state();
    s.account.reset();
    s.watch.reset();
    s.loadedFor.reset();
    // Makes a load left over from an earlier test drop its result.
    ++s.generation;
    s.screenshotLoaded = false;
    screenshotHidesWindow().set(false);
    desktopToolbar().set(ToolbarLayout::defaults());
}

} // namespace kesh::ui::composer
