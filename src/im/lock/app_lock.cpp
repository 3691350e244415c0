/*
 * Guards the application with a local password, whose salted hash and failure counters live in one
 * JSON record in the preferences. Attempts go through tryPassword, which lets one run at a time
 * and queues the others as suspended coroutines; attempt() does the check and release() hands the
 * turn on. The observable "locked" carries the state to the rest of the program and follows
 * sign-out, passwords and time spent away. The lock may be destroyed while a derivation runs, so
 * the coroutines test a QPointer after waiting and before touching members.
 */
#include "src/im/lock/app_lock.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>

#include <openssl/rand.h>

#include "src/im/lock/pbkdf2.h"
#include "src/platform/preferences.h"
#include "src/util/json_strict.h"

namespace kesh::im {

namespace {

// Set by create() alone and cleared by the destructor of that same object; a lock constructed
// directly does not register here.
AppLock* gInstance = nullptr;

// A missing counter is 0, but one of the wrong type throws, so a damaged record is not mistaken
// for one without failures.
qint64 numberOr0(const QJsonObject& record, const char* key)
{
    const QJsonValue v = record.value(QLatin1String(key));
    if (v.isUndefined())
        return 0;
    if (!v.isDouble())
        throw AppLockError(std::string("the lock record's \"") + key + "\" is not a number");
    try {
        return json::strictWhole(v, key);
    } catch (const JsonTypeError& e) {
        throw AppLockError(std::string("the lock record's ") + e.what());
    }
}

QByteArray secureRandom(int n)
{
    QByteArray out(n, '\0');
    // RAND_bytes returns 1 only on success. Throwing keeps the zero-filled buffer from being used
    // as a salt.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), n) != 1)
        throw std::runtime_error("the secure random generator failed");
    return out;
}

} // namespace

// Waits for the attempt before it to end.
struct AppLock::Turn {
    AppLock* lock;
    bool await_ready() const noexcept { return !lock->busy_; }
    // The handle is resumed later by release(), or by the destructor.
    void await_suspend(std::coroutine_handle<> h) { lock->waiting_.push_back(h); }
    void await_resume() const noexcept {}
};

AppLock& AppLock::I()
{
    Q_ASSERT(gInstance);
    return *gInstance;
}

bool AppLock::exists()
{
    return gInstance != nullptr;
}

AppLock& AppLock::create(Preferences& prefs, Observable<bool>& signedIn)
{
    if (!gInstance)
        gInstance = new AppLock(prefs, signedIn);
    return *gInstance;
}

AppLock::AppLock(Preferences& prefs, Observable<bool>& signedIn, Deps deps, QObject* parent)
    : QObject(parent), prefs_(prefs), signedIn_(signedIn), deps_(std::move(deps))
{
    locked.set(isOn() && signedIn_());
    // Signing out unlocks; signing in does not lock.
    signedIn_.listen(this, [this](const bool& in) {
        if (!in)
            locked.set(false);
    });
}

AppLock::~AppLock()
{
    if (gInstance == this)
        gInstance = nullptr;
    // Waiting attempts end without touching the lock.
    closing_ = true;
    // The QPointer of a waiting attempt is still set at this point, because QObject's destructor
    // clears it later. closing_ is what makes each of them return -1.
    while (!waiting_.empty()) {
        auto h = waiting_.front();
        waiting_.pop_front();
        h.resume();
    }
}

std::optional<QJsonObject> AppLock::read() const
{
    std::optional<QString> text;
    try {
        text = prefs_.getString(kKey);
    } catch (const PreferencesError&) {
        return std::nullopt;
    }
    if (!text)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject record = doc.object();
    if (!record.value(QLatin1String("salt")).isString() || !record.value(QLatin1String("hash")).isString())
        return std::nullopt;
    return record;
}

void AppLock::write(const QJsonObject& record)
{
    prefs_.setString(kKey, QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
}

qint64 AppLock::nowMs() const
{
    return deps_.nowMs ? deps_.nowMs() : QDateTime::currentMSecsSinceEpoch();
}

QCoro::Task<QString> AppLock::derive(QString password, QString salt) const
{
    if (deps_.derive)
        return deps_.derive(std::move(password), std::move(salt));
    return deriveLockHash(std::move(password), std::move(salt));
}

void AppLock::release()
{
    busy_ = false;
    if (waiting_.empty())
        return;
    // The next attempt starts from the event loop, not inside this one's frame.
    busy_ = true;
    // busy_ stays true across the hand-over, so an attempt arriving before the timer fires joins
    // the queue instead of overtaking this one.
    auto next = waiting_.front();
    waiting_.pop_front();
    QTimer::singleShot(0, this, [next] { next.resume(); });
}

QCoro::Task<int> AppLock::tryPassword(QString password)
{
    QPointer<AppLock> self(this);
    if (busy_) {
        co_await Turn{this};
        // self has to be tested first, since closing_ is a member of an object that may be gone.
        if (!self || closing_)
            co_return -1;
    } else {
        // Only the direct path sets this; a queued attempt resumes with busy_ already held for it
        // by release().
        busy_ = true;
    }
    try {
        const int result = co_await attempt(std::move(password));
        if (self)
            release();
        co_return result;
    } catch (...) {
        // The turn is passed on after an exception too, or the queued attempts would never run.
        if (self)
            release();
        throw;
    }
}

QCoro::Task<int> AppLock::attempt(QString password)
{
    QPointer<AppLock> self(this);
    auto record = read();
    if (!record)
        co_return 0;
    const qint64 failed = numberOr0(*record, "failed");
    const qint64 until = numberOr0(*record, "until");
    const qint64 now = nowMs();
    // Rounded up to whole seconds: 2001 ms left gives 3 and 1 ms gives 1. Rounding down could
    // return 0, which means the password was right.
    if (until > now)
        co_return int((until - now + 999) / 1000);

    // The attempt counts before the derivation, so quitting during it does not
    // give a free try.
    const qint64 n = failed + 1;
    record->insert(QStringLiteral("failed"), n);
    record->insert(QStringLiteral("until"), 0);
    write(*record);

    const QString salt = record->value(QLatin1String("salt")).toString();
    const QString hash = co_await derive(password, salt);
    if (!self)
        co_return -1;

    if (hash == record->value(QLatin1String("hash")).toString()) {
        record->insert(QStringLiteral("failed"), 0);
        record->insert(QStringLiteral("until"), 0);
        write(*record);
        locked.set(false);
        co_return 0;
    }
    // With "failed" at 4, another wrong password makes n 5 and returns 30. The count goes back to
    // 0, so five new tries are open after the wait.
    if (n >= kMaxFailed) {
        record->insert(QStringLiteral("failed"), 0);
        // The clock is read again because the derivation took time, so the full 30 s count from
        // now.
        record->insert(QStringLiteral("until"), nowMs() + kLockOutMs);
        write(*record);
        co_return int(kLockOutMs / 1000);
    }
    co_return -1;
}

// The 16 random bytes become 32 hexadecimal characters, and that same text is both stored and
// given to derive(), so attempt() can repeat the result. The record is replaced whole, which also
// clears earlier failures and any waiting time.
QCoro::Task<> AppLock::setPassword(QString password)
{
    QPointer<AppLock> self(this);
    const QByteArray saltBytes = deps_.randomBytes ? deps_.randomBytes(16) : secureRandom(16);
    const QString salt = QString::fromLatin1(saltBytes.toHex());
    const QString hash = co_await derive(password, salt);
    if (!self)
        co_return;
    QJsonObject record;
    record.insert(QStringLiteral("salt"), salt);
    record.insert(QStringLiteral("hash"), hash);
    record.insert(QStringLiteral("failed"), 0);
    record.insert(QStringLiteral("until"), 0);
    write(record);
    locked.set(false);
}

QCoro::Task<> AppLock::remove()
{
    prefs_.remove(kKey);
    locked.set(false);
    co_return;
}

bool AppLock::lockNow()
{
    locked.set(isOn() && signedIn_());
    return locked();
}

void AppLock::noteAway()
{
    // 0 means not away. Repeated calls keep the first time, so the absence is measured from its
    // start.
    if (awaySince_ == 0)
        awaySince_ = nowMs();
}

void AppLock::noteBack()
{
    // Away at 10,000 ms and back at 70,000 ms locks; back at 69,999 ms does not.
    if (awaySince_ != 0 && nowMs() - awaySince_ >= kAwayLockMs)
        lockNow();
    awaySince_ = 0;
}

} // namespace kesh::im

#include "moc_app_lock.cpp"
