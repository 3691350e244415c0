#pragma once

#include <QString>
#include <QStringList>

namespace kesh {
class Preferences;
}

// The ten built-in ringtones and the user's choice of them.
namespace kesh::calls {

inline const QString kDefaultTone = QStringLiteral("moonlit_night");
inline const QString kRingtoneKey = QStringLiteral("kesh.call.ringtone");
inline const QString kRingbackAsset = QStringLiteral("assets/ringtones/ringback.wav");

// The identifiers in the picker's order.
const QStringList& toneIDs();
bool knownTone(const QString& id);
// "assets/ringtones/" + id + ".wav"
QString toneAsset(const QString& id);
// "call.ringtone.default" for the empty identifier, else "call.ringtone." + id, looked up.
QString toneLabel(const QString& id);

// The global tone and the per-friend tones in the preferences store (for all
// accounts of the device). A stored value that is not a known tone reads as
// none; writing an unknown one removes the key.
class RingtonePrefs {
public:
    explicit RingtonePrefs(Preferences& store) : store_(store) {}

    QString global() const;                        // the default tone when none is stored
    QString friendTone(const QString& userID) const;  // empty when the friend follows the global tone
    QString toneFor(const QString& userID) const;
    void setGlobal(const QString& id);
    void setFriend(const QString& userID, const QString& id);
    // Removes the stored choices that are not valid; gives how many.
    int dropRetired();

private:
    QString stored(const QString& key) const;
    void put(const QString& key, const QString& id);

    Preferences& store_;
};

} // namespace kesh::calls
