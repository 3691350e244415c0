#include "openim/core/message_sync.h"

#include "openim/core/api_client.h"
#include "openim/core/listener_events.h"
#include "openim/core/local_store.h"
#include "openim/core/relay.h"
#include "openim/core/sdk.h"

#include <QJsonDocument>

#include <vector>

namespace openim {
namespace {

constexpr qint64 pullBatch = 200;
constexpr qint64 freshHistory = 100; // messages fetched per conversation on a new device
constexpr int revokeNotice = 2101;
constexpr int atTextType = 106;

using namespace events;

// What the API client reports for a reply it cannot parse.
bool isUnreadableReply(const SdkError& e)
{
    return e.code == ErrNetwork && e.message == QLatin1String("unreadable server reply");
}

// A pulled item the core can store: an object with a client id.
bool isUsableMessage(const QJsonValue& item)
{
    return item.isObject() && !item.toObject().value("clientMsgID").toString().isEmpty();
}

QString peerOf(const QString& conversationId, const QString& self)
{
    // "si_<a>_<b>": user ids may hold "_", so match against self on either end.
    const QString body = conversationId.mid(3);
    if (body.startsWith(self + "_"))
        return body.mid(self.size() + 1);
    if (body.endsWith("_" + self))
        return body.left(body.size() - self.size() - 1);
    return {};
}

} // namespace

const QStringList& sharedConversationSettings()
{
    static const QStringList keys{"isPinned",      "recvMsgOpt",      "isPrivateChat", "burnDuration",
                                  "isMsgDestruct", "msgDestructTime", "attachedInfo",  "ex"};
    return keys;
}

MessageSync::MessageSync(Sdk& sdk, QObject* parent) : QObject(parent), sdk_(sdk) {}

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
    if (c == *conv)
        return false;
    sdk_.store().saveConversation(c);
    return true;
}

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
    refreshInfo(cid);
    return c;
}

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
        if (!sdk_.store().isOpen())
            co_return;
        conv = sdk_.store().conversation(cid);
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

void MessageSync::touchConversation(const QString& cid, bool unhide)
{
    auto conv = sdk_.store().conversation(cid);
    if (!conv)
        return;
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
    if (conv->value("isHidden").toBool())
        return;
    if (batching_) {
        batch_.insert(cid);
        return;
    }
    if (wasHidden && conv->value("latestMsgSendTime").toInteger() > 0 && !conv->contains("announced")) {
        (*conv)["announced"] = true;
        sdk_.store().saveConversation(*conv);
        sdk_.emitEvent(Listener::Conversation, NewConversation, QJsonArray{*conv});
    } else {
        conversationChanged(*conv);
    }
    publishTotalUnread();
}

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

void MessageSync::publishTotalUnread()
{
    const int total = totalUnread();
    if (total == lastTotal_)
        return;
    lastTotal_ = total;
    sdk_.emitEvent(Listener::Conversation, TotalUnreadChanged, QByteArray::number(total));
}

bool MessageSync::apply(const QJsonObject& message, Mode mode)
{
    LocalStore& store = sdk_.store();
    const QString self = sdk_.userId();
    if (message.value("isOnlineOnly").toBool()) {
        if (mode == Mode::Live)
            sdk_.emitEvent(Listener::AdvancedMsg, RecvOnlineOnlyMessage, message);
        return false;
    }
    const QString cid = conversationIdOf(message, self);
    const qint64 seq = message.value("seq").toInteger();
    const int sessionType = message.value("sessionType").toInt();
    const QString source = sessionType == 3 ? message.value("groupID").toString() : peerOf(cid, self);
    ensureConversation(cid, sessionType, source);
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
        for (const char* key : {"seq", "serverMsgID", "sendTime", "status", "contentType", "notificationElem"}) {
            if (message.contains(QLatin1String(key)))
                merged[QLatin1String(key)] = message.value(QLatin1String(key));
        }
        if (merged != *existing) {
            store.saveMessage(merged);
            if (mode != Mode::Silent)
                touchConversation(cid, false);
        }
        return false;
    }
    QJsonObject m = message;
    // An own message (sent from another device) is read once the peer says so.
    m["isRead"] = m.value("sendID").toString() != self && seq > 0
                  && seq <= sdk_.store().conversation(cid)->value("hasReadSeq").toInteger();
    m["status"] = 2;
    const int mentions = markMentions(m);
    store.saveMessage(m);
    if (mode == Mode::Silent)
        return true;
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
    touchConversation(conversationIdOf(*original, sdk_.userId()), false);
}

QStringList MessageSync::markLocalRead(const QString& cid)
{
    LocalStore& store = sdk_.store();
    QSqlQuery q = store.run("SELECT body FROM messages WHERE conversation_id = ? AND is_read = 0 AND send_id != ?",
                            {cid, sdk_.userId()});
    const QJsonArray unread = store.messages(q);
    QStringList ids;
    for (const QJsonValue& v : unread) {
        QJsonObject m = v.toObject();
        m["isRead"] = true;
        store.saveMessage(m);
        ids << m.value("clientMsgID").toString();
    }
    return ids;
}

void MessageSync::onReceipt(const QJsonObject& receipt)
{
    LocalStore& store = sdk_.store();
    const QString cid = receipt.value("conversationID").toString();
    const QString reader = receipt.value("userID").toString();
    const qint64 readSeq = receipt.value("hasReadSeq").toInteger();
    auto conv = store.conversation(cid);
    if (!conv)
        return;
    if (reader == sdk_.userId()) {
        // Read on another device.
        (*conv)["hasReadSeq"] = qMax(conv->value("hasReadSeq").toInteger(), readSeq);
        store.saveConversation(*conv);
        // Only others' messages: isRead of an own message says the peer read it.
        QSqlQuery q = store.run("SELECT body FROM messages WHERE conversation_id = ? AND is_read = 0 AND seq > 0 AND seq <= ?"
                                " AND send_id != ?",
                                {cid, readSeq, sdk_.userId()});
        for (const QJsonValue& v : store.messages(q)) {
            QJsonObject m = v.toObject();
            m["isRead"] = true;
            store.saveMessage(m);
        }
        touchConversation(cid, false);
        return;
    }
    if (receipt.value("sessionType").toInt() == 3)
        countGroupRead(cid, reader, readSeq, receipt.value("readerMinSeq").toInteger());
    else if (receipt.value("sessionType").toInt() == 1)
        markOwnRead(cid, reader, readSeq, receipt.value("readTime").toInteger());
}

void MessageSync::markOwnRead(const QString& cid, const QString& reader, qint64 readSeq, qint64 readTime)
{
    LocalStore& store = sdk_.store();
    QSqlQuery q = store.run("SELECT body FROM messages WHERE conversation_id = ? AND send_id = ? AND is_read = 0"
                            " AND seq > 0 AND seq <= ?",
                            {cid, sdk_.userId(), readSeq});
    QJsonArray ids;
    for (const QJsonValue& v : store.messages(q)) {
        QJsonObject m = v.toObject();
        m["isRead"] = true;
        if (readTime > 0) {
            m["hasReadTime"] = readTime;
            QJsonObject attached = m.value("attachedInfoElem").toObject();
            attached["hasReadTime"] = readTime;
            m["attachedInfoElem"] = attached;
        }
        store.saveMessage(m);
        ids.append(m.value("clientMsgID").toString());
    }
    if (ids.isEmpty())
        return;
    const QJsonObject out{{"userID", reader},
                          {"groupID", ""},
                          {"conversationID", cid},
                          {"msgIDList", ids},
                          {"readTime", readTime},
                          {"sessionType", 1}};
    sdk_.emitEvent(Listener::AdvancedMsg, RecvC2CReadReceipt, QJsonArray{out});
}

void MessageSync::countGroupRead(const QString& cid, const QString& reader, qint64 readSeq, qint64 readerMinSeq)
{
    LocalStore& store = sdk_.store();
    // Each member's read mark counts once per message: remember how far it went.
    const QString key = "groupRead/" + cid + "/" + reader;
    const qint64 before = store.value(key).toLongLong();
    if (readSeq <= before)
        return;
    store.setValue(key, QString::number(readSeq));
    int members = 0;
    for (const QJsonValue& g : store.cached(QStringLiteral("group"))) {
        if ("sg_" + g.toObject().value("groupID").toString() == cid)
            members = g.toObject().value("memberCount").toInt();
    }
    QSqlQuery q = store.run("SELECT body FROM messages WHERE conversation_id = ? AND send_id = ? AND content_type < 1000"
                            " AND seq > ? AND seq <= ?",
                            {cid, sdk_.userId(), qMax(before, readerMinSeq), readSeq});
    for (const QJsonValue& v : store.messages(q)) {
        QJsonObject m = v.toObject();
        QJsonObject attached = m.value("attachedInfoElem").toObject();
        QJsonObject info = attached.value("groupHasReadInfo").toObject();
        const int count = info.value("hasReadCount").toInt() + 1;
        info["hasReadCount"] = count;
        if (members > 0)
            info["unreadCount"] = qMax(0, members - 1 - count);
        attached["groupHasReadInfo"] = info;
        m["attachedInfoElem"] = attached;
        store.saveMessage(m);
    }
}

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
        if (code == 43)
            sdk_.setSelfInfo(data.toObject());
        sdk_.emitEvent(Listener::User, code, data);
    }
}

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
            LocalStore::Transaction tx(sdk_.store());
            const QString cid = conversationIdOf(obj, sdk_.userId());
            const qint64 seq = obj.value("seq").toInteger();
            const qint64 synced = sdk_.store().syncedSeq(cid);
            apply(obj, Mode::Live);
            if (seq > 0 && seq == synced + 1)
                sdk_.store().setSyncedSeq(cid, seq);
            else if (seq > synced + 1)
                startCatchUp(); // a gap: fetch what is missing
            tx.commit();
        } else if (type == "readReceipt") {
            onReceipt(obj);
        } else if (type == "cleared") {
            onCleared(obj);
        } else if (type == "inputStatus") {
            inputStates_[obj.value("conversationID").toString() + "/" + obj.value("userID").toString()] =
                obj.value("platformIDs").toArray();
            sdk_.emitEvent(Listener::Conversation, InputStatusChanged, obj);
        } else if (type == "convSettings") {
            const QString cid = obj.value("conversationID").toString();
            if (applySettings(cid, obj.value("settings").toObject())) {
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
        sdk_.appendLog("push " + type + ": " + e.message);
    }
}

void MessageSync::startCatchUp()
{
    catchUp();
}

QCoro::Task<> MessageSync::catchUp()
{
    if (syncing_) {
        again_ = true;
        co_return;
    }
    syncing_ = true;
    const bool fresh = sdk_.store().value("synced").isEmpty();
    sdk_.emitEvent(Listener::Conversation, SyncStart, QJsonObject{{"reinstalled", fresh}});
    bool failed = false;
    do {
        again_ = false;
        batching_ = true;
        try {
            QJsonObject none;
            QCoro::Task<QJsonValue> task = sdk_.api().call("msg/newest_seq", std::move(none));
            const QJsonObject convs = (co_await std::move(task)).toObject().value("conversations").toObject();
            for (auto it = convs.begin(); it != convs.end(); ++it) {
                if (!sdk_.store().isOpen())
                    break;
                const QString cid = it.key();
                const QJsonObject info = it.value().toObject();
                const qint64 serverMax = info.value("maxSeq").toInteger();
                const qint64 minSeq = info.value("minSeq").toInteger();
                const bool known = sdk_.store().conversation(cid).has_value();
                if (!known && serverMax > 0) {
                    const bool group = cid.startsWith("sg_");
                    ensureConversation(cid, group ? 3 : 1, group ? cid.mid(3) : peerOf(cid, sdk_.userId()));
                }
                if (applySettings(cid, info.value("settings").toObject()))
                    batch_.insert(cid);
                auto conv = sdk_.store().conversation(cid);
                if (!conv)
                    continue;
                const qint64 hasRead = info.value("hasReadSeq").toInteger();
                if (hasRead > conv->value("hasReadSeq").toInteger()) {
                    (*conv)["hasReadSeq"] = hasRead;
                    sdk_.store().saveConversation(*conv);
                    sdk_.store().run("UPDATE messages SET is_read = 1 WHERE conversation_id = ? AND seq > 0 AND seq <= ?"
                                     " AND send_id != ?",
                                     {cid, hasRead, sdk_.userId()});
                    sdk_.store().run("UPDATE messages SET body = json_set(body, '$.isRead', json('true'))"
                                     " WHERE conversation_id = ? AND is_read = 1",
                                     {cid});
                    touchConversation(cid, false); // unread count and mention mark follow
                    batch_.insert(cid);
                }
                qint64 begin = qMax(sdk_.store().syncedSeq(cid) + 1, minSeq + 1);
                if (!known) {
                    // A new device takes the recent messages; history pages fetch the rest.
                    begin = qMax(begin, serverMax - freshHistory + 1);
                    sdk_.store().setValue("floor/" + cid, QString::number(begin));
                }
                for (qint64 b = begin; b <= serverMax; b += pullBatch) {
                    const qint64 e = qMin(serverMax, b + pullBatch - 1);
                    QCoro::Task<QJsonArray> pull = pullReadable(cid, b, e);
                    const QJsonArray list = co_await std::move(pull);
                    if (!sdk_.store().isOpen())
                        break;
                    // A page is stored in one transaction with its synced mark:
                    // a failure leaves neither, and the page is fetched again.
                    LocalStore::Transaction tx(sdk_.store());
                    for (const QJsonValue& m : list) {
                        if (isUsableMessage(m))
                            apply(m.toObject(), Mode::CatchUp);
                        else
                            sdk_.appendLog("catch-up: skipped an unusable message in " + cid);
                    }
                    // Past anything skipped: one bad message never stalls the conversation.
                    sdk_.store().setSyncedSeq(cid, e);
                    tx.commit();
                }
                // The peer's read mark of a one-to-one chat, or the members' of a group, missed while away.
                if (const qint64 peerRead = info.value("peerHasReadSeq").toInteger(); peerRead > 0 && sdk_.store().isOpen())
                    markOwnRead(cid, peerOf(cid, sdk_.userId()), peerRead, 0);
                const QJsonObject reads = info.value("memberReadSeqs").toObject();
                const QJsonObject floors = info.value("memberMinSeqs").toObject();
                for (auto r = reads.begin(); r != reads.end() && sdk_.store().isOpen(); ++r)
                    countGroupRead(cid, r.key(), r.value().toInteger(), floors.value(r.key()).toInteger());
            }
        } catch (const SdkError& e) {
            sdk_.appendLog("catch-up: " + e.message);
            failed = true;
        }
        batching_ = false;
        if (sdk_.store().isOpen()) {
            const QSet<QString> changed = std::exchange(batch_, {});
            QJsonArray added;
            QJsonArray list;
            for (const QString& cid : changed) {
                auto c = sdk_.store().conversation(cid);
                if (!c || c->value("isHidden").toBool())
                    continue;
                if (!c->contains("announced")) {
                    (*c)["announced"] = true;
                    sdk_.store().saveConversation(*c);
                    added.append(*c);
                } else {
                    list.append(*c);
                }
            }
            if (!added.isEmpty())
                sdk_.emitEvent(Listener::Conversation, NewConversation, added);
            if (!list.isEmpty())
                sdk_.emitEvent(Listener::Conversation, ConversationChanged, list);
            publishTotalUnread();
        }
    } while (again_ && !failed && sdk_.store().isOpen());
    syncing_ = false;
    if (failed) {
        sdk_.emitEvent(Listener::Conversation, SyncFailed, QJsonObject{{"reinstalled", fresh}});
        co_return;
    }
    if (sdk_.store().isOpen())
        sdk_.store().setValue("synced", "1");
    QCoro::Task<> lists = refreshLists(true, true);
    co_await std::move(lists);
    sdk_.emitEvent(Listener::Conversation, SyncFinish, QJsonObject{{"reinstalled", fresh}});
}

QCoro::Task<int> MessageSync::backfill(QString conversationId, qint64 begin, qint64 end)
{
    if (end < begin)
        co_return 0;
    QCoro::Task<QJsonArray> pull = pullReadable(conversationId, begin, end);
    const QJsonArray list = co_await std::move(pull);
    if (!sdk_.store().isOpen())
        co_return 0;
    int added = 0;
    for (const QJsonValue& m : list) {
        if (isUsableMessage(m))
            added += apply(m.toObject(), Mode::Silent) ? 1 : 0;
    }
    co_return added;
}

QCoro::Task<QJsonArray> MessageSync::pullReadable(QString conversationId, qint64 begin, qint64 end)
{
    QJsonArray out;
    std::vector<std::pair<qint64, qint64>> ranges{{begin, end}};
    while (!ranges.empty() && sdk_.store().isOpen()) {
        const auto [b, e] = ranges.back();
        ranges.pop_back();
        bool unreadable = false;
        try {
            QJsonObject req{{"conversationID", conversationId}, {"begin", b}, {"end", e}};
            QCoro::Task<QJsonValue> pull = sdk_.api().call("msg/pull_msg_by_seq", std::move(req));
            const QJsonArray list = (co_await std::move(pull)).toObject().value("messages").toArray();
            for (const QJsonValue& m : list)
                out.append(m);
        } catch (const SdkError& error) {
            if (!isUnreadableReply(error))
                throw;
            unreadable = true;
        }
        if (!unreadable)
            continue;
        if (b >= e) {
            sdk_.appendLog(QStringLiteral("pull: skipped unreadable message %1 of %2").arg(b).arg(conversationId));
            continue;
        }
        // Lower half first, so the messages keep their order.
        const qint64 mid = b + (e - b) / 2;
        ranges.emplace_back(mid + 1, e);
        ranges.emplace_back(b, mid);
    }
    co_return out;
}

} // namespace openim
