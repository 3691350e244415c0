/*
 * Translates OpenIM SDK callbacks into Im's observable state and published events, and holds the
 * part of Im that sorts incoming messages and notices. The callbacks stay thin: they check im_,
 * then set a value, publish or call an Im method. Messages pass through received(), which diverts
 * typing signals and informs the hooks before publishing. Business notices go through
 * dispatchNotice(), where the first matching kind ends the search. Recognising typing, pairs and
 * moments is left to replaceable hooks, with defaults installed here.
 */
#include "src/im/im_listeners.h"

#include <QJsonArray>

#include "src/im/im.h"
#include "src/im/late_sync.h"
#include "src/im/msg/conversation_id.h"
#include "src/im/msg/message_kinds.h"
#include "src/media/media_url.h"
#include "src/session/session_store.h"
#include "src/util/json_values.h"
#include "src/util/share_link.h"

namespace kesh::im {

namespace {

// Lets a task run unawaited, with its failure only logged. The what text is kept as a bare pointer
// across the suspension, so pass a string literal.
QCoro::Task<> ignoreFailure(QCoro::Task<> task, const char* what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        qWarning("%s failed: %s", what, e.what());
    }
}

} // namespace

// ---- default readers, until their features replace them ----

void installDefaultReaders(ImHooks& hooks)
{
    // Returns the typing action of a custom message, or nothing for any other message. An empty
    // action becomes "typing", while "cancel" passes through for onlineOnly() to act on.
    hooks.typingActionOf = [](const openim::Message& m) -> std::optional<QString> {
        if (m.contentType.value_or(0) != msg::ContentType::custom || !m.customElem || !m.customElem->data)
            return std::nullopt;
        const QString& data = *m.customElem->data;
        // A cheap test that spares most custom messages the JSON parsing. The type check below is
        // still needed, because the same text could appear elsewhere in the data.
        if (!data.contains(QLatin1String("kesh.typing")))
            return std::nullopt;
        const auto object = msg::noticeObject(QJsonValue(data), false);
        if (!object || object->value(QLatin1String("type")).toString() != QLatin1String("kesh.typing"))
            return std::nullopt;
        const QString action = json::textOnly(*object, "action");
        return action.isEmpty() ? QStringLiteral("typing") : action;
    };
    hooks.isPairsNotice = [](const QString& notice) {
        const auto object = msg::unwrapNotice(QJsonValue(notice), false);
        return object && object->value(QLatin1String("key")).toString() == QLatin1String("renka.pairs");
    };
    hooks.parseMomentsNotice = [](const QString& notice) -> std::optional<QString> {
        const auto data = msg::noticeData(QJsonValue(notice), QStringLiteral("renka.moments"), false);
        if (!data)
            return std::nullopt;
        // A missing, non-string or empty kind gives no result, so dispatchNotice() goes on to its
        // next check instead of publishing an empty kind.
        const QJsonValue kind = data->value(QLatin1String("kind"));
        if (!kind.isString() || kind.toString().isEmpty())
            return std::nullopt;
        return kind.toString();
    };
}

// ---- registration ----

QCoro::Task<> ImListeners::install(openim::IMManager& sdk)
{
    // The SDK receives this object as a plain pointer, so it must stay alive while the SDK can
    // call it. Each awaited registration completes before the next one begins.
    co_await sdk.conversationManager().setConversationListener(this);
    co_await sdk.messageManager().setAdvancedMsgListener(this);
    co_await sdk.messageManager().setCustomBusinessListener(this);
    sdk.messageManager().setMsgSendProgressListener(this);
    co_await sdk.friendshipManager().setFriendshipListener(this);
    co_await sdk.groupManager().setGroupListener(this);
    co_await sdk.userManager().setUserListener(this);
}

// ---- connection ----

void ImListeners::onConnecting()
{
    if (!im_)
        return;
    im_->conn.set(ConnState::connecting);
}

void ImListeners::onConnectSuccess()
{
    if (!im_)
        return;
    im_->conn.set(ConnState::connected);
    im_->resetRetryDelay();
    im_->lateSync().connected();
}

void ImListeners::onConnectFailed(qint64, const QString&)
{
    if (!im_)
        return;
    im_->conn.set(ConnState::failed);
}

void ImListeners::onKickedOffline()
{
    if (!im_)
        return;
    // Started without waiting, since an SDK callback cannot suspend. The key is only a fallback: a
    // reason stored by expectSignOut() takes precedence. The two token callbacks below work the
    // same way with other texts.
    im_->forcedOut(QStringLiteral("im.app.loggedOutElsewhere"));
}

void ImListeners::onUserTokenExpired()
{
    if (!im_)
        return;
    im_->forcedOut(QStringLiteral("app.im.imService.tokenExpired"));
}

void ImListeners::onUserTokenInvalid(const QString&)
{
    if (!im_)
        return;
    im_->forcedOut(QStringLiteral("im.app.sessionExpired"));
}

// ---- conversation ----

void ImListeners::onSyncServerStart(bool)
{
    if (!im_)
        return;
    // Holds until the sync finishes or fails; both of those callbacks return the state to
    // connected.
    im_->conn.set(ConnState::syncing);
}

namespace {

// Prefetching and the unread check run only after a successful reload, so they do not work from
// the list as it was before the sync. Im is held through a QPointer because it may be destroyed
// during the reload.
QCoro::Task<> afterSync(QPointer<Im> im)
{
    if (!im)
        co_return;
    try {
        co_await im->refreshConversations();
    } catch (const std::exception& e) {
        qWarning("reload after sync failed: %s", e.what());
        co_return;
    }
    if (!im)
        co_return;
    im->prefetchSoon();
    im->checkUnreadSoon();
}

} // namespace

void ImListeners::onSyncServerFinish(bool)
{
    if (!im_)
        return;
    im_->conn.set(ConnState::connected);
    afterSync(QPointer<Im>(im_));
}

void ImListeners::onSyncServerFailed(bool)
{
    if (!im_)
        return;
    // A failed sync only ends the syncing state; the reload in afterSync() is reserved for a
    // finished one.
    im_->conn.set(ConnState::connected);
}

void ImListeners::onNewConversation(const QList<openim::ConversationInfo>& list)
{
    if (!im_)
        return;
    im_->mergeConversations(list);
}

void ImListeners::onConversationChanged(const QList<openim::ConversationInfo>& list)
{
    if (!im_)
        return;
    im_->mergeConversations(list);
}

void ImListeners::onTotalUnreadMessageCountChanged(qint64 count)
{
    if (!im_)
        return;
    im_->unreadTotal.set(count);
    im_->checkUnreadSoon();
}

// ---- messages ----

void ImListeners::onRecvNewMessage(const openim::Message& message)
{
    if (!im_)
        return;
    im_->received(message);
}

void ImListeners::onRecvOfflineNewMessage(const openim::Message& message)
{
    if (!im_)
        return;
    im_->received(message);
}

void ImListeners::onRecvOnlineOnlyMessage(const openim::Message& message)
{
    if (!im_)
        return;
    // Only typing signals have an effect on this path; onlineOnly() drops everything else.
    im_->onlineOnly(message);
}

void ImListeners::onNewRecvMessageRevoked(const openim::RevokedInfo& info)
{
    if (!im_)
        return;
    im_->revoked.publish(info);
}

void ImListeners::onRecvC2CReadReceipt(const QList<openim::ReadReceiptInfo>& list)
{
    if (!im_)
        return;
    im_->readReceipts.publish(list);
    // Subscribers get the receipts first, then the burn store, whose hook is empty until
    // installBurn() has run.
    if (im_->hooks.burnOnReceipts)
        im_->hooks.burnOnReceipts(list);
}

void ImListeners::onProgress(const QString& clientMsgID, qint64 progress)
{
    if (!im_)
        return;
    im_->sendProgress.publish({clientMsgID, progress});
}

// ---- contacts ----

void ImListeners::contactsChanged()
{
    if (!im_)
        return;
    // A counter that carries no data: going from 4 to 5 merely tells observers that something
    // about the contacts changed and should be read again.
    im_->contactsTick.set(im_->contactsTick() + 1);
}

void ImListeners::friendApplicationsChanged()
{
    if (!im_)
        return;
    // Requests also count as a contacts change, so the counter moves first and the request list is
    // then fetched anew.
    contactsChanged();
    im_->refreshFriendRequests();
}

void ImListeners::onFriendApplicationAdded(const openim::FriendApplicationInfo&) { friendApplicationsChanged(); }
void ImListeners::onFriendApplicationDeleted(const openim::FriendApplicationInfo&) { friendApplicationsChanged(); }
void ImListeners::onFriendApplicationAccepted(const openim::FriendApplicationInfo&) { friendApplicationsChanged(); }
void ImListeners::onFriendApplicationRejected(const openim::FriendApplicationInfo&) { friendApplicationsChanged(); }
void ImListeners::onFriendAdded(const openim::FriendInfo&) { contactsChanged(); }
void ImListeners::onFriendDeleted(const openim::FriendInfo&) { contactsChanged(); }
void ImListeners::onFriendInfoChanged(const openim::FriendInfo&) { contactsChanged(); }
void ImListeners::onBlackAdded(const openim::BlacklistInfo&) { contactsChanged(); }
void ImListeners::onBlackDeleted(const openim::BlacklistInfo&) { contactsChanged(); }

// A change to the group itself touches the contacts as well as the group, so both are announced.
// memberChanged() publishes just the group ID. A missing ID is published as an empty string.
void ImListeners::groupChanged(const openim::GroupInfo& info)
{
    if (!im_)
        return;
    contactsChanged();
    im_->groupChanged.publish(info.groupID.value_or(QString()));
}

void ImListeners::memberChanged(const openim::GroupMembersInfo& info)
{
    if (!im_)
        return;
    im_->groupChanged.publish(info.groupID.value_or(QString()));
}

void ImListeners::onJoinedGroupAdded(const openim::GroupInfo& info) { groupChanged(info); }
void ImListeners::onJoinedGroupDeleted(const openim::GroupInfo& info) { groupChanged(info); }
void ImListeners::onGroupInfoChanged(const openim::GroupInfo& info) { groupChanged(info); }
void ImListeners::onGroupDismissed(const openim::GroupInfo& info) { groupChanged(info); }
void ImListeners::onGroupMemberAdded(const openim::GroupMembersInfo& info) { memberChanged(info); }
void ImListeners::onGroupMemberDeleted(const openim::GroupMembersInfo& info) { memberChanged(info); }
void ImListeners::onGroupMemberInfoChanged(const openim::GroupMembersInfo& info) { memberChanged(info); }

void ImListeners::onSelfInfoUpdated(const openim::UserInfo& info)
{
    if (!im_)
        return;
    im_->selfInfo.set(info);
}

void ImListeners::onRecvCustomBusinessMessage(const QString& data)
{
    if (!im_)
        return;
    im_->dispatchNotice(data);
}

// ---- Im: received messages, typing, edits and notices ----

void Im::received(const openim::Message& message)
{
    // Typing signals can also arrive as ordinary messages. They are handed over here and never
    // reach newMessages, so they do not show up as chat content.
    if (hooks.typingActionOf && hooks.typingActionOf(message)) {
        onlineOnly(message);
        return;
    }
    const QString sender = message.sendID.value_or(QString());
    // A real message means its sender has finished typing, so the indicator goes now without
    // waiting for a cancel signal.
    if (!sender.isEmpty())
        typing.stop(msg::conversationIdOf(message), sender);
    // Runs before newMessages is published, so the burn store already knows the message when
    // subscribers handle it.
    if (hooks.burnNoteMessage)
        hooks.burnNoteMessage(message);
    if (hooks.isCoupleTip && hooks.isCoupleTip(message) && hooks.pairsLoad)
        hooks.pairsLoad();
    if (hooks.isLiveTip && hooks.isLiveTip(message) && hooks.liveRefresh)
        hooks.liveRefresh();
    if (const auto group = msg::mergedJoinGroup(message)) {
        // Drops timers that have already fired, so shots_ does not grow with every join message.
        std::erase_if(shots_, [](const std::unique_ptr<Timer>& t) { return !t->isActive(); });
        QPointer<Im> self(this);
        // Announces the group change twice, 2 and 6 seconds after the message, giving subscribers
        // a second chance to reload if the first came too early.
        for (const int ms : {2000, 6000}) {
            auto shot = makeTimer();
            shot->start(ms, [self, id = *group] {
                if (self)
                    self->groupChanged.publish(id);
            });
            // Ownership moves to shots_; otherwise the timer would be destroyed at the end of this
            // loop pass, before it could fire.
            shots_.push_back(std::move(shot));
        }
    }
    newMessages.publish(message);
    for (const MediaItem& item : mediaToWarm({message}))
        if (item.kind == MediaKind::voice)
            ignoreFailure(warmMedia(item), "voice prefetch");
}

void Im::onlineOnly(const openim::Message& message)
{
    // With no reader hook installed nothing is recognised as typing, and the message is dropped.
    const auto action = hooks.typingActionOf ? hooks.typingActionOf(message) : std::nullopt;
    if (!action)
        return;
    const QString sender = message.sendID.value_or(QString());
    // The signed-in user's own typing, for example from another device, must not appear as someone
    // else's.
    if (sender.isEmpty() || (session_ && sender == session_->userID))
        return;
    // The sender emptied the field.
    if (*action == QLatin1String("cancel")) {
        typing.stop(msg::conversationIdOf(message), sender);
        return;
    }
    Typing entry;
    entry.userID = sender;
    entry.nickname = message.senderNickname.value_or(QString());
    entry.action = *action;
    // A missing session type reads as 0 here and is compared with the group value like any other.
    entry.inGroup = message.sessionType.value_or(0) == msg::SessionType::group;
    typing.show(msg::conversationIdOf(message), entry);
}

void Im::setEdit(const QString& clientMsgID, const QString& text)
{
    // The text is stored before the counter moves, so code woken by editsTick finds the new text
    // in edits.
    edits.insert(clientMsgID, text);
    editsTick.set(editsTick() + 1);
}

// Resets the mention mark of a conversation through the SDK. A missing mark counts as 0 and makes
// no call. The conversation is taken by value because the coroutine suspends, and a failure is
// only logged.
QCoro::Task<> Im::clearAtMark(openim::ConversationInfo conversation)
{
    if (conversation.groupAtType.value_or(0) == 0)
        co_return;
    openim::ValueMap change;
    change.set(QStringLiteral("groupAtType"), qint64(0));
    const QString id = conversation.conversationID.value_or(QString());
    try {
        co_await sdk_->conversationManager().setConversation(id, change);
    } catch (const std::exception& e) {
        qWarning("clearing the mention mark failed: %s", e.what());
    }
}

void Im::dispatchNotice(const QString& notice)
{
    // The checks below run in a fixed order and each match returns, so a notice is handled as one
    // kind at most. One that matches nothing is dropped silently.
    const QJsonValue value(notice);
    // 1. Another device ended this device's session.
    if (store_ && logoutTargets(value).contains(store_->deviceID())) {
        // Reached only when the notice lists this device's own ID; a notice aimed at other devices
        // continues through the checks below.
        forcedOut(QStringLiteral("im.app.loggedOutElsewhere"));
        return;
    }
    // 2, 3. Calls.
    for (const auto& [key, hook] : {std::pair{QStringLiteral("kesh.call"), &hooks.callNotice},
                                    std::pair{QStringLiteral("kesh.gcall"), &hooks.gcallNotice}}) {
        // A recognised call notice is used up even when its hook is not set, so it cannot be
        // mistaken for a later kind.
        if (const auto data = msg::callNoticeData(value, key)) {
            if (*hook)
                (*hook)(*data);
            return;
        }
    }
    // 4. Server-side deletions.
    if (const auto deleted = msg::parseDeleteNotice(value)) {
        deletedMessages.publish(*deleted);
        return;
    }
    // 5. Pairs.
    if (hooks.isPairsNotice && hooks.isPairsNotice(notice)) {
        // As with calls, the notice ends here whether or not a loader is installed.
        if (hooks.pairsLoad)
            hooks.pairsLoad();
        return;
    }
    // 6. Moments.
    if (hooks.parseMomentsNotice) {
        if (const auto kind = hooks.parseMomentsNotice(notice)) {
            momentsNotices.publish(*kind);
            return;
        }
    }
    // 7. Edits.
    if (const auto edit = msg::parseEditNotice(value)) {
        // Records the new text before publishing, so subscribers to editNotices can already read
        // it from edits.
        setEdit(edit->clientMsgID, edit->text);
        editNotices.publish(*edit);
    }
}

} // namespace kesh::im
