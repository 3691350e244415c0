#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>

#include "src/util/observable.h"

namespace kesh {
class Preferences;
}

namespace kesh::im {

// A stored lock record whose counters are not numbers.
class AppLockError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The application lock: a local password stored as a salted PBKDF2 hash under
// "appLock" in the preferences store. While a password is set and a user is
// signed in, the application starts locked and locks again after a minute in
// the background; five wrong passwords in a row refuse attempts for 30 s.
class AppLock : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kAwayLockMs = 60000;
    static constexpr qint64 kLockOutMs = 30000;
    static constexpr int kMaxFailed = 5;
    static inline const QString kKey = QStringLiteral("appLock");

    struct Deps {
        std::function<qint64()> nowMs;                                        // none: the system clock
        std::function<QCoro::Task<QString>(QString, QString)> derive;         // none: deriveLockHash
        std::function<QByteArray(int)> randomBytes;                           // none: the secure generator
    };

    // The instance of the process, made by create() (none before).
    static AppLock& I();
    static bool exists();
    static AppLock& create(Preferences& prefs, Observable<bool>& signedIn);

    AppLock(Preferences& prefs, Observable<bool>& signedIn, Deps deps = {}, QObject* parent = nullptr);
    ~AppLock() override;

    Observable<bool> locked{false};

    bool isOn() const { return read().has_value(); }
    // 0: right (or no password), -1: wrong, n > 0: seconds until attempts open.
    // Attempts run one at a time.
    QCoro::Task<int> tryPassword(QString password);
    QCoro::Task<> setPassword(QString password);
    QCoro::Task<> remove();
    bool lockNow();
    void noteAway();
    void noteBack();

private:
    struct Turn;
    std::optional<QJsonObject> read() const;
    void write(const QJsonObject& record);
    qint64 nowMs() const;
    QCoro::Task<int> attempt(QString password);
    QCoro::Task<QString> derive(QString password, QString salt) const;
    void release();

    Preferences& prefs_;
    Observable<bool>& signedIn_;
    Deps deps_;
    qint64 awaySince_ = 0;
    bool busy_ = false;
    bool closing_ = false;
    std::deque<std::coroutine_handle<>> waiting_;
};

} // namespace kesh::im
