// Im's listeners over the core double: connection and conversation events,
// received and online-only messages, typing, merged joins and the business
// notices with their envelopes and dispatch order.
#include "tests/im/im_service_fixture.h"

#include "src/im/late_sync.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace kesh;
using namespace kesh::test;
using kesh::im::ConnState;
namespace msg = kesh::im::msg;

namespace {

// Starts each case with u1 signed in and ready, and feeds it events as the core would send them:
// by the name of the function that registered the listener, an event number and a JSON text.
class ImEvents : public ImServiceTest {
protected:
    // Passed to the listen() calls of the cases. As a member of the derived class it is destroyed
    // before the members of the base fixture.
    QObject context;

    void SetUp() override
    {
        ImServiceTest::SetUp();
        remember("u1");
        start();
        connectNow();
        // A fatal failure in SetUp makes the test framework skip the body, so no case runs without
        // a ready service.
        ASSERT_TRUE(im->ready());
    }

    void notice(const QString& text) { fake.fireEvent("set_custom_business_listener", 45, text.toStdString()); }
    // New and online-only messages go through the same listener and differ only in the event
    // number, 32 here and 56 below.
    void newMessage(const QString& json) { fake.fireEvent("set_advanced_msg_listener", 32, json.toStdString()); }
    void onlineOnly(const QString& json) { fake.fireEvent("set_advanced_msg_listener", 56, json.toStdString()); }

    // Builds a typing message whose "data" is JSON text inside the JSON. Receiver and group are
    // always filled in, and the session type decides which one counts: from u2, type 1 belongs to
    // "si_u1_u2" and type 3 to "sg_g1". Without an action the field is left out, and the indicator
    // then reads "typing".
    static QString typingJson(const QString& sender, const QString& action = {}, int sessionType = 1)
    {
        const QString data = action.isEmpty() ? QStringLiteral(R"({"type":"kesh.typing"})")
                                              : QStringLiteral(R"({"type":"kesh.typing","action":"%1"})").arg(action);
        return QString::fromUtf8(QJsonDocument(QJsonObject{{"clientMsgID", "t-" + sender},
                                                           {"sendID", sender},
                                                           {"recvID", "u1"},
                                                           {"groupID", "g1"},
                                                           {"senderNickname", "N" + sender},
                                                           {"sessionType", sessionType},
                                                           {"contentType", 110},
                                                           {"customElem", QJsonObject{{"data", data}}}})
                                     .toJson(QJsonDocument::Compact));
    }
};

} // namespace

TEST_F(ImEvents, ConnectionAndConversationEvents)
{
    fake.fireEvent("init_sdk", 0, "");
    // Events are handled some time after they are fired, so each state is waited for before the
    // next event follows; otherwise a state could be passed over unseen.
    ASSERT_TRUE(waitFor([&] { return im->conn() == ConnState::connecting; }));
    EXPECT_FALSE(im->online()());
    fake.fireEvent("init_sdk", 2, R"({"errCode":10001,"errMsg":"net"})");
    ASSERT_TRUE(waitFor([&] { return im->conn() == ConnState::failed; }));
    fake.fireEvent("init_sdk", 1, "");
    ASSERT_TRUE(waitFor([&] { return im->conn() == ConnState::connected; }));
    EXPECT_TRUE(im->online()());
    EXPECT_EQ(im->lateSync().pending(), true);
    fake.fireEvent("set_conversation_listener", 25, "");
    ASSERT_TRUE(waitFor([&] { return im->conn() == ConnState::syncing; }));
    // Syncing still counts as online, unlike connecting.
    EXPECT_TRUE(im->online()());

    fake.fireEvent("set_conversation_listener", 30,
                   R"([{"conversationID":"a","latestMsgSendTime":5,"unreadCount":1},
                       {"conversationID":"b","latestMsgSendTime":9}])");
    ASSERT_TRUE(waitFor([&] { return im->conversations().size() == 2; }));
    // The newest conversation comes first: b with time 9 before a with time 5.
    EXPECT_EQ(im->conversations()[0].conversationID, QStringLiteral("b"));
    fake.fireEvent("set_conversation_listener", 29, R"([{"conversationID":"a","latestMsgSendTime":20}])");
    // The new time 20 lifts a above b. The entry is updated in place and not added again, so the
    // count stays at 2.
    ASSERT_TRUE(waitFor([&] { return im->conversations()[0].conversationID == QStringLiteral("a"); }));
    EXPECT_EQ(im->conversations().size(), 2);

    fake.fireEvent("set_conversation_listener", 31, "7");
    ASSERT_TRUE(waitFor([&] { return im->unreadTotal() == 7; }));
    EXPECT_EQ(timers.armedCount(2000), 1);  // the unread fix-up follows
}

TEST_F(ImEvents, TypingIsShownNotPublishedAndEndsWithAMessageOfItsSender)
{
    int published = 0;
    im->newMessages.listen(&context, [&](const openim::Message&) { ++published; });
    // As an online-only message and as a normal new message alike.
    onlineOnly(typingJson("u2", "record_voice"));
    // The conversation's id is made from both users of a one-to-one chat, here the receiver u1 and
    // the sender u2.
    ASSERT_TRUE(waitFor([&] { return im->typing.of("si_u1_u2").has_value(); }));
    EXPECT_EQ(im->typing.of("si_u1_u2")->action, "record_voice");
    newMessage(typingJson("u3", "", 3));
    ASSERT_TRUE(waitFor([&] { return im->typing.of("sg_g1").has_value(); }));
    EXPECT_EQ(im->typing.of("sg_g1")->action, "typing");
    EXPECT_TRUE(im->typing.of("sg_g1")->inGroup);
    EXPECT_EQ(im->typing.of("sg_g1")->nickname, "Nu3");
    EXPECT_EQ(published, 0);

    // Own typing and typing without a sender change nothing.
    onlineOnly(typingJson("u1"));
    onlineOnly(typingJson(""));
    // An ignored event leaves nothing to wait for, so the case lets the loop and the core run dry
    // before it goes on.
    settle();
    fake.waitIdle();
    settle();

    // Another member's message leaves the group indicator; the sender's ends it.
    newMessage(R"({"clientMsgID":"m1","sendID":"u4","groupID":"g1","sessionType":3,"contentType":101})");
    // The published message proves that the event was handled, so the indicator checked next has
    // really survived it.
    ASSERT_TRUE(waitFor([&] { return published == 1; }));
    EXPECT_TRUE(im->typing.of("sg_g1").has_value());
    newMessage(R"({"clientMsgID":"m2","sendID":"u3","groupID":"g1","sessionType":3,"contentType":101})");
    ASSERT_TRUE(waitFor([&] { return published == 2; }));
    EXPECT_FALSE(im->typing.of("sg_g1").has_value());
    // Own typing would have appeared under this id, since u1 is both sender and receiver in that
    // message.
    EXPECT_FALSE(im->typing.of("si_u1_u1").has_value());
}

TEST_F(ImEvents, ACancelEndsOnlyItsSendersTyping)
{
    onlineOnly(typingJson("u3", "", 3));
    ASSERT_TRUE(waitFor([&] { return im->typing.of("sg_g1").has_value(); }));
    // Another member's cancel leaves it; the typist's own ends it.
    onlineOnly(typingJson("u4", "cancel", 3));
    // A cancel that must change nothing gives no sign of its own; checking at once could pass
    // before it was even handled.
    settle();
    fake.waitIdle();
    settle();
    EXPECT_TRUE(im->typing.of("sg_g1").has_value());
    onlineOnly(typingJson("u3", "cancel", 3));
    EXPECT_TRUE(waitFor([&] { return !im->typing.of("sg_g1").has_value(); }));
}

TEST_F(ImEvents, AMergedJoinAnnouncesItsGroupTwice)
{
    QStringList changed;
    im->groupChanged.listen(&context, [&](const QString& g) { changed << g; });
    newMessage(QStringLiteral(
        R"({"clientMsgID":"n1","sessionType":3,"groupID":"g7","contentType":1510,"notificationElem":{"detail":"{\"renkaTotal\":3,\"group\":{\"groupID\":\"g7\"}}"}})"));
    // Other work may also arm a shot of 2000 ms, such as the unread fix-up, so that count is only
    // a lower bound, while the 6000 ms shot must be the only one.
    ASSERT_TRUE(waitFor([&] { return timers.armedCount(2000) >= 1 && timers.armedCount(6000) == 1; }));
    EXPECT_TRUE(changed.isEmpty());
    // The shots are fired by hand, so the longer one can go first. Nothing is announced on
    // arrival, and each delay then announces g7 once.
    timers.fire(6000);
    EXPECT_EQ(changed, QStringList{"g7"});
    EXPECT_GE(timers.fire(2000), 1);
    EXPECT_EQ(changed, (QStringList{"g7", "g7"}));
}

TEST_F(ImEvents, NoticesAreDispatchedByKindInOrder)
{
    const QString device = store->deviceID();
    QList<msg::DeleteNotice> deleted;
    QList<msg::EditNotice> edited;
    QList<qint64> tickAtEdit;
    QStringList moments;
    QList<QJsonObject> callData, gcallData;
    int pairsLoads = 0;
    im->deletedMessages.listen(&context, [&](const msg::DeleteNotice& d) { deleted << d; });
    // Records the tick inside the listener, because a look at it after the fact could not show
    // which of the two came first.
    im->editNotices.listen(&context, [&](const msg::EditNotice& e) {
        edited << e;
        tickAtEdit << im->editsTick();
    });
    im->momentsNotices.listen(&context, [&](const QString& k) { moments << k; });
    im->hooks.callNotice = [&](const QJsonObject& d) { callData << d; };
    im->hooks.gcallNotice = [&](const QJsonObject& d) { gcallData << d; };
    im->hooks.pairsLoad = [&] { ++pairsLoads; };

    const QString edit = R"({"key":"renka.edit","data":{"conversationID":"c","clientMsgID":"m","text":"new"}})";
    const QString editDataAsText =
        R"({"key":"renka.edit","data":"{\"conversationID\":\"c\",\"clientMsgID\":\"m2\",\"text\":\"t2\"}"})";
    // Makes a JSON string that itself holds the whole notice. QJsonDocument takes only an array or
    // object at the top, so the text is wrapped in an array and the two brackets are cut off
    // again.
    const QString encodedTwice =
        QString::fromUtf8(QJsonDocument(QJsonArray{edit}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    // Good notices are mixed with ones that must be dropped without stopping the rest: an empty
    // callID or kind, a sequence number given as text, an edit whose text is a number, an unknown
    // key, and input that is no JSON object. Data may be an object or JSON text, and a numeric
    // callID is accepted.
    const QStringList inputs{
        R"({"key":"renka.session","data":{"deviceIDs":["other",5]}})",
        R"({"key":"kesh.call","data":{"callID":"c1","kind":"voice"}})",
        R"({"key":"kesh.call","data":{"callID":""}})",
        R"({"key":"kesh.gcall","data":"{\"callID\":7}"})",
        R"({"key":"renka.delete","data":{"conversationID":"c","seqs":[3,4,4]}})",
        R"({"key":"renka.delete","data":{"conversationID":"c","seqs":[3,"4"]}})",
        R"({"key":"renka.pairs"})",
        R"({"key":"renka.moments","data":{"kind":"like"}})",
        R"({"key":"renka.moments","data":{"kind":""}})",
        edit,
        editDataAsText,
        encodedTwice,
        R"({"key":"renka.edit","data":{"conversationID":"c","clientMsgID":"m","text":1}})",
        R"({"key":"unknown"})",
        "not json",
        "[1,2]",
    };
    for (const QString& n : inputs)
        notice(n);
    // The third edit is the last input with an effect. The four after it leave no trace, so the
    // settle that follows gives them time to do harm.
    ASSERT_TRUE(waitFor([&] { return edited.size() == 3; }));
    settle();

    // The first input named only other devices, so it must not have signed this one out.
    EXPECT_TRUE(im->signedIn());
    ASSERT_EQ(callData.size(), 1);
    EXPECT_EQ(callData[0].value("callID").toString(), "c1");
    ASSERT_EQ(gcallData.size(), 1);
    ASSERT_EQ(deleted.size(), 1);
    // The repeated 4 is stored once. The notice with "4" as text is dropped whole; its valid 3 is
    // not used either.
    EXPECT_EQ(deleted[0].seqs, (QSet<qint64>{3, 4}));
    EXPECT_EQ(pairsLoads, 1);
    EXPECT_EQ(moments, QStringList{"like"});
    // The first and third edits both concern message m, yet the tick rose for each: it counts
    // edits, not messages.
    EXPECT_EQ(edited[0], (msg::EditNotice{"c", "m", "new"}));
    EXPECT_EQ(edited[1].clientMsgID, "m2");
    // The edit is stored and the tick raised before the notice is published.
    EXPECT_EQ(tickAtEdit, (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(im->edits.value("m2"), "t2");

    // A session notice naming this device, wrapped in "detail", signs out.
    const QString inner = QString::fromUtf8(
        QJsonDocument(QJsonObject{{"key", "renka.session"}, {"data", QJsonObject{{"deviceIDs", QJsonArray{device}}}}})
            .toJson(QJsonDocument::Compact));
    // Sent last, because the sign-out ends the session that the earlier checks depend on.
    notice(QString::fromUtf8(QJsonDocument(QJsonObject{{"detail", inner}}).toJson(QJsonDocument::Compact)));
    ASSERT_TRUE(waitFor([&] { return !signedOut.isEmpty(); }));
    EXPECT_EQ(signedOut[0], kesh::t("im.app.loggedOutElsewhere"));
}

TEST_F(ImEvents, ClearAtMarkOnlyWhenMarked)
{
    // A missing mark and a mark of 0 are treated alike, and neither reaches the core.
    await(im->clearAtMark(openim::ConversationInfo::fromJsonText(R"({"conversationID":"a"})")));
    await(im->clearAtMark(openim::ConversationInfo::fromJsonText(R"({"conversationID":"a","groupAtType":0})")));
    EXPECT_EQ(calls("set_conversation"), 0);
    // The core refuses this call, and the await below must still end normally.
    reply("set_conversation", "", 10002, "fails, ignored");
    await(im->clearAtMark(openim::ConversationInfo::fromJsonText(R"({"conversationID":"b","groupAtType":1})")));
    ASSERT_EQ(calls("set_conversation"), 1);
    // The fourth argument carries the changed fields as JSON text.
    EXPECT_NE(fake.calls("set_conversation")[0].args[3].text.find("groupAtType"), std::string::npos);
}

TEST_F(ImEvents, ContactAndGroupEvents)
{
    QStringList groups;
    im->groupChanged.listen(&context, [&](const QString& g) { groups << g; });
    // Compared against this starting value, because signing in may already have raised the tick.
    const qint64 tick = im->contactsTick();
    fake.fireEvent("set_group_listener", 5, R"({"groupID":"g1"})"); // joined group added
    fake.fireEvent("set_group_listener", 7, R"({"userID":"u2"})"); // member added, no group id
    ASSERT_TRUE(waitFor([&] { return groups.size() == 2; }));
    // An event without a group id is still announced, with an empty id.
    EXPECT_EQ(groups, (QStringList{"g1", ""}));
    // Both events announce a group, but together they raise the contacts tick only once.
    EXPECT_EQ(im->contactsTick(), tick + 1);
}
