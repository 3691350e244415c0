/*
 * Checks that one stored message the core cannot parse does not stop a catch-up or hide its
 * neighbours. Three texts are sent while bob is signed out, the middle one is overwritten in the
 * server's database, and bob then signs in and has to get the other two.
 */
#include "tests/imcore/imcore_fixture.h"

#include <QSqlQuery>

namespace kesh::test {
namespace {

class UnreadableMessageTest : public ImCoreTest {};

// A stored message the server can still read but whose pull reply is nested
// beyond the core's parser limit.
QByteArray tooDeepFor(const QString& clientMsgId, const QString& recvId)
{
    QByteArray inner = "1";
    // 1022 wrappers plus the outer object make 1023 levels; the reply around the message adds its
    // own on top.
    for (int i = 0; i < 1022; ++i)
        inner = "{\"x\":" + inner + "}";
    return "{\"clientMsgID\":\"" + clientMsgId.toUtf8() + "\",\"contentType\":101,\"sessionType\":1,\"recvID\":\""
           + recvId.toUtf8() + "\",\"sendID\":\"alice\",\"seq\":2,\"ex\":" + inner + "}";
}

TEST_F(UnreadableMessageTest, CatchUpSkipsItAndDeliversTheRest)
{
    signIn(alice);
    signIn(bob);
    // Bob must be away while the texts are sent, so that they reach him through the pull and not
    // as live pushes.
    ASSERT_TRUE(bob.core->call("im_logout").ok());

    QStringList sent;
    for (const char* text : {"before", "broken", "after"}) {
        const QJsonObject m = alice.core->create("create_text_message", text);
        ASSERT_TRUE(alice.core->send(m, bob.id, {}).ok());
        sent << m.value("clientMsgID").toString();
    }
    QSqlQuery q(server_.server().db());
    q.prepare("UPDATE im_messages SET body = ? WHERE client_msg_id = ?");
    q.addBindValue(QString::fromUtf8(tooDeepFor(sent[1], bob.id)));
    q.addBindValue(sent[1]);
    ASSERT_TRUE(q.exec());
    // Had the update matched no row, the test would run on an undamaged message.
    ASSERT_EQ(q.numRowsAffected(), 1);

    bob.core->clearEvents();
    ASSERT_TRUE(bob.core->login(bob.id, bob.token).ok());
    ASSERT_TRUE(bob.core->waitEvent(26)) << "catch-up did not finish";
    EXPECT_EQ(bob.core->countEvents(28), 0);
    EXPECT_EQ(bob.core->countEvents(32, withClientMsgId(sent[0])), 1);
    EXPECT_EQ(bob.core->countEvents(32, withClientMsgId(sent[2])), 1);
    // The broken message leaves no entry behind, and the history closes up around it.
    EXPECT_EQ(ids(bob.core->history(single(alice.id, bob.id))), (QStringList{sent[0], sent[2]}));

    // Live messages and later catch-ups carry on past it.
    const QJsonObject later = alice.core->create("create_text_message", "later");
    ASSERT_TRUE(alice.core->send(later, bob.id, {}).ok());
    ASSERT_TRUE(bob.core->waitEvent(32, withClientMsgId(later.value("clientMsgID").toString())));
    EXPECT_EQ(ids(bob.core->history(single(alice.id, bob.id))), (QStringList{sent[0], sent[2], later.value("clientMsgID").toString()}));
}

} // namespace
} // namespace kesh::test
