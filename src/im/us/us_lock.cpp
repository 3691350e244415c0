#include "src/im/us/us_lock.h"

#include "src/im/us/us_members.h"
#include "src/platform/preferences.h"
#include "src/util/caught.h"

#include <QJsonDocument>
#include <QPointer>

namespace kesh::im {

namespace {
QString prefKey(const QString& user) { return QStringLiteral("usLock.") + user; }
} // namespace

UsLock::UsLock(std::shared_ptr<UsLockApi> api, Preferences& prefs, Clock clock, QObject* parent)
    : QObject(parent), api_(std::move(api)), prefs_(prefs), clock_(std::move(clock))
{
}

void UsLock::apply(const QJsonValue& reply)
{
    const UsLockState s = UsLockState::fromJson(reply);
    state.set(s);
    if (!s.on)
        unlocked.set(false);
    if (!user_)
        return;
    try {
        prefs_.setString(prefKey(*user_), QString::fromUtf8(QJsonDocument(s.toJson()).toJson(QJsonDocument::Compact)));
    } catch (const std::exception&) {
        // The cache is a convenience; the server keeps the state.
    }
}

QCoro::Task<> UsLock::load(QString userID)
{
    if (userID.isEmpty())
        co_return;
    if (user_ != userID) {
        user_ = userID;
        unlocked.set(false);
        leftAt_.reset();
        QJsonValue cached;
        try {
            if (const auto text = prefs_.getString(prefKey(userID)))
                cached = QJsonDocument::fromJson(text->toUtf8()).object();
        } catch (const std::exception&) {
            logCaught(lcImCaught(), "loading the couple space");
        }
        state.set(UsLockState::fromJson(cached));
    }
    QPointer self(this);
    const std::shared_ptr<UsLockApi> api = api_;
    try {
        const QJsonValue reply = co_await api->get();
        if (self && self->user_ == userID)
            self->apply(reply);
    } catch (...) {
        // The shown state stays.
    }
}

QCoro::Task<PinResult> UsLock::unlock(QString pin)
{
    if (!validUsPin(pin))
        co_return PinResult::wrong();
    QPointer self(this);
    const std::optional<QString> user = user_;
    const std::shared_ptr<UsLockApi> api = api_;
    const PinResult r = co_await api->verify(pin);
    if (r.isOk() && self && self->stillFor(user)) {
        self->unlocked.set(true);
        self->leftAt_.reset();
    }
    co_return r;
}

QCoro::Task<PinResult> UsLock::check(QString pin)
{
    if (!validUsPin(pin))
        co_return PinResult::wrong();
    const std::shared_ptr<UsLockApi> api = api_;
    const PinResult r = co_await api->verify(pin);
    co_return r;
}

void UsLock::lock()
{
    unlocked.set(false);
    leftAt_.reset();
    emit engaged();
}

void UsLock::background()
{
    if (state.value().on)
        lock();
}

void UsLock::left()
{
    if (!state.value().on || !unlocked.value())
        return;
    if (state.value().autoLock == 0)
        lock();
    else
        leftAt_ = clock_();
}

void UsLock::entered()
{
    const std::optional<qint64> at = std::exchange(leftAt_, std::nullopt);
    if (at && (clock_() - *at) / 1000 >= state.value().autoLock)
        lock();
}

QCoro::Task<PinResult> UsLock::turnOff(QString pin)
{
    QPointer self(this);
    const std::optional<QString> user = user_;
    const std::shared_ptr<UsLockApi> api = api_;
    const PinReply r = co_await api->off(pin);
    if (r.result.isOk() && self && self->stillFor(user)) {
        self->apply(r.reply.value_or(QJsonValue()));
        self->unlocked.set(false);
    }
    co_return r.result;
}

QCoro::Task<PinResult> UsLock::setPin(QString pin, std::optional<QString> current)
{
    QPointer self(this);
    const std::optional<QString> user = user_;
    const std::shared_ptr<UsLockApi> api = api_;
    const PinReply r = co_await api->set(pin, current);
    if (r.result.isOk() && self && self->stillFor(user)) {
        self->apply(r.reply.value_or(QJsonValue()));
        self->unlocked.set(true);
    }
    co_return r.result;
}

QCoro::Task<PinResult> UsLock::resetPin(QString password, QString pin)
{
    QPointer self(this);
    const std::optional<QString> user = user_;
    const std::shared_ptr<UsLockApi> api = api_;
    const PinReply r = co_await api->reset(password, pin);
    if (r.result.isOk() && self && self->stillFor(user)) {
        self->apply(r.reply.value_or(QJsonValue()));
        self->unlocked.set(true);
    }
    co_return r.result;
}

QCoro::Task<> UsLock::setHidden(bool hidden)
{
    QPointer self(this);
    const std::optional<QString> user = user_;
    const std::shared_ptr<UsLockApi> api = api_;
    const QJsonValue reply = co_await api->update(hidden, std::nullopt);
    if (self && self->stillFor(user))
        self->apply(reply);
}

QCoro::Task<> UsLock::setAutoLock(qint64 seconds)
{
    QPointer self(this);
    const std::optional<QString> user = user_;
    const std::shared_ptr<UsLockApi> api = api_;
    const QJsonValue reply = co_await api->update(std::nullopt, seconds);
    if (self && self->stillFor(user))
        self->apply(reply);
}

void UsLock::signOut()
{
    lock();
    user_.reset();
}

bool usPrivateChatID(const UsLock& lock, const UsMembers& members, const QString& conversationID,
                     const std::optional<QString>& peer)
{
    return lock.isPrivate() && members.hasChat(conversationID, peer);
}

QCoro::Task<bool> usSearchEntry(UsLock* lock, QString text)
{
    const QString pin = text.trimmed();
    if (!lock || !lock->state.value().on || !lock->hidden() || !validUsPin(pin))
        co_return false;
    QPointer<UsLock> guard(lock);
    try {
        const PinResult r = co_await lock->unlock(pin);
        co_return r.isOk() && guard && !guard->locked();
    } catch (...) {
        co_return false;
    }
}

} // namespace kesh::im

#include "moc_us_lock.cpp"
