/*
 * Turns what the server pushes into changes of the local store and into listener events. onPush
 * sorts a push by its type; a chat message goes through apply, which stores it and then has
 * touchConversation rebuild the conversation's latest message and unread count and raise the
 * matching events. Conversation records are JSON objects that are read, changed and saved whole,
 * so a copy held across a wait can be out of date. The seq of a pushed message is compared with
 * the conversation's synced seq, and a jump past the next number starts catching up.
 */
#include "openim/core/message_sync.h"

#include "openim/core/api_client.h"
#include "openim/core/listener_events.h"
#include "openim/core/local_store.h"
#include "openim/core/relay.h"
#include "openim/core/sdk.h"

#include <QJsonDocument>

namespace openim {
namespace {

// Marks both the notice that asks for a revoke and, once applyRevoke has run, the revoked message
// itself; apply tells the two apart by the id in the detail.
constexpr int revokeNotice = 2101;
constexpr int atTextType = 106;

using namespace events;

} // namespace

// The names serve as keys in the server's settings object and in the local record alike, so
// applySettings can copy them one to one. A field missing here is ignored when settings arrive.
const QStringList& sharedConversationSettings()
{
    static const QStringList keys{"isPinned",      "recvMsgOpt",      "isPrivateChat", "burnDuration",
                                  "isMsgDestruct", "msgDestructTime", "attachedInfo",  "ex"};
    return keys;
}

MessageSync::MessageSync(Sdk& sdk, QObject* parent)
    : QObject(parent), sdk_(sdk), reads_(sdk), catchUp_(sdk, *this, reads_)
{
}

// Works on a copy and raises no event; the caller does that when the result is true. For example,
// {"isPinned": true, "unreadCount": 9} on an unpinned conversation changes isPinned alone, since
// unreadCount is not a shared key.
bool MessageSync::applySettings(const QString& cid, const QJsonObject& settings)
{
    auto conv = sdk_.store().conversation(cid);
    if (!conv)
        return false;
    QJsonObject c = *conv;
    for (const QString& key : sharedConversationSettings()) {
        if (settings.contains(key))
            c[key] = settings.value(key);
    }
    // Settings that match the record cost no write and, through the false result, no event.
    if (c == *conv)
        return false;
    sdk_.store().saveConversation(c);
    return true;
}

// A new record starts hidden with the bare id as its name, and touchConversation unhides it later.
// With sessionType 3 and source "g1" it gets groupID "g1" and an empty userID; any other session
// type is stored as 1 with the source as userID.
QJsonObject MessageSync::ensureConversation(const QString& cid, int sessionType, const QString& sourceId)
{
    if (auto existing = sdk_.store().conversation(cid))
        return *existing;
    const bool group = sessionType == 3;
    QJsonObject c{{"conversationID", cid},
                  {"conversationType", group ? 3 : 1},
                  {"userID", group ? QString() : sourceId},
                  {"groupID", group ? sourceId : QString()},
                  {"showName", sourceId},
                  {"faceURL", ""},
                  {"recvMsgOpt", 0},
                  {"unreadCount", 0},
                  {"groupAtType", 0},
                  {"latestMsg", ""},
                  {"latestMsgSendTime", 0},
                  {"draftText", ""},
                  {"draftTextTime", 0},
                  {"isPinned", false},
                  {"isPrivateChat", false},
                  {"burnDuration", 0},
                  {"isNotInGroup", false},
                  {"attachedInfo", ""},
                  {"ex", ""},
                  {"maxSeq", 0},
                  {"hasReadSeq", 0},
                  {"isHidden", true}};
    sdk_.store().saveConversation(c);
    // Not awaited: the name and picture arrive later through the store, so the object returned
    // here still shows the id as its name.
    refreshInfo(cid);
    return c;
}

// The id is taken by value because the coroutine goes on after its caller has returned, when a
// reference could dangle. A failed request is logged and leaves the record as it was.
QCoro::Task<> MessageSync::refreshInfo(QString cid)
{
    auto conv = sdk_.store().conversation(cid);
    if (!conv)
        co_return;
    try {
        QString name;
        QString face;
        if (conv->value("conversationType").toInt() == 3) {
            QJsonObject req{{"groupIDs", QJsonArray{conv->value("groupID").toString()}}};
            QCoro::Task<QJsonValue> task = sdk_.api().call("group/info", std::move(req));
            const QJsonArray groups = (co_await std::move(task)).toObject().value("groups").toArray();
            if (groups.isEmpty())
                co_return;
            name = groups.first().toObject().value("groupName").toString();
            face = groups.first().toObject().value("faceURL").toString();
        } else {
            QJsonObject req{{"userIDs", QJsonArray{conv->value("userID").toString()}}};
            QCoro::Task<QJsonValue> task = sdk_.api().call("user/get_users_info", std::move(req));
            const QJsonArray users = (co_await std::move(task)).toObject().value("usersInfo").toArray();
            if (users.isEmpty())
                co_return;
            name = users.first().toObject().value("nickname").toString();
            face = users.first().toObject().value("faceURL").toString();
        }
        // The store may have been closed while the request was under way.
        if (!sdk_.store().isOpen())
            co_return;
        // Read again after the wait: messages may have changed the record meanwhile, and saving
        // the earlier copy would undo their unread count or latest message.
        conv = sdk_.store().conversation(cid);
        // Nothing is saved when both values already match. An empty name from the server keeps the
        // present showName, while an empty picture replaces the old one.
        if (!conv || (conv->value("showName").toString() == name && conv->value("faceURL").toString() == face))
            co_return;
        (*conv)["showName"] = name.isEmpty() ? conv->value("showName").toString() : name;
        (*conv)["faceURL"] = face;
        sdk_.store().saveConversation(*conv);
        if (!conv->value("isHidden").toBool())
            conversationChanged(*conv);
    } catch (const SdkError& e) {
        sdk_.appendLog("conversation info: " + e.message);
    }
}

// Derives the summary fields from the stored messages, so it must run after the message change is
// saved. maxSeq only grows: with maxSeq 40 and a latest message of seq 38 it stays 40, even if
// newer messages were deleted.
void MessageSync::touchConversation(const QString& cid, bool unhide)
{
    auto conv = sdk_.store().conversation(cid);
    if (!conv)
        return;
    // Taken before the flag is cleared below; it decides between the new and the changed event.
    const bool wasHidden = conv->value("isHidden").toBool();
    const QJsonObject latest = sdk_.store().latestMessage(cid);
    (*conv)["latestMsg"] = latest.isEmpty() ? QString() : QString::fromUtf8(toJson(latest));
    (*conv)["latestMsgSendTime"] = latest.value("sendTime").toInteger();
    (*conv)["unreadCount"] = sdk_.store().unreadCount(cid);
    if (conv->value("unreadCount").toInt() == 0)
        (*conv)["groupAtType"] = 0; // a mention mark lasts while something is unread
    (*conv)["maxSeq"] = qMax(conv->value("maxSeq").toInteger(), latest.value("seq").toInteger());
    if (unhide)
        (*conv)["isHidden"] = false;
    sdk_.store().saveConversation(*conv);
    // A conversation that stays hidden is saved without events. Its unread count is not part of
    // the total either, so there is no total to publish.
    if (conv->value("isHidden").toBool())
        return;
    // When the catch-up takes the conversation over, no event is raised here, though the record is
    // already saved.
    if (catchUp_.defer(cid))
        return;
    // The saved "announced" mark limits the new-conversation event to one per record. A
    // conversation that is hidden and comes back, or is shown before it has a message, is reported
    // as changed.
    if (wasHidden && conv->value("latestMsgSendTime").toInteger() > 0 && !conv->contains("announced")) {
        (*conv)["announced"] = true;
        sdk_.store().saveConversation(*conv);
        sdk_.emitEvent(Listener::Conversation, NewConversation, QJsonArray{*conv});
    } else {
        conversationChanged(*conv);
    }
    publishTotalUnread();
}

// Listeners get an array even for a single conversation.
void MessageSync::conversationChanged(const QJsonObject& conversation)
{
    sdk_.emitEvent(Listener::Conversation, ConversationChanged, QJsonArray{conversation});
}

int MessageSync::totalUnread() const
{
    QSqlQuery q = sdk_.store().run("SELECT body FROM conversations WHERE hidden = 0", {});
    int total = 0;
    while (q.next()) {
        const QJsonObject c = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
        total += c.value("unreadCount").toInt();
    }
    return total;
}

// lastTotal_ starts at -1, so the first call publishes even a total of 0; after that a repeated
// total stays silent. The data is the bare number as text.
void MessageSync::publishTotalUnread()
{
    const int total = totalUnread();
    if (total == lastTotal_)
        return;
    lastTotal_ = total;
    sdk_.emitEvent(Listener::Conversation, TotalUnreadChanged, QByteArray::number(total));
}

// The checks run in a fixed order: online-only, revoke notice, message already stored, new
// message. Silent mode writes to the store without touching the summary or raising events, and
// just the last case returns true.
bool MessageSync::apply(const QJsonObject& message, Mode mode)
{
    LocalStore& store = sdk_.store();
    const QString self = sdk_.userId();
    // Handled before ensureConversation so that such a message leaves neither a record nor a
    // conversation behind.
    if (message.value("isOnlineOnly").toBool()) {
        if (mode == Mode::Live)
            sdk_.emitEvent(Listener::AdvancedMsg, RecvOnlineOnlyMessage, message);
        return false;
    }
    const QString cid = conversationIdOf(message, self);
    const qint64 seq = message.value("seq").toInteger();
    const int sessionType = message.value("sessionType").toInt();
    // For a one-to-one chat the peer comes from the conversation id, not from sendID, which is the
    // user's own id when the message was sent from another device.
    const QString source = sessionType == 3 ? message.value("groupID").toString() : peerOf(cid, self);
    // Must come first: the code below dereferences the stored conversation without checking that
    // it exists.
    ensureConversation(cid, sessionType, source);
    // A notice "n1" whose detail names "m7" revokes m7. A message m7 whose detail names m7 is the
    // revoked message itself, in the form applyRevoke writes, and goes on below to be stored like
    // any other.
    if (message.value("contentType").toInt() == revokeNotice && message.value("notificationElem").isObject()
        && !message.value("notificationElem").toObject().value("detail").toString().isEmpty()
        && QJsonDocument::fromJson(message.value("notificationElem").toObject().value("detail").toString().toUtf8())
                   .object()
                   .value("clientMsgID")
                   .toString()
               != message.value("clientMsgID").toString()) {
        applyRevoke(message, mode);
        store.setSyncedSeq(cid, seq);
        return false;
    }
    if (auto existing = store.message(message.value("clientMsgID").toString())) {
        // Our own send coming back, or a repeat: keep one copy with the server's fields.
        QJsonObject merged = *existing;
        // Keys absent from the incoming message keep their local value, and so do fields outside
        // this list, such as isRead.
        for (const char* key : {"seq", "serverMsgID", "sendTime", "status", "contentType", "notificationElem"}) {
            if (message.contains(QLatin1String(key)))
                merged[QLatin1String(key)] = message.value(QLatin1String(key));
        }
        if (merged != *existing) {
            store.saveMessage(merged);
            // A repeat does not bring a hidden conversation back, and it raises no new-message
            // event.
            if (mode != Mode::Silent)
                touchConversation(cid, false);
        }
        return false;
    }
    // With hasReadSeq 20, a peer's message of seq 18 is stored as read and one of seq 21 as
    // unread; a message without a seq counts as unread.
    QJsonObject m = message;
    // An own message (sent from another device) is read once the peer says so.
    m["isRead"] = m.value("sendID").toString() != self && seq > 0
                  && seq <= sdk_.store().conversation(cid)->value("hasReadSeq").toInteger();
    m["status"] = 2;
    // Has to precede the save, because it writes isAtSelf into m.
    const int mentions = markMentions(m);
    store.saveMessage(m);
    if (mode == Mode::Silent)
        return true;
    // Must be done before touchConversation, which loads the record afresh and clears the mark if
    // nothing is unread. Bits add up: a stored 1 and a new 2 give 3.
    if (mentions != 0 && sessionType == 3 && !m.value("isRead").toBool()) {
        // The conversation keeps an unread mention until it is read.
        QJsonObject conv = *store.conversation(cid);
        conv["groupAtType"] = conv.value("groupAtType").toInt() | mentions;
        store.saveConversation(conv);
    }
    sdk_.emitEvent(Listener::AdvancedMsg, RecvNewMessage, m);
    touchConversation(cid);
    return true;
}

// A list holding both the user and "AtAllTag" gives 1 | 2 = 3. The tag alone gives 2 and leaves
// isAtSelf false. The user's own messages give 0.
int MessageSync::markMentions(QJsonObject& message) const
{
    if (message.value("contentType").toInt() != atTextType)
        return 0;
    const QString self = sdk_.userId();
    QJsonObject at = message.value("atTextElem").toObject();
    const QJsonArray users = at.value("atUserList").toArray();
    const bool me = message.value("sendID").toString() != self && users.contains(QJsonValue(self));
    const bool all = message.value("sendID").toString() != self && users.contains(QJsonValue(QStringLiteral("AtAllTag")));
    at["isAtSelf"] = me;
    message["atTextElem"] = at;
    return (me ? AtMe : 0) | (all ? AtAll : 0);
}

// Rewrites the stored message in place, so its id and position stay. An unknown message, or one
// already revoked, is left alone, which keeps a repeated notice from raising a second event.
void MessageSync::applyRevoke(const QJsonObject& notice, Mode mode)
{
    const QString detailText = notice.value("notificationElem").toObject().value("detail").toString();
    const QJsonObject detail = QJsonDocument::fromJson(detailText.toUtf8()).object();
    auto original = sdk_.store().message(detail.value("clientMsgID").toString());
    if (!original || original->value("contentType").toInt() == revokeNotice)
        return;
    (*original)["contentType"] = revokeNotice;
    (*original)["notificationElem"] = QJsonObject{{"detail", detailText}};
    sdk_.store().saveMessage(*original);
    if (mode == Mode::Silent)
        return;
    sdk_.emitEvent(Listener::AdvancedMsg, NewRecvMessageRevoked, detail);
    // The conversation holds a copy of its latest message, which may be the one just revoked.
    touchConversation(conversationIdOf(*original, sdk_.userId()), false);
}

// The bound is inclusive: minSeq 30 deletes seq 30 and keeps 31. The summary is then rebuilt from
// what is left.
void MessageSync::onCleared(const QJsonObject& data)
{
    const QString cid = data.value("conversationID").toString();
    sdk_.store().run("DELETE FROM messages WHERE conversation_id = ? AND seq <= ?", {cid, data.value("minSeq").toInteger()});
    touchConversation(cid, false);
}

QCoro::Task<> MessageSync::refreshLists(bool friends, bool groups)
{
    QList<CachedList> lists;
    if (friends)
        lists << friendsList << blackList;
    if (groups)
        lists << joinedGroups;
    // Lists are fetched one after another and each is replaced as it arrives; an error keeps the
    // ones already replaced and skips the rest.
    for (const CachedList& list : lists) {
        try {
            QJsonObject none;
            QCoro::Task<QJsonValue> task = sdk_.api().call(QString::fromLatin1(list.path), std::move(none));
            const QJsonValue data = co_await std::move(task);
            if (!sdk_.store().isOpen())
                co_return;
            sdk_.store().replaceCached(QLatin1String(list.kind),
                                       data.toObject().value(QLatin1String(list.member)).toArray(),
                                       QLatin1String(list.idKey));
        } catch (const SdkError& e) {
            // Unreachable or signed out: the next sync tries again.
            sdk_.appendLog(QStringLiteral("refresh %1: %2").arg(QLatin1String(list.path), e.message));
            co_return;
        }
    }
}

// The refetch is not awaited, so listeners may hear of an event before the kept lists are up to
// date. Code 7, for example, reaches the group listener without a refetch, and codes outside the
// ranges below are dropped.
void MessageSync::onEvent(const QJsonObject& event)
{
    const int code = event.value("code").toInt();
    const QJsonValue data = event.value("data");
    // Joined groups, friends and blocks changed: the kept lists follow.
    if (code == 5 || code == 6 || code == 11 || code == 12)
        refreshLists(false, true);
    else if (code >= 20 && code <= 24)
        refreshLists(true, false);
    if (code >= 5 && code <= 15)
        sdk_.emitEvent(Listener::Group, code, data);
    else if (code >= 16 && code <= 24)
        sdk_.emitEvent(Listener::Friend, code, data);
    else if (code == 43 || code == 44) {
        // The user's own info is updated before the event is raised, so a listener that asks for
        // it in reply sees the new values.
        if (code == 43)
            sdk_.setSelfInfo(data.toObject());
        sdk_.emitEvent(Listener::User, code, data);
    }
}

// A pair for which no input status has been pushed gives an empty array.
QJsonArray MessageSync::inputStates(const QString& conversationId, const QString& userId) const
{
    return inputStates_.value(conversationId + "/" + userId);
}

void MessageSync::onPush(const QString& type, const QJsonValue& data)
{
    if (!sdk_.store().isOpen())
        return;
    try {
        const QJsonObject obj = data.toObject();
        if (type == "newMsg") {
            // The echo of an own send still awaiting its answer: the answer records it.
            if (obj.value("sendID").toString() == sdk_.userId() && sdk_.store().isSending(obj.value("clientMsgID").toString()))
                return;
            // The message, its conversation and the synced seq are committed together; an error
            // thrown on the way skips the commit.
            LocalStore::Transaction tx(sdk_.store());
            const QString cid = conversationIdOf(obj, sdk_.userId());
            const qint64 seq = obj.value("seq").toInteger();
            const qint64 synced = sdk_.store().syncedSeq(cid);
            apply(obj, Mode::Live);
            // With a synced seq of 10, a message of seq 11 moves it to 11, one of seq 14 starts
            // catching up, and a repeat of seq 9 does neither.
            if (seq > 0 && seq == synced + 1)
                sdk_.store().setSyncedSeq(cid, seq);
            else if (seq > synced + 1)
                startCatchUp(); // a gap: fetch what is missing
            tx.commit();
        } else if (type == "readReceipt") {
            if (reads_.applyReceipt(obj))
                touchConversation(obj.value("conversationID").toString(), false);
        } else if (type == "cleared") {
            onCleared(obj);
        } else if (type == "inputStatus") {
            // Replaced before the event is raised, so inputStates already answers with the new
            // value.
            inputStates_[obj.value("conversationID").toString() + "/" + obj.value("userID").toString()] =
                obj.value("platformIDs").toArray();
            sdk_.emitEvent(Listener::Conversation, InputStatusChanged, obj);
        } else if (type == "convSettings") {
            const QString cid = obj.value("conversationID").toString();
            if (applySettings(cid, obj.value("settings").toObject())) {
                // The record is sure to exist here, since applySettings returns true only after
                // saving it.
                const auto conv = sdk_.store().conversation(cid);
                if (!conv->value("isHidden").toBool())
                    conversationChanged(*conv);
            }
        } else if (type == "event") {
            onEvent(obj);
        } else if (type == "notice") {
            sdk_.emitEvent(Listener::CustomBusiness, RecvCustomBusiness, obj);
        }
    } catch (const SdkError& e) {
        // An error ends this push alone; later pushes are handled as usual.
        sdk_.appendLog("push " + type + ": " + e.message);
    }
}

} // namespace openim
