// The in-process IM channel (DesktopIMBinding, the bridging
// messenger and OpenIMChannelBridge's special cases).
#include "tests/imbinding/im_fixture.h"

#include "src/desktop/openim/openim_error.h"

using namespace kesh::test;
using kesh::desktop::DesktopIMBinding;
using kesh::rt::MissingPluginException;

namespace {

// Adds nothing to ImBindingTest but a suite name. The tests send calls through the client end of
// the channel and then compare the reply with what the double recorded.
class ChannelBridge : public ImBindingTest {};

TEST_F(ChannelBridge, TheBindingIsTheApplicationsBindingAndItsMessengerTheDefault)
{
    EXPECT_EQ(kesh::rt::AppBinding::instance(), binding);
    EXPECT_EQ(binding->defaultMessenger(), binding->messenger());
    // The bridging messenger wraps the platform messenger: what the bridge does not take goes on
    // to that inner one.
    EXPECT_EQ(binding->messenger()->inner(), kesh::rt::Engine::instance().platformMessenger());
    EXPECT_NE(binding->messenger()->bridge(), nullptr);
    // A second call returns the same binding and opens nothing again.
    auto* bridgeBefore = binding->messenger()->bridge();
    // Compares addresses, so an equal but newly made binding would fail. The bridge is compared as
    // well, since a new one would lose the listener slots and the initialised state.
    EXPECT_EQ(&DesktopIMBinding::ensureInitialized(QStringLiteral(KESH_BRIDGE_PATH), QStringLiteral(FAKE_OPENIM_PATH)),
              binding);
    EXPECT_EQ(binding->messenger()->bridge(), bridgeBefore);
}

// Two ends of one channel: the host end answers through the host messenger, while the application
// end uses the default messenger, which is the bridging one.
TEST_F(ChannelBridge, OtherChannelsPassThroughUnchanged)
{
    kesh::rt::MethodChannel host(QStringLiteral("kesh/desktop"), kesh::rt::Engine::instance().hostMessenger());
    QList<MethodCall> seen;
    host.setMethodCallHandler([&](MethodCall c) -> QCoro::Task<Value> {
        seen << c;
        co_return Value("from host");
    });
    kesh::rt::MethodChannel app(QStringLiteral("kesh/desktop"));
    // Looks just like an IM call on purpose, with a known manager and method. Only the channel
    // name may decide the routing, so the core must see nothing.
    const ValueMap arguments{{QStringLiteral("message"), ValueMap{}}, {QStringLiteral("ManagerName"), "messageManager"}};
    EXPECT_EQ(await(app.invokeMethod(QStringLiteral("sendMessage"), arguments)), Value("from host"));
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].method, QStringLiteral("sendMessage"));
    EXPECT_EQ(seen[0].arguments, Value(arguments));
    EXPECT_TRUE(fake.calls().empty());
    // The handler holds a reference to the local list, so it has to be removed before the test
    // returns.
    host.setMethodCallHandler({});
}

// The bridge takes calls that leave the client; messages in the other direction, from the host to
// the client, must still pass through the bridging messenger.
TEST_F(ChannelBridge, HostMessagesStillReachTheClientHandler)
{
    listen();
    kesh::rt::MethodChannel host(channelName(), kesh::rt::Engine::instance().hostMessenger());
    await(host.invokeMethod(QStringLiteral("connectListener"), ValueMap{{QStringLiteral("type"), "onConnecting"}}));
    ASSERT_EQ(delivered.size(), 1);
    EXPECT_EQ(delivered[0].method, QStringLiteral("connectListener"));
}

// An empty reply means that nobody handled the message. The method channel turns it into
// MissingPluginException, which is why the raw calls look at the reply and call() expects a throw.
TEST_F(ChannelBridge, NoManagerNameIsNotSupported)
{
    EXPECT_FALSE(rawCall(QStringLiteral("getAllConversationList"), ValueMap{}).has_value());
    EXPECT_FALSE(rawCall(QStringLiteral("sendMessage"), ValueMap{{QStringLiteral("message"), ValueMap{}}}).has_value());
    EXPECT_FALSE(rawCall(QStringLiteral("initSDK"), Value()).has_value());
    EXPECT_THROW(call({}, QStringLiteral("sendMessageNotOss")), MissingPluginException);
    EXPECT_TRUE(fake.calls().empty());
}

// Calls are found by manager and method together. Neither a known manager with an unknown method
// nor a known method under the wrong manager may reach the core.
TEST_F(ChannelBridge, AnUnknownMethodOfAKnownManagerIsNotSupported)
{
    EXPECT_FALSE(rawCall(QStringLiteral("setListenerForService"), ValueMap{{QStringLiteral("ManagerName"), "imManager"}})
                     .has_value());
    try {
        call(QStringLiteral("groupManager"), QStringLiteral("getGroupMemberListMap"));
        FAIL();
    } catch (const MissingPluginException& e) {
        // The exception text has to name the method, so that a log shows which call was not
        // served.
        EXPECT_NE(std::string(e.what()).find("getGroupMemberListMap"), std::string::npos);
    }
    // A method of another manager is not found under this one.
    EXPECT_THROW(call(QStringLiteral("userManager"), QStringLiteral("sendMessage")), MissingPluginException);
    EXPECT_TRUE(fake.calls().empty());
}

// A list cannot carry a manager name. It is answered with the code \"desktop\", which sets a
// failure of the desktop side apart from a core error with its decimal code.
TEST_F(ChannelBridge, ArgumentsThatAreNotAMapFailTheDesktopWay)
{
    try {
        await(channel().invokeMethod(QStringLiteral("login"), ValueList{1, 2}));
        FAIL();
    } catch (const kesh::rt::PlatformException& e) {
        EXPECT_EQ(e.code, QStringLiteral("desktop"));
        EXPECT_TRUE(e.details.isNull());
    }
    // A null argument is an empty map (and so has no manager).
    EXPECT_THROW(await(channel().invokeMethod(QStringLiteral("login"), Value())), MissingPluginException);
}

TEST_F(ChannelBridge, ACoreErrorIsAnErrorEnvelopeWithTheDecimalCode)
{
    // The double answers later with this code and text instead of a result; the number becomes the
    // text \"-10102\" in the envelope, sign included.
    fake.setReply("get_self_user_info", {fake_openim::Answer::Async, -10102, "token invalid"});
    const auto reply = rawCall(QStringLiteral("getSelfUserInfo"), ValueMap{{QStringLiteral("ManagerName"), "userManager"}});
    ASSERT_TRUE(reply.has_value());
    try {
        // Decoding an error envelope throws, so reaching FAIL means the reply was encoded as a
        // success.
        kesh::rt::StandardMethodCodec::decodeEnvelope(*reply);
        FAIL();
    } catch (const kesh::rt::PlatformException& e) {
        EXPECT_EQ(e.code, QStringLiteral("-10102"));
        EXPECT_EQ(e.message, QStringLiteral("token invalid"));
        EXPECT_TRUE(e.details.isNull());
    }
    // The same with a positive code and an empty message, this time through the method channel
    // instead of the raw reply.
    fake.setReply("get_self_user_info", {fake_openim::Answer::Async, 1501, ""});
    const auto e = failure(QStringLiteral("userManager"), QStringLiteral("getSelfUserInfo"));
    EXPECT_EQ(e.code, QStringLiteral("1501"));
    EXPECT_EQ(e.message, QString());
}

TEST_F(ChannelBridge, InitSDKPassesTheConfigurationAndIsAnsweredTrue)
{
    const ValueMap config{{QStringLiteral("platformID"), 4},
                          {QStringLiteral("apiAddr"), "https://127.0.0.1:8787/im-api"},
                          {QStringLiteral("wsAddr"), "wss://127.0.0.1:8787/im-ws"},
                          {QStringLiteral("dataDir"), "/data/"},
                          {QStringLiteral("logLevel"), 3},
                          {QStringLiteral("isCompression"), false},
                          {QStringLiteral("isNeedEncryption"), false},
                          {QStringLiteral("isLogStandardOutput"), false},
                          {QStringLiteral("logFilePath"), "/data/"},
                          {QStringLiteral("systemType"), "kesh-desktop"},
                          {QStringLiteral("operationID"), "1700000000000"}};
    EXPECT_EQ(call(QStringLiteral("imManager"), QStringLiteral("initSDK"), config), Value(true));
    EXPECT_TRUE(bridge().initialised());
    const auto calls = fake.calls("init_sdk");
    ASSERT_EQ(calls.size(), 1u);
    // The connection listener is the first one registered in this test, so it gets slot 0.
    EXPECT_EQ(calls[0].args[0].pointer, reinterpret_cast<const void*>(bridgeLib.eventCb(0)));
    EXPECT_EQ(calls[0].args[1].text, "1700000000000");
    // Compared as bytes, so the order of the keys counts too. ManagerName is gone from the text,
    // while operationID stays in it although it is also passed on its own.
    EXPECT_EQ(QByteArray::fromStdString(calls[0].args[2].text), kesh::rt::toJson(Value(config)));

    // Initialised: answered true without calling the core, whatever the arguments.
    EXPECT_EQ(call(QStringLiteral("imManager"), QStringLiteral("initSDK"), ValueMap{{QStringLiteral("x"), 1}}), Value(true));
    // Still one call: the second initSDK was answered from the bridge's own state, and its
    // argument x was not looked at.
    EXPECT_EQ(fake.calls("init_sdk").size(), 1u);
}

// Without an operationID the bridge supplies \"init\" for the core's argument, but does not add it
// to the configuration text.
TEST_F(ChannelBridge, InitSDKWithoutOperationIDUsesInit)
{
    call(QStringLiteral("imManager"), QStringLiteral("initSDK"), ValueMap{{QStringLiteral("platformID"), 4}});
    const auto calls = fake.calls("init_sdk");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[1].text, "init");
    EXPECT_EQ(calls[0].args[2].text, "{\"platformID\":4}");
}

// A refusal is an ordinary false, not an error, and leaves the bridge uninitialised. That lets the
// next call reach the core again; had the flag been set, it would be answered true without a try.
TEST_F(ChannelBridge, ARefusedInitSDKIsFalseAndTriedAgainOnTheSameSlot)
{
    fake.setInitResult(0);
    EXPECT_EQ(call(QStringLiteral("imManager"), QStringLiteral("initSDK")), Value(false));
    EXPECT_FALSE(bridge().initialised());
    fake.setInitResult(255);
    EXPECT_EQ(call(QStringLiteral("imManager"), QStringLiteral("initSDK")), Value(true));
    const auto calls = fake.calls("init_sdk");
    ASSERT_EQ(calls.size(), 2u);
    // The retry must reuse the slot of the first try. A new one for each try would use up slots,
    // and the count below would be 2.
    EXPECT_EQ(calls[0].args[0].pointer, calls[1].args[0].pointer);
    EXPECT_EQ(native().listenerCount(), 1);
}

// unInitSDK clears the flag, so the next initSDK is not answered early, but keeps the listener
// slot for it to use again.
TEST_F(ChannelBridge, UnInitThenInitCallsTheCoreAgainWithTheSameSlot)
{
    EXPECT_EQ(call(QStringLiteral("imManager"), QStringLiteral("initSDK")), Value(true));
    EXPECT_EQ(call(QStringLiteral("imManager"), QStringLiteral("unInitSDK")), Value());
    EXPECT_FALSE(bridge().initialised());
    const auto un = fake.calls("un_init_sdk");
    ASSERT_EQ(un.size(), 1u);
    EXPECT_EQ(un[0].args[0].text, "uninit");
    EXPECT_EQ(call(QStringLiteral("imManager"), QStringLiteral("initSDK")), Value(true));
    const auto init = fake.calls("init_sdk");
    ASSERT_EQ(init.size(), 2u);
    EXPECT_EQ(init[0].args[0].pointer, init[1].args[0].pointer);
    EXPECT_EQ(native().listenerCount(), 1);
}

// Three rounds of two registrations are six calls to the bridge but only two to the core. The
// repeats are still answered with null as a success.
TEST_F(ChannelBridge, ListenerRegistrationsHappenOncePerKind)
{
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(call(QStringLiteral("userManager"), QStringLiteral("setUserListener")), Value());
        EXPECT_EQ(call(QStringLiteral("groupManager"), QStringLiteral("setGroupListener")), Value());
    }
    EXPECT_EQ(fake.calls("set_user_listener").size(), 1u);
    EXPECT_EQ(fake.calls("set_group_listener").size(), 1u);
    EXPECT_EQ(native().listenerCount(), 2);
}

// The id belongs to the bridge, not to the core's registration: a new id replaces the stored one,
// and events are labelled with the id that is current when they are delivered.
TEST_F(ChannelBridge, ANewAdvancedListenerIdKeepsTheSlotAndRenamesLaterEvents)
{
    listen();
    EXPECT_EQ(call(QStringLiteral("messageManager"), QStringLiteral("setAdvancedMsgListener"),
                   ValueMap{{QStringLiteral("id"), "first"}}),
              Value());
    EXPECT_EQ(call(QStringLiteral("messageManager"), QStringLiteral("setAdvancedMsgListener"),
                   ValueMap{{QStringLiteral("id"), "second"}}),
              Value());
    EXPECT_EQ(fake.calls("set_advanced_msg_listener").size(), 1u);
    EXPECT_EQ(native().listenerCount(), 1);
    EXPECT_EQ(bridge().advancedMsgListenerId(), QStringLiteral("second"));
    fake.fireEvent("set_advanced_msg_listener", 32, "{}");
    // The double being idle does not yet mean that the client handler has run, so the delivery is
    // waited for separately.
    fake.waitIdle();
    ASSERT_TRUE(waitFor([&] { return delivered.size() == 1; }));
    EXPECT_EQ(delivered[0].arguments.toMap().value(QStringLiteral("data")).toMap().value(QStringLiteral("id")),
              Value("second"));
    // Without an id, the empty text.
    call(QStringLiteral("messageManager"), QStringLiteral("setAdvancedMsgListener"));
    EXPECT_EQ(bridge().advancedMsgListenerId(), QString());
}

// Answered with null by the bridge itself; the count goes no further.
TEST_F(ChannelBridge, SetAppBadgeCallsNothing)
{
    EXPECT_EQ(call(QStringLiteral("messageManager"), QStringLiteral("setAppBadge"), ValueMap{{QStringLiteral("count"), 3}}),
              Value());
    EXPECT_TRUE(fake.calls().empty());
}

// The upload needs two callbacks: the base callback for the result and an event slot for its
// listener. The first upload makes the slot, and later ones share it.
TEST_F(ChannelBridge, UploadFileMakesItsSlotOnce)
{
    const ValueMap arguments{{QStringLiteral("id"), "up1"}, {QStringLiteral("filePath"), "/tmp/a.png"}};
    const Value first = call(QStringLiteral("imManager"), QStringLiteral("uploadFile"), arguments);
    const Value second = call(QStringLiteral("imManager"), QStringLiteral("uploadFile"), arguments);
    // The double's default answer contains the name of the called function, which shows that the
    // result came from the core.
    EXPECT_TRUE(first.toString().contains(QStringLiteral("upload_file")));
    EXPECT_TRUE(second.isString());
    const auto calls = fake.calls("upload_file");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args[0].pointer, reinterpret_cast<const void*>(bridgeLib.baseCb));
    // ManagerName is taken out before the arguments become JSON; the id stays in, next to the
    // path.
    EXPECT_EQ(calls[0].args[2].text, R"({"id":"up1","filePath":"/tmp/a.png"})");
    EXPECT_EQ(calls[0].args[3].pointer, reinterpret_cast<const void*>(bridgeLib.eventCb(0)));
    EXPECT_EQ(calls[1].args[3].pointer, calls[0].args[3].pointer);
    EXPECT_EQ(native().listenerCount(), 1);
}

TEST_F(ChannelBridge, CallsReachTheCoreInTheOrderTheyAreSent)
{
    // Held answers keep all three calls open, so their order at the core cannot come from one
    // waiting for another.
    fake.setDefaultReply({fake_openim::Answer::Hold});
    // The tasks start when they are created, not when they are awaited. They are kept here to be
    // awaited after the release.
    std::vector<QCoro::Task<Value>> tasks;
    const char* methods[] = {"getAllConversationList", "getTotalUnreadMsgCount", "hideAllConversations"};
    for (const char* m : methods)
        tasks.push_back(channel().invokeMethod(QLatin1String(m),
                                               ValueMap{{QStringLiteral("ManagerName"), "conversationManager"}}));
    // Synchronous up to the core: all three are there before the loop runs.
    const auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].function, "get_all_conversation_list");
    EXPECT_EQ(calls[1].function, "get_total_unread_msg_count");
    EXPECT_EQ(calls[2].function, "hide_all_conversations");
    // The answers have to be let go first: awaiting a held call would never end.
    fake.release();
    for (auto& t : tasks)
        EXPECT_TRUE(await(std::move(t)).isString());
}

// An event that comes before the client has a handler is dropped, not queued. deliver() still
// completes, and after listen() only the second event is there.
TEST_F(ChannelBridge, DeliverWithoutAClientHandlerLosesTheEvent)
{
    EXPECT_FALSE(binding->messenger()->hasClientHandler());
    await(binding->messenger()->deliver(QStringLiteral("userListener"), ValueMap{{QStringLiteral("type"), "x"}}));
    listen();
    EXPECT_TRUE(binding->messenger()->hasClientHandler());
    await(binding->messenger()->deliver(QStringLiteral("userListener"), ValueMap{{QStringLiteral("type"), "x"}}));
    EXPECT_EQ(delivered.size(), 1);
}

// The core library without the symbol `logs`.
class WithoutLogs : public ImBindingTest {
protected:
    // Read by the base fixture, so the whole binding is built on this library instead of the usual
    // double.
    const char* corePath() const override { return FAKE_OPENIM_NOLOGS_PATH; }
};

TEST_F(WithoutLogs, OnlyCallsOfTheMissingFunctionFailEachTime)
{
    // This library records in its own control, so the test resets it itself.
    fake_openim::Control& core = fakeCore(FAKE_OPENIM_NOLOGS_PATH);
    core.reset();
    for (int i = 0; i < 2; ++i) {
        // Both rounds must fail alike: the lookup error becomes a \"desktop\" error that names the
        // symbol, and the first failure does not change the second.
        const auto e = failure(QStringLiteral("imManager"), QStringLiteral("logs"), ValueMap{{QStringLiteral("logLevel"), 5}});
        EXPECT_EQ(e.code, QStringLiteral("desktop"));
        EXPECT_TRUE(e.message.contains(QStringLiteral("logs"))) << e.message.toStdString();
    }
    // A call that fails before it reaches the core gets no answer, so its entry has to be taken
    // away at once or it would stay pending.
    EXPECT_EQ(native().pendingCount(), 0);
    EXPECT_TRUE(call(QStringLiteral("imManager"), QStringLiteral("logout")).isString());
    EXPECT_EQ(core.calls("im_logout").size(), 1u);
    // Waits for the double to finish before its records are cleared.
    core.waitIdle();
    core.reset();
}

// Does without the fixture, because it needs a start that fails. Any binding of an earlier test is
// removed first, or ensureInitialized would return that one.
TEST(DesktopIMBindingStart, AMissingCoreLeavesTheBindingWithoutABridge)
{
    kesh::rt::AppBinding::resetForTesting();
    EXPECT_THROW(DesktopIMBinding::ensureInitialized(QStringLiteral(KESH_BRIDGE_PATH),
                                                     QStringLiteral("/nonexistent/libopenimsdk.so")),
                 kesh::desktop::LoaderError);
    // The binding stays in place although ensureInitialized threw, so the rest of the application
    // still has its messenger.
    DesktopIMBinding* binding = DesktopIMBinding::instance();
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->messenger()->bridge(), nullptr);
    // The IM channel then goes to the host, which does not serve it.
    kesh::rt::MethodChannel channel(channelName());
    EXPECT_THROW(await(channel.invokeMethod(QStringLiteral("initSDK"), ValueMap{{QStringLiteral("ManagerName"), "imManager"}})),
                 MissingPluginException);
    // A later call with both libraries attaches the bridge.
    DesktopIMBinding::ensureInitialized(QStringLiteral(KESH_BRIDGE_PATH), QStringLiteral(FAKE_OPENIM_PATH));
    // The same binding object gets its bridge now, and the channel made before that works without
    // being created again.
    EXPECT_NE(binding->messenger()->bridge(), nullptr);
    fakeCore(FAKE_OPENIM_PATH).reset();
    EXPECT_EQ(await(channel.invokeMethod(QStringLiteral("initSDK"), ValueMap{{QStringLiteral("ManagerName"), "imManager"}})),
              Value(true));
    // Removes this binding, so that the next test starts without one.
    kesh::rt::AppBinding::resetForTesting();
    fakeCore(FAKE_OPENIM_PATH).reset();
}

} // namespace
