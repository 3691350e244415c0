#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "openim/client/openim.h"
#include "src/im/conversation_rules.h"
#include "src/im/im_slots.h"
#include "src/im/im_timer.h"
#include "src/im/local_cache.h"
#include "src/im/msg/business_notice.h"
#include "src/im/typing_board.h"
#include "src/session/session.h"
#include "src/system/system_bridge.h"
#include "src/util/observable.h"

namespace kesh {
class SessionStore;
namespace api {
class AuthApi;
class BizApi;
} // namespace api
} // namespace kesh

namespace kesh::im {

enum class ConnState { offline, connecting, connected, syncing, failed };

class Burn;
class ImListeners;
// Fills the readers Im asks whose formats it knows (typing, pairs, moments).
void installDefaultReaders(ImHooks& hooks);
class LateSync;

// A failure the user is shown as text (clearChat, sign-in state).
class ImStateError : public std::runtime_error {
public:
    explicit ImStateError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

// The process-wide IM service: the signed-in session, the OpenIM SDK client
// (initialisation, login, logout, listeners), the observable values and
// broadcast streams screens watch, the business and account API clients and
// the per-account stores.
class Im : public QObject {
    Q_OBJECT
public:
    static constexpr int kSdkBoundMs = 20000;
    static constexpr int kMinRetrySeconds = 2;
    static constexpr int kMaxRetrySeconds = 60;
    static constexpr int kUnreadTickMs = 30000;
    static constexpr int kCacheDebounceMs = 1000;
    static constexpr int kUnreadDebounceMs = 2000;
    static constexpr int kPrefetchDebounceMs = 3000;
    static constexpr qint64 kPrefetchEveryMs = 600000;

    // What the service depends on; the defaults are the real ones.
    struct Deps {
        std::function<QCoro::Task<SessionStore*>()> openStore;
        // The user the preferences remember, assumed signed in while the store
        // opens; none: nobody is assumed (the default with the default store).
        std::function<std::optional<QString>()> rememberedUser;
        openim::IMManager* sdk = nullptr;       // none: a client on the default messenger
        TimerFactory timers;                     // none: Qt timers
        std::function<qint64()> nowMs;           // none: the system clock
        std::function<std::optional<LifecycleState>()> lifecycle; // none: what lifecycleChanged() was told
        QString supportDir;                      // the SDK's data folder; none: application support
        QString cacheDir;                        // the per-user cache files; none: "cache" in it
        std::function<int(int bound)> random;    // none: the system generator
        std::function<void(qint64)> setBadge;    // none: SystemBridge.setBadge
    };

    static Im& I();
    // The login in flight: its result is shared by every connect.
    struct Flight {
        detail::Finish finish;
        bool done = false;
        bool result = true;
    };
    // Tests: the instance I() gives (none: the default one, built on next use).
    static void setInstanceForTesting(Im* im);

    Im();
    explicit Im(Deps deps, QObject* parent = nullptr);
    ~Im() override;

    // ---- state ----
    SessionStore* store() const { return store_; }
    api::BizApi& biz();
    api::AuthApi& auth();
    const std::optional<Session>& session() const { return session_; }
    openim::IMManager& sdk() { return *sdk_; }

    TypingBoard typing;
    Observable<bool> signedIn{false};
    Observable<std::optional<QString>> userID;
    Observable<bool> ready{false};
    Observable<ConnState> conn{ConnState::offline};
    Observable<bool>& online();
    Observable<QList<openim::ConversationInfo>> conversations;
    Observable<qint64> unreadTotal{0};
    Observable<qint64> friendRequests{0};
    Observable<qint64> groupInvites{0};
    Observable<qint64> contactsTick{0};
    Observable<std::optional<openim::UserInfo>> selfInfo;

    Broadcast<openim::Message> newMessages;
    Broadcast<openim::RevokedInfo> revoked;
    Broadcast<msg::DeleteNotice> deletedMessages;
    Broadcast<QList<openim::ReadReceiptInfo>> readReceipts;
    Broadcast<std::pair<QString, qint64>> sendProgress;
    Broadcast<QString> groupChanged;
    Broadcast<msg::EditNotice> editNotices;
    Broadcast<QString> momentsNotices;

    QHash<QString, QString> edits;
    Observable<qint64> editsTick{0};
    QHash<QString, QString> revokedTexts;
    QSet<QString> editsFetched;
    std::optional<QString> openConversationID;

    std::function<QCoro::Task<>(std::optional<QString> reason)> onSignedOut;
    std::function<QCoro::Task<>(std::optional<QString> reason)> onSwitchedAccount;

    LocalCache* cache() const { return cache_.get(); }
    bool busy() const { return busy_(); }
    int retryDelaySeconds() const { return retryDelay_; }

    // Per-account stores and the hooks of later features.
    AccountStores stores;
    ImHooks hooks;
    // Burn-after-reading and view-once (the burn slot of stores).
    Burn& burn() const { return *burn_; }
    // The other stores of the slots, once installed (installStores).
    StoreRefs storeRefs;
    bots::BotPeers& bots() const { return *installed(storeRefs.bots); }
    Pairs& pairs() const { return *installed(storeRefs.pairs); }
    Streaks& streaks() const { return *installed(storeRefs.streaks); }
    LiveShares& live() const { return *installed(storeRefs.live); }
    LiveReporter& liveReporter() const { return *installed(storeRefs.liveReporter); }

    // ---- lifecycle ----
    // Opens the session store, once untilStore is done when given (start-up:
    // after the first frame). The remembered user is signed in from the call
    // on; when the store ends, without that user's tokens, signed out after all.
    QCoro::Task<> boot(std::function<QCoro::Task<>()> untilStore = {});
    QCoro::Task<> connect();
    // Ends once the service is ready; throws ImStateError when the service
    // goes first.
    QCoro::Task<> untilReady();
    QCoro::Task<openim::ConversationInfo> conversationFor(std::optional<QString> groupID,
                                                          std::optional<QString> userID);

    // ---- listeners ----
    void setEdit(const QString& clientMsgID, const QString& text);
    QCoro::Task<> clearAtMark(openim::ConversationInfo conversation);
    // The business notice as the SDK delivered it.
    void dispatchNotice(const QString& notice);
    void received(const openim::Message& message);
    void onlineOnly(const openim::Message& message);

    // ---- conversations and background sync ----
    QCoro::Task<> refreshConversations();
    QCoro::Task<> refreshFriendRequests();
    QCoro::Task<> refreshGroupInvites();
    QCoro::Task<> refreshAccountLabels();
    QCoro::Task<> clearChat(QString conversationID, bool bothSides);
    void mergeConversations(const QList<openim::ConversationInfo>& changed);
    void checkUnreadSoon();
    QCoro::Task<> clearReadElsewhere();
    void cacheConversationsSoon();
    void prefetchSoon();
    QCoro::Task<> syncAgain();
    QCoro::Task<> warmMedia(MediaItem item);
    LateSync& lateSync();

    // ---- per-user cache ----
    void cacheMessages(const QString& conversationID, const QList<openim::Message>& messages);
    QList<openim::Message> cachedMessages(const QString& conversationID);
    // Burn's local forgetting and look-up of messages.
    QCoro::Task<> forgetMessageLocally(QString conversationID, QString clientMsgID);
    QCoro::Task<QList<openim::Message>> findMessages(QString conversationID, QStringList clientMsgIDs);

    // ---- account changes ----
    struct SignInResult {
        QString userID;
        QString imToken;
        QString chatToken;
    };
    // False when another sign-in or switch is running: the session was not taken.
    QCoro::Task<bool> signIn(SignInResult result, QString account);
    QCoro::Task<bool> switchAccount(QString userID);
    QCoro::Task<> logoutCurrent(std::optional<QString> reason = std::nullopt);
    void expectSignOut(std::optional<QString> reason);
    QCoro::Task<> finishSignOut();
    QCoro::Task<> forgetLockAndSignOut();
    std::optional<QString> takeSignOutReason();
    QCoro::Task<> checkSession();
    // A forced sign-out, given the reason's text key.
    QCoro::Task<> forcedOut(QString reasonKey);

    // Every lifecycle change: the live reporter's foreground flag.
    void lifecycleChanged(std::optional<LifecycleState> state);
    // A return to the foreground: connect and the store reloads, not awaited.
    void resumed();
    // Whether the system reports the network reachable. Its return after a
    // loss tries at once: the core reconnects now and the login is checked,
    // and the retry schedule starts again from its shortest wait.
    void networkChanged(bool reachable);
    std::optional<LifecycleState> lifecycle() const;

    // One login of a session: false only for an authentication error.
    QCoro::Task<bool> login(Session s);

    // Exposed for tests.
    QCoro::Task<> pauseForTesting(bool wipe) { return pause(wipe); }
    void resetRetryDelay() { retryDelay_ = kMinRetrySeconds; }

private:
    friend class ImListeners;

    template <typename T>
    static T* installed(T* store)
    {
        if (!store)
            throw ImStateError(QStringLiteral("the store is not installed"));
        return store;
    }

    QCoro::Task<> enter();
    QCoro::Task<bool> loginBody(Session s);
    QCoro::Task<> ensureInit();
    QCoro::Task<> pause(bool wipe = false);
    void scheduleRetry();
    void armUnreadTick();
    QCoro::Task<> openCache(QString userID);
    void dropAssumedUser();
    void rememberSelf();
    void installBurn();
    void attachStores(const QString& userID);
    void detachStores();
    void startCalls();
    QCoro::Task<> waitLogin();
    std::shared_ptr<Flight> startLogin(const Session& s);
    static QCoro::Task<bool> flightResult(std::shared_ptr<Flight> flight);
    QCoro::Task<> untilIdle();
    QCoro::Task<> runClearReadElsewhere();
    QCoro::Task<> runPrefetch();
    QCoro::Task<> saveConversationsNow(LocalCache* cache);
    QCoro::Task<QJsonValue> imServerPost(QString path, QString operationPrefix, QJsonObject body);
    QString reasonText(const std::optional<QString>& key) const;
    qint64 nowMs() const;
    qint64 nowMicros() const;
    std::unique_ptr<Timer> makeTimer() const;

    Deps deps_;
    SessionStore* store_ = nullptr;
    std::unique_ptr<api::BizApi> biz_;
    std::unique_ptr<api::AuthApi> auth_;
    std::unique_ptr<openim::IMManager> ownSdk_;
    openim::IMManager* sdk_ = nullptr;
    std::optional<Session> session_;
    std::unique_ptr<Observable<bool>> online_;
    std::unique_ptr<ImListeners> listeners_;
    std::unique_ptr<LateSync> lateSync_;
    std::unique_ptr<LocalCache> cache_;
    Burn* burn_ = nullptr;

    std::optional<QString> lastSignOutReason_;
    std::optional<QString> pendingSignOutReason_;
    bool sdkInitialised_ = false;
    Observable<bool> busy_{false};
    std::shared_ptr<Flight> flight_;
    int retryDelay_ = kMinRetrySeconds;
    bool networkReachable_ = true;
    std::unique_ptr<Timer> retryTimer_;
    std::unique_ptr<Timer> cacheTimer_;
    std::unique_ptr<Timer> unreadTimer_;
    std::unique_ptr<Timer> prefetchTimer_;
    std::unique_ptr<Timer> unreadTick_;
    std::optional<qint64> lastPrefetchMs_;
    std::optional<LifecycleState> lifecycle_;
    std::vector<std::unique_ptr<Timer>> shots_;
    quint64 cacheGeneration_ = 0;  // which cache a prefetch started with  // delayed group-change events
};

} // namespace kesh::im
