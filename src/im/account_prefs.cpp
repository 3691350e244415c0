/*
 * Keeps the notifier's "hide message texts" flag in step with the signed-in account.
 * followAccountPreview reacts to changes of the user ID, applies the locally mirrored value at
 * once and starts syncPreviewPref, which fetches the server's value, stores it in the mirror and
 * then sets the flag. The fetch and the store are both suspension points, so the account is
 * compared again after each of them.
 */
#include "src/im/account_prefs.h"

#include <QMetaType>
#include <QPointer>

#include "src/api/account/account_client.h"
#include "src/im/im.h"
#include "src/im/notifier/notifier.h"
#include "src/session/session_store.h"

namespace kesh::im {

namespace accountPrefs {

// The type is checked first because QVariant::toBool also converts other types: a stored 1 or
// "true" would otherwise count as set.
bool flag(const QVariantMap& map, const QString& key)
{
    const QVariant v = map.value(key);
    return v.typeId() == QMetaType::Bool && v.toBool();
}

QString voiceFrom(const QVariantMap& map)
{
    const QVariant v = map.value(kVoiceFrom);
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString();
        if (s == QLatin1String("friends") || s == QLatin1String("none"))
            return s;
    }
    return QStringLiteral("all");
}

QString mirrorKey(const QString& key, const QString& userID) { return key + QLatin1Char('.') + userID; }

bool mirrored(const SessionStore& store, const QString& key, const QString& userID, bool fallback)
{
    return store.getBool(mirrorKey(key, userID), fallback);
}

// Key and user ID are taken by value so that they live in the coroutine frame while setBool is
// awaited. Without a store or a user ID nothing is written.
QCoro::Task<> setMirror(SessionStore* store, QString key, QString userID, bool value)
{
    if (!store || userID.isEmpty())
        co_return;
    co_await store->setBool(mirrorKey(key, userID), value);
}

} // namespace accountPrefs

QCoro::Task<> syncPreviewPref(Im* im, Notifier* notifier)
{
    QPointer<Im> alive(im);
    QPointer<Notifier> notes(notifier);
    // The account is remembered here, since im->userID() may name another one by the time the
    // reply arrives.
    const QString user = im->userID().value_or(QString());
    if (user.isEmpty())
        co_return;
    try {
        const QVariantMap map = co_await im->biz().account().getPrefs();
        if (!alive || im->userID().value_or(QString()) != user)
            co_return;
        const bool hidden = accountPrefs::flag(map, accountPrefs::kHidePreview);
        // The value goes under the remembered user's key, so it lands with the right account even
        // if a switch happens during the write. Only the flag below needs the second check.
        co_await accountPrefs::setMirror(im->store(), accountPrefs::kHidePreview, user, hidden);
        if (alive && notes && im->userID().value_or(QString()) == user)
            notes->setPreviewHidden(hidden);
    } catch (...) {
        // The stored value and the notifier's flag stay as they were.
    }
}

void followAccountPreview(Im& im, Notifier& notifier)
{
    QPointer<Notifier> notes(&notifier);
    auto follow = [&im, notes](const std::optional<QString>& id) {
        if (!notes || !id || id->isEmpty() || !im.store())
            return;
        // Until the server's value is known, a new account hides message texts.
        notes->setPreviewHidden(accountPrefs::mirrored(*im.store(), accountPrefs::kHidePreview, *id, true));
        // A QCoro task starts at once and runs on after its Task object is destroyed, so dropping
        // it here does not cancel the sync.
        auto syncing = syncPreviewPref(&im, notes.data());
        Q_UNUSED(syncing);
    };
    im.userID.listen(&notifier, follow);
    // Applies the setting for the account signed in at this moment, without waiting for the next
    // change.
    follow(im.userID());
}

} // namespace kesh::im
