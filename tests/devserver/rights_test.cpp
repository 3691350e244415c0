/*
 * Checks over HTTPS which chat actions each role may take. Every test starts from a fresh server
 * with the same group, messages and one-to-one chat, set up through the same routes that are
 * tested. One test sends a table of forbidden requests and then compares messages, roles and
 * nicknames with what they were; the other carries out permitted actions and looks at their
 * effect. The helpers wrap a request as a given user, down to its error code or to the number of
 * messages that user can see.
 */
#include "tests/devserver/http_client.h"
#include "tests/support/dev_server_fixture.h"

#include <gtest/gtest.h>

#include <QJsonArray>

namespace kesh::test {
namespace {

// Who may do what: a group with an owner (amy), an admin (ben), a member (cal)
// and an outsider (dan), and a one-to-one chat between amy and cal.
class RightsTest : public ::testing::Test {
protected:
    // The steps depend on each other: the group must exist before gid_ is known, and groupText()
    // puts gid_ into the messages. Ben joins as an ordinary member and is raised to admin by the
    // owner afterwards. Dan is never invited.
    void SetUp() override
    {
        ASSERT_TRUE(fixture_.ok());
        for (const char* id : {"amy", "ben", "cal", "dan"}) {
            fixture_.server().createUser(id, QString::fromLatin1(id).toUpper());
            tokens_[id] = fixture_.server().issueToken(id, devserver::TokenKind::Im);
        }
        const HttpAnswer created = im("amy", "group/create", {{"groupInfo", QJsonObject{{"groupName", "G"}}},
                                                               {"memberUserIDs", QJsonArray{"ben", "cal"}}});
        ASSERT_EQ(created.json().value("errCode").toInt(), 0);
        gid_ = created.json().value("data").toObject().value("groupID").toString();
        ASSERT_EQ(code("amy", "group/set_member_info", {{"groupID", gid_}, {"userID", "ben"}, {"roleLevel", 60}}), 0);
        ASSERT_EQ(code("amy", "msg/send_msg", {{"message", groupText("from-amy")}}), 0);
        ASSERT_EQ(code("cal", "msg/send_msg", {{"message", groupText("from-cal")}}), 0);
        // Session type 1 addresses one person through recvID, where the group messages use type 3
        // and groupID.
        const QJsonObject single{{"clientMsgID", "s1"}, {"contentType", 101}, {"sessionType", 1}, {"recvID", "cal"},
                                 {"textElem", QJsonObject{{"content", "hi"}}}};
        ASSERT_EQ(code("amy", "msg/send_msg", {{"message", single}}), 0);
    }

    HttpAnswer im(const QString& user, const QString& path, const QJsonObject& body)
    {
        return http_.im(fixture_.httpsBase(), path, body, tokens_.value(user));
    }
    // Keeps only the error code of the answer, 0 meaning success.
    int code(const QString& user, const QString& path, const QJsonObject& body)
    {
        return im(user, path, body).json().value("errCode").toInt();
    }
    // The id serves as the text as well, and the tests later name a message to revoke by it, as in
    // "from-cal".
    QJsonObject groupText(const QString& id) const
    {
        return {{"clientMsgID", id}, {"contentType", 101}, {"sessionType", 3}, {"groupID", gid_},
                {"textElem", QJsonObject{{"content", id}}}};
    }
    // Counts what this one user can still pull with seqs from 1 to 100, a span that must cover all
    // messages a test creates. It is asked per user because a clear may hide messages from one
    // member only.
    int visible(const QString& user, const QString& cid)
    {
        return im(user, "msg/pull_msg_by_seq", {{"conversationID", cid}, {"begin", 1}, {"end", 100}})
            .json().value("data").toObject().value("messages").toArray().size();
    }
    // The user named here goes into the body and need not be the one who sends the request. The
    // table uses that to have cal ask for a clear in amy's name. With others set, the clear is
    // requested for the other side too.
    static QJsonObject clearFor(const QString& user, const QString& cid, bool others)
    {
        return {{"userID", user},
                {"conversationIDs", QJsonArray{cid}},
                {"deleteSyncOpt", QJsonObject{{"isSyncSelf", true}, {"isSyncOther", others}}}};
    }

    DevServerFixture fixture_;
    HttpClient http_{fixture_.caCertPath()};
    QHash<QString, QString> tokens_;
    QString gid_;
};

TEST_F(RightsTest, RefusedActionsChangeNothing)
{
    const QString sg = "sg_" + gid_;
    const int groupMessages = visible("amy", sg);
    // The group holds more than the two texts sent in SetUp, so the count is measured first and
    // compared later instead of being written down as a number.
    ASSERT_GT(groupMessages, 2);
    struct Case {
        const char* who;
        const char* path;
        QJsonObject body;
        // In this table 1402 answers an outsider's calls on the group, and 1002 answers members
        // who lack the right as well as calls on somebody else's one-to-one chat.
        int errCode;
    };
    const Case cases[] = {
        {"cal", "msg/clear_conversation_msg", clearFor("cal", sg, true), 1002},
        {"amy", "msg/clear_conversation_msg", clearFor("amy", sg, true), 1002}, // not even the owner
        {"dan", "msg/clear_conversation_msg", clearFor("dan", sg, false), 1402},
        {"dan", "msg/clear_conversation_msg", clearFor("dan", "si_amy_cal", true), 1002},
        {"cal", "msg/clear_conversation_msg", clearFor("amy", "si_amy_cal", true), 1002},
        {"cal", "msg/revoke_msg", {{"conversationID", sg}, {"clientMsgID", "from-amy"}}, 1002},
        {"ben", "msg/revoke_msg", {{"conversationID", sg}, {"clientMsgID", "from-amy"}}, 1002},
        {"dan", "msg/pull_msg_by_seq", {{"conversationID", sg}, {"begin", 1}, {"end", 10}}, 1402},
        {"dan", "msg/pull_msg_by_seq", {{"conversationID", "si_amy_cal"}, {"begin", 1}, {"end", 10}}, 1002},
        {"cal", "group/set_info", {{"groupID", gid_}, {"groupName", "mine"}}, 1002},
        {"dan", "group/members", {{"groupID", gid_}}, 1402},
        {"cal", "group/kick", {{"groupID", gid_}, {"kickedUserIDs", QJsonArray{"ben"}}}, 1002},
        {"ben", "group/kick", {{"groupID", gid_}, {"kickedUserIDs", QJsonArray{"amy"}}}, 1002},
        {"cal", "group/mute", {{"groupID", gid_}, {"mute", true}}, 1002},
        {"cal", "group/mute_member", {{"groupID", gid_}, {"userID", "ben"}, {"mutedSeconds", 60}}, 1002},
        {"ben", "group/mute_member", {{"groupID", gid_}, {"userID", "amy"}, {"mutedSeconds", 60}}, 1002},
        {"ben", "group/dismiss", {{"groupID", gid_}}, 1002},
        {"ben", "group/transfer", {{"groupID", gid_}, {"newOwnerUserID", "ben"}}, 1002},
        {"cal", "group/set_member_info", {{"groupID", gid_}, {"userID", "ben"}, {"nickname", "x"}}, 1002},
        {"ben", "group/set_member_info", {{"groupID", gid_}, {"userID", "amy"}, {"nickname", "x"}}, 1002},
        {"ben", "group/set_member_info", {{"groupID", gid_}, {"userID", "cal"}, {"roleLevel", 60}}, 1002},
        {"cal", "group/set_member_info", {{"groupID", gid_}, {"userID", "cal"}, {"roleLevel", 100}}, 1002},
        {"dan", "group/invite", {{"groupID", gid_}, {"invitedUserIDs", QJsonArray{"dan"}}}, 1402},
        {"cal", "group/accept", {{"groupID", gid_}, {"fromUserID", "dan"}}, 1002},
        {"amy", "msg/get_conversations_has_read_and_max_seq", {{"userID", "cal"}, {"conversationIDs", QJsonArray{sg}}}, 1002},
    };
    // All requests hit the same group in turn, so one that wrongly took effect, such as the kick
    // of ben, could also upset the cases after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.who) + " " + c.path);
        EXPECT_EQ(code(c.who, c.path, c.body), c.errCode);
    }
    for (const char* user : {"amy", "ben", "cal"}) {
        SCOPED_TRACE(user);
        EXPECT_EQ(visible(user, sg), groupMessages);
    }
    EXPECT_EQ(visible("amy", "si_amy_cal"), 1);
    EXPECT_EQ(visible("cal", "si_amy_cal"), 1);
    const QJsonArray members = im("amy", "group/members", {{"groupID", gid_}}).json().value("data").toObject().value("members").toArray();
    QHash<QString, QJsonObject> byId;
    for (const QJsonValue& m : members)
        byId[m.toObject().value("userID").toString()] = m.toObject();
    // Three members mean that no kick went through and that dan did not get in by inviting
    // himself.
    ASSERT_EQ(byId.size(), 3);
    EXPECT_EQ(byId["amy"].value("roleLevel").toInt(), 100);
    EXPECT_EQ(byId["ben"].value("roleLevel").toInt(), 60);
    // Cal asked for level 100 and ben tried to raise cal to 60, yet the level is still that of an
    // ordinary member.
    EXPECT_EQ(byId["cal"].value("roleLevel").toInt(), 20);
    // The refused requests would have set the nickname "x", so any other value shows that they
    // left it alone.
    EXPECT_NE(byId["amy"].value("nickname").toString(), "x");
    EXPECT_NE(byId["ben"].value("nickname").toString(), "x");
}

// The order matters, because cal has to be a member for the steps before the kick. The messages
// cleared here do not affect the other test, which gets a fixture of its own.
TEST_F(RightsTest, AllowedActionsTakeEffect)
{
    const QString sg = "sg_" + gid_;
    const int groupMessages = visible("amy", sg);
    // A member clears a group only for itself.
    EXPECT_EQ(code("cal", "msg/clear_conversation_msg", clearFor("cal", sg, false)), 0);
    EXPECT_EQ(visible("cal", sg), 0);
    // Amy's count stays as it was, so the clear hid the messages from cal without deleting them
    // for the group.
    EXPECT_EQ(visible("amy", sg), groupMessages);
    // Either side clears a one-to-one chat for both.
    EXPECT_EQ(code("cal", "msg/clear_conversation_msg", clearFor("cal", "si_amy_cal", true)), 0);
    EXPECT_EQ(visible("amy", "si_amy_cal"), 0);
    // An admin acts on ordinary members, a member on itself.
    EXPECT_EQ(code("ben", "group/set_member_info", {{"groupID", gid_}, {"userID", "cal"}, {"nickname", "C"}}), 0);
    EXPECT_EQ(code("cal", "group/set_member_info", {{"groupID", gid_}, {"userID", "cal"}, {"nickname", "Cc"}}), 0);
    // An admin may revoke a member's message, while the same request for the owner's "from-amy" is
    // refused in the table above.
    EXPECT_EQ(code("ben", "msg/revoke_msg", {{"conversationID", sg}, {"clientMsgID", "from-cal"}}), 0);
    EXPECT_EQ(code("ben", "group/kick", {{"groupID", gid_}, {"kickedUserIDs", QJsonArray{"cal"}}}), 0);
}

} // namespace
} // namespace kesh::test
