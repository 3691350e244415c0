// Conversations: lists, settings, drafts, read marks and input states.
#include "openim/core/api_client.h"
#include "openim/core/local_store.h"
#include "openim/core/message_sync.h"
#include "openim/core/sdk.h"

#include <QJsonArray>

using namespace openim;

namespace {

// The smaller user id comes first, so both sides of a chat arrive at the same id: u1 and u2 give
// si_u1_u2 whichever of them is self. A group id depends on the group alone. Any type other than 3
// is treated as a single chat, so a caller that needs a stricter check must make it first.
QString conversationIdFor(const QString& self, const QString& sourceId, int sessionType)
{
    if (sessionType == 3)
        return "sg_" + sourceId;
    return self < sourceId ? "si_" + self + "_" + sourceId : "si_" + sourceId + "_" + self;
}

QJsonObject requireConversation(Sdk* sdk, const QString& cid)
{
    auto c = sdk->store().conversation(cid);
    if (!c)
        throw SdkError{ErrNotFound, "no such conversation"};
    return *c;
}

QCoro::Task<QByteArray> allConversations(Sdk* sdk, int offset, int count)
{
    sdk->requireLogin();
    const QJsonArray all = sdk->store().conversations(false);
    if (count <= 0 && offset == 0)
        co_return toJson(all);
    QJsonArray page;
    // A count of 0 or less means no limit, and an offset past the end gives an empty list. With
    // five rows, offset 3 and count 10 give rows 3 and 4. A negative offset shortens the page: -2
    // with count 5 gives rows 0 to 2.
    for (int i = qMax(0, offset); i < all.size() && (count <= 0 || i < offset + count); ++i)
        page.append(all.at(i));
    co_return toJson(page);
}

QCoro::Task<QByteArray> oneConversation(Sdk* sdk, int sessionType, QString sourceId)
{
    sdk->requireLogin();
    // Checked here because conversationIdFor would turn any other type into a single-chat id.
    if (sourceId.isEmpty() || (sessionType != 1 && sessionType != 3))
        throw SdkError{ErrArgs, "sessionType must be 1 or 3 with a sourceID"};
    const QString cid = conversationIdFor(sdk->userId(), sourceId, sessionType);
    QJsonObject c = sdk->sync().ensureConversation(cid, sessionType, sourceId);
    if (c.value("showName").toString() == sourceId) {
        // Still named by its id (made just now, its name on the way): a chat
        // opened on it at once shows the name, not the id.
        QCoro::Task<> naming = sdk->sync().refreshInfo(cid);
        co_await std::move(naming);
        // c was copied before the refresh, so the new name is only in the store. If the row has
        // gone in the meantime, the older copy is still returned.
        if (auto named = sdk->store().conversation(cid))
            c = *named;
    }
    co_return toJson(c);
}

QCoro::Task<QByteArray> multipleConversations(Sdk* sdk, QByteArray ids)
{
    sdk->requireLogin();
    QJsonArray out;
    // Ids without a stored row are left out, so the answer can be shorter than the request and
    // must be matched by id, not by position.
    for (const QString& cid : parseIds(ids)) {
        if (auto c = sdk->store().conversation(cid))
            out.append(*c);
    }
    co_return toJson(out);
}

QCoro::Task<QByteArray> setConversation(Sdk* sdk, QString cid, QByteArray reqText)
{
    sdk->requireLogin();
    QJsonObject c = requireConversation(sdk, cid);
    const QJsonObject req = parseObject(reqText);
    // Settings the user's other devices share go through the server first; the
    // mention mark is this device's own.
    QJsonObject shared;
    // Only the keys listed there and groupAtType are taken from the request; other keys have no
    // effect.
    for (const QString& key : sharedConversationSettings()) {
        if (req.contains(key))
            shared[key] = req.value(key);
    }
    if (!shared.isEmpty()) {
        QJsonObject call{{"conversationID", cid}, {"settings", shared}};
        QCoro::Task<QJsonValue> task = sdk->api().call("conversation/set", std::move(call));
        co_await std::move(task);
        // The row may have changed while the request was under way, and saving the earlier copy
        // would undo that. If the row has gone, this throws although the server has already
        // accepted the settings.
        c = requireConversation(sdk, cid);
    }
    for (auto it = shared.begin(); it != shared.end(); ++it)
        c[it.key()] = it.value();
    if (req.contains("groupAtType"))
        c["groupAtType"] = req.value("groupAtType");
    // Saved before the change is announced, so anyone who reads the store on hearing of it finds
    // the new values.
    sdk->store().saveConversation(c);
    sdk->sync().conversationChanged(c);
    sdk->sync().publishTotalUnread();
    co_return QByteArray();
}

// With all set, cid is not read and may be empty, as hide_all_conversations passes it.
QCoro::Task<QByteArray> hideConversation(Sdk* sdk, QString cid, bool all)
{
    sdk->requireLogin();
    // The flag lives both in the hidden column and in the JSON body. This statement goes past
    // saveConversation, so it has to set both. json('true') stores a JSON boolean; a plain 'true'
    // would store a string.
    if (all)
        sdk->store().run("UPDATE conversations SET hidden = 1, body = json_set(body, '$.isHidden', json('true'))", {});
    else {
        QJsonObject c = requireConversation(sdk, cid);
        c["isHidden"] = true;
        sdk->store().saveConversation(c);
    }
    sdk->sync().publishTotalUnread();
    co_return QByteArray();
}

// Makes no server call. Nothing is awaited between reading and saving the row, so the copy cannot
// go stale in between.
QCoro::Task<QByteArray> setDraft(Sdk* sdk, QString cid, QString draft)
{
    sdk->requireLogin();
    QJsonObject c = requireConversation(sdk, cid);
    c["draftText"] = draft;
    // Clearing the draft resets its time too, so 0 goes together with an empty draft.
    c["draftTextTime"] = draft.isEmpty() ? 0 : nowMs();
    sdk->store().saveConversation(c);
    sdk->sync().conversationChanged(c);
    co_return QByteArray();
}

QCoro::Task<QByteArray> totalUnread(Sdk* sdk)
{
    sdk->requireLogin();
    // The answer is the bare number as text, for example 5, not an object.
    co_return QByteArray::number(sdk->sync().totalUnread());
}

QCoro::Task<QByteArray> markRead(Sdk* sdk, QString cid)
{
    sdk->requireLogin();
    QJsonObject c = requireConversation(sdk, cid);
    // The local messages are marked before the server is asked. If that call throws, this step
    // stays done while hasReadSeq below is not moved.
    const QStringList ids = sdk->sync().markLocalRead(cid);
    // Either number can be ahead of the other, and the larger one covers both: synced 40 and
    // maxSeq 42 report 42. When both are 0 there is nothing to report, so the server call is
    // skipped, but the local steps still run.
    const qint64 seq = qMax(sdk->store().syncedSeq(cid), c.value("maxSeq").toInteger());
    if (seq > 0) {
        QJsonObject req{{"conversationID", cid}, {"hasReadSeq", seq}, {"msgIDList", QJsonArray::fromStringList(ids)}};
        QCoro::Task<QJsonValue> task = sdk->api().call("msg/mark_as_read", std::move(req));
        co_await std::move(task);
    }
    c = requireConversation(sdk, cid);
    // Keeps the mark from moving backwards: if hasReadSeq reached 45 while 42 was being sent, 45
    // stays.
    c["hasReadSeq"] = qMax(c.value("hasReadSeq").toInteger(), seq);
    sdk->store().saveConversation(c);
    sdk->sync().touchConversation(cid, false);
    co_return QByteArray();
}

// Empties a conversation, and with deleteConversation also removes it from view. Only the second
// mode sends a request here; the first deletes from the local messages table alone.
QCoro::Task<QByteArray> clearMessages(Sdk* sdk, QString cid, bool deleteConversation)
{
    sdk->requireLogin();
    // Called only for its throw, so that an unknown id is refused before anything is sent or
    // deleted.
    requireConversation(sdk, cid);
    if (deleteConversation) {
        QJsonObject req{{"userID", sdk->userId()},
                        {"conversationIDs", QJsonArray{cid}},
                        {"deleteSyncOpt", QJsonObject{{"isSyncSelf", true}, {"isSyncOther", false}}}};
        QCoro::Task<QJsonValue> task = sdk->api().call("msg/clear_conversation_msg", std::move(req));
        // The server goes first: if it refuses, the throw leaves the local messages in place.
        co_await std::move(task);
    }
    sdk->store().run("DELETE FROM messages WHERE conversation_id = ?", {cid});
    if (deleteConversation) {
        // Read before the row is saved and written back after it, so the synced position comes out
        // unchanged whatever saving does to it.
        const qint64 synced = sdk->store().syncedSeq(cid);
        QJsonObject c = requireConversation(sdk, cid);
        // Deleting a conversation keeps its row: it is hidden and its last message, unread count
        // and draft are emptied.
        c["isHidden"] = true;
        c["latestMsg"] = "";
        c["unreadCount"] = 0;
        c["draftText"] = "";
        sdk->store().saveConversation(c);
        sdk->store().setSyncedSeq(cid, synced);
    } else {
        // The row stays visible here, and its fields are left to touchConversation instead of
        // being emptied by hand.
        sdk->sync().touchConversation(cid, false);
    }
    sdk->sync().publishTotalUnread();
    co_return QByteArray();
}

QCoro::Task<QByteArray> changeInputStates(Sdk* sdk, QString cid, bool focus)
{
    sdk->requireLogin();
    QJsonObject req{{"conversationID", cid}, {"focus", focus}, {"platformID", sdk->config().platformId}};
    QCoro::Task<QJsonValue> task = sdk->api().call("conversation/input_status", std::move(req));
    co_await std::move(task);
    co_return QByteArray();
}

QCoro::Task<QByteArray> inputStates(Sdk* sdk, QString cid, QString userId)
{
    sdk->requireLogin();
    // Answered from what the sync object already holds, without awaiting a request.
    co_return toJson(sdk->sync().inputStates(cid, userId));
}

} // namespace

extern "C" {

void get_all_conversation_list(BaseCb cb, const char* operationID)
{
    Sdk* sdk = &Sdk::instance();
    // Offset 0 with count 0 asks for the whole list, which is returned without copying it row by
    // row.
    sdk->async(cb, operationID, [sdk] { return allConversations(sdk, 0, 0); });
}

void get_conversation_list_split(BaseCb cb, const char* operationID, int offset, int count)
{
    Sdk* sdk = &Sdk::instance();
    // A negative count becomes 0, which means no limit.
    sdk->async(cb, operationID, [sdk, offset, count] { return allConversations(sdk, offset, qMax(count, 0)); });
}

void get_one_conversation(BaseCb cb, const char* operationID, int sessionType, const char* sourceID)
{
    Sdk* sdk = &Sdk::instance();
    // The C string is copied before async is called, because the task may run after this function
    // has returned and the caller has freed its buffer. The other entry points that take strings
    // do the same.
    const QString source = str(sourceID);
    sdk->async(cb, operationID, [sdk, sessionType, source] { return oneConversation(sdk, sessionType, source); });
}

void get_multiple_conversation(BaseCb cb, const char* operationID, const char* conversationIDList)
{
    Sdk* sdk = &Sdk::instance();
    const QByteArray ids = bytes(conversationIDList);
    sdk->async(cb, operationID, [sdk, ids] { return multipleConversations(sdk, ids); });
}

void set_conversation(BaseCb cb, const char* operationID, const char* conversationID, const char* req)
{
    Sdk* sdk = &Sdk::instance();
    const QString cid = str(conversationID);
    const QByteArray text = bytes(req);
    sdk->async(cb, operationID, [sdk, cid, text] { return setConversation(sdk, cid, text); });
}

void hide_conversation(BaseCb cb, const char* operationID, const char* conversationID)
{
    Sdk* sdk = &Sdk::instance();
    const QString cid = str(conversationID);
    sdk->async(cb, operationID, [sdk, cid] { return hideConversation(sdk, cid, false); });
}

void set_conversation_draft(BaseCb cb, const char* operationID, const char* conversationID, const char* draftText)
{
    Sdk* sdk = &Sdk::instance();
    const QString cid = str(conversationID);
    const QString draft = str(draftText);
    sdk->async(cb, operationID, [sdk, cid, draft] { return setDraft(sdk, cid, draft); });
}

void get_total_unread_msg_count(BaseCb cb, const char* operationID)
{
    Sdk* sdk = &Sdk::instance();
    sdk->async(cb, operationID, [sdk] { return totalUnread(sdk); });
}

// Answers directly, with no callback and no sign-in check, since the tag is a constant.
char* get_at_all_tag(const char* operationID)
{
    Q_UNUSED(operationID);
    return dupString("AtAllTag");
}

// Answers directly instead of through a callback, and looks nothing up, so an id comes back
// whether or not such a conversation is stored. Single-chat ids depend on the current user id.
char* get_conversation_id_by_session_type(const char* operationID, const char* sourceID, int sessionType)
{
    Q_UNUSED(operationID);
    const QString source = str(sourceID);
    // Without this, an empty source would give an id with a part missing, such as sg_ alone.
    if (source.isEmpty())
        return dupString("");
    return dupString(conversationIdFor(Sdk::instance().userId(), source, sessionType).toUtf8());
}

void mark_conversation_message_as_read(BaseCb cb, const char* operationID, const char* conversationID)
{
    Sdk* sdk = &Sdk::instance();
    const QString cid = str(conversationID);
    sdk->async(cb, operationID, [sdk, cid] { return markRead(sdk, cid); });
}

void hide_all_conversations(BaseCb cb, const char* operationID)
{
    Sdk* sdk = &Sdk::instance();
    sdk->async(cb, operationID, [sdk] { return hideConversation(sdk, QString(), true); });
}

// Shares clearMessages with the delete function below; false keeps the conversation visible and
// sends no clear request.
void clear_conversation_and_delete_all_msg(BaseCb cb, const char* operationID, const char* conversationID)
{
    Sdk* sdk = &Sdk::instance();
    const QString cid = str(conversationID);
    sdk->async(cb, operationID, [sdk, cid] { return clearMessages(sdk, cid, false); });
}

void delete_conversation_and_delete_all_msg(BaseCb cb, const char* operationID, const char* conversationID)
{
    Sdk* sdk = &Sdk::instance();
    const QString cid = str(conversationID);
    sdk->async(cb, operationID, [sdk, cid] { return clearMessages(sdk, cid, true); });
}

void change_input_states(BaseCb cb, const char* operationID, const char* conversationID, int focus)
{
    Sdk* sdk = &Sdk::instance();
    const QString cid = str(conversationID);
    // Any non-zero focus counts as true.
    sdk->async(cb, operationID, [sdk, cid, focus] { return changeInputStates(sdk, cid, focus != 0); });
}

void get_input_states(BaseCb cb, const char* operationID, const char* conversationID, const char* userID)
{
    Sdk* sdk = &Sdk::instance();
    const QString cid = str(conversationID);
    const QString user = str(userID);
    sdk->async(cb, operationID, [sdk, cid, user] { return inputStates(sdk, cid, user); });
}

} // extern "C"
