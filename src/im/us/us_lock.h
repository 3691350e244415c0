#pragma once

#include "src/im/us/us_lock_state.h"
#include "src/util/observable.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace kesh {
class Preferences;
}

namespace kesh::im {

// The lock's server operations. The PIN operations never fail: every failure
// becomes a PinResult.
class UsLockApi {
public:
    virtual ~UsLockApi() = default;
    virtual QCoro::Task<QJsonValue> get() = 0;
    virtual QCoro::Task<PinResult> verify(QString pin) = 0;
    virtual QCoro::Task<PinReply> off(QString pin) = 0;
    virtual QCoro::Task<PinReply> set(QString pin, std::optional<QString> current) = 0;
    // password: lower-case hexadecimal MD5 of the account password.
    virtual QCoro::Task<PinReply> reset(QString password, QString pin) = 0;
    virtual QCoro::Task<QJsonValue> update(std::optional<bool> hidden, std::optional<qint64> autoLock) = 0;
};

// The couple-space lock of the signed-in user. Only the server knows the PIN;
// the space starts locked after a restart, a user change and a sign-out.
// Answers are applied only while the user who started the call is current.
class UsLock : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<qint64()>; // ms since the epoch

    UsLock(std::shared_ptr<UsLockApi> api, Preferences& prefs, Clock clock, QObject* parent = nullptr);

    QCoro::Task<> load(QString userID);
    QCoro::Task<PinResult> unlock(QString pin);
    // Checks a PIN with the server without unlocking; a malformed PIN is
    // wrong without a request.
    QCoro::Task<PinResult> check(QString pin);
    void lock();
    void background();
    void left();
    void entered();
    QCoro::Task<PinResult> turnOff(QString pin);
    QCoro::Task<PinResult> setPin(QString pin, std::optional<QString> current);
    QCoro::Task<PinResult> resetPin(QString password, QString pin);
    QCoro::Task<> setHidden(bool hidden);
    QCoro::Task<> setAutoLock(qint64 seconds);
    // Locks and forgets the user; the cached state stays on disk.
    void signOut();

    bool locked() const { return state.value().on && !unlocked.value(); }
    bool isPrivate() const { return state.value().on && (locked() || state.value().hidden); }
    bool hidden() const { return state.value().hidden; }
    const std::optional<QString>& user() const { return user_; }

    Observable<UsLockState> state;
    Observable<bool> unlocked;

signals:
    // The space was locked (lock now, background, auto-lock, sign-out), also
    // when it was locked already: every open view of it closes.
    void engaged();

private:
    void apply(const QJsonValue& reply);
    bool stillFor(const std::optional<QString>& user) const { return user && user_ == user; }

    std::shared_ptr<UsLockApi> api_;
    Preferences& prefs_;
    Clock clock_;
    std::optional<QString> user_;
    std::optional<qint64> leftAt_;
};

struct UsMembers;

// A chat of the couple space that stays out of sight: the lock is on, the
// space locked or hidden, and the chat is a partner's one-to-one chat or in
// the circle. The notifier's private-chat test.
bool usPrivateChatID(const UsLock& lock, const UsMembers& members, const QString& conversationID,
                     const std::optional<QString>& peer);

// The PIN typed into the chats tab's search field opens a hidden space.
QCoro::Task<bool> usSearchEntry(UsLock* lock, QString text);

} // namespace kesh::im
