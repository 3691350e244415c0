/*
 * Recreates what an interrupted send leaves behind and checks how the next sign-in treats it. The
 * test logs out, writes a message with status 1 straight into alice's database file and logs in
 * again. It then reads the message back through the core and sends it once more.
 */
#include "tests/imcore/imcore_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace kesh::test {
namespace {

class InterruptedSendTest : public ImCoreTest {
protected:
    // The user's local database, as the core names it.
    static QString databaseOf(const User& u)
    {
        const QByteArray digest = QCryptographicHash::hash(u.id.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
        return QDir(u.data->path()).filePath("OpenIM_" + QString::fromLatin1(digest) + ".db");
    }

    // Runs statements on the closed database file.
    static void edit(const QString& path, const std::function<void(QSqlQuery&)>& fn)
    {
        {
            // The inner block destroys the query and the connection before removeDatabase, so the
            // same connection name can be used again.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "interrupted-send");
            db.setDatabaseName(path);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            fn(q);
        }
        QSqlDatabase::removeDatabase("interrupted-send");
    }

    // Reads one message back through the core. One that isn't found comes back as an empty object,
    // whose status reads as 0 and so matches none of the expected values.
    QJsonObject stored(User& u, const QString& id)
    {
        const QByteArray params = QJsonDocument(QJsonArray{QJsonObject{
                                                    {"conversationID", single(alice.id, bob.id)},
                                                    {"clientMsgIDList", QJsonArray{id}}}})
                                      .toJson(QJsonDocument::Compact);
        const CoreResult r = u.core->call("find_message_list", params.constData());
        EXPECT_TRUE(r.ok()) << r.message.toStdString();
        const QJsonArray items = r.json().toObject().value("findResultItems").toArray();
        const QJsonArray list = items.isEmpty() ? QJsonArray() : items[0].toObject().value("messageList").toArray();
        return list.isEmpty() ? QJsonObject() : list[0].toObject();
    }
};

// A process that ended during a send left its message "sending": the next
// start reports it failed, so the application can send it again.
TEST_F(InterruptedSendTest, ASendLeftSendingByAnEarlierProcessIsFailedAtTheNextSignIn)
{
    // Bob has an account from SetUp but doesn't sign in, as only alice's stored copy is looked at.
    signIn(alice);
    const QJsonObject done = alice.core->create("create_text_message", "went out");
    ASSERT_TRUE(alice.core->send(done, bob.id, {}).ok());
    const QString doneID = done.value("clientMsgID").toString();
    // The logout comes before the edit because the file is meant to be changed while the core
    // isn't using it.
    ASSERT_TRUE(alice.core->call("im_logout").ok());

    // What the earlier process had written when it stopped waiting for the answer.
    QJsonObject left = alice.core->create("create_text_message", "cut off");
    const QString leftID = left.value("clientMsgID").toString();
    // This message never goes through send, so the fields of a message under way are filled in by
    // hand. Status 1 is written both to the body and to the status column.
    left["sendID"] = alice.id;
    left["recvID"] = bob.id;
    left["sessionType"] = 1;
    left["status"] = 1;
    edit(databaseOf(alice), [&](QSqlQuery& q) {
        q.prepare("INSERT INTO messages (client_msg_id, conversation_id, send_time, content_type, send_id, status, body)"
                  " VALUES (?, ?, ?, 101, ?, 1, ?)");
        q.addBindValue(leftID);
        q.addBindValue(single(alice.id, bob.id));
        q.addBindValue(left.value("createTime").toInteger());
        q.addBindValue(alice.id);
        q.addBindValue(QString::fromUtf8(QJsonDocument(left).toJson(QJsonDocument::Compact)));
        ASSERT_TRUE(q.exec());
    });

    // No event is waited for after this, so the status must already be 3 when login returns.
    ASSERT_TRUE(alice.core->login(alice.id, alice.token).ok());
    EXPECT_EQ(stored(alice, leftID).value("status").toInt(), 3);
    EXPECT_EQ(stored(alice, leftID).value("textElem").toObject().value("content").toString(), "cut off");
    // The message that was delivered keeps status 2; only the unfinished one may be changed.
    EXPECT_EQ(stored(alice, doneID).value("status").toInt(), 2);

    // Sent again, it goes out.
    QJsonObject again = stored(alice, leftID);
    // The stored copy is sent with its old clientMsgID. The server never received it, so it isn't
    // a duplicate, and the same row goes from 3 to 2.
    ASSERT_TRUE(alice.core->send(again, bob.id, {}).ok());
    EXPECT_EQ(stored(alice, leftID).value("status").toInt(), 2);
}

} // namespace
} // namespace kesh::test
