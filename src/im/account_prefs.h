#pragma once

#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace kesh {
class SessionStore;
}

namespace kesh::im {

class Im;
class Notifier;

// The server preference map at "/me/prefs" as this client reads it, and its
// local mirrors. A mirror is kept per account (key, ".", user ID): accounts
// remembered on one installation never see each other's values.
namespace accountPrefs {

inline const QString kFriendsOnlyDM = QStringLiteral("friendsOnlyDM");
inline const QString kHidePresence = QStringLiteral("hidePresence");
inline const QString kHideForwardName = QStringLiteral("hideForwardName");
inline const QString kGroupInviteApproval = QStringLiteral("groupInviteApproval");
inline const QString kVoiceFrom = QStringLiteral("voiceFrom");
inline const QString kHidePreview = QStringLiteral("hidePreview");

// True only when the map holds exactly true.
bool flag(const QVariantMap& map, const QString& key);
// "friends" or "none" as stored, "all" for anything else.
QString voiceFrom(const QVariantMap& map);

QString mirrorKey(const QString& key, const QString& userID);
bool mirrored(const SessionStore& store, const QString& key, const QString& userID, bool fallback = false);
QCoro::Task<> setMirror(SessionStore* store, QString key, QString userID, bool value);

} // namespace accountPrefs

// Reads the server map and mirrors "hidePreview" for the account signed in
// when it began, then sets the notifier's flag, unless another account has
// been signed in meanwhile. Failures change nothing.
QCoro::Task<> syncPreviewPref(Im* im, Notifier* notifier);

// Makes the notifier follow the signed-in account's preview setting: at every
// sign-in and switch it takes the account's mirror (hiding texts while none is
// stored) and then the server's value.
void followAccountPreview(Im& im, Notifier& notifier);

} // namespace kesh::im
