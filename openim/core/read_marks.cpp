/*
 * Keeps read state in the local store by rewriting message bodies and moving the sequence number a
 * conversation is read up to. Marks come in by two routes: pushed receipts through applyReceipt,
 * and server state through takeOwnMark and takePeerMarks. On both routes a mark set by someone
 * else ends in markOwnRead or countGroupRead, which touch only messages the user sent. Only
 * markOwnRead raises an event; the group count changes silently in the store.
 */
#include "openim/core/read_marks.h"

#include "openim/core/listener_events.h"
#include "openim/core/local_store.h"
#include "openim/core/sdk.h"

#include <QJsonArray>

namespace openim {

// Selects by sender and flag alone, without a sequence limit, and leaves the conversation's
// hasReadSeq as it was. The returned list is empty when nothing was unread.
QStringList ReadMarks::markLocalRead(const QString& cid)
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

bool ReadMarks::applyReceipt(const QJsonObject& receipt)
{
    LocalStore& store = sdk_.store();
    const QString cid = receipt.value("conversationID").toString();
    const QString reader = receipt.value("userID").toString();
    const qint64 readSeq = receipt.value("hasReadSeq").toInteger();
    auto conv = store.conversation(cid);
    // A receipt for a conversation the store does not hold is dropped whole, whoever the reader
    // is.
    if (!conv)
        return false;
    if (reader == sdk_.userId()) {
        // Read on another device.
        (*conv)["hasReadSeq"] = qMax(conv->value("hasReadSeq").toInteger(), readSeq);
        // The larger mark wins, so a late receipt cannot move it back: with 12 stored and 9
        // received, 12 stays.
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
        // True for each own mark of a known conversation, even when the stored mark did not move.
        return true;
    }
    // Session types other than 3 and 1 change nothing here.
    if (receipt.value("sessionType").toInt() == 3)
        countGroupRead(cid, reader, readSeq, receipt.value("readerMinSeq").toInteger());
    else if (receipt.value("sessionType").toInt() == 1)
        markOwnRead(cid, reader, readSeq, receipt.value("readTime").toInteger());
    return false;
}

// Unlike applyReceipt, this stops at a mark equal to or below the stored one, so repeating the
// same value does no further work and gives false.
bool ReadMarks::takeOwnMark(const QString& cid, qint64 hasReadSeq)
{
    LocalStore& store = sdk_.store();
    auto conv = store.conversation(cid);
    if (!conv || hasReadSeq <= conv->value("hasReadSeq").toInteger())
        return false;
    (*conv)["hasReadSeq"] = hasReadSeq;
    store.saveConversation(*conv);
    // Does in bulk what applyReceipt does message by message. The column is set first because the
    // next statement picks its rows by is_read = 1 and copies the flag into their JSON bodies.
    store.run("UPDATE messages SET is_read = 1 WHERE conversation_id = ? AND seq > 0 AND seq <= ?"
              " AND send_id != ?",
              {cid, hasReadSeq, sdk_.userId()});
    store.run("UPDATE messages SET body = json_set(body, '$.isRead', json('true'))"
              " WHERE conversation_id = ? AND is_read = 1",
              {cid});
    return true;
}

void ReadMarks::takePeerMarks(const QString& cid, const QJsonObject& info)
{
    // The server gives no time of reading here, so 0 is passed and markOwnRead leaves hasReadTime
    // alone.
    if (const qint64 peerRead = info.value("peerHasReadSeq").toInteger(); peerRead > 0 && sdk_.store().isOpen())
        markOwnRead(cid, peerOf(cid, sdk_.userId()), peerRead, 0);
    const QJsonObject reads = info.value("memberReadSeqs").toObject();
    const QJsonObject floors = info.value("memberMinSeqs").toObject();
    // A member without an entry in the floors gets 0, which hides no message from the count. The
    // store is checked again before each member.
    for (auto r = reads.begin(); r != reads.end() && sdk_.store().isOpen(); ++r)
        countGroupRead(cid, r.key(), r.value().toInteger(), floors.value(r.key()).toInteger());
}

// The query takes only messages still unread, and those it finds are both updated and listed in
// one event.
void ReadMarks::markOwnRead(const QString& cid, const QString& reader, qint64 readSeq, qint64 readTime)
{
    LocalStore& store = sdk_.store();
    QSqlQuery q = store.run("SELECT body FROM messages WHERE conversation_id = ? AND send_id = ? AND is_read = 0"
                            " AND seq > 0 AND seq <= ?",
                            {cid, sdk_.userId(), readSeq});
    QJsonArray ids;
    for (const QJsonValue& v : store.messages(q)) {
        QJsonObject m = v.toObject();
        m["isRead"] = true;
        // A known time is written twice, in the message itself and in its attachedInfoElem, whose
        // other fields are kept.
        if (readTime > 0) {
            m["hasReadTime"] = readTime;
            QJsonObject attached = m.value("attachedInfoElem").toObject();
            attached["hasReadTime"] = readTime;
            m["attachedInfoElem"] = attached;
        }
        store.saveMessage(m);
        ids.append(m.value("clientMsgID").toString());
    }
    // Without newly read messages no event goes out.
    if (ids.isEmpty())
        return;
    const QJsonObject out{{"userID", reader},
                          {"groupID", ""},
                          {"conversationID", cid},
                          {"msgIDList", ids},
                          {"readTime", readTime},
                          {"sessionType", 1}};
    sdk_.emitEvent(Listener::AdvancedMsg, events::RecvC2CReadReceipt, QJsonArray{out});
}

void ReadMarks::countGroupRead(const QString& cid, const QString& reader, qint64 readSeq, qint64 readerMinSeq)
{
    LocalStore& store = sdk_.store();
    // Each member's read mark counts once per message: remember how far it went.
    const QString key = "groupRead/" + cid + "/" + reader;
    const qint64 before = store.value(key).toLongLong();
    // An old or repeated mark ends here, which keeps a reader from being counted twice for one
    // message.
    if (readSeq <= before)
        return;
    store.setValue(key, QString::number(readSeq));
    int members = 0;
    // The member count comes from the cached group list. It stays 0 when the group is not cached,
    // and the unread count is then left untouched.
    for (const QJsonValue& g : store.cached(QStringLiteral("group"))) {
        if ("sg_" + g.toObject().value("groupID").toString() == cid)
            members = g.toObject().value("memberCount").toInt();
    }
    // The lower bound is the later of the reader's last mark and the reader's floor. With before
    // 5, readerMinSeq 8 and readSeq 10, only messages 9 and 10 gain a reader.
    QSqlQuery q = store.run("SELECT body FROM messages WHERE conversation_id = ? AND send_id = ? AND content_type < 1000"
                            " AND seq > ? AND seq <= ?",
                            {cid, sdk_.userId(), qMax(before, readerMinSeq), readSeq});
    for (const QJsonValue& v : store.messages(q)) {
        QJsonObject m = v.toObject();
        QJsonObject attached = m.value("attachedInfoElem").toObject();
        QJsonObject info = attached.value("groupHasReadInfo").toObject();
        const int count = info.value("hasReadCount").toInt() + 1;
        info["hasReadCount"] = count;
        // The sender is taken off the member count: 5 members and a first reader leave 3 unread.
        // The floor of 0 covers a count that has outgrown the cached membership.
        if (members > 0)
            info["unreadCount"] = qMax(0, members - 1 - count);
        attached["groupHasReadInfo"] = info;
        m["attachedInfoElem"] = attached;
        store.saveMessage(m);
    }
}

} // namespace openim
