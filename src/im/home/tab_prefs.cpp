#include "src/im/home/tab_prefs.h"

#include <QPointer>

#include "src/platform/preferences.h"

namespace kesh::home {

namespace {
const QString kKey = QStringLiteral("tabBar");
const QString kLast = QStringLiteral("tabLast");
TabPrefs* g_override = nullptr;
} // namespace

TabPrefs& TabPrefs::I()
{
    if (g_override)
        return *g_override;
    static auto* prefs = new TabPrefs(Preferences::I());
    return *prefs;
}

void TabPrefs::setInstanceForTesting(TabPrefs* prefs) { g_override = prefs; }

TabPrefs::TabPrefs(Preferences& prefs, QObject* parent) : QObject(parent), prefs_(prefs) {}

void TabPrefs::load()
{
    std::optional<QString> text;
    try {
        text = prefs_.getString(kKey);
    } catch (const PreferencesError&) {
        text = QString();
    }
    const TabLayout parsed = TabLayout::parse(text);
    layout.set(parsed);
    if (text && *text != parsed.encode())
        keep(parsed);
}

void TabPrefs::keep(const TabLayout& l)
{
    if (l.isDefault())
        prefs_.remove(kKey);
    else
        prefs_.setString(kKey, l.encode());
}

bool TabPrefs::unsaved(const QString& userID) const
{
    try {
        return prefs_.getBool(unsavedKey(userID)).value_or(false);
    } catch (const PreferencesError&) {
        return false;
    }
}

void TabPrefs::setUnsaved(const QString& userID, bool on)
{
    if (userID.isEmpty())
        return;
    if (on)
        prefs_.setBool(unsavedKey(userID), true);
    else
        prefs_.remove(unsavedKey(userID));
}

QCoro::Task<> TabPrefs::sync(Fetch fetch, Save save, QString userID)
{
    QPointer<TabPrefs> self(this);
    saver_ = save;
    user_ = userID;
    if (unsaved(userID)) {
        // The server copy is older than this account's last save: push ours.
        auto pushing = self->push(save, userID, layout.value().toServer());
        co_await std::move(pushing);
        co_return;
    }
    try {
        auto fetching = fetch();
        const QJsonValue reply = co_await std::move(fetching);
        // A sync of another account started meanwhile: this copy is no longer ours.
        if (!self || self->user_ != userID)
            co_return;
        const QJsonValue prefs = reply.toObject().value(QStringLiteral("prefs"));
        if (reply.isObject() && prefs.isObject()) {
            const TabLayout server = TabLayout::fromServer(prefs.toObject());
            self->layout.set(server);
            self->keep(server);
            co_return;
        }
        if (!self->layout.value().isDefault()) {
            auto pushing = self->push(save, userID, self->layout.value().toServer());
            co_await std::move(pushing);
        }
    } catch (...) {
        // The layout stays as it is; the next sync tries again.
    }
}

QCoro::Task<> TabPrefs::push(Save save, QString userID, QJsonObject body)
{
    QPointer<TabPrefs> self(this);
    const quint64 gen = ++pushGen_;
    setUnsaved(userID, true);
    try {
        auto saving = save(body);
        co_await std::move(saving);
        // Only the newest save clears the mark: an older one's success says
        // nothing about the layout that followed it.
        if (self && self->pushGen_ == gen)
            self->setUnsaved(userID, false);
    } catch (...) {
        // Stays marked: the account's next sync pushes it again.
    }
}

void TabPrefs::save(TabLayout next)
{
    layout.set(next);
    keep(next);
    if (saver_)
        push(saver_, user_, next.toServer());
}

void TabPrefs::rememberLast(int id) { prefs_.setInt(kLast, id); }

std::optional<int> TabPrefs::lastTab() const
{
    try {
        const auto v = prefs_.getInt(kLast);
        return v ? std::optional<int>(int(*v)) : std::nullopt;
    } catch (const PreferencesError&) {
        return std::nullopt;
    }
}

} // namespace kesh::home

#include "moc_tab_prefs.cpp"
