// Sending, history, search, revoke and deletion of messages.
#include "openim/core/api_client.h"
#include "openim/core/listener_events.h"
#include "openim/core/local_store.h"
#include "openim/core/message_sync.h"
#include "openim/core/sdk.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <limits>
#include <optional>

using namespace openim;

namespace {

// Largest page that history and the local search accept: a count of 50000 becomes 10000, and 0
// becomes 1.
constexpr int maxPage = 10000;

// One local file of a media message to upload and the keys its address goes to.
struct MediaPart {
    // May be empty when the message names no file; sendMessage then reports it as missing.
    QString path;
    QStringList urlKeys; // "elem.key" or "elem.sub.key"
};

// Lists what still has to be uploaded for a message, judged by contentType and by which addresses
// are empty. A part whose address is already filled in is left out, so a message with remote media
// uploads nothing. Other content types give an empty list.
QList<MediaPart> mediaParts(const QJsonObject& m)
{
    const QJsonObject pic = m.value("pictureElem").toObject();
    const QJsonObject sound = m.value("soundElem").toObject();
    const QJsonObject video = m.value("videoElem").toObject();
    const QJsonObject file = m.value("fileElem").toObject();
    QList<MediaPart> parts;
    switch (m.value("contentType").toInt()) {
    case 102:
        // One upload serves all three picture sizes: the source file's address is written to each
        // of them.
        if (pic.value("sourcePicture").toObject().value("url").toString().isEmpty())
            parts.append({pic.value("sourcePath").toString(),
                          {"pictureElem.sourcePicture.url", "pictureElem.bigPicture.url", "pictureElem.snapshotPicture.url"}});
        break;
    case 103:
        if (sound.value("sourceUrl").toString().isEmpty())
            parts.append({sound.value("soundPath").toString(), {"soundElem.sourceUrl"}});
        break;
    case 104:
        if (video.value("videoUrl").toString().isEmpty())
            parts.append({video.value("videoPath").toString(), {"videoElem.videoUrl"}});
        // The snapshot is optional, so it is added only if it has a path. The video itself is
        // added even with an empty path, which makes the send fail instead of going out without
        // its file.
        if (video.value("snapshotUrl").toString().isEmpty() && !video.value("snapshotPath").toString().isEmpty())
            parts.append({video.value("snapshotPath").toString(), {"videoElem.snapshotUrl"}});
        break;
    case 105:
        if (file.value("sourceUrl").toString().isEmpty())
            parts.append({file.value("filePath").toString(), {"fileElem.sourceUrl"}});
        break;
    default:
        break;
    }
    return parts;
}

// Writes a value at a path of two or three keys; a path of any other length changes nothing.
void setPath(QJsonObject& m, const QString& dotted, const QString& value)
{
    const QStringList keys = dotted.split('.');
    if (keys.size() == 2) {
        QJsonObject elem = m.value(keys[0]).toObject();
        elem[keys[1]] = value;
        m[keys[0]] = elem;
    } else if (keys.size() == 3) {
        // QJsonObject hands out nested objects by value, so each level is changed as a copy and
        // put back from the inside out. Without the write-backs m would stay unchanged.
        QJsonObject elem = m.value(keys[0]).toObject();
        QJsonObject sub = elem.value(keys[1]).toObject();
        sub[keys[2]] = value;
        elem[keys[1]] = sub;
        m[keys[0]] = elem;
    }
}

// Marks a message as awaiting the server's answer while it lives.
class SendingMark {
public:
    SendingMark(Sdk* sdk, QString clientMsgId) : sdk_(sdk), id_(std::move(clientMsgId)) { sdk_->store().beginSending(id_); }
    ~SendingMark()
    {
        // A logout may close the store while a send is still waiting, so the mark is removed only
        // if the store is open.
        if (sdk_->store().isOpen())
            sdk_->store().endSending(id_);
    }
    // Not copyable, because a second copy would end the mark while the first send still waits.
    SendingMark(const SendingMark&) = delete;
    SendingMark& operator=(const SendingMark&) = delete;

private:
    Sdk* sdk_;
    QString id_;
};

// A stored copy the server has already taken (it has its seq): a repeated send
// of it neither replaces nor fails it.
bool confirmedBefore(Sdk* sdk, const QString& clientMsgId)
{
    // Status 2 alone is not enough: insertLocal also stores messages with that status, without
    // giving them a seq.
    const auto stored = sdk->store().message(clientMsgId);
    return stored && stored->value("status").toInt() == 2 && stored->value("seq").toInteger() > 0;
}

// Carries one message from checks through local storage and uploads to the server's answer, and
// reports the end through cb. The arguments are taken by value so that they live in the
// coroutine's frame across each wait.
QCoro::Task<> sendMessage(Sdk* sdk, SendCb cb, QByteArray op, QByteArray messageText, QString userId, QString groupId,
                          bool onlineOnly, bool upload)
{
    QJsonObject m;
    bool confirmed = false;
    // Declared outside the try so that both the success and the error path can end it before they
    // call back.
    std::optional<SendingMark> mark;
    try {
        sdk->requireLogin();
        m = parseObject(messageText);
        if (m.value("clientMsgID").toString().isEmpty())
            throw SdkError{ErrArgs, "message has no clientMsgID"};
        // The two tests are equal when both IDs are empty and when both are given, so this rejects
        // either case.
        if (groupId.isEmpty() == userId.isEmpty())
            throw SdkError{ErrArgs, "give exactly one of userID and groupID"};
        const QJsonObject self = sdk->selfInfo();
        // Sender, target and status are set here over whatever the caller's JSON says. The session
        // type follows from the target: 1 for a user, 3 for a group.
        m["sendID"] = sdk->userId();
        m["senderNickname"] = self.value("nickname").toString();
        m["senderFaceUrl"] = self.value("faceURL").toString();
        m["sessionType"] = groupId.isEmpty() ? 1 : 3;
        m["recvID"] = userId;
        m["groupID"] = groupId;
        m["status"] = 1;
        m["isOnlineOnly"] = onlineOnly;
        // A creation time from the caller is kept; a missing, zero or negative one becomes the
        // current time.
        if (m.value("createTime").toInteger() <= 0)
            m["createTime"] = nowMs();
        const QString cid = conversationIdOf(m, sdk->userId());
        const QString clientMsgId = m.value("clientMsgID").toString();
        // Online-only messages are neither stored nor marked, so they leave no trace in the local
        // history.
        if (!onlineOnly) {
            confirmed = confirmedBefore(sdk, clientMsgId);
            if (!confirmed) {
                // The message, its conversation and the conversation's summary in one write.
                LocalStore::Transaction tx(sdk->store());
                // The conversation is ensured before the message is saved, and its summary is
                // refreshed last so that it takes the new message into account.
                sdk->sync().ensureConversation(cid, groupId.isEmpty() ? 1 : 3, groupId.isEmpty() ? userId : groupId);
                sdk->store().saveMessage(m);
                sdk->sync().touchConversation(cid);
                tx.commit();
            }
            // Set even for a message confirmed earlier, since this repeated send awaits an answer
            // too.
            mark.emplace(sdk, clientMsgId);
        }
        if (upload) {
            const QList<MediaPart> parts = mediaParts(m);
            for (int i = 0; i < parts.size(); ++i) {
                const MediaPart part = parts[i];
                // Checked right before each part's upload. If a later part is missing, the earlier
                // ones have already been uploaded, but the message itself is not sent.
                if (part.path.isEmpty() || !QFileInfo(part.path).isFile())
                    throw SdkError{ErrArgs, "media file missing: " + part.path};
                const int partCount = int(parts.size());
                auto progress = [cb, op, i, partCount](int percent) {
                    // Spreads the progress evenly over the parts. For a video with a snapshot, the
                    // second part at 50 percent reports (100 + 50) / 2 = 75.
                    cb(op.constData(), 0, "", "", (i * 100 + percent) / partCount);
                };
                QCoro::Task<QJsonObject> task = sdk->api().upload(part.path, QFileInfo(part.path).fileName(), progress);
                const QJsonObject uploaded = co_await std::move(task);
                // The address goes into m itself, so the request, the stored copy and the final
                // callback carry it.
                for (const QString& key : part.urlKeys)
                    setPath(m, key, uploaded.value("url").toString());
            }
        }
        // Built only after the uploads, because it copies m with the addresses filled in.
        QJsonObject req{{"message", m}};
        QCoro::Task<QJsonValue> task = sdk->api().call("msg/send_msg", std::move(req));
        const QJsonObject stored = (co_await std::move(task)).toObject();
        QJsonObject sent = m;
        // For these fields the server's values replace the local ones; the rest of the message
        // stays as it was sent.
        for (const char* key : {"seq", "serverMsgID", "sendTime", "senderNickname", "senderFaceUrl"})
            sent[QLatin1String(key)] = stored.value(QLatin1String(key));
        sent["status"] = 2;
        // The store is checked again because a logout may have closed it during the waits. The
        // callback still reports success in that case.
        if (!onlineOnly && sdk->store().isOpen()) {
            // One write for the answer; the echo pushed meanwhile was left to it,
            // so its seq is recorded here as the push would have.
            LocalStore& store = sdk->store();
            LocalStore::Transaction tx(store);
            store.saveMessage(sent);
            const qint64 seq = sent.value("seq").toInteger();
            // The synced mark moves only by one step, so that gaps stay visible. With 41 synced,
            // seq 42 moves it to 42, while seq 44 leaves it at 41 because 42 and 43 have not been
            // recorded.
            if (seq > 0 && seq == store.syncedSeq(cid) + 1)
                store.setSyncedSeq(cid, seq);
            sdk->sync().touchConversation(cid);
            tx.commit();
        }
        // The mark ends after the answer is saved and before the callback runs, so the application
        // is not called while the message still counts as being sent.
        mark.reset();
        cb(op.constData(), 0, "", toJson(sent).constData(), 100);
    } catch (const SdkError& e) {
        mark.reset();
        // Only a message this send has stored may be marked as failed. An early error leaves m
        // empty or without a stored copy, and online-only messages are not kept. The last test
        // looks again, because the server's copy may have arrived during the wait even though the
        // call failed.
        if (!m.isEmpty() && !confirmed && !m.value("isOnlineOnly").toBool() && sdk->store().isOpen()
            && sdk->store().message(m.value("clientMsgID").toString())
            && !confirmedBefore(sdk, m.value("clientMsgID").toString())) {
            m["status"] = 3;
            try {
                // A storage error here is swallowed so that the callback still gets the error that
                // ended the send.
                sdk->store().saveMessage(m);
            } catch (const SdkError&) {
            }
        }
        cb(op.constData(), e.code, e.message.toUtf8().constData(), "", 0);
    }
}

// Common start of both send functions: turns the arguments into values of its own and posts the
// coroutine to the core.
void startSend(SendCb cb, const char* operationID, const char* message, const char* userID, const char* groupID,
               int isOnlineOnly, bool upload)
{
    Sdk* sdk = &Sdk::instance();
    const QByteArray op = bytes(operationID);
    const QByteArray text = bytes(message);
    const QString user = str(userID);
    const QString group = str(groupID);
    // A send has no other way to report its outcome, so without a callback nothing is sent.
    if (!cb)
        return;
    // Answers directly from the calling thread, without posting to a core that is not initialised.
    if (!sdk->initialised()) {
        cb(op.constData(), ErrNotLoggedIn, "the core is not initialised", "", 0);
        return;
    }
    // The task object is dropped on purpose: a QCoro task starts at once and keeps running without
    // its handle, and sendMessage reports through cb.
    sdk->post([sdk, cb, op, text, user, group, isOnlineOnly, upload] {
        sendMessage(sdk, cb, op, text, user, group, isOnlineOnly != 0, upload);
    });
}

// Turns a missing message into ErrNotFound, so callers can use the result without testing it.
QJsonObject requireMessage(Sdk* sdk, const QString& clientMsgId)
{
    auto m = sdk->store().message(clientMsgId);
    if (!m)
        throw SdkError{ErrNotFound, "no such message"};
    return *m;
}

// Looks messages up in the local store alone. Each requested conversation gets an entry in the
// answer, even when none of its IDs is found.
QCoro::Task<QByteArray> findMessages(Sdk* sdk, QByteArray params)
{
    sdk->requireLogin();
    QJsonArray items;
    int total = 0;
    for (const QJsonValue& v : parseArray(params)) {
        const QJsonObject p = v.toObject();
        const QString cid = p.value("conversationID").toString();
        QJsonArray list;
        for (const QJsonValue& id : p.value("clientMsgIDList").toArray()) {
            auto m = sdk->store().message(id.toString());
            // An ID that is unknown or belongs to another conversation is left out without an
            // error.
            if (m && conversationIdOf(*m, sdk->userId()) == cid)
                list.append(*m);
        }
        total += int(list.size());
        items.append(QJsonObject{{"conversationID", cid}, {"messageList", list}});
    }
    co_return toJson(QJsonObject{{"totalCount", total}, {"findResultItems", items}});
}

// The history answer with the stored bodies spliced in as they are, in one
// buffer of the exact size: {"errCode":0,"errMsg":"","isEnd":…,"lastMinSeq":…,"messageList":[…]}
// (the members in the order a QJsonObject writes them).
QByteArray historyAnswer(LocalStore& store, const LocalStore::RawRows& rows, bool oldestFirst, bool isEnd)
{
    const qsizetype n = rows.size();
    // Backward queries return the newest row first, so their index is mirrored: with 3 rows,
    // position 0 reads row 2. Either way the list in the answer runs from oldest to newest.
    auto at = [&](qsizetype i) { return oldestFirst ? i : n - 1 - i; };
    // Position 0 is the oldest row in both directions. An empty page gives 0.
    const qint64 lastMinSeq = n == 0 ? 0 : rows.seqs[size_t(at(0))];
    const QByteArray head = QByteArrayLiteral("{\"errCode\":0,\"errMsg\":\"\",\"isEnd\":")
                            + (isEnd ? "true" : "false") + ",\"lastMinSeq\":" + QByteArray::number(lastMinSeq)
                            + ",\"messageList\":[";
    QByteArray& out = store.answerBuffer();
    // Room for the head, the bodies, the commas between them and the closing two characters, so
    // that appending does not have to grow the buffer.
    out.reserve(head.size() + rows.bytes.size() + n + 2);
    out.append(head);
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0)
            out.append(',');
        out.append(rows.body(at(i)));
    }
    out.append("]}");
    return out;
}

// Returns one page next to the start message, older ones by default and newer ones with reverse.
// The store answers first; only a short page of older messages leads to the server.
QCoro::Task<QByteArray> history(Sdk* sdk, QByteArray reqText, bool reverse)
{
    sdk->requireLogin();
    const QJsonObject req = parseObject(reqText);
    const QString cid = req.value("conversationID").toString();
    const int count = qBound(1, req.value("count").toInt(20), maxPage);
    const QString startId = req.value("startClientMsgID").toString();
    // Without a start message the bounds lie outside any real value, so the backward page begins
    // at the newest message and the reverse page at the oldest.
    qint64 startTime = reverse ? -1 : std::numeric_limits<qint64>::max();
    qint64 startSeq = reverse ? -1 : std::numeric_limits<qint64>::max();
    if (!startId.isEmpty()) {
        // An unknown start message is an error, not a fresh start from the end of the
        // conversation.
        const QJsonObject start = requireMessage(sdk, startId);
        startTime = start.value("sendTime").toInteger();
        startSeq = start.value("seq").toInteger();
    }
    auto query = [&]() -> const LocalStore::RawRows& {
        // The row comparison goes by send time first and by seq only for equal times, matching the
        // sort order, so messages sent in the same millisecond are neither skipped nor repeated
        // between pages.
        return sdk->store().rawRows(
            reverse ? "SELECT body, seq FROM messages WHERE conversation_id = ? AND (send_time, seq) > (?, ?)"
                      " AND client_msg_id != ? ORDER BY send_time, seq LIMIT ?"
                    : "SELECT body, seq FROM messages WHERE conversation_id = ? AND (send_time, seq) < (?, ?)"
                      " AND client_msg_id != ? ORDER BY send_time DESC, seq DESC LIMIT ?",
            {cid, startTime, startSeq, startId, count});
    };
    const LocalStore::RawRows* rows = &query();
    // A full page says nothing about what follows, so the end is assumed only when fewer rows than
    // asked for come back.
    bool isEnd = rows->size() < count;
    if (!reverse && isEnd) {
        // Older messages may exist only on the server (new device, cleared cache).
        // Everything from the floor up was fetched once; below it is only on the server.
        const QString floorKey = "floor/" + cid;
        // The floor is kept per conversation. A missing value reads as 0 and is raised to 1, which
        // means nothing is left to fetch.
        const qint64 floor = qMax<qint64>(1, sdk->store().value(floorKey).toLongLong());
        if (floor > 1) {
            // Fetches at most one page's worth of sequence numbers. With floor 51 and count 20 the
            // new floor is 31 and the range asked for is 31 to 50.
            const qint64 from = qMax<qint64>(1, floor - count);
            // Lowered before the wait, so a second request for the same conversation meanwhile
            // does not ask for the same range.
            sdk->store().setValue(floorKey, QString::number(from));
            QCoro::Task<int> task = sdk->sync().backfill(cid, from, floor - 1);
            co_await std::move(task);
            // The rows are the store's shared buffer: read them again after waiting.
            if (!sdk->store().isOpen())
                throw SdkError{ErrNotLoggedIn, "not logged in"};
            rows = &query();
            isEnd = rows->size() < count;
        }
    }
    co_return historyAnswer(sdk->store(), *rows, reverse, isEnd);
}

// The server decides first: if it refuses, the call throws and the local copy stays as it was.
QCoro::Task<QByteArray> revoke(Sdk* sdk, QString cid, QString clientMsgId)
{
    sdk->requireLogin();
    QJsonObject req{{"conversationID", cid}, {"clientMsgID", clientMsgId}};
    QCoro::Task<QJsonValue> task = sdk->api().call("msg/revoke_msg", std::move(req));
    const QJsonObject detail = (co_await std::move(task)).toObject();
    // The server's notice may have arrived first; either way the event is raised once.
    if (auto m = sdk->store().message(clientMsgId); m && m->value("contentType").toInt() != 2101) {
        (*m)["contentType"] = 2101;
        (*m)["notificationElem"] = QJsonObject{{"detail", QString::fromUtf8(toJson(detail))}};
        // Saved before the event goes out, so a listener that reads the message back finds it
        // already revoked.
        sdk->store().saveMessage(*m);
        sdk->emitEvent(Listener::AdvancedMsg, events::NewRecvMessageRevoked, detail);
        sdk->sync().touchConversation(cid, false);
    }
    co_return QByteArray();
}

// Sends the typing state as an online-only message straight to the server. It bypasses sendMessage
// and is not stored locally.
QCoro::Task<QByteArray> typing(Sdk* sdk, QString userId, QString tip)
{
    sdk->requireLogin();
    const QJsonObject self = sdk->selfInfo();
    // Each status gets an ID of its own, a random UUID written as 32 hex digits without dashes.
    QJsonObject m{{"clientMsgID", QUuid::createUuid().toString(QUuid::Id128)},
                  {"contentType", 113},
                  {"sessionType", 1},
                  {"recvID", userId},
                  {"sendID", sdk->userId()},
                  {"isOnlineOnly", true},
                  {"createTime", nowMs()},
                  {"typingElem", QJsonObject{{"msgTips", tip}}}};
    QJsonObject req{{"message", m}};
    QCoro::Task<QJsonValue> task = sdk->api().call("msg/send_msg", std::move(req));
    co_await std::move(task);
    co_return QByteArray();
}

// Deletes one message locally and, with remote set, on the server beforehand. If the server call
// fails, the exception leaves the local copy in place.
QCoro::Task<QByteArray> deleteMessage(Sdk* sdk, QString cid, QString clientMsgId, bool remote)
{
    sdk->requireLogin();
    const QJsonObject m = requireMessage(sdk, clientMsgId);
    if (conversationIdOf(m, sdk->userId()) != cid)
        throw SdkError{ErrNotFound, "no such message in this conversation"};
    // The server knows messages by seq. One without a seq, such as a failed send, has nothing to
    // delete there and is removed only locally.
    if (remote && m.value("seq").toInteger() > 0) {
        QJsonObject req{{"conversationID", cid}, {"seqs", QJsonArray{m.value("seq").toInteger()}}};
        QCoro::Task<QJsonValue> task = sdk->api().call("msg/delete_msgs", std::move(req));
        co_await std::move(task);
    }
    sdk->store().deleteMessage(clientMsgId);
    // Raised only for the deletion that includes the server; a purely local one stays silent. The
    // event carries the message as it was read before its deletion.
    if (remote)
        sdk->emitEvent(Listener::AdvancedMsg, events::MsgDeleted, m);
    sdk->sync().touchConversation(cid, false);
    co_return QByteArray();
}

// Empties the message table but keeps the conversations. With remote set the server goes first, so
// its failure leaves the local messages untouched.
QCoro::Task<QByteArray> deleteAll(Sdk* sdk, bool remote)
{
    sdk->requireLogin();
    if (remote) {
        QJsonObject none;
        QCoro::Task<QJsonValue> task = sdk->api().call("msg/delete_all", std::move(none));
        co_await std::move(task);
    }
    sdk->store().run("DELETE FROM messages", {});
    // Each conversation's summary is refreshed, because the messages it was built from are gone.
    const QJsonArray convs = sdk->store().conversations(true);
    for (const QJsonValue& c : convs)
        sdk->sync().touchConversation(c.toObject().value("conversationID").toString(), false);
    co_return QByteArray();
}

// Stores a message as already sent, without contacting the server, and returns it with the
// filled-in fields. For one-to-one chats target is the peer, whichever side sent the message.
QCoro::Task<QByteArray> insertLocal(Sdk* sdk, QByteArray messageText, QString target, QString senderId, bool group)
{
    sdk->requireLogin();
    QJsonObject m = parseObject(messageText);
    if (m.value("clientMsgID").toString().isEmpty() || target.isEmpty())
        throw SdkError{ErrArgs, "message and target are required"};
    m["sessionType"] = group ? 3 : 1;
    m["groupID"] = group ? target : QString();
    m["sendID"] = senderId.isEmpty() ? sdk->userId() : senderId;
    // In a one-to-one chat the receiver is the peer if the own user is the sender, and the own
    // user otherwise. This relies on sendID having been set just above.
    m["recvID"] = group ? QString() : (m.value("sendID").toString() == sdk->userId() ? target : sdk->userId());
    m["status"] = 2;
    if (m.value("sendTime").toInteger() <= 0)
        m["sendTime"] = nowMs();
    const QString cid = conversationIdOf(m, sdk->userId());
    // The conversation is named after the other side: a message from "ann" to the own user belongs
    // to "ann", and so does one sent to her.
    const QString source = group ? target : (m.value("sendID").toString() == sdk->userId() ? target : m.value("sendID").toString());
    sdk->sync().ensureConversation(cid, group ? 3 : 1, source);
    sdk->store().saveMessage(m);
    sdk->sync().touchConversation(cid);
    co_return toJson(m);
}

// Filters the stored messages one by one in memory, newest first, and returns one page of matches
// grouped by conversation. An empty filter list does not restrict anything.
QCoro::Task<QByteArray> searchLocal(Sdk* sdk, QByteArray filterText)
{
    sdk->requireLogin();
    const QJsonObject f = parseObject(filterText);
    const QString cid = f.value("conversationID").toString();
    QStringList keywords;
    for (const QJsonValue& k : f.value("keywordList").toArray())
        if (!k.toString().isEmpty())
            keywords << k.toString();
    QList<int> types;
    for (const QJsonValue& t : f.value("messageTypeList").toArray())
        types << t.toInt();
    QStringList senders;
    for (const QJsonValue& s : f.value("senderUserIDList").toArray())
        senders << s.toString();
    // A match type of 0, or none given, accepts any one keyword; other values require all of them.
    const bool anyKeyword = f.value("keywordListMatchType").toInt() == 0;
    const qint64 position = f.value("searchTimePosition").toInteger();
    const qint64 period = f.value("searchTimePeriod").toInteger();
    const int page = qMax(1, f.value("pageIndex").toInt(1));
    const int count = qBound(1, f.value("count").toInt(100), maxPage);

    // The message ID as last sort key gives messages with equal time and seq a fixed order, so
    // pages do not overlap.
    QSqlQuery q = cid.isEmpty()
                      ? sdk->store().run("SELECT body FROM messages ORDER BY send_time DESC, seq DESC, client_msg_id", {})
                      : sdk->store().run("SELECT body FROM messages WHERE conversation_id = ?"
                                         " ORDER BY send_time DESC, seq DESC, client_msg_id",
                                         {cid});
    QMap<QString, QJsonArray> byConversation;
    int total = 0;
    int skipped = 0;
    const int skip = (page - 1) * count;
    while (q.next()) {
        const QJsonObject m = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
        const qint64 t = m.value("sendTime").toInteger();
        // The filter's times are in seconds and sendTime is in milliseconds. Position 1000 with
        // period 100 keeps times from 900000 to 1000000, both ends included. A period without a
        // position has no effect.
        if (position > 0 && t > position * 1000)
            continue;
        if (period > 0 && position > 0 && t < (position - period) * 1000)
            continue;
        if (!types.isEmpty() && !types.contains(m.value("contentType").toInt()))
            continue;
        if (!senders.isEmpty() && !senders.contains(m.value("sendID").toString()))
            continue;
        if (!keywords.isEmpty()) {
            const QString text = searchTextOf(m);
            int hits = 0;
            for (const QString& k : keywords)
                hits += text.contains(k, Qt::CaseInsensitive) ? 1 : 0;
            // The match ignores case and counts each keyword once per message, however often it
            // occurs in the text.
            if (hits == 0 || (!anyKeyword && hits < keywords.size()))
                continue;
        }
        // Counted before paging, so totalCount covers all matches and not just this page.
        ++total;
        if (skipped < skip) {
            ++skipped;
            continue;
        }
        // For page 2 with count 100, skip is 100: matches 101 to 200 are kept, and later ones are
        // only counted. The loop goes on to the end for the sake of the total.
        if (total - skip > count)
            continue;
        // QMap sorts by key, so the result groups come in order of conversation ID, while the
        // messages inside each group stay newest first.
        byConversation[conversationIdOf(m, sdk->userId())].append(m);
    }
    QJsonArray items;
    for (auto it = byConversation.begin(); it != byConversation.end(); ++it) {
        // A conversation missing from the store does not drop its matches; its type is then 0 and
        // its name and picture are empty.
        const QJsonObject c = sdk->store().conversation(it.key()).value_or(QJsonObject());
        items.append(QJsonObject{{"conversationID", it.key()},
                                 {"messageCount", int(it.value().size())},
                                 {"conversationType", c.value("conversationType").toInt()},
                                 {"showName", c.value("showName").toString()},
                                 {"faceURL", c.value("faceURL").toString()},
                                 {"messageList", it.value()}});
    }
    co_return toJson(QJsonObject{{"totalCount", total}, {"searchResultItems", items}});
}

// Changes a field of the local copy only; neither the server nor a listener is told.
QCoro::Task<QByteArray> setLocalEx(Sdk* sdk, QString cid, QString clientMsgId, QString localEx)
{
    sdk->requireLogin();
    QJsonObject m = requireMessage(sdk, clientMsgId);
    if (conversationIdOf(m, sdk->userId()) != cid)
        throw SdkError{ErrNotFound, "no such message in this conversation"};
    m["localEx"] = localEx;
    sdk->store().saveMessage(m);
    co_return QByteArray();
}

} // namespace

extern "C" {

void send_message(SendCb cb, const char* operationID, const char* message, const char* userID, const char* groupID,
                  const char* offlinePushInfo, int isOnlineOnly)
{
    Q_UNUSED(offlinePushInfo);
    // The last argument turns uploading on. send_message_not_oss passes false, so its message must
    // already carry the addresses of its media.
    startSend(cb, operationID, message, userID, groupID, isOnlineOnly, true);
}

void send_message_not_oss(SendCb cb, const char* operationID, const char* message, const char* userID,
                          const char* groupID, const char* offlinePushInfo, int isOnlineOnly)
{
    Q_UNUSED(offlinePushInfo);
    startSend(cb, operationID, message, userID, groupID, isOnlineOnly, false);
}

void find_message_list(BaseCb cb, const char* operationID, const char* searchParams)
{
    Sdk* sdk = &Sdk::instance();
    const QByteArray p = bytes(searchParams);
    sdk->async(cb, operationID, [sdk, p] { return findMessages(sdk, p); });
}

void get_advanced_history_message_list(BaseCb cb, const char* operationID, const char* req)
{
    Sdk* sdk = &Sdk::instance();
    const QByteArray text = bytes(req);
    sdk->async(cb, operationID, [sdk, text] { return history(sdk, text, false); });
}

void get_advanced_history_message_list_reverse(BaseCb cb, const char* operationID, const char* req)
{
    Sdk* sdk = &Sdk::instance();
    const QByteArray text = bytes(req);
    sdk->async(cb, operationID, [sdk, text] { return history(sdk, text, true); });
}

void revoke_message(BaseCb cb, const char* operationID, const char* conversationID, const char* clientMsgID)
{
    Sdk* sdk = &Sdk::instance();
    const QString cid = str(conversationID);
    const QString id = str(clientMsgID);
    sdk->async(cb, operationID, [sdk, cid, id] { return revoke(sdk, cid, id); });
}

void typing_status_update(BaseCb cb, const char* operationID, const char* userID, const char* msgTip)
{
    Sdk* sdk = &Sdk::instance();
    const QString user = str(userID);
    const QString tip = str(msgTip);
    sdk->async(cb, operationID, [sdk, user, tip] { return typing(sdk, user, tip); });
}

void delete_message_from_local_storage(BaseCb cb, const char* operationID, const char* conversationID,
                                       const char* clientMsgID)
{
    Sdk* sdk = &Sdk::instance();
    const QString cid = str(conversationID);
    const QString id = str(clientMsgID);
    sdk->async(cb, operationID, [sdk, cid, id] { return deleteMessage(sdk, cid, id, false); });
}

void delete_message(BaseCb cb, const char* operationID, const char* conversationID, const char* clientMsgID)
{
    Sdk* sdk = &Sdk::instance();
    const QString cid = str(conversationID);
    const QString id = str(clientMsgID);
    sdk->async(cb, operationID, [sdk, cid, id] { return deleteMessage(sdk, cid, id, true); });
}

void delete_all_msg_from_local_and_svr(BaseCb cb, const char* operationID)
{
    Sdk* sdk = &Sdk::instance();
    sdk->async(cb, operationID, [sdk] { return deleteAll(sdk, true); });
}

void delete_all_msg_from_local(BaseCb cb, const char* operationID)
{
    Sdk* sdk = &Sdk::instance();
    sdk->async(cb, operationID, [sdk] { return deleteAll(sdk, false); });
}

void insert_single_message_to_local_storage(BaseCb cb, const char* operationID, const char* message,
                                            const char* receiverID, const char* senderID)
{
    Sdk* sdk = &Sdk::instance();
    const QByteArray text = bytes(message);
    const QString receiver = str(receiverID);
    const QString sender = str(senderID);
    // The own user ID is read inside the task, not in the exported function. If the receiver is
    // the own user, the sender becomes the peer, and an empty sender is then rejected by
    // insertLocal as a missing target.
    sdk->async(cb, operationID, [sdk, text, receiver, sender] {
        // In a one-to-one chat the conversation's peer is whichever side is not self.
        const QString peer = receiver == sdk->userId() ? sender : receiver;
        return insertLocal(sdk, text, peer, sender, false);
    });
}

void insert_group_message_to_local_storage(BaseCb cb, const char* operationID, const char* message, const char* groupID,
                                           const char* senderID)
{
    Sdk* sdk = &Sdk::instance();
    const QByteArray text = bytes(message);
    const QString group = str(groupID);
    const QString sender = str(senderID);
    // For a group the target is the group itself, and an empty sender stands for the own user.
    sdk->async(cb, operationID, [sdk, text, group, sender] { return insertLocal(sdk, text, group, sender, true); });
}

void search_local_messages(BaseCb cb, const char* operationID, const char* filter)
{
    Sdk* sdk = &Sdk::instance();
    const QByteArray text = bytes(filter);
    sdk->async(cb, operationID, [sdk, text] { return searchLocal(sdk, text); });
}

void set_message_local_ex(BaseCb cb, const char* operationID, const char* conversationID, const char* clientMsgID,
                          const char* localEx)
{
    Sdk* sdk = &Sdk::instance();
    const QString cid = str(conversationID);
    const QString id = str(clientMsgID);
    const QString ex = str(localEx);
    sdk->async(cb, operationID, [sdk, cid, id, ex] { return setLocalEx(sdk, cid, id, ex); });
}

} // extern "C"
