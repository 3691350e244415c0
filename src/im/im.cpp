/*
 * Takes an account from its stored session to a running SDK login and back out. boot shows the
 * remembered user from the cache, then settles on the session the store holds. connect shares one
 * login between callers; that login prepares the SDK once, reuses or replaces the login it holds,
 * then starts calls, attaches the stores and refreshes the lists. An authentication error leads to
 * forcedOut, other login failures to a retry with growing waits, and pause clears the per-account
 * state. After a co_await, a QPointer shows whether the service still exists before its members
 * are touched.
 */
#include "src/im/im.h"

#include <QDateTime>
#include <QDir>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <qcoro/qcorosignal.h>

#include <chrono>

#include "src/api/auth_api.h"
#include "src/api/biz_api.h"
#include "src/api/server_address.h"
#include "src/i18n/i18n.h"
#include "src/im/im_listeners.h"
#include "src/im/late_sync.h"
#include "src/media/download_cache.h"
#include "src/platform/preferences.h"
#include "src/session/session_store.h"
#include "src/util/caught.h"
#include "src/util/next_change.h"

namespace kesh::im {

namespace {

Im* gTestInstance = nullptr;

QString failureText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

} // namespace


Im& Im::I()
{
    if (gTestInstance)
        return *gTestInstance;
    // Never deleted, so its destructor does not run during static destruction at exit.
    static Im* instance = new Im();
    return *instance;
}

void Im::setInstanceForTesting(Im* im)
{
    gTestInstance = im;
}

Im::Im() : Im(Deps{}) {}

// typing is declared before deps_, so it is built from deps.timers before the move takes deps
// apart. Swapping the two declarations would make it read a moved-from value.
Im::Im(Deps deps, QObject* parent)
    : QObject(parent), typing(deps.timers ? deps.timers : qtTimers()), deps_(std::move(deps))
{
    if (!deps_.timers)
        deps_.timers = qtTimers();
    if (!deps_.openStore) {
        deps_.openStore = [] { return SessionStore::open(); };
        if (!deps_.rememberedUser)
            deps_.rememberedUser = [] { return SessionStore::rememberedUserID(Preferences::I()); };
    }
    if (!deps_.random)
        deps_.random = [](int bound) { return int(QRandomGenerator::global()->bounded(bound)); };
    if (!deps_.setBadge)
        deps_.setBadge = [](qint64 count) {
            // The count is a parameter because the coroutine frame keeps its own copy. A capture
            // would live in the temporary closure and dangle once the coroutine suspends.
            [](qint64 n) -> QCoro::Task<> {
                try {
                    co_await SystemBridge::setBadge(n);
                } catch (...) {
                    logCaught(lcImCaught(), "setting the badge");
                }
            }(count);
        };
    // Settled before cacheDir, whose default is built from it.
    if (deps_.supportDir.isEmpty())
        deps_.supportDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // The cache files hold message text: a folder of the application's own,
    // not the user's documents.
    if (deps_.cacheDir.isEmpty())
        deps_.cacheDir = QDir(deps_.supportDir).filePath(QStringLiteral("cache"));
    if (deps_.sdk) {
        sdk_ = deps_.sdk;
    } else {
        ownSdk_ = std::make_unique<openim::IMManager>();
        sdk_ = ownSdk_.get();
    }
    // makeTimer calls deps_.timers, so the timers default must be in place by now.
    retryTimer_ = makeTimer();
    cacheTimer_ = makeTimer();
    unreadTimer_ = makeTimer();
    prefetchTimer_ = makeTimer();
    unreadTick_ = makeTimer();
    listeners_ = std::make_unique<ImListeners>(this);
    installDefaultReaders(hooks);
    installBurn();

    unreadTotal.listen(this, [this](const qint64& n) { deps_.setBadge(n); });
    conversations.listen(this, [this](const auto&) { cacheConversationsSoon(); });
    selfInfo.listen(this, [this](const auto&) { rememberSelf(); });
    // The hook is looked up at each call, so one installed after construction still takes effect;
    // without a hook the label is empty.
    typing.setLabelFunction([this](const QString& action, const std::optional<QString>& nickname) {
        return hooks.typingLabel ? hooks.typingLabel(action, nickname) : QString();
    });
}

Im::~Im()
{
    // The SDK keeps the listeners it was given: they stay, doing nothing.
    static std::vector<std::unique_ptr<ImListeners>> retired;
    listeners_->detach();
    retired.push_back(std::move(listeners_));
}

std::unique_ptr<Timer> Im::makeTimer() const
{
    return deps_.timers();
}

qint64 Im::nowMs() const
{
    return deps_.nowMs ? deps_.nowMs() : QDateTime::currentMSecsSinceEpoch();
}

qint64 Im::nowMicros() const
{
    if (deps_.nowMs)
        return deps_.nowMs() * 1000;
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

api::BizApi& Im::biz()
{
    if (!biz_) {
        QPointer<Im> self(this);
        // The callbacks read session_ when they are called, so one client serves successive
        // sessions, with an empty token while there is none.
        biz_ = std::make_unique<api::BizApi>(
            [self] { return self && self->session_ ? self->session_->imToken : QString(); },
            [self] { return self && self->session_ ? self->session_->chatToken : QString(); });
    }
    return *biz_;
}

api::AuthApi& Im::auth()
{
    // The device ID is read once, when the client is built, so the first call belongs after boot
    // has set store_.
    if (!auth_)
        auth_ = std::make_unique<api::AuthApi>(store_ ? store_->deviceID() : QString(), api::chatApiBase());
    return *auth_;
}

Observable<bool>& Im::online()
{
    if (!online_) {
        online_ = std::make_unique<Observable<bool>>(false);
        conn.listen(this, [this](const ConnState& s) {
            // Syncing counts as online too; offline, connecting and failed do not.
            online_->set(s == ConnState::connected || s == ConnState::syncing);
        });
    }
    return *online_;
}

LateSync& Im::lateSync()
{
    if (!lateSync_) {
        QPointer<Im> self(this);
        // With the service gone, the sync becomes an empty coroutine and the delay a fixed 10000,
        // so neither callback reaches into a dead object.
        lateSync_ = std::make_unique<LateSync>(
            [self]() -> QCoro::Task<> { return self ? self->syncAgain() : []() -> QCoro::Task<> { co_return; }(); },
            [self] { return self ? LateSync::defaultDelay(self->deps_.random) : 10000; }, deps_.timers);
    }
    return *lateSync_;
}

// ---- boot and enter ----

QCoro::Task<> Im::boot(std::function<QCoro::Task<>()> untilStore)
{
    QPointer<Im> self(this);
    // The remembered user chooses the first page and fills it from the local
    // cache while the credential store is read (a round trip to the keyring).
    const std::optional<QString> assumed = deps_.rememberedUser ? deps_.rememberedUser() : std::nullopt;
    if (assumed) {
        userID.set(assumed);
        signedIn.set(true);
        // Not awaited: the cache is read while the store below is still opening.
        openCache(*assumed);
    }
    SessionStore* store = nullptr;
    try {
        if (untilStore) {
            QCoro::Task<> waiting = untilStore();
            co_await std::move(waiting);
            if (!self)
                co_return;
        }
        QCoro::Task<SessionStore*> opening = deps_.openStore();
        store = co_await std::move(opening);
    } catch (...) {
        // Without a store there is no proof of a session, so the assumed sign-in is undone before
        // the caller gets the error.
        if (self && assumed)
            self->dropAssumedUser();
        throw;
    }
    if (!self)
        co_return;
    store_ = store;
    session_ = store_->load();
    const std::optional<QString> uid = session_ ? std::optional<QString>(session_->userID) : std::nullopt;
    // If A was assumed and the store holds B, A's cache and conversations go first, then B is
    // published and its cache opened. If the store holds A as well, neither branch runs and the
    // cache opened above stays.
    if (assumed && uid != assumed)
        dropAssumedUser();
    userID.set(uid);
    signedIn.set(session_.has_value());
    if (session_ && uid != assumed)
        openCache(session_->userID);
}

void Im::dropAssumedUser()
{
    // Signed out first: nothing rebuilds for a user that is going.
    signedIn.set(false);
    userID.set(std::nullopt);
    cache_.reset();
    conversations.set({});
}

QCoro::Task<> Im::enter()
{
    QPointer<Im> self(this);
    session_ = store_->load();
    if (session_) {
        // Unlike boot, this waits for the cache before publishing the user, so whatever reacts to
        // signedIn finds the cache opening finished. store_ must already be set.
        co_await openCache(session_->userID);
        if (!self)
            co_return;
    }
    userID.set(session_ ? std::optional<QString>(session_->userID) : std::nullopt);
    signedIn.set(session_.has_value());
}

// ---- connect and login ----


QCoro::Task<> Im::connect()
{
    if (!session_ || busy_())
        co_return;
    QPointer<Im> self(this);
    // A copy, because session_ may change during the wait. The failure of this login may sign out
    // only the session it was made for, not one that replaced it.
    const Session current = *session_;
    // A login already in flight is joined instead of starting a second one.
    std::shared_ptr<Flight> flight = flight_ ? flight_ : startLogin(current);
    const bool ok = co_await flightResult(flight);
    if (!self)
        co_return;
    if (!ok && self->session_ && *self->session_ == current)
        co_await self->forcedOut(QStringLiteral("im.app.sessionExpired"));
}

QCoro::Task<> Im::waitLogin()
{
    if (flight_)
        co_await flightResult(flight_);
}

QCoro::Task<bool> Im::login(Session s)
{
    QPointer<Im> self(this);
    try {
        co_return co_await loginBody(std::move(s));
    } catch (const std::exception& e) {
        const QString text = failureText(e);
        // False makes connect sign the user out, so it is kept for authentication errors. A lost
        // network or a timeout returns true and leaves the session in place, with a retry
        // scheduled.
        if (isAuthErrorText(text))
            co_return false;
        qWarning("%s", qPrintable(QStringLiteral("IM connect failed: ") + text));
        if (self) {
            self->conn.set(ConnState::failed);
            self->scheduleRetry();
        }
        co_return true;
    }
}

QCoro::Task<bool> Im::loginBody(Session s)
{
    QPointer<Im> self(this);
    // Throws instead of returning, so the steps below stop at once. The exception ends in login's
    // catch, which finds self null and changes nothing.
    auto gone = [&self] {
        if (!self)
            throw std::runtime_error("the IM service is gone");
    };
    co_await ensureInit();
    gone();
    const qint64 status = co_await bounded(sdk_->getLoginStatus(), kSdkBoundMs, QStringLiteral("getLoginStatus"));
    gone();
    bool mustLogin = status != 2 && status != 3;
    if (!mustLogin) {
        // The SDK may still hold another user's login (a logout that failed):
        // reuse it only for the session's own user.
        if (!selfInfo() || selfInfo()->userID != s.userID) {
            // If the holder cannot be read, held stays empty and is treated like another user: the
            // SDK is logged out and a new login follows. If it is the session's own user, only
            // selfInfo is filled in.
            std::optional<openim::UserInfo> held;
            try {
                held = co_await bounded(sdk_->userManager().getSelfUserInfo(), kSdkBoundMs,
                                        QStringLiteral("getSelfUserInfo"));
            } catch (const std::exception& e) {
                qWarning("IM: cannot tell whose login the SDK holds: %s", e.what());
            }
            gone();
            if (held && held->userID == s.userID) {
                selfInfo.set(held);
            } else {
                // A failed logout is logged and the new login is tried all the same.
                try {
                    co_await bounded(sdk_->logout(), kSdkBoundMs, QStringLiteral("logout"));
                } catch (const std::exception& e) {
                    qWarning("IM logout of the previous login failed: %s", e.what());
                }
                gone();
                mustLogin = true;
            }
        }
    }
    if (mustLogin) {
        conn.set(ConnState::connecting);
        openim::UserInfo user =
            co_await bounded(sdk_->login(s.userID, s.imToken), kSdkBoundMs, QStringLiteral("login"));
        gone();
        selfInfo.set(std::move(user));
    }
    startCalls();
    // Set before the list refreshes, so callers waiting in untilReady go on without them.
    ready.set(true);
    attachStores(s.userID);
    // Only the two states that come before a connection are raised; syncing, if set meanwhile, is
    // kept.
    if (conn() == ConnState::offline || conn() == ConnState::connecting)
        conn.set(ConnState::connected);
    retryDelay_ = kMinRetrySeconds;
    checkSession();
    co_await refreshConversations();
    gone();
    co_await refreshFriendRequests();
    co_return true;
}

void Im::startCalls()
{
    if (!hooks.callsLogin)
        return;
    QPointer<Im> self(this);
    CallContext context;
    context.biz = [self]() -> api::BizApi& { return self->biz(); };
    context.userID = [self]() -> std::optional<QString> {
        return self && self->session_ ? std::optional<QString>(self->session_->userID) : std::nullopt;
    };
    context.deviceID = [self] { return self && self->store_ ? self->store_->deviceID() : QString(); };
    hooks.callsLogin(context);
}

void Im::attachStores(const QString& uid)
{
    // Runs after a reused login as well as a new one, so a store can be attached again for the
    // same user. Empty slots are skipped.
    for (const auto& store : {stores.channelBook, stores.burn, stores.pairs, stores.streaks, stores.live,
                              stores.liveReporter})
        if (store)
            store->attach(uid);
}

void Im::detachStores()
{
    // The live reporter is detached before live, the reverse of attaching.
    for (const auto& store : {stores.burn, stores.pairs, stores.streaks, stores.liveReporter, stores.live})
        if (store)
            store->detach();
}

QCoro::Task<> Im::ensureInit()
{
    if (sdkInitialised_)
        co_return;
    QPointer<Im> self(this);
    const QString dataDir = deps_.supportDir + QLatin1Char('/');
    QDir().mkpath(deps_.supportDir);
    openim::InitConfig config;
    config.platformID = 4;
    config.apiAddr = api::origin() + QStringLiteral("/im-api");
    config.wsAddr = QStringLiteral("wss://") + api::defaultServerHost() + QStringLiteral("/im-ws");
    config.dataDir = dataDir;
    config.logLevel = 3;
    config.isCompression = false;
    config.isNeedEncryption = false;
    config.isLogStandardOutput = false;
    config.logFilePath = dataDir;
    config.systemType = QStringLiteral("kesh-qt-widgets");
    config.operationID = QString::number(nowMs());
    const bool ok = co_await bounded(sdk_->initSDK(config, listeners_.get()), kSdkBoundMs, QStringLiteral("initSDK"));
    if (!self)
        co_return;
    if (!ok)
        throw ImStateError(t(QStringLiteral("app.im.imService.initFailed")));
    // Checked again because another call may have finished the setup while this one waited for
    // initSDK.
    if (sdkInitialised_)
        co_return;
    co_await listeners_->install(*sdk_);
    if (!self)
        co_return;
    media::pruneDownloads();
    armUnreadTick();
    // Set last: if initSDK or the listener installation throws, the flag stays false and the next
    // login tries the setup again.
    sdkInitialised_ = true;
}

void Im::armUnreadTick()
{
    QPointer<Im> self(this);
    unreadTick_->start(kUnreadTickMs, [self] {
        if (!self)
            return;
        // With nothing unread the check is skipped, but the next tick is still armed, so checks
        // resume once a message is waiting.
        if (self->unreadTotal() > 0)
            self->checkUnreadSoon();
        self->armUnreadTick();
    });
}

void Im::scheduleRetry()
{
    retryTimer_->stop();
    if (!session_)
        return;
    QPointer<Im> self(this);
    retryTimer_->start(retryDelay_ * 1000, [self] {
        if (!self || !self->session_)
            return;
        // The connection may have come back by another way while the timer ran.
        if (self->conn() == ConnState::connected || self->conn() == ConnState::syncing)
            return;
        self->connect();
    });
    // Doubled after the timer has taken the current value, so successive waits are 2, 4, 8, 16, 32
    // and then 60 seconds, since 64 is cut to the maximum.
    retryDelay_ = std::clamp(retryDelay_ * 2, int(kMinRetrySeconds), int(kMaxRetrySeconds));
}

// ---- pause ----

QCoro::Task<> Im::pause(bool wipe)
{
    QPointer<Im> self(this);
    // A login still running would otherwise set ready and attach the stores again after they are
    // cleared below.
    co_await waitLogin();
    if (!self)
        co_return;
    retryTimer_->stop();
    ready.set(false);
    detachStores();
    if (sdkInitialised_) {
        // A logout that fails does not stop the pause: loginBody checks whose login the SDK holds
        // before reusing it.
        try {
            co_await bounded(sdk_->logout(), kSdkBoundMs, QStringLiteral("logout"));
        } catch (const std::exception& e) {
            qWarning("IM logout failed: %s", e.what());
        }
        if (!self)
            co_return;
    }
    // Moved out of cache_ before conversations is emptied below, so that change finds no cache of
    // this account in place.
    std::unique_ptr<LocalCache> aside = std::move(cache_);
    prefetchTimer_->stop();
    lastPrefetchMs_.reset();
    // An active timer means a conversation save is still due. It is written now to the cache set
    // aside, unless that is about to be wiped.
    if (cacheTimer_->isActive()) {
        cacheTimer_->stop();
        if (!wipe && aside)
            co_await saveConversationsNow(aside.get());
        if (!self)
            co_return;
    }
    if (wipe && aside) {
        co_await aside->clear();
        if (!self)
            co_return;
    }
    conversations.set({});
    edits.clear();
    editsFetched.clear();
    typing.clear();
    if (stores.bots)
        stores.bots->detach();
    openConversationID.reset();
    unreadTotal.set(0);
    friendRequests.set(0);
    groupInvites.set(0);
    selfInfo.set(std::nullopt);
    conn.set(ConnState::offline);
    retryDelay_ = kMinRetrySeconds;
    if (lateSync_)
        lateSync_->cancel();
}

// ---- readiness ----

QCoro::Task<> Im::untilReady()
{
    QPointer<Im> self(this);
    // A loop, because a change of ready need not be to true, and the service may go during the
    // wait.
    while (self && !self->ready())
        co_await NextChange(&self->ready);
    if (!self)
        throw ImStateError(QStringLiteral("the IM service is gone"));
}

QCoro::Task<openim::ConversationInfo> Im::conversationFor(std::optional<QString> groupID,
                                                          std::optional<QString> peerID)
{
    QPointer<Im> self(this);
    co_await untilReady();
    if (!self)
        throw ImStateError(QStringLiteral("the IM service is gone"));
    // A non-empty group ID wins over the peer ID; an empty one counts as absent.
    if (groupID && !groupID->isEmpty())
        co_return co_await self->sdk_->conversationManager().getOneConversation(*groupID, 3);
    co_return co_await self->sdk_->conversationManager().getOneConversation(peerID.value_or(QString()), 1);
}

void Im::lifecycleChanged(std::optional<LifecycleState> state)
{
    lifecycle_ = state;
    if (hooks.liveReporterForeground)
        hooks.liveReporterForeground(onScreen(state));
}

void Im::resumed()
{
    connect();
    if (hooks.pairsLoad)
        hooks.pairsLoad();
    if (hooks.streaksLoad)
        hooks.streaksLoad();
    if (hooks.liveRefresh)
        hooks.liveRefresh();
}

void Im::networkChanged(bool reachable)
{
    // Only a change from unreachable to reachable counts. networkReachable_ starts true, so a
    // first report of reachable does nothing.
    const bool back = reachable && !networkReachable_;
    networkReachable_ = reachable;
    if (!back || !session_)
        return;
    retryDelay_ = kMinRetrySeconds;
    if (ready() && sdk_) {
        // The task is passed as a parameter so that the coroutine frame owns it until it ends. A
        // failure is logged and does not hold up the connect below.
        [](QCoro::Task<> telling) -> QCoro::Task<> {
            try {
                co_await std::move(telling);
            } catch (const std::exception& e) {
                qWarning("IM: the core was not told that the network is back: %s", e.what());
            }
        }(sdk_->networkStatusChanged());
    }
    connect();
}

std::optional<LifecycleState> Im::lifecycle() const
{
    return deps_.lifecycle ? deps_.lifecycle() : lifecycle_;
}

QString Im::reasonText(const std::optional<QString>& key) const
{
    return key ? t(*key) : QString();
}

} // namespace kesh::im

#include "moc_im.cpp"
