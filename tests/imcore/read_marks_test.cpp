#include "tests/imcore/imcore_fixture.h"

namespace kesh::test {
namespace {

class ReadMarksTest : public ImCoreTest {
protected:
    QString createTrio()
    {
        const CoreResult r = alice.core->call(
            "create_group", R"({"groupInfo":{"groupName":"Trio","groupType":2},"memberUserIDs":["bob","carol"]})");
        EXPECT_TRUE(r.ok()) << r.message.toStdString();
        return r.json().toObject().value("groupID").toString();
    }

    QJsonObject groupConversation(CoreClient& c, const QString& groupId)
    {
        const QByteArray gid = groupId.toUtf8();
        return c.call("get_one_conversation", 3, gid.constData()).json().toObject();
    }

    QJsonObject mention(CoreClient& c, const char* text, const char* users)
    {
        return c.create("create_text_at_message", text, users, "[]", "");
    }
};

TEST_F(ReadMarksTest, MentionsMarkTheMessageAndTheConversationUntilRead)
{
    signIn(alice);
    signIn(bob);
    signIn(carol);
    const QString group = createTrio();
    ASSERT_FALSE(group.isEmpty());

    struct Step {
        const char* name;
        const char* users; // mentioned by bob; nullptr: a plain text
        bool aliceAtSelf;
        int aliceMark;
        int carolMark;
    };
    const Step steps[] = {
        {"plain text", nullptr, false, 0, 0},
        {"alice", R"(["alice"])", true, 1, 0},
        {"everybody", R"(["AtAllTag"])", false, 3, 2},
        {"carol", R"(["carol"])", false, 3, 3},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const QJsonObject m = s.users ? mention(*bob.core, "@ hi", s.users) : bob.core->create("create_text_message", "hi");
        ASSERT_TRUE(bob.core->send(m, {}, group).ok());
        const auto got = alice.core->waitEvent(32, withClientMsgId(m.value("clientMsgID").toString()));
        ASSERT_TRUE(got);
        ASSERT_TRUE(carol.core->waitEvent(32, withClientMsgId(m.value("clientMsgID").toString())));
        if (s.users) {
            EXPECT_EQ(got->json().toObject().value("atTextElem").toObject().value("isAtSelf").toBool(), s.aliceAtSelf);
        }
        EXPECT_EQ(groupConversation(*alice.core, group).value("groupAtType").toInt(), s.aliceMark);
        EXPECT_EQ(groupConversation(*carol.core, group).value("groupAtType").toInt(), s.carolMark);
    }
    // The sender's own copy never mentions the sender, nor marks its conversation.
    EXPECT_EQ(groupConversation(*bob.core, group).value("groupAtType").toInt(), 0);

    // Reading clears the mark; so does clearing it explicitly.
    const QByteArray cid = ("sg_" + group).toUtf8();
    ASSERT_TRUE(alice.core->call("mark_conversation_message_as_read", cid.constData()).ok());
    EXPECT_EQ(groupConversation(*alice.core, group).value("groupAtType").toInt(), 0);
    ASSERT_TRUE(carol.core->call("set_conversation", cid.constData(), R"({"groupAtType":0})").ok());
    EXPECT_EQ(groupConversation(*carol.core, group).value("groupAtType").toInt(), 0);
    EXPECT_GT(groupConversation(*carol.core, group).value("unreadCount").toInt(), 0);

    // A mention caught up after being offline marks the conversation too.
    ASSERT_TRUE(carol.core->call("im_logout").ok());
    ASSERT_TRUE(bob.core->send(mention(*bob.core, "@carol later", R"(["carol"])"), {}, group).ok());
    carol.core->clearEvents();
    ASSERT_TRUE(carol.core->login(carol.id, carol.token).ok());
    ASSERT_TRUE(carol.core->waitEvent(26));
    EXPECT_EQ(groupConversation(*carol.core, group).value("groupAtType").toInt(), 1);
}

TEST_F(ReadMarksTest, ReadingOnAnotherDeviceClearsUnreadAfterCatchUp)
{
    signIn(alice);
    signIn(bob);
    const QString group = createTrio();
    ASSERT_TRUE(alice.core->send(mention(*alice.core, "@bob look", R"(["bob"])"), {}, group).ok());
    const QJsonObject last = alice.core->create("create_text_message", "two");
    ASSERT_TRUE(alice.core->send(last, {}, group).ok());
    ASSERT_TRUE(bob.core->waitEvent(32, withClientMsgId(last.value("clientMsgID").toString())));
    ASSERT_EQ(groupConversation(*bob.core, group).value("unreadCount").toInt(), 2); // the creation notice does not count
    ASSERT_EQ(groupConversation(*bob.core, group).value("groupAtType").toInt(), 1);
    ASSERT_TRUE(bob.core->call("im_logout").ok());

    // Bob reads the group on another device (carol's copy of the library, bob's account).
    QTemporaryDir other;
    ASSERT_TRUE(carol.core->init(server_.httpsBase() + "/im-api", server_.wssBase() + "/im-ws", other.path()));
    ASSERT_TRUE(carol.core->login(bob.id, bob.token).ok());
    ASSERT_TRUE(carol.core->waitEvent(26));
    ASSERT_TRUE(carol.core->call("mark_conversation_message_as_read", ("sg_" + group).toUtf8().constData()).ok());
    ASSERT_TRUE(carol.core->call("im_logout").ok());

    bob.core->clearEvents();
    ASSERT_TRUE(bob.core->login(bob.id, bob.token).ok());
    ASSERT_TRUE(bob.core->waitEvent(26));
    const QJsonObject conv = groupConversation(*bob.core, group);
    EXPECT_EQ(conv.value("unreadCount").toInt(), 0);
    EXPECT_EQ(conv.value("groupAtType").toInt(), 0);
    EXPECT_EQ(bob.core->call("get_total_unread_msg_count").data, "0");
    const auto changed = bob.core->waitEvent(30, [group](const QJsonValue& v) {
        return v.toArray().at(0).toObject().value("groupID").toString() == group;
    });
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->json().toArray().at(0).toObject().value("unreadCount").toInt(), 0);
}

} // namespace
} // namespace kesh::test
