// Listener events become the client's incoming listener calls.
#include "tests/imbinding/im_fixture.h"

using namespace kesh::test;

namespace {

// Follows an event from the core double through the bridge library's callback and the event loop
// to the client's channel handler, which appends it to delivered. A listener has to be set through
// a channel call first, since that hands the core the slot on which events are fired.
class ListenerEvents : public ImBindingTest {
protected:
    void SetUp() override
    {
        // The base class must run first: it resets the application binding and creates the new
        // one, and a handler registered before that would not belong to the binding under test.
        ImBindingTest::SetUp();
        listen();
    }

    // Fires one event on the slot handed to the function and waits until the
    // core's thread has called back and the port has delivered.
    void fire(const char* function, int code, std::optional<std::string> data)
    {
        // Order matters in these three steps. waitIdle() returns once the callback has run and
        // posted its message, and only then can settle() deliver it; the other way round, the
        // event loop could run dry before the message exists.
        fake.fireEvent(function, code, std::move(data));
        fake.waitIdle();
        settle();
    }

    static ValueMap map(std::initializer_list<ValueMap::Entry> entries) { return ValueMap(entries); }
    // Removes the call it returns, so the next check starts from an empty list. With nothing
    // delivered it records the failure and returns a default MethodCall, because takeFirst() on an
    // empty list is not allowed.
    MethodCall only()
    {
        EXPECT_EQ(delivered.size(), 1);
        return delivered.isEmpty() ? MethodCall{} : delivered.takeFirst();
    }
};

TEST_F(ListenerEvents, ConnectionEvents)
{
    // Sets the connection listener as well; the events below are fired on the slot this call gave
    // to init_sdk.
    EXPECT_EQ(call(QStringLiteral("imManager"), QStringLiteral("initSDK")), Value(true));
    fire("init_sdk", 0, "");
    fire("init_sdk", 1, "");
    fire("init_sdk", 3, "");
    fire("init_sdk", 4, "");
    // Stops the test if a call is missing, since the loop reads delivered by index. Comparing by
    // index also checks that events arrive in the order they were fired.
    ASSERT_EQ(delivered.size(), 4);
    const char* types[] = {"onConnecting", "onConnectSuccess", "onKickedOffline", "onUserTokenExpired"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(delivered[i].method, QStringLiteral("connectListener"));
        // The map holds nothing but the type: for these codes the event's text is not passed on.
        EXPECT_EQ(delivered[i].arguments, Value(map({{QStringLiteral("type"), types[i]}})));
    }
}

TEST_F(ListenerEvents, ConnectFailedCarriesTheCodeAndMessageButNoData)
{
    call(QStringLiteral("imManager"), QStringLiteral("initSDK"));
    fire("init_sdk", 2, R"({"errCode":7,"errMsg":"x"})");
    const MethodCall c = only();
    EXPECT_EQ(c.method, QStringLiteral("connectListener"));
    // The fields of the JSON are lifted to the top level next to the type, with no "data" entry as
    // other events have.
    EXPECT_EQ(c.arguments, Value(map({{QStringLiteral("type"), "onConnectFailed"},
                                      {QStringLiteral("errCode"), 7},
                                      {QStringLiteral("errMsg"), "x"}})));
    // Malformed JSON reads as an empty object; a fractional code is truncated.
    fire("init_sdk", 2, "not json");
    EXPECT_EQ(only().arguments, Value(map({{QStringLiteral("type"), "onConnectFailed"},
                                           {QStringLiteral("errCode"), 0},
                                           {QStringLiteral("errMsg"), ""}})));
    fire("init_sdk", 2, R"({"errCode":7.9,"errMsg":12})");
    // The two fields convert differently: 7.9 is cut to 7, and the number 12 becomes the text "12"
    // because errMsg is always text.
    EXPECT_EQ(only().arguments, Value(map({{QStringLiteral("type"), "onConnectFailed"},
                                           {QStringLiteral("errCode"), 7},
                                           {QStringLiteral("errMsg"), "12"}})));
    // A code beyond 2^53 keeps every digit.
    fire("init_sdk", 2, R"({"errCode":9007199254740993})");
    // 9007199254740993 is 2^53 + 1, which a double cannot represent; reading it as one would give
    // 9007199254740992. The missing errMsg reads as the empty text.
    EXPECT_EQ(only().arguments, Value(map({{QStringLiteral("type"), "onConnectFailed"},
                                           {QStringLiteral("errCode"), qint64(9007199254740993)},
                                           {QStringLiteral("errMsg"), ""}})));
    // A code that is not a number fails the handler: nothing is delivered.
    fire("init_sdk", 2, R"({"errCode":"7"})");
    // Unlike malformed JSON, which still yields a call with code 0, a code of the wrong type
    // suppresses the event. The list is empty here because only() took each earlier call.
    EXPECT_TRUE(delivered.isEmpty());
}

TEST_F(ListenerEvents, TokenInvalidPassesTheTextAndUnlistedCodesDeliverNothing)
{
    call(QStringLiteral("imManager"), QStringLiteral("initSDK"));
    // The data arrives as the same text the core sent, not as a parsed map, although it is JSON.
    fire("init_sdk", 57, "{\"reason\":1}");
    EXPECT_EQ(only().arguments,
              Value(map({{QStringLiteral("type"), "onUserTokenInvalid"}, {QStringLiteral("data"), "{\"reason\":1}"}})));
    // Code 5 does have a meaning, but on the group listener's slot; on the connection slot it is
    // ignored just like 99.
    fire("init_sdk", 5, "{}");
    fire("init_sdk", 99, "{}");
    EXPECT_TRUE(delivered.isEmpty());
}

TEST_F(ListenerEvents, ConversationEvents)
{
    call(QStringLiteral("conversationManager"), QStringLiteral("setConversationListener"));
    const char* fn = "set_conversation_listener";
    // Takes the delivered call and compares its data as a Value, so the type counts too: 42 must
    // arrive as an integer and not as the text "42".
    auto expectOne = [&](const char* type, const Value& data) {
        const MethodCall c = only();
        EXPECT_EQ(c.method, QStringLiteral("conversationListener"));
        EXPECT_EQ(c.arguments, Value(map({{QStringLiteral("type"), type}, {QStringLiteral("data"), data}}))) << type;
    };
    fire(fn, 25, R"({"reinstalled":true})");
    expectOne("onSyncServerStart", true);
    // Only a JSON true counts as true; the text "true" gives false, and so does an empty payload.
    // The event is delivered in each case.
    fire(fn, 25, R"({"reinstalled":"true"})");
    expectOne("onSyncServerStart", false);
    fire(fn, 25, "");
    expectOne("onSyncServerStart", false);
    fire(fn, 26, R"({"reinstalled":true})");
    expectOne("onSyncServerFinish", true);
    fire(fn, 27, R"({"progress":42})");
    expectOne("onSyncServerProgress", 42);
    // Unreadable JSON acts like an empty object, so progress falls back to 0. A progress that is
    // present but not a number is treated differently below: that event is dropped.
    fire(fn, 27, "garbage");
    expectOne("onSyncServerProgress", 0);
    fire(fn, 27, R"({"progress":"42"})"); // not a number: nothing
    EXPECT_TRUE(delivered.isEmpty());
    // An object without "reinstalled" gives false, so the failure event carries a flag and not the
    // text "{}".
    fire(fn, 28, "{}");
    expectOne("onSyncServerFailed", false);
    fire(fn, 29, "[{\"conversationID\":\"si_a_b\"}]");
    expectOne("onNewConversation", "[{\"conversationID\":\"si_a_b\"}]");
    fire(fn, 30, "[]");
    expectOne("onConversationChanged", "[]");
    // Here the payload is a bare number and not an object. Text that is no number becomes 0 and is
    // still delivered.
    fire(fn, 31, "12");
    expectOne("onTotalUnreadMessageCountChanged", 12);
    fire(fn, 31, "twelve");
    expectOne("onTotalUnreadMessageCountChanged", 0);
    fire(fn, 55, "{\"userID\":\"u\"}");
    expectOne("onConversationUserInputStatusChanged", "{\"userID\":\"u\"}");
    // Code 32 belongs to the advanced message listener, so it delivers nothing on the conversation
    // slot.
    fire(fn, 32, "{}");
    EXPECT_TRUE(delivered.isEmpty());
}

TEST_F(ListenerEvents, AdvancedMessageEventsCarryTheListenerId)
{
    // The ID given at registration is kept and returned with each event, which lets the client
    // find the listener that the event is meant for.
    call(QStringLiteral("messageManager"), QStringLiteral("setAdvancedMsgListener"), ValueMap{{QStringLiteral("id"), "L1"}});
    const char* fn = "set_advanced_msg_listener";
    struct Case {
        int code;
        const char* type;
        const char* key;
    };
    // The key under which the message text is stored depends on the code: a read receipt uses
    // "msgReceiptList", a revocation "messageRevoked", and the other four "message".
    const Case cases[] = {{32, "onRecvNewMessage", "message"},          {33, "onRecvC2CReadReceipt", "msgReceiptList"},
                          {35, "onNewRecvMessageRevoked", "messageRevoked"}, {39, "onRecvOfflineNewMessage", "message"},
                          {40, "onMsgDeleted", "message"},              {56, "onRecvOnlineOnlyMessage", "message"}};
    for (const Case& c : cases) {
        fire(fn, c.code, "{\"n\":1}");
        const MethodCall m = only();
        EXPECT_EQ(m.method, QStringLiteral("advancedMsgListener"));
        // Data is a map of the listener ID and the unparsed text. For code 33 that is {"id": "L1",
        // "msgReceiptList": "{\"n\":1}"}.
        EXPECT_EQ(m.arguments,
                  Value(map({{QStringLiteral("type"), c.type},
                             {QStringLiteral("data"), map({{QStringLiteral("id"), "L1"}, {QLatin1String(c.key), "{\"n\":1}"}})}})))
            << c.type;
    }
    // Code 34 lies between two delivered codes but has no event of its own, so nothing may arrive.
    fire(fn, 34, "{}");
    EXPECT_TRUE(delivered.isEmpty());
}

TEST_F(ListenerEvents, GroupFriendUserAndBusinessEventsPassTheText)
{
    // All four listeners are active at once, each on its own slot. As only() expects a single call
    // per event, an event that also reached a second listener would fail the test.
    call(QStringLiteral("groupManager"), QStringLiteral("setGroupListener"));
    call(QStringLiteral("friendshipManager"), QStringLiteral("setFriendListener"));
    call(QStringLiteral("userManager"), QStringLiteral("setUserListener"));
    call(QStringLiteral("messageManager"), QStringLiteral("setCustomBusinessListener"));
    struct Case {
        const char* function;
        int code;
        const char* listener;
        const char* type;
    };
    // Codes 5 to 15 belong to groups, 16 to 24 to friends, 43 and 44 to the user, and 45 to
    // business messages.
    const Case cases[] = {
        {"set_group_listener", 5, "groupListener", "onJoinedGroupAdded"},
        {"set_group_listener", 6, "groupListener", "onJoinedGroupDeleted"},
        {"set_group_listener", 7, "groupListener", "onGroupMemberAdded"},
        {"set_group_listener", 8, "groupListener", "onGroupMemberDeleted"},
        {"set_group_listener", 9, "groupListener", "onGroupApplicationAdded"},
        {"set_group_listener", 10, "groupListener", "onGroupApplicationDeleted"},
        {"set_group_listener", 11, "groupListener", "onGroupInfoChanged"},
        {"set_group_listener", 12, "groupListener", "onGroupDismissed"},
        {"set_group_listener", 13, "groupListener", "onGroupMemberInfoChanged"},
        {"set_group_listener", 14, "groupListener", "onGroupApplicationAccepted"},
        {"set_group_listener", 15, "groupListener", "onGroupApplicationRejected"},
        {"set_friend_listener", 16, "friendListener", "onFriendApplicationAdded"},
        {"set_friend_listener", 17, "friendListener", "onFriendApplicationDeleted"},
        {"set_friend_listener", 18, "friendListener", "onFriendApplicationAccepted"},
        {"set_friend_listener", 19, "friendListener", "onFriendApplicationRejected"},
        {"set_friend_listener", 20, "friendListener", "onFriendAdded"},
        {"set_friend_listener", 21, "friendListener", "onFriendDeleted"},
        {"set_friend_listener", 22, "friendListener", "onFriendInfoChanged"},
        {"set_friend_listener", 23, "friendListener", "onBlackAdded"},
        {"set_friend_listener", 24, "friendListener", "onBlackDeleted"},
        {"set_user_listener", 43, "userListener", "onSelfInfoUpdated"},
        {"set_user_listener", 44, "userListener", "onUserStatusChanged"},
        {"set_custom_business_listener", 45, "customBusinessListener", "onRecvCustomBusinessMessage"},
    };
    for (const Case& c : cases) {
        fire(c.function, c.code, "{\"k\":\"v\"}");
        const MethodCall m = only();
        EXPECT_EQ(m.method, QLatin1String(c.listener)) << c.type;
        EXPECT_EQ(m.arguments, Value(map({{QStringLiteral("type"), c.type}, {QStringLiteral("data"), "{\"k\":\"v\"}"}})))
            << c.type;
    }
    // Codes of another kind deliver nothing on these slots.
    fire("set_group_listener", 16, "{}");
    // The codes in these four lines are valid in the table above, but for a different function.
    // The slot decides which codes are understood, not the code alone.
    fire("set_friend_listener", 5, "{}");
    fire("set_user_listener", 45, "{}");
    fire("set_custom_business_listener", 43, "{}");
    EXPECT_TRUE(delivered.isEmpty());
}

TEST_F(ListenerEvents, SendProgressNamesTheMessage)
{
    // The last list holds the progress values the double reports before it answers, here 10 and
    // then 60.
    fake.setReply("send_message", {fake_openim::Answer::Async, 0, "", std::string("{\"sent\":true}"), false, {10, 60}});
    const ValueMap message{{QStringLiteral("clientMsgID"), "c1"}, {QStringLiteral("contentType"), 101}};
    // The reply is the core's final text; the progress values do not show up in it but arrive as
    // separate listener calls.
    EXPECT_EQ(call(QStringLiteral("messageManager"), QStringLiteral("sendMessage"),
                   ValueMap{{QStringLiteral("message"), message}, {QStringLiteral("userID"), "u2"}}),
              Value("{\"sent\":true}"));
    // Awaiting the reply does not guarantee that the progress calls have been handled, so the
    // event loop runs a little longer.
    settle();
    ASSERT_EQ(delivered.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(delivered[i].method, QStringLiteral("msgSendProgressListener"));
        // The core reports a bare percentage. The client message ID is added from the "message"
        // argument of the call, so that the client can tell several sends apart.
        EXPECT_EQ(delivered[i].arguments,
                  Value(map({{QStringLiteral("type"), "onProgress"},
                             {QStringLiteral("data"),
                              map({{QStringLiteral("clientMsgID"), "c1"}, {QStringLiteral("progress"), i == 0 ? 10 : 60}})}})));
    }
}

TEST_F(ListenerEvents, SendProgressWithoutClientMsgIDGivesNull)
{
    fake.setReply("send_message_not_oss", {fake_openim::Answer::Async, 0, "", std::string("{}"), false, {33}});
    call(QStringLiteral("messageManager"), QStringLiteral("sendMessageNotOss"),
         ValueMap{{QStringLiteral("message"), ValueMap{{QStringLiteral("contentType"), 101}}}});
    settle();
    ASSERT_EQ(delivered.size(), 1);
    // The key stays in the map with a null value; it is neither left out nor replaced by the empty
    // text.
    EXPECT_EQ(delivered[0].arguments,
              Value(map({{QStringLiteral("type"), "onProgress"},
                         {QStringLiteral("data"), map({{QStringLiteral("clientMsgID"), Value()}, {QStringLiteral("progress"), 33}})}})));
}

TEST_F(ListenerEvents, OnlyUploadProgressReachesTheClient)
{
    // Hands the upload listener to the core, without which the events below would have no slot to
    // go to.
    EXPECT_EQ(call(QStringLiteral("imManager"), QStringLiteral("uploadFile"), ValueMap{{QStringLiteral("id"), "u"}}).type(),
              Value::Type::String);
    // Runs through 0 to 59, which covers all the codes the other listeners use in these tests. The
    // events are fired directly and not through fire(), so one wait at the end serves them all.
    for (int code = 0; code < 60; ++code)
        fake.fireEvent("upload_file", code, "{\"progress\":1}");
    fake.fireEvent("upload_file", 101, "{\"id\":\"u\",\"url\":\"https://s/f\"}");
    fake.fireEvent("upload_file", 100, "{\"id\":\"u\",\"fileSize\":400,\"streamSize\":100,\"storageSize\":80}");
    fake.fireEvent("upload_file", 100, "{\"id\":\"u\",\"fileSize\":\"big\"}"); // malformed: dropped
    fake.waitIdle();
    settle();
    // One call out of 63 events: the 60 low codes, the completion with code 101 and the malformed
    // progress all leave no trace.
    ASSERT_EQ(delivered.size(), 1);
    EXPECT_EQ(delivered[0].method, QStringLiteral("uploadFileListener"));
    // Unlike group or friend events, the payload is parsed: the sizes arrive as integers in a map
    // and not as JSON text.
    EXPECT_EQ(delivered[0].arguments,
              Value(map({{QStringLiteral("type"), "uploadProgress"},
                         {QStringLiteral("data"), map({{QStringLiteral("id"), "u"},
                                                       {QStringLiteral("fileSize"), 400},
                                                       {QStringLiteral("streamSize"), 100},
                                                       {QStringLiteral("storageSize"), 80}})}})));
}

TEST_F(ListenerEvents, SlotsFollowTheOrderOfFirstUse)
{
    // The start-up order of Im: conn 0, conversation 1, advancedMsg 2,
    // customBusiness 3, friend 4, group 5, user 6, upload 7.
    call(QStringLiteral("imManager"), QStringLiteral("initSDK"));
    call(QStringLiteral("conversationManager"), QStringLiteral("setConversationListener"));
    call(QStringLiteral("messageManager"), QStringLiteral("setAdvancedMsgListener"));
    call(QStringLiteral("messageManager"), QStringLiteral("setCustomBusinessListener"));
    call(QStringLiteral("friendshipManager"), QStringLiteral("setFriendListener"));
    call(QStringLiteral("groupManager"), QStringLiteral("setGroupListener"));
    call(QStringLiteral("userManager"), QStringLiteral("setUserListener"));
    call(QStringLiteral("imManager"), QStringLiteral("uploadFile"));
    const char* functions[] = {"init_sdk", "set_conversation_listener", "set_advanced_msg_listener",
                               "set_custom_business_listener", "set_friend_listener", "set_group_listener",
                               "set_user_listener", "upload_file"};
    // The callback the core holds is compared by address with the library's numbered export. This
    // works because the fixture opens the bridge by the same path as the binding, and the loader
    // then shares one copy of the library.
    for (int slot = 0; slot < 8; ++slot)
        EXPECT_EQ(fake.listener(functions[slot]), bridgeLib.eventCb(slot)) << functions[slot];
    const char* kinds[] = {"conn", "conversation", "advancedMsg", "customBusiness", "friend", "group", "user"};
    // Stops at seven because the upload listener is not registered under a kind name; it is
    // checked through its own accessor below.
    for (int slot = 0; slot < 7; ++slot)
        EXPECT_EQ(bridge().registered(QLatin1String(kinds[slot])), bridgeLib.eventCb(slot));
    EXPECT_EQ(bridge().uploadListener(), bridgeLib.eventCb(7));
    // Seven named kinds and the upload listener make eight, which is as many as there are slots.
    EXPECT_EQ(native().listenerCount(), 8);
}

TEST_F(ListenerEvents, ANinthListenerKindFailsWithTooManyListeners)
{
    // Uses up all eight slots directly, with handlers that do nothing, so that the next listener
    // set through the channel is the ninth.
    for (int i = 0; i < 8; ++i)
        native().listener([](qint64, const QString&) {});
    const auto e = failure(QStringLiteral("userManager"), QStringLiteral("setUserListener"));
    EXPECT_EQ(e.code, QStringLiteral("desktop"));
    EXPECT_EQ(e.message, QStringLiteral("too many listeners"));
    // The failure comes before the core is called, and the kind is not recorded either; otherwise
    // the bridge would seem to have a listener that the core never received.
    EXPECT_TRUE(fake.calls("set_user_listener").empty());
    EXPECT_EQ(bridge().registered(QStringLiteral("user")), nullptr);
}

TEST_F(ListenerEvents, EventsBeforeTheClientHandlerAreLost)
{
    // Removes the handler that SetUp() installed, to stand for a client that has not registered
    // one yet.
    channel().setMethodCallHandler({});
    call(QStringLiteral("userManager"), QStringLiteral("setUserListener"));
    fire("set_user_listener", 43, "{}");
    EXPECT_TRUE(delivered.isEmpty());
    listen();
    fire("set_user_listener", 43, "{}");
    // One and not two: the first event was not kept for later, so a client has to register its
    // handler before it sets listeners.
    EXPECT_EQ(delivered.size(), 1);
}

} // namespace
