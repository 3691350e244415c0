// A group's settings as an ordinary member meets them in the chat: the
// history a newcomer finds and pinning for everyone. Alice signed in against
// the in-process development server; bob owns the group from a peer process.
#include "tests/ui_chat_page/chat_page_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRadioButton>

#include "src/ui/chat/chat_pins.h"
#include "src/ui/message/pin_scope.h"

namespace kesh::test {
namespace {

class GroupChatStack : public ChatPageUser {
protected:
    // bob's new group; alice in it only when withAlice.
    QString bobsGroup(const char* name, bool withAlice)
    {
        const QString members = withAlice ? QString("[\"%1\"]").arg(kStackAlice) : QString("[]");
        const PeerResult made =
            bob->call("create_group", {QString(R"({"groupInfo":{"groupName":"%1"},"memberUserIDs":%2})").arg(name, members)});
        EXPECT_TRUE(made.ok()) << made.message.toStdString();
        return made.json().toObject().value("groupID").toString();
    }

    // bob switches one of his group's flags through the group settings.
    void bobSets(const QString& gid, const char* path, const char* key, bool on)
    {
        const api::HttpResponse r = bizAs(kStackBob, "PUT", "/groups/" + gid + "/" + path, {{key, on}});
        EXPECT_EQ(r.status, 200) << r.body.toStdString();
    }

    // The group's conversation once alice's device knows it.
    openim::ConversationInfo groupChatOnceKnown(const QString& gid)
    {
        openim::ConversationInfo c;
        const bool known = QTest::qWaitFor([&] {
            try {
                c = await(im->conversationFor(gid, std::nullopt), 10000);
            } catch (const std::exception&) {
                return false;
            }
            return true;
        }, 30000);
        EXPECT_TRUE(known) << "no conversation for " << gid.toStdString();
        return c;
    }
};

// Alice joins bob's group after he wrote in it: she finds his earlier message
// while the group shows its history to newcomers, and only what came after
// her join once he hides it.
TEST_F(GroupChatStack, ANewcomerFindsTheEarlierMessagesUnlessTheHistoryIsHidden)
{
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "hidden" : "shown");
        const QString gid = bobsGroup(hidden ? "Closed book" : "Open book", false);
        ASSERT_FALSE(gid.isEmpty());
        if (hidden)
            bobSets(gid, "history", "hidden", true);
        const QString before = bob->sendText(QStringLiteral("written before alice came"), QString(), gid);
        ASSERT_TRUE(bob->call("invite_user_to_group", {gid, QString(), QString("[\"%1\"]").arg(kStackAlice)}).ok());
        const openim::ConversationInfo conv = groupChatOnceKnown(gid);
        ASSERT_TRUE(conv.conversationID.has_value());
        const QString after = bob->sendText(QStringLiteral("written after alice came"), QString(), gid);
        const QString cid = conv.conversationID.value_or(QString());
        ASSERT_TRUE(QTest::qWaitFor([&] { return aliceHistory(cid).contains(after); }, 30000));

        ui::chat::ChatPage& page = openChat(conv);
        ASSERT_TRUE(drawn(page, after));
        if (hidden) {
            EXPECT_FALSE(drawnIds(page).contains(before));
            EXPECT_FALSE(aliceHistory(cid).contains(before));
        } else {
            EXPECT_TRUE(drawn(page, before));
        }
    }
}

// An ordinary member pins for everyone only while the group lets members pin:
// the scope dialog offers it, the server keeps it, bob sees it.
TEST_F(GroupChatStack, AMemberPinsForEveryoneOnlyWhereMembersMayPin)
{
    for (const bool membersPin : {false, true}) {
        SCOPED_TRACE(membersPin ? "members pin" : "staff pin");
        const QString gid = bobsGroup(membersPin ? "Pinboard" : "Noticeboard", true);
        ASSERT_FALSE(gid.isEmpty());
        if (membersPin)
            bobSets(gid, "pin-setting", "membersPin", true);
        const openim::ConversationInfo conv = groupChatOnceKnown(gid);
        ASSERT_TRUE(conv.conversationID.has_value());
        const QString id = bob->sendText(QStringLiteral("meet at the gate"), QString(), gid);
        ui::chat::ChatPage& page = openChat(conv);
        ASSERT_TRUE(drawn(page, id));
        ui::chat::ChatPins& pins = page.wiring().extras()->pins();
        ASSERT_TRUE(QTest::qWaitFor([&] { return pins.canPinAll().has_value(); }, 20000));
        EXPECT_EQ(*pins.canPinAll(), membersPin);

        ASSERT_TRUE(choose(page, id, QStringLiteral("pin")));
        ui::message::PinScopeDialog* scope = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (scope = page.window()->findChild<ui::message::PinScopeDialog*>()) && scope->isVisible(); }, 5000));
        ASSERT_NE(scope->forAll(), nullptr);
        EXPECT_EQ(scope->forAll()->isEnabled(), membersPin);
        (membersPin ? scope->forAll() : scope->forMe())->click();
        scope->accept();
        ASSERT_TRUE(QTest::qWaitFor([&] { return pins.pinnedIDs().contains(id); }, 20000));

        // What bob's side of the server holds: a pin for everyone, or none (alice's own pin is hers).
        const api::HttpResponse r =
            bizAs(kStackBob, "POST", "/msgs/pins/query",
                  QJsonObject{{"conversationID", conv.conversationID.value_or(QString())}, {"version", ""}});
        ASSERT_EQ(r.status, 200) << r.body.toStdString();
        const QJsonArray held = QJsonDocument::fromJson(r.body).object().value("pins").toArray();
        if (membersPin) {
            ASSERT_EQ(held.size(), 1);
            EXPECT_EQ(held[0].toObject().value("clientMsgID").toString(), id);
            EXPECT_TRUE(held[0].toObject().value("forAll").toBool());
        } else {
            EXPECT_TRUE(held.isEmpty());
        }
        nav.reset();
    }
}

} // namespace
} // namespace kesh::test
