// The conversation list, the unread fix-up, the late re-sync, the prefetch
// and the per-user cache of Im.
#include <QJsonArray>
#include <QJsonDocument>

#include <vector>

#include "src/api/account/account_client.h"
#include "src/api/groups/groups_client.h"
#include "src/api/http_client.h"
#include "src/api/server_address.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/im/msg/message_kinds.h"
#include "src/media/download_cache.h"
#include "src/media/media_url.h"
#include "src/session/session_store.h"
#include "src/util/app_error.h"
#include "src/util/json_values.h"

namespace kesh::im {

namespace {

// The IM server answered a direct call with a failure status.
class ImServerStatusError : public AppError {
public:
    // The status is passed to AppError as well as put in the text: 502 reads "IM server status
    // 502".
    explicit ImServerStatusError(int status)
        : AppError(status, QStringLiteral("IM server status %1").arg(status)) {}
};

// Lets a caller start a task and drop the result, with failures going to the log. The coroutine
// keeps just the pointer in what, so pass a string literal or something else that outlives the
// task.
QCoro::Task<> ignoreSyncFailure(QCoro::Task<> task, const char* what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        qWarning("%s failed: %s", what, e.what());
    }
}

// Fetches a single page with a count of 40. A vanished service gives an empty list, not an error.
QCoro::Task<QList<openim::Message>> loadHistory(QPointer<Im> im, QString conversationID)
{
    if (!im)
        co_return {};
    const openim::AdvancedMessage page =
        co_await im->sdk().messageManager().getAdvancedHistoryMessageList(conversationID, QString(), 40);
    co_return page.messageList.value_or(QList<openim::Message>());
}

// A finished task for prefetch operations that decide to skip their work.
QCoro::Task<> done()
{
    co_return;
}

// Refreshes the stored label of one account. Takes the session by value, because the store's list
// may change while the request runs. Failures end here, so one account with a refused token does
// not stop the others.
QCoro::Task<> labelOne(QPointer<Im> im, Session account)
{
    try {
        const QString im_token = account.imToken;
        const QString chat_token = account.chatToken;
        // Built with this account's own tokens and not those of the signed-in session, so accounts
        // that are merely stored can be asked too.
        api::BizApi biz([im_token] { return im_token; }, [chat_token] { return chat_token; });
        const MyIdentity identity = co_await biz.account().identity();
        // Both may have changed during the request, so the store is fetched afresh from the
        // service.
        if (!im || !im->store())
            co_return;
        co_await im->store()->remember(account.userID, refreshedAccount(account.account, identity));
    } catch (const std::exception& e) {
        qWarning("account label of %s not refreshed: %s", qPrintable(account.userID), e.what());
    }
}

} // namespace

// ---- the list ----

void Im::mergeConversations(const QList<openim::ConversationInfo>& changed)
{
    // The qualified name is needed: inside the class, plain mergeConversations would find this
    // member and not the free function that merges two lists.
    conversations.set(kesh::im::mergeConversations(conversations(), changed));
}

// Publishes the list first and the total after a second request. A failure is left to the caller;
// if the second request fails, the new list stays with the former total.
QCoro::Task<> Im::refreshConversations()
{
    QPointer<Im> self(this);
    QList<openim::ConversationInfo> list = co_await sdk_->conversationManager().getAllConversationList();
    if (!self)
        co_return;
    conversations.set(sorted(std::move(list)));
    const std::optional<qint64> total = co_await sdk_->conversationManager().getTotalUnreadMsgCount();
    if (!self)
        co_return;
    // A missing total is shown as 0 here, while clearReadElsewhere() keeps the former number in
    // that case.
    unreadTotal.set(total.value_or(0));
}

QCoro::Task<> Im::refreshFriendRequests()
{
    QPointer<Im> self(this);
    try {
        const auto list = co_await sdk_->friendshipManager().getFriendApplicationListAsRecipient();
        if (!self)
            co_return;
        qint64 pending = 0;
        // An application without a result counts as unhandled: results 0, none, 1 and 0 give 3
        // pending.
        for (const auto& a : list)
            if (a.handleResult.value_or(0) == 0)
                ++pending;
        friendRequests.set(pending);
    } catch (const std::exception& e) {
        qWarning("friend requests not counted: %s", e.what());
    }
}

QCoro::Task<> Im::refreshGroupInvites()
{
    QPointer<Im> self(this);
    // Noted before the request, so that an answer for one account is not shown after a switch to
    // another.
    const std::optional<QString> noted = userID();
    try {
        const auto invites = co_await biz().groups().groupInvites();
        if (!self || self->userID() != noted)
            co_return;
        groupInvites.set(invites.size());
    } catch (const std::exception& e) {
        qWarning("group invitations not counted: %s", e.what());
    }
}

QCoro::Task<> Im::refreshAccountLabels()
{
    if (!store_)
        co_return;
    QPointer<Im> self(this);
    // Each labelOne() starts as it is called and runs until its first wait, so the requests
    // overlap. The loop below just waits until they have finished.
    std::vector<QCoro::Task<>> running;
    for (const Session& account : store_->sessions())
        if (account.hasToken())
            running.push_back(labelOne(self, account));
    for (auto& task : running)
        co_await std::move(task);
}

// ---- direct IM-server calls ----

QCoro::Task<QJsonValue> Im::imServerPost(QString path, QString operationPrefix, QJsonObject body)
{
    api::HttpRequest request;
    request.method = "POST";
    request.url = QUrl(api::origin() + path);
    // Without a session the token header is empty. The operation id joins the caller's prefix and
    // the time in microseconds, so a "clear-" call at 1700000000000000 sends
    // "clear-1700000000000000", which tells calls apart.
    request.headers = {{"Content-Type", "application/json"},
                       {"token", session_ ? session_->imToken.toUtf8() : QByteArray()},
                       {"operationID", (operationPrefix + QString::number(nowMicros())).toUtf8()}};
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const api::HttpResponse response = co_await api::sharedHttpClient().send(std::move(request));
    // Accepts 200 to 299: 204 passes, 302 and 500 throw. An error reported inside a successful
    // reply is left for the caller to find.
    if (response.status < 200 || response.status > 299)
        throw ImServerStatusError(response.status);
    // A body that is empty or not JSON does not throw; it ends as a null value, so callers must
    // check the type they get.
    const QJsonDocument doc = QJsonDocument::fromJson(response.body);
    if (doc.isObject())
        co_return doc.object();
    if (doc.isArray())
        co_return doc.array();
    co_return QJsonValue();
}

// Clears on the server first and locally after it agreed, so a refusal leaves the local chat as it
// was.
QCoro::Task<> Im::clearChat(QString conversationID, bool bothSides)
{
    if (!session_ || session_->imToken.isEmpty())
        throw ImStateError(t(QStringLiteral("im.app.notLoggedIn")));
    QPointer<Im> self(this);
    const QJsonObject body{
        {QStringLiteral("userID"), session_->userID},
        {QStringLiteral("conversationIDs"), QJsonArray{conversationID}},
        {QStringLiteral("deleteSyncOpt"),
         QJsonObject{{QStringLiteral("isSyncSelf"), true}, {QStringLiteral("isSyncOther"), bothSides}}}};
    const QJsonValue reply =
        co_await imServerPost(QStringLiteral("/im-api/msg/clear_conversation_msg"), QStringLiteral("clear-"), body);
    // Covers null, which imServerPost() returns for an unreadable body, and also an array.
    if (!reply.isObject())
        throw ImStateError(t(QStringLiteral("app.im.imService.noResponse")));
    const QJsonObject object = reply.toObject();
    const QJsonValue code = object.value(QLatin1String("errCode"));
    // Success needs errCode to be the number 0; a missing code or the text "0" counts as a
    // refusal.
    if (code.isDouble() && code.toDouble() == 0) {
        // The server has already cleared the chat, so a vanished service ends this without an
        // error and leaves out the local step.
        if (!self)
            co_return;
        co_await sdk_->conversationManager().clearConversationAndDeleteAllMsg(conversationID);
        co_return;
    }
    const QJsonValue message = object.value(QLatin1String("errMsg"));
    if (message.isUndefined() || message.isNull())
        throw ImStateError(t(QStringLiteral("im.app.serverRefused")));
    throw ImStateError(json::textForm(message));
}

// ---- unread fix-up ----

void Im::checkUnreadSoon()
{
    QPointer<Im> self(this);
    // The task is dropped and runs on by itself once the timer fires; its failure is logged and
    // does not reach the caller.
    unreadTimer_->start(kUnreadDebounceMs, [self] {
        if (self)
            ignoreSyncFailure(self->clearReadElsewhere(), "unread fix-up");
    });
}

// Finds chats that look unread here but were read on another device, by asking the server how far
// the user has read, and marks them read locally. It ends by publishing the SDK's own total.
QCoro::Task<> Im::clearReadElsewhere()
{
    if (!session_ || session_->imToken.isEmpty() || !ready())
        co_return;
    QPointer<Im> self(this);
    const QString owner = session_->userID;
    QList<std::pair<QString, qint64>> unread;
    QJsonArray ids;
    for (const auto& c : conversations()) {
        const qint64 n = c.unreadCount.value_or(0);
        // With unread counts A 3, B 0 and C 1, the pairs are (A, 3) and (C, 1) and the ids sent
        // are A and C.
        if (n >= 1) {
            unread.append({c.conversationID.value_or(QString()), n});
            ids.append(c.conversationID.value_or(QString()));
        }
    }
    if (!unread.isEmpty()) {
        const QJsonObject body{{QStringLiteral("userID"), owner}, {QStringLiteral("conversationIDs"), ids}};
        const QJsonValue reply = co_await imServerPost(
            QStringLiteral("/im-api/msg/get_conversations_has_read_and_max_seq"), QStringLiteral("unread-"), body);
        if (!self)
            co_return;
        // Both inputs are needed: the local count from the list and the read and highest positions
        // from the server.
        const QStringList stale = staleUnread(unread, parseHasReadSeqs(reply));
        for (const QString& id : stale) {
            // Only while the same user is signed in.
            if (!self || !self->session_ || self->session_->userID != owner)
                co_return;
            // Caught inside the loop, so one chat that cannot be marked does not keep the rest
            // from being tried.
            try {
                co_await self->sdk_->conversationManager().markConversationMessageAsRead(id);
            } catch (const std::exception& e) {
                qWarning("marking %s read failed: %s", qPrintable(id), e.what());
            }
        }
        if (!self)
            co_return;
    }
    // Read even when no chat was unread, which corrects a total that no longer fits the list.
    const std::optional<qint64> total = co_await sdk_->conversationManager().getTotalUnreadMsgCount();
    if (self && total)
        self->unreadTotal.set(*total);
}

// ---- conversation cache, prefetch, late re-sync ----

void Im::cacheConversationsSoon()
{
    // Before Im is ready the list may still be the one openCache() loaded, and writing that back
    // would gain nothing.
    if (!ready())
        return;
    QPointer<Im> self(this);
    cacheTimer_->start(kCacheDebounceMs, [self] {
        if (self && self->cache_)
            self->saveConversationsNow(self->cache_.get());
    });
}

// Not a coroutine: the records are turned into JSON before it returns, so later changes to the
// list do not affect this save, and the caller gets the cache's own task.
QCoro::Task<> Im::saveConversationsNow(LocalCache* cache)
{
    QList<QJsonObject> list;
    const auto& all = conversations();
    // Keeps the front of the list: with a limit of 3 and five conversations, the first three are
    // saved.
    const qsizetype n = std::min<qsizetype>(all.size(), LocalCache::kMaxConversations);
    list.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        list.append(all[i].toJson());
    return cache->saveConversations(std::move(list));
}

void Im::prefetchSoon()
{
    // The time is set by runPrefetch() and not here, so requests made before the timer fires still
    // reach it. Before the first run there is no time and the check passes.
    if (lastPrefetchMs_ && nowMs() - *lastPrefetchMs_ < kPrefetchEveryMs)
        return;
    QPointer<Im> self(this);
    prefetchTimer_->start(kPrefetchDebounceMs, [self] {
        if (self)
            self->runPrefetch();
    });
}

QCoro::Task<> Im::runPrefetch()
{
    // Set at the start, so the interval runs from the beginning of a prefetch and not from its
    // end.
    lastPrefetchMs_ = nowMs();
    if (!cache_)
        co_return;
    // openCache() raises this number with each new cache. A run that took 3 stops saving and
    // warming once it is 4, so messages of one user do not land in the cache of the next.
    const quint64 taken = cacheGeneration_;
    // Copied out, because the conversation list may be replaced while the prefetch waits.
    QList<std::pair<QString, qint64>> list;
    for (const auto& c : conversations())
        list.append({c.conversationID.value_or(QString()), c.latestMsgSendTime.value_or(0)});
    QPointer<Im> self(this);
    PrefetchOps ops;
    // Calls a free coroutine that holds its own QPointer, so a load does not touch the service if
    // it has gone by the time the load begins.
    ops.load = [self](QString id) { return loadHistory(self, std::move(id)); };
    ops.save = [self, taken](QString id, QList<openim::Message> messages) {
        if (self && self->cache_ && self->cacheGeneration_ == taken)
            self->cacheMessages(id, messages);
        return done();
    };
    ops.warm = [self, taken](MediaItem item) {
        if (self && self->cache_ && self->cacheGeneration_ == taken)
            return self->warmMedia(std::move(item));
        return done();
    };
    co_await prefetchRecent(std::move(list), std::move(ops));
}

QCoro::Task<> Im::warmMedia(MediaItem item)
{
    // Voice files take their name from the address; other kinds share the name "image".
    const QString name = item.kind == MediaKind::voice ? media::voiceFileName(item.url) : QStringLiteral("image");
    // An installed hook replaces the download cache completely, including its errors.
    if (hooks.download) {
        co_await hooks.download(item.url, name);
        co_return;
    }
    co_await media::cachedDownload(item.url, name);
}

QCoro::Task<> Im::syncAgain()
{
    // The call below reports the app as being in the foreground, so it must not be made while the
    // app is off screen or nobody is signed in.
    if (!session_ || !onScreen(lifecycle()))
        co_return;
    // The time limit keeps an SDK call that does not answer from holding the caller for good.
    co_await bounded(sdk_->setAppBackgroundStatus(false, QStringLiteral("late-sync-") + QString::number(nowMs())),
                     kSdkBoundMs, QStringLiteral("setAppBackgroundStatus"));
}

// ---- per-user cache ----

QCoro::Task<> Im::openCache(QString uid)
{
    try {
        // There is no co_await in this method, so the new cache and its number are in place when
        // the call returns. A failure is logged and does not stop the caller.
        cache_ = std::make_unique<LocalCache>(std::make_shared<FileBackend>(deps_.cacheDir, uid));
        ++cacheGeneration_;
        // Conversations already shown are newer than the stored ones, so the file is not even
        // read.
        if (!conversations().isEmpty())
            co_return;
        QList<openim::ConversationInfo> records;
        for (const QJsonObject& o : cache_->loadConversations())
            records.append(openim::ConversationInfo::fromJson(o));
        // Stored records fill the gap before the SDK is ready. After that an empty list is a real
        // answer and must not be covered with old entries.
        if (conversations().isEmpty() && !ready() && !records.isEmpty())
            conversations.set(sorted(std::move(records)));
    } catch (const std::exception& e) {
        qWarning("cache of %s not opened: %s", qPrintable(uid), e.what());
    }
}

void Im::cacheMessages(const QString& conversationID, const QList<openim::Message>& messages)
{
    QList<openim::Message> sent;
    for (const auto& m : messages)
        if (m.status.value_or(0) == msg::MsgStatus::sent)
            sent.append(m);
    if (!cache_)
        return;
    // Cuts from the front: with a limit of 3 and five sent messages, mid(2) keeps the last three.
    if (sent.size() > LocalCache::kMaxMessages)
        sent = sent.mid(sent.size() - LocalCache::kMaxMessages);
    QList<QJsonObject> objects;
    objects.reserve(sent.size());
    for (const auto& m : sent)
        objects.append(m.toJson());
    cache_->saveMessages(conversationID, std::move(objects));
}

// Without an open cache the result is empty, the same as for a chat that was not stored.
QList<openim::Message> Im::cachedMessages(const QString& conversationID)
{
    QList<openim::Message> out;
    if (!cache_)
        return out;
    for (const QJsonObject& o : cache_->loadMessages(conversationID))
        out.append(openim::Message::fromJson(o));
    return out;
}

void Im::rememberSelf()
{
    const auto& info = selfInfo();
    // The user ids must match, or a profile that belongs to a former account would be stored under
    // the one now signed in.
    if (!info || !session_ || !store_ || info->userID.value_or(QString()) != session_->userID)
        return;
    // The second argument is nullopt because the account label is not known here; labelOne() is
    // what supplies it.
    ignoreSyncFailure(store_->remember(session_->userID, std::nullopt, info->faceURL.value_or(QString()),
                                   info->nickname.value_or(QString())),
                  "remembering the profile");
}

// Removes the message from the cache first, which also works while the SDK is not ready, and then
// from the SDK's own storage. A failed SDK delete is logged, and the cache stays changed.
QCoro::Task<> Im::forgetMessageLocally(QString conversationID, QString clientMsgID)
{
    QList<openim::Message> cached = cachedMessages(conversationID);
    const qsizetype before = cached.size();
    cached.removeIf([&](const openim::Message& m) { return m.clientMsgID.value_or(QString()) == clientMsgID; });
    // The file is rewritten just when a message was really taken out; an unknown id causes no
    // write.
    if (cached.size() != before)
        cacheMessages(conversationID, cached);
    if (!ready())
        co_return;
    try {
        co_await sdk_->messageManager().deleteMessageFromLocalStorage(conversationID, clientMsgID);
    } catch (const std::exception& e) {
        qWarning("local delete failed: %s", e.what());
    }
}

// Returns an empty list both when Im is not ready and when nothing matches, so callers cannot tell
// these apart. An SDK error is thrown.
QCoro::Task<QList<openim::Message>> Im::findMessages(QString conversationID, QStringList clientMsgIDs)
{
    if (!ready())
        co_return {};
    openim::SearchParams params;
    params.conversationID = conversationID;
    params.clientMsgIDList = clientMsgIDs;
    QList<openim::SearchParams> search;
    search.append(params);
    const openim::SearchResult result = co_await sdk_->messageManager().findMessageList(search);
    const auto items = result.findResultItems.value_or(QList<openim::SearchResultItems>());
    if (items.isEmpty())
        co_return {};
    // The ids went out in a single search for one conversation, so its matches are in the first
    // item.
    co_return items.first().messageList.value_or(QList<openim::Message>());
}

} // namespace kesh::im
