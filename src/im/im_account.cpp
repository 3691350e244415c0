// Sign-in, account switch and sign-out of Im.
#include <qcoro/qcorosignal.h>

#include "src/api/account/account_client.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/session/session_store.h"
#include "src/util/next_change.h"

namespace kesh::im {

namespace {

// Callers start this without awaiting it, so a std::exception from the callback is logged here and
// cannot disturb the account change. Both arguments are taken by value because the coroutine may
// outlive the calling statement.
QCoro::Task<> callBack(std::function<QCoro::Task<>(std::optional<QString>)> callback, std::optional<QString> reason)
{
    if (!callback)
        co_return;
    try {
        co_await callback(std::move(reason));
    } catch (const std::exception& e) {
        qWarning("account callback failed: %s", e.what());
    }
}

QCoro::Task<> runLogin(QPointer<Im> self, std::shared_ptr<Im::Flight> flight, Session s);

} // namespace

// Starts a login and returns at once with the Flight that will carry its outcome; flightResult()
// waits on it. The slot clears flight_ only if it still points to this attempt, so an older login
// that finishes late cannot drop a newer one. It captures a raw pointer because a shared_ptr held
// by the flight's own connection would keep the flight alive forever.
std::shared_ptr<Im::Flight> Im::startLogin(const Session& s)
{
    auto flight = std::make_shared<Flight>();
    flight_ = flight;
    QObject::connect(&flight->finish, &detail::Finish::done, this, [this, f = flight.get()] {
        if (flight_.get() == f)
            flight_.reset();
    });
    // QCoro tasks run at once up to their first suspension, so done() may fire inside this call;
    // the connection above has to exist by then.
    runLogin(QPointer<Im>(this), flight, s);
    return flight;
}

namespace {

QCoro::Task<> runLogin(QPointer<Im> self, std::shared_ptr<Im::Flight> flight, Session s)
{
    // Only a login that returns false counts as refused. One that throws a std::exception is
    // logged and still reports true, so switchAccount() does not roll back for it.
    bool result = true;
    if (self) {
        try {
            result = co_await self->login(std::move(s));
        } catch (const std::exception& e) {
            qWarning("IM login ended: %s", e.what());
        }
    }
    // Both fields are set before the signal, since a waiter may resume inside the emit and read
    // them immediately.
    flight->done = true;
    flight->result = result;
    emit flight->finish.done();
}

} // namespace

QCoro::Task<bool> Im::flightResult(std::shared_ptr<Flight> flight)
{
    // A finished flight has already emitted its signal, so waiting for it then would never end.
    if (!flight->done)
        co_await qCoro(&flight->finish, &detail::Finish::done);
    co_return flight->result;
}

QCoro::Task<> Im::untilIdle()
{
    QPointer<Im> self(this);
    // Tested again after each wake-up, because another account change may have taken busy_
    // meanwhile or Im may be gone.
    while (self && self->busy_())
        co_await NextChange(&self->busy_);
}

// Leaves the current account and moves to the first stored session that still has a token: with A
// (no token), B and C (both with one), B is entered. Without such a session the user ends up
// signed out. Returns without effect when there is no session or another change is running.
QCoro::Task<> Im::logoutCurrent(std::optional<QString> reason)
{
    if (!session_ || busy_())
        co_return;
    // Set before the first co_await, so a second call made during the suspension stops at the
    // check above.
    busy_.set(true);
    QPointer<Im> self(this);
    std::optional<Session> next;
    if (hooks.callsLogout)
        hooks.callsLogout();
    try {
        co_await pause(true);
        if (!self)
            co_return;
        co_await store_->clear();
        if (!self)
            co_return;
        for (const Session& s : store_->sessions()) {
            if (s.hasToken()) {
                next = s;
                break;
            }
        }
        if (next) {
            co_await store_->use(next->userID);
            if (!self)
                co_return;
        } else {
            // Stored before enter(), so the reason is available to takeSignOutReason() from that
            // point on.
            lastSignOutReason_ = reason;
        }
        co_await enter();
        if (!self)
            co_return;
    } catch (...) {
        if (self)
            self->busy_.set(false);
        throw;
    }
    // Released before the callbacks, which may themselves begin another account change.
    busy_.set(false);
    if (!next) {
        callBack(onSignedOut, reason);
        co_return;
    }
    callBack(onSwitchedAccount, reason);
    co_await connect();
}

QCoro::Task<> Im::forcedOut(QString reasonKey)
{
    // A reason left by expectSignOut() wins over the text for reasonKey, and the exchange makes
    // sure it is used once.
    std::optional<QString> pending = std::exchange(pendingSignOutReason_, std::nullopt);
    if (!pending)
        pending = t(reasonKey);
    // A named task: GCC 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<> out = logoutCurrent(std::move(pending));
    co_await std::move(out);
}

void Im::expectSignOut(std::optional<QString> reason)
{
    pendingSignOutReason_ = std::move(reason);
}

QCoro::Task<> Im::finishSignOut()
{
    // If forcedOut() has already consumed the reason, nothing is left to do, so an expected
    // sign-out is not run a second time from here.
    if (!pendingSignOutReason_)
        co_return;
    std::optional<QString> reason = std::exchange(pendingSignOutReason_, std::nullopt);
    QCoro::Task<> out = logoutCurrent(std::move(reason));
    co_await std::move(out);
}

std::optional<QString> Im::takeSignOutReason()
{
    return std::exchange(lastSignOutReason_, std::nullopt);
}

QCoro::Task<> Im::checkSession()
{
    if (!session_ || !store_)
        co_return;
    QPointer<Im> self(this);
    // A copy, because session_ can be replaced while the request is under way. A failed request is
    // only logged and leaves the session in place.
    const Session checked = *session_;
    try {
        const bool revoked = co_await biz().account().sessionRevoked(store_->deviceID());
        // Only the session that was asked about is signed out.
        if (revoked && self && self->session_ && *self->session_ == checked)
            co_await self->forcedOut(QStringLiteral("im.app.loggedOutElsewhere"));
    } catch (const std::exception& e) {
        qWarning("session check failed: %s", e.what());
    }
}

QCoro::Task<bool> Im::signIn(SignInResult result, QString account)
{
    if (busy_())
        co_return false;
    if (!store_)
        throw ImStateError(t(QStringLiteral("im.app.notLoggedIn")));
    // Read before anything changes session_; it decides whether there is an account to pause and
    // whether onSwitchedAccount is called at the end.
    const bool existed = session_.has_value();
    busy_.set(true);
    QPointer<Im> self(this);
    try {
        if (existed) {
            co_await pause(false);
            if (!self)
                co_return false;
        }
        Session s;
        s.userID = result.userID;
        s.imToken = result.imToken;
        s.chatToken = result.chatToken;
        s.account = account.trimmed();
        co_await store_->set(s);
        // From here on the answer is true even if Im is gone, because the new session has already
        // been stored.
        if (!self)
            co_return true;
        co_await enter();
        if (!self)
            co_return true;
    } catch (...) {
        if (self)
            self->busy_.set(false);
        throw;
    }
    busy_.set(false);
    if (existed)
        callBack(onSwitchedAccount, std::nullopt);
    co_await connect();
    co_return true;
}

// Enters the stored account uid and waits for its login. If the login is refused, it goes back:
// switching from A to B with B refused drops B's token, enters A again, calls onSwitchedAccount
// twice and returns false.
QCoro::Task<bool> Im::switchAccount(QString uid)
{
    // Nothing switches while another change runs.
    if (busy_())
        co_return false;
    if (session_ && session_->userID == uid)
        co_return true;
    const std::optional<Session> target = store_ ? store_->find(uid) : std::nullopt;
    if (!target || !target->hasToken())
        co_return false;
    const std::optional<QString> previous = session_ ? std::optional<QString>(session_->userID) : std::nullopt;
    busy_.set(true);
    QPointer<Im> self(this);
    bool ok = true;
    try {
        co_await pause(false);
        if (!self)
            co_return false;
        co_await store_->use(uid);
        if (!self)
            co_return false;
        co_await enter();
        if (!self)
            co_return false;
        callBack(onSwitchedAccount, std::nullopt);
        if (session_) {
            ok = co_await flightResult(startLogin(*session_));
            if (!self)
                co_return false;
        }
        if (!ok) {
            co_await pause(false);
            if (!self)
                co_return false;
            // Without its token this account fails the hasToken() check above on the next attempt.
            co_await store_->forgetToken(uid);
            if (!self)
                co_return false;
            if (previous) {
                co_await store_->use(*previous);
                if (!self)
                    co_return false;
            }
            co_await enter();
            if (!self)
                co_return false;
            callBack(onSwitchedAccount, std::nullopt);
        }
    } catch (...) {
        if (self)
            self->busy_.set(false);
        throw;
    }
    busy_.set(false);
    // The restored account was entered but not logged in, so it is connected now, without delaying
    // the result.
    if (!ok)
        connect();
    co_return ok;
}

QCoro::Task<> Im::forgetLockAndSignOut()
{
    QPointer<Im> self(this);
    // An account change in progress would make the sign-out do nothing.
    co_await untilIdle();
    if (!self)
        co_return;
    if (session_) {
        // Done before the sign-out because logoutCurrent() would otherwise switch to another
        // stored session that has a token.
        co_await store_->keepOnly(session_->userID);
        if (!self)
            co_return;
        co_await logoutCurrent(std::nullopt);
        if (!self)
            co_return;
    }
    // The lock goes only once no account is signed in.
    if (!session_ && hooks.removeAppLock)
        co_await hooks.removeAppLock();
}

} // namespace kesh::im
