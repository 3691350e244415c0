/*
 * Builds the feature stores around one Im and ties them to the account's life. The constructor
 * settles the dependencies, makes the lock, circle and vault, fills Im's slots and hooks, and last
 * starts what follows the signed-in user; each step uses what the earlier ones left. Server calls
 * run through small coroutines that hold a guard on Im and fail once it is gone. When Im stops
 * being ready or the user changes, open account state is closed, and a change of user also brings
 * a new vault.
 */
#include "src/im/wiring/im_stores.h"

#include <QDateTime>
#include <QJsonValue>

#include "src/api/bots/bots_client.h"
#include "src/api/live/live_client.h"
#include "src/api/pairs/pairs_client.h"
#include "src/im/admins/group_admins.h"
#include "src/im/bots/bot_payload.h"
#include "src/im/bots/bot_peers.h"
#include "src/im/channels/channel_book.h"
#include "src/im/channels/channel_host.h"
#include "src/im/folders/folders.h"
#include "src/im/im.h"
#include "src/im/live/device_readers.h"
#include "src/im/live/live_reporter.h"
#include "src/im/live/live_shares.h"
#include "src/im/live/live_tip.h"
#include "src/im/menu/menu_sync.h"
#include "src/im/moments/moments.h"
#include "src/im/moments/moments_api.h"
#include "src/im/moments/moments_notice.h"
#include "src/im/pairs/couple_tip.h"
#include "src/im/pairs/pair_kinds.h"
#include "src/im/pairs/pairs_store.h"
#include "src/im/msg/message_texts.h"
#include "src/im/streaks/streaks.h"
#include "src/im/home/tab_layout.h"
#include "src/im/home/tab_prefs.h"
#include "src/im/us/biz_us_adapters.h"
#include "src/im/us/circle_store.h"
#include "src/im/us/us_lock.h"
#include "src/im/vault/vault_store.h"
#include "src/im/wiring/core_transfer.h"
#include "src/im/wiring/store_slots.h"
#include "src/platform/preferences.h"
#include "src/session/session_store.h"

namespace kesh::im {

namespace {

// Set by installStores() alone and cleared by that instance's destructor; an ImStores built in
// another way is not reachable through I().
ImStores* gApplication = nullptr;

// Turns the guard into a reference, or throws when Im is gone. Inside the coroutines below the
// exception ends up in the returned task, so the awaiting code sees it there.
Im& alive(const QPointer<Im>& im)
{
    if (!im)
        throw ImStateError(QStringLiteral("the IM service is gone"));
    return *im;
}

// The guard is a by-value parameter here and in the coroutines below: the coroutine keeps its own
// copy, which stays valid after the calling lambda has been destroyed.
QCoro::Task<api::PairsStatus> loadPairs(QPointer<Im> im)
{
    auto task = alive(im).biz().pairs().pairs();
    co_return co_await std::move(task);
}

QCoro::Task<QHash<QString, api::Streak>> loadStreaks(QPointer<Im> im)
{
    auto task = alive(im).biz().pairs().streaks();
    co_return co_await std::move(task);
}

QCoro::Task<QList<api::LiveShare>> loadShares(QPointer<Im> im)
{
    auto task = alive(im).biz().live().liveShares();
    co_return co_await std::move(task);
}

QCoro::Task<> sendPoint(QPointer<Im> im, api::LiveFix fix, std::optional<qint64> battery)
{
    auto task = alive(im).biz().live().putLivePoint(fix, battery);
    co_await std::move(task);
}

QCoro::Task<std::optional<api::BotProfile>> botPeer(QPointer<Im> im, QString userID)
{
    auto task = alive(im).biz().bots().botPeer(userID);
    co_return co_await std::move(task);
}

QCoro::Task<QList<openim::FriendInfo>> friendPage(QPointer<Im> im, int offset, int count)
{
    auto task = alive(im).sdk().friendshipManager().getFriendListPage(offset, count);
    co_return co_await std::move(task);
}

// Prefers the public part when it is present and has an ID; otherwise the same kind of record is
// put together from the user's own fields, so such a user is not dropped from the result.
openim::PublicUserInfo publicOf(const openim::UserInfo& user)
{
    if (user.publicInfo && user.publicInfo->userID)
        return *user.publicInfo;
    openim::PublicUserInfo out;
    out.userID = user.userID;
    out.nickname = user.nickname;
    out.faceURL = user.faceURL;
    out.gender = user.gender;
    out.appMangerLevel = user.appMangerLevel;
    out.ex = user.ex;
    return out;
}

QCoro::Task<QList<openim::PublicUserInfo>> usersInfo(QPointer<Im> im, QStringList userIDs)
{
    auto task = alive(im).sdk().userManager().getUsersInfo(userIDs);
    const QList<openim::UserInfo> users = co_await std::move(task);
    QList<openim::PublicUserInfo> out;
    out.reserve(users.size());
    for (const openim::UserInfo& user : users)
        out.append(publicOf(user));
    co_return out;
}

QCoro::Task<QString> uploadWith(QPointer<Im> im, QByteArray bytes, vault::VaultProgress onProgress)
{
    auto task = uploadOpaqueFile(&alive(im), std::move(bytes), std::move(onProgress));
    co_return co_await std::move(task);
}

QCoro::Task<> untilReady(QPointer<Im> im)
{
    auto task = alive(im).untilReady();
    co_await std::move(task);
}

// Awaits a task whose result nobody needs and logs its failure, so callers may drop what this
// returns. Only exceptions derived from std::exception are caught. The text is kept as a bare
// pointer across the wait and must outlive the task; the callers here pass string literals.
QCoro::Task<> quietly(QCoro::Task<> task, const char* what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        qWarning("%s failed: %s", what, e.what());
    }
}

} // namespace

ImStores::ImStores(Im& im, Deps deps, QObject* parent) : QObject(parent), im_(im), deps_(std::move(deps))
{
    // Settled before the stores are made, because the lock and the circle below get these
    // preferences. The session's own come first, the process-wide ones only when Im has no store.
    if (!deps_.prefs)
        deps_.prefs = im.store() ? &im.store()->preferences() : &Preferences::I();
    if (!deps_.nowMs)
        deps_.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    if (!deps_.channelBook)
        deps_.channelBook = &channels::ChannelBook::I();
    if (!deps_.moments)
        deps_.moments = &Moments::I();
    if (!deps_.folders)
        deps_.folders = &folders::Folders::I();
    if (!deps_.admins)
        deps_.admins = &admins::GroupAdmins::I();
    if (!deps_.position)
        deps_.position = devicePositionReader();
    if (!deps_.battery)
        deps_.battery = deviceBatteryReader();
    // A guard instead of a reference, because the upload function is handed to each vault backend
    // and may be called when Im no longer exists.
    const QPointer<Im> guard(&im);
    if (!deps_.upload)
        deps_.upload = [guard](QByteArray bytes, vault::VaultProgress onProgress) {
            return uploadWith(guard, std::move(bytes), std::move(onProgress));
        };
    if (!deps_.download)
        deps_.download = &downloadFromServer;

    // These three must exist before followUser() starts to listen: its handlers reach
    // accountLeft(), which dereferences all of them without a check.
    usLock_ = std::make_unique<UsLock>(std::make_shared<BizUsLockApi>(im.biz()), *deps_.prefs, deps_.nowMs);
    circle_ = std::make_unique<CircleStore>(std::make_shared<BizCircleApi>(im.biz()), *deps_.prefs);
    newVault();
    installAccountStores();
    installReaders();
    followUser();
}

ImStores::~ImStores()
{
    // Destroying some other instance must not unregister the application's one.
    if (gApplication == this)
        gApplication = nullptr;
}

ImStores& ImStores::I()
{
    if (!gApplication)
        throw ImStateError(QStringLiteral("the stores are not installed"));
    return *gApplication;
}

// The per-account stores, in the slots Im attaches in order at login and
// detaches at pause; the screens reach them through Im's accessors.
void ImStores::installAccountStores()
{
    const QPointer<Im> guard(&im_);
    Im& im = im_;

    // The channel book, over this service, started at every login before the others.
    channels::ClientChannelHost::Parts host;
    host.groups = &im.sdk().groupManager();
    host.biz = &im.biz();
    // Gives an empty string, not an exception, when Im is gone or nobody is signed in.
    host.me = [guard] { return guard ? guard->userID().value_or(QString()) : QString(); };
    host.untilReady = [guard] { return untilReady(guard); };
    Preferences* prefs = deps_.prefs;
    // An unreadable setting counts as an empty one: the exception is logged here and does not
    // reach the channel book.
    host.load = [prefs](const QString& key) {
        try {
            return prefs->getString(key).value_or(QString());
        } catch (const std::exception& e) {
            qWarning("unreadable setting %s: %s", qPrintable(key), e.what());
            return QString();
        }
    };
    // A failed write is only logged; the caller gets no sign of it.
    host.save = [prefs](const QString& key, const QString& value) {
        try {
            prefs->setString(key, value);
        } catch (const std::exception& e) {
            qWarning("setting %s not saved: %s", qPrintable(key), e.what());
        }
    };
    host.listen = [guard](QObject* context, std::function<void(const QString&)> fn) {
        if (guard)
            guard->groupChanged.listen(context, std::move(fn));
    };
    // The host goes in before the slot is filled, since attaching that slot starts the book.
    deps_.channelBook->setHost(std::make_shared<channels::ClientChannelHost>(std::move(host)));
    im.stores.channelBook = channelBookSlot(*deps_.channelBook);

    auto pairs = std::make_unique<Pairs>([guard] { return loadPairs(guard); });
    auto streaks = std::make_unique<Streaks>([guard] { return loadStreaks(guard); }, deps_.nowMs);
    auto live = std::make_unique<LiveShares>([guard] { return loadShares(guard); }, deps_.nowMs);
    // The reporter is built on the LiveShares object itself, not on its slot, so that object has
    // to stay alive as long as the reporter does.
    auto reporter = std::make_unique<LiveReporter>(
        *live, [guard](api::LiveFix fix, std::optional<qint64> battery) { return sendPoint(guard, fix, battery); },
        deps_.position, deps_.battery);
    auto bots = std::make_unique<bots::BotPeers>([guard](QString userID) { return botPeer(guard, std::move(userID)); },
                                                 deps_.nowMs);
    // Taken before the moves below, after which get() would give null. Moving a unique_ptr leaves
    // the object where it is, so these bare pointers stay good while the slots live.
    im.storeRefs = StoreRefs{bots.get(), pairs.get(), streaks.get(), live.get(), reporter.get()};

    im.stores.pairs = pairsSlot(std::move(pairs));
    im.stores.streaks = streaksSlot(std::move(streaks));
    im.stores.live = liveSlot(std::move(live));
    // The reporter's slot also shares the live slot, so replacing im.stores.live alone does not
    // destroy the shares under a reporter still in use.
    im.stores.liveReporter = liveReporterSlot(std::move(reporter), im.stores.live);
    im.stores.bots = botsSlot(std::move(bots));
}

// The readers of received messages and notices, and the store steps Im runs
// for a tip, a notice and a return to the foreground.
void ImStores::installReaders()
{
    // Has to run after installAccountStores(): the store steps below copy the slots and bare
    // pointers as they are at this moment. Whoever replaces a slot later must set its hook again,
    // or the hook goes on working on the old store.
    ImHooks& hooks = im_.hooks;
    hooks.typingActionOf = [](const openim::Message& m) { return bots::typingActionOf(m); };
    hooks.typingLabel = [](const QString& action, const std::optional<QString>& name) {
        return bots::typingLabel(action, name);
    };
    hooks.isCoupleTip = [](const openim::Message& m) { return isCoupleTip(m); };
    hooks.isLiveTip = [](const openim::Message& m) { return isLiveTip(m); };
    // The notice text is wrapped as a JSON string value, not parsed here; making sense of it is
    // left to the reader.
    hooks.isPairsNotice = [](const QString& notice) { return isPairsNotice(QJsonValue(notice)); };
    hooks.parseMomentsNotice = [](const QString& notice) { return parseMomentsNotice(QJsonValue(notice)); };

    // The application's own tips, as the chat and the message texts tell them.
    msg::installTipReaders();

    // Each step keeps its slot (and so its store) alive.
    hooks.pairsLoad = [slot = im_.stores.pairs, pairs = im_.storeRefs.pairs] { pairs->load(); };
    hooks.streaksLoad = [slot = im_.stores.streaks, streaks = im_.storeRefs.streaks] { streaks->load(); };
    hooks.liveRefresh = [slot = im_.stores.live, live = im_.storeRefs.live] { live->refresh(); };
    hooks.liveReporterForeground = [slot = im_.stores.liveReporter, reporter = im_.storeRefs.liveReporter](
                                       bool foreground) { reporter->setForeground(foreground); };
}

// The stores that follow the signed-in user by themselves.
void ImStores::followUser()
{
    const QPointer<Im> guard(&im_);
    MomentsSeams seams;
    // With Im gone, the seams that read state answer with nothing or false, while those that fetch
    // fail with ImStateError.
    seams.userID = [guard] { return guard ? guard->userID() : std::nullopt; };
    seams.userChanged = &im_.userID;
    seams.ready = [guard] { return guard && guard->ready(); };
    seams.readyChanged = &im_.ready;
    seams.contactsTick = &im_.contactsTick;
    seams.momentsNotices = &im_.momentsNotices;
    seams.selfInfo = [guard] { return guard ? guard->selfInfo() : std::nullopt; };
    seams.friendPage = [guard](int offset, int count) { return friendPage(guard, offset, count); };
    seams.usersInfo = [guard](QStringList ids) { return usersInfo(guard, std::move(ids)); };
    seams.api = std::make_shared<BizMomentsApi>([guard] { return alive(guard).biz(); });
    seams.prefs = deps_.prefs;
    deps_.moments->start(std::move(seams));

    // The getters run when they are called, not now. They give null without Im or without a
    // session, so a later sign-in needs no new backend.
    deps_.folders->setBackend(std::make_shared<folders::BizFoldersBackend>(
        [guard] { return guard ? guard->userID() : std::nullopt; },
        [guard]() -> api::BizApi* { return guard && guard->session() ? &guard->biz() : nullptr; }));
    deps_.admins->setFetch(admins::bizAdminsFetch(
        [guard]() -> api::BizApi* { return guard && guard->session() ? &guard->biz() : nullptr; }));

    // Remembered so that userChanged() can tell a real change from a repeat. A user who is already
    // signed in is no change, so the folders are loaded here for them.
    user_ = im_.userID();
    if (user_)
        quietly(deps_.folders->load(), "loading the chat folders");
    // The account leaves at the pause, before the session changes.
    im_.ready.listen(this, [this](const bool& ready) {
        if (!ready)
            accountLeft();
    });
    im_.userID.listen(this, [this](const std::optional<QString>& userID) { userChanged(userID); });
}

// Whatever was open for the account closes: the couple space locks and forgets
// its circle (the caches stay), the vault forgets its key.
void ImStores::accountLeft()
{
    // One switch of account can come here twice, when readiness ends and again from userChanged(),
    // so whatever is added must bear being repeated.
    usLock_->signOut();
    circle_->signOut();
    vault_->lock();
}

void ImStores::userChanged(const std::optional<QString>& userID)
{
    // A repeat of the same user must stop here, or it would throw away an unlocked vault. No user
    // counts as a value too: going from one account to none and then to another passes this check
    // twice and makes two new vaults.
    if (userID == user_)
        return;
    user_ = userID;
    MenuSync::I().userChanged(userID);
    accountLeft();
    newVault();
    // Runs after a sign-out as well, when the user is empty.
    quietly(deps_.folders->load(), "loading the chat folders");
}

void ImStores::newVault()
{
    const QPointer<Im> guard(&im_);
    auto backend = std::make_shared<vault::BizVaultBackend>(
        [guard]() -> api::BizApi* { return guard && guard->session() ? &guard->biz() : nullptr; }, deps_.upload,
        deps_.download);
    if (vault_) {
        // Operations still running on the old one stop at their next step.
        vault_->lock();
        // Deletion is left to the event loop: an immediate delete could pull the old vault from
        // under one of its own functions still on the stack.
        vault_.release()->deleteLater();
    }
    vault_ = std::make_unique<vault::VaultStore>(backend);
    // Sent after the swap, so a handler that asks for vault() gets the new one and can drop its
    // reference to the old. The call made from the constructor reaches nobody, as nothing can be
    // connected yet.
    emit vaultChanged();
}

void installStores()
{
    if (gApplication)
        return;
    // The pointer is set only once the constructor has returned, so I() still throws for code that
    // runs during construction.
    gApplication = new ImStores(Im::I(), ImStores::Deps{});
}

// This shortcut and the two below go through ImStores::I() and so throw before installStores() has
// run.
UsLock& usLock()
{
    return ImStores::I().usLock();
}

CircleStore& circle()
{
    return ImStores::I().circle();
}

bool usActive()
{
    return home::usActiveFor(home::TabPrefs::I().layout(), usLock().state().on);
}

} // namespace kesh::im

#include "moc_im_stores.cpp"
