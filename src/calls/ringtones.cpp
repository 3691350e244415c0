/*
 * Maps tone identifiers to assets and labels and keeps the user's choices in the preferences
 * store, one key for the global tone and one per friend. Reads go through stored, which turns a
 * store failure into an empty value, and choices are written through put, which logs it. toneFor
 * falls back from the friend's tone to the global one, and global falls back to the default.
 */
#include "src/calls/ringtones.h"

#include "src/i18n/i18n.h"
#include "src/platform/preferences.h"

namespace kesh::calls {

namespace {

// User 42 gets "kesh.call.ringtone.42"; dropRetired finds the friends' keys by this dotted prefix.
QString friendKey(const QString& userID) { return kRingtoneKey + QLatin1Char('.') + userID; }

} // namespace

const QStringList& toneIDs()
{
    static const QStringList ids = {
        QStringLiteral("moonlit_night"), QStringLiteral("dawn_piano"),    QStringLiteral("starlight_musicbox"),
        QStringLiteral("bamboo_marimba"), QStringLiteral("wind_chimes"),  QStringLiteral("handbells"),
        QStringLiteral("spring_pluck"),  QStringLiteral("warm_epiano"),   QStringLiteral("clear_ping"),
        QStringLiteral("retro_bells"),
    };
    return ids;
}

bool knownTone(const QString& id) { return toneIDs().contains(id); }

QString toneAsset(const QString& id) { return QStringLiteral("assets/ringtones/") + id + QStringLiteral(".wav"); }

QString toneLabel(const QString& id)
{
    if (id.isEmpty())
        return t(QStringLiteral("call.ringtone.default"));
    const QString key = QStringLiteral("call.ringtone.") + id;
    return t(key);
}

QString RingtonePrefs::stored(const QString& key) const
{
    try {
        return store_.getString(key).value_or(QString());
    } catch (const PreferencesError&) {
        return {};
    }
}

void RingtonePrefs::put(const QString& key, const QString& id)
{
    // An unknown or empty id clears the choice: the key is removed and the next read falls back.
    try {
        if (knownTone(id))
            store_.setString(key, id);
        else
            store_.remove(key);
    } catch (const PreferencesError& e) {
        qWarning("storing the ringtone failed: %s", e.what());
    }
}

QString RingtonePrefs::global() const
{
    const QString id = stored(kRingtoneKey);
    return knownTone(id) ? id : kDefaultTone;
}

QString RingtonePrefs::friendTone(const QString& userID) const
{
    const QString id = stored(friendKey(userID));
    return knownTone(id) ? id : QString();
}

QString RingtonePrefs::toneFor(const QString& userID) const
{
    const QString own = friendTone(userID);
    // friendTone returns a known id or nothing, so a stored tone that is no longer in the list
    // also leads to the global one.
    return own.isEmpty() ? global() : own;
}

void RingtonePrefs::setGlobal(const QString& id) { put(kRingtoneKey, id); }

void RingtonePrefs::setFriend(const QString& userID, const QString& id) { put(friendKey(userID), id); }

int RingtonePrefs::dropRetired()
{
    int removed = 0;
    const QString prefix = kRingtoneKey + QLatin1Char('.');
    for (const QString& key : store_.keys()) {
        // Leaves other preferences alone, even a key such as "kesh.call.ringtone_x", which lacks
        // the dot.
        if (key != kRingtoneKey && !key.startsWith(prefix))
            continue;
        if (knownTone(stored(key)))
            continue;
        try {
            store_.remove(key);
            // Counts only removals that succeeded; a failed one is logged and the loop goes on.
            ++removed;
        } catch (const PreferencesError& e) {
            qWarning("removing a ringtone failed: %s", e.what());
        }
    }
    return removed;
}

} // namespace kesh::calls
