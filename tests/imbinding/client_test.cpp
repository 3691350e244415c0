// End to end: the OpenIM client API over the channel, the binding, the core
// double (answering from its own threads), the bridge library and the ports.
#include "tests/imbinding/im_fixture.h"

#include "openim/client/openim.h"

#include <thread>

using namespace kesh::test;

namespace {

// Puts a client manager on top of the binding fixture. Tests drive `im` and then check what came
// back, what the fake core recorded, or both.
class Client : public ImBindingTest {
protected:
    std::unique_ptr<openim::IMManager> im;

    void SetUp() override
    {
        // The base goes up first and comes down last, so the manager exists only while the fixture
        // it talks through does.
        ImBindingTest::SetUp();
        im = std::make_unique<openim::IMManager>();
    }
    void TearDown() override
    {
        // The fake answers from its own threads, so it is waited for, and settle() run, while the
        // manager still exists. Resetting first could leave a late answer with no manager behind
        // it.
        fake.waitIdle();
        settle();
        im.reset();
        ImBindingTest::TearDown();
    }
};

// Flattens each callback, arguments included, into one string, so a single list comparison checks
// which callbacks ran, with what and in what order. Code 10001 with message "net" becomes "failed
// 10001 net".
struct ConnectRecorder : openim::OnConnectListener {
    QStringList events;
    void onConnecting() override { events << QStringLiteral("connecting"); }
    void onConnectSuccess() override { events << QStringLiteral("success"); }
    void onConnectFailed(qint64 code, const QString& message) override
    {
        // The message is substituted last, so a percent marker inside it stays as it is.
        events << QStringLiteral("failed %1 %2").arg(code).arg(message);
    }
    void onKickedOffline() override { events << QStringLiteral("kicked"); }
    void onUserTokenExpired() override { events << QStringLiteral("expired"); }
    void onUserTokenInvalid(const QString& reason) override { events << QStringLiteral("invalid ") + reason; }
};

// The inherited constructor takes the listener id, which lets two recorders be told apart in one
// test. Read receipts arrive as a list and are appended item by item, so `receipts` counts
// receipts, not callbacks.
struct MessageRecorder : openim::OnAdvancedMsgListener {
    using OnAdvancedMsgListener::OnAdvancedMsgListener;
    QList<openim::Message> received;
    QList<openim::RevokedInfo> revoked;
    QList<openim::ReadReceiptInfo> receipts;
    void onRecvNewMessage(const openim::Message& m) override { received << m; }
    void onNewRecvMessageRevoked(const openim::RevokedInfo& r) override { revoked << r; }
    void onRecvC2CReadReceipt(const QList<openim::ReadReceiptInfo>& l) override { receipts << l; }
};

// Keeps the message id beside each progress value, so a value reported for the wrong message shows
// up in the comparison.
struct ProgressRecorder : openim::OnMsgSendProgressListener {
    QList<QPair<QString, qint64>> seen;
    void onProgress(const QString& id, qint64 p) override { seen << qMakePair(id, p); }
};

// `changed` joins the conversations of all callbacks into one list, while `totals` and
// `syncStarts` gain one entry per callback.
struct ConversationRecorder : openim::OnConversationListener {
    QList<openim::ConversationInfo> changed;
    QList<qint64> totals;
    QList<bool> syncStarts;
    void onConversationChanged(const QList<openim::ConversationInfo>& l) override { changed << l; }
    void onTotalUnreadMessageCountChanged(qint64 n) override { totals << n; }
    void onSyncServerStart(bool reinstalled) override { syncStarts << reinstalled; }
};

TEST_F(Client, AManagerCallTravelsToTheCoreAndBack)
{
    // latestMsg is a JSON document held as a string inside the outer JSON, hence the escaped
    // quotes. The client has to parse twice to turn it into a message with clientMsgID "m1".
    fake.setReply("get_all_conversation_list",
                  {fake_openim::Answer::Async, 0, "",
                   std::string(R"([{"conversationID":"si_a_b","conversationType":1,"unreadCount":2,
                                   "latestMsg":"{\"clientMsgID\":\"m1\",\"contentType\":101}"},
                                  {"conversationID":"sg_g1","conversationType":3,"isPinned":true}])")});
    const QList<openim::ConversationInfo> list = await(im->conversationManager().getAllConversationList());
    // Asserted rather than expected, because the lines below index the list and a short one must
    // stop the test here.
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].conversationID, QStringLiteral("si_a_b"));
    EXPECT_EQ(list[0].unreadCount, 2);
    ASSERT_TRUE(list[0].latestMsg);
    EXPECT_EQ(list[0].latestMsg->clientMsgID, QStringLiteral("m1"));
    EXPECT_EQ(list[1].isPinned, true);
    const auto calls = fake.calls("get_all_conversation_list");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].thread, std::this_thread::get_id()); // the call on the loop, the answer from a core thread
    // An ordinary call must hand the core the bridge's base callback, compared by address; a send
    // uses a different one.
    EXPECT_EQ(calls[0].args[0].pointer, reinterpret_cast<const void*>(bridgeLib.baseCb));
}

TEST_F(Client, InitSDKAndConnectionEvents)
{
    ConnectRecorder connect;
    openim::InitConfig config;
    config.platformID = 4;
    config.apiAddr = QStringLiteral("https://127.0.0.1:8787/im-api");
    config.dataDir = QStringLiteral("/tmp/");
    EXPECT_TRUE(await(im->initSDK(config, &connect)));
    const auto calls = fake.calls("init_sdk");
    ASSERT_EQ(calls.size(), 1u);
    const QString op = text(calls[0].args[1]);
    // The bound is a moment in September 2020. An id in seconds would have only ten digits and
    // fail, and so would text that is no number, which converts to 0.
    EXPECT_GT(op.toLongLong(), 1600000000000LL); // the client's operation id: milliseconds now
    // Only the start is compared: it fixes the first two keys and their order, and leaves the rest
    // of the config open.
    EXPECT_TRUE(QString::fromStdString(calls[0].args[2].text).startsWith(QStringLiteral("{\"platformID\":4,\"apiAddr\"")));

    // Events are fired by number: 0 and 1 carry no data, 2 carries JSON that is split into code
    // and message, and 57 carries plain text passed on as the reason.
    fake.fireEvent("init_sdk", 0, "");
    fake.fireEvent("init_sdk", 1, "");
    fake.fireEvent("init_sdk", 2, R"({"errCode":10001,"errMsg":"net"})");
    fake.fireEvent("init_sdk", 57, "why");
    // Events arrive some time after they are fired, so the test waits for the count before
    // comparing contents and order.
    ASSERT_TRUE(waitFor([&] { return connect.events.size() == 4; }));
    EXPECT_EQ(connect.events, (QStringList{QStringLiteral("connecting"), QStringLiteral("success"),
                                           QStringLiteral("failed 10001 net"), QStringLiteral("invalid why")}));
}

TEST_F(Client, ListenerEventsArriveWithTheRightIds)
{
    MessageRecorder first(QStringLiteral("L1"));
    MessageRecorder second(QStringLiteral("L2"));
    await(im->messageManager().setAdvancedMsgListener(&first));
    // Number 32 must come out as onRecvNewMessage with its nested text element decoded.
    fake.fireEvent("set_advanced_msg_listener", 32, R"({"clientMsgID":"m1","sendID":"u2","textElem":{"content":"hi"}})");
    ASSERT_TRUE(waitFor([&] { return first.received.size() == 1; }));
    EXPECT_EQ(first.received[0].clientMsgID, QStringLiteral("m1"));
    ASSERT_TRUE(first.received[0].textElem);
    EXPECT_EQ(first.received[0].textElem->content, QStringLiteral("hi"));

    // Setting a second listener replaces the first: the bridge now holds L2, and later events must
    // reach only `second`.
    await(im->messageManager().setAdvancedMsgListener(&second));
    EXPECT_EQ(bridge().advancedMsgListenerId(), QStringLiteral("L2"));
    // Number 35 carries one revocation object, 33 an array of receipts, so the two payload shapes
    // are both covered.
    fake.fireEvent("set_advanced_msg_listener", 35, R"({"clientMsgID":"m1","revokerID":"u2"})");
    fake.fireEvent("set_advanced_msg_listener", 33, R"([{"userID":"u2","msgIDList":["m1","m2"]}])");
    ASSERT_TRUE(waitFor([&] { return second.revoked.size() == 1 && second.receipts.size() == 1; }));
    EXPECT_EQ(second.revoked[0].clientMsgID, QStringLiteral("m1"));
    EXPECT_EQ(second.receipts[0].msgIDList, (QStringList{QStringLiteral("m1"), QStringLiteral("m2")}));
    EXPECT_EQ(first.received.size(), 1);
    EXPECT_TRUE(first.revoked.isEmpty());

    // An event naming another listener's id does not reach this one.
    await(binding->messenger()->deliver(
        QStringLiteral("advancedMsgListener"),
        ValueMap{{QStringLiteral("type"), "onRecvNewMessage"},
                 {QStringLiteral("data"), ValueMap{{QStringLiteral("id"), "other"}, {QStringLiteral("message"), "{}"}}}}));
    // The delivery has been awaited, and no new-message event was fired since `second` was set, so
    // an entry here could only come from the foreign id.
    EXPECT_TRUE(second.received.isEmpty());
}

TEST_F(Client, ConversationEventsReachTheListener)
{
    ConversationRecorder conversations;
    await(im->conversationManager().setConversationListener(&conversations));
    // Three payload shapes: an object holding a flag, an array of conversations, and a bare number
    // sent as text.
    fake.fireEvent("set_conversation_listener", 25, R"({"reinstalled":true})");
    fake.fireEvent("set_conversation_listener", 30, R"([{"conversationID":"si_a_b","unreadCount":4}])");
    fake.fireEvent("set_conversation_listener", 31, "17");
    // Waits only for the total, which was fired last. The checks below therefore also rely on
    // events arriving in the order they were fired.
    ASSERT_TRUE(waitFor([&] { return conversations.totals.size() == 1; }));
    EXPECT_EQ(conversations.syncStarts, (QList<bool>{true}));
    ASSERT_EQ(conversations.changed.size(), 1);
    EXPECT_EQ(conversations.changed[0].unreadCount, 4);
    EXPECT_EQ(conversations.totals, (QList<qint64>{17}));
}

TEST_F(Client, ACoreErrorBecomesTheClientsErrorWithTheDecimalCode)
{
    fake.setReply("get_self_user_info", {fake_openim::Answer::Async, 10102, "token expired"});
    try {
        await(im->userManager().getSelfUserInfo());
        // Reached only if the await did not throw, so a call that wrongly succeeds fails the test.
        FAIL();
    } catch (const openim::OpenIMError& e) {
        EXPECT_EQ(e.code(), 10102);
        EXPECT_EQ(e.codeText(), QStringLiteral("10102"));
        EXPECT_TRUE(e.isCoreError());
        EXPECT_EQ(e.message(), QStringLiteral("token expired"));
    }
    // Repeats the failure with another answer mode and a negative code, which must keep its sign.
    fake.setReply("get_self_user_info", {fake_openim::Answer::Early, -1, "minus"});
    try {
        await(im->userManager().getSelfUserInfo());
        FAIL();
    } catch (const kesh::AppError& e) { // the shared failure base
        EXPECT_EQ(e.code(), -1);
        EXPECT_EQ(e.message(), QStringLiteral("minus"));
    }
}

TEST_F(Client, ASendReportsProgressThenCompletes)
{
    ProgressRecorder progress;
    im->messageManager().setMsgSendProgressListener(&progress);
    // The trailing list holds the progress values the fake reports for this send, ahead of its
    // final result.
    fake.setReply("send_message", {fake_openim::Answer::Async, 0, "",
                                   std::string(R"({"clientMsgID":"c1","serverMsgID":"s1","status":2,"seq":9})"), false,
                                   {10, 50, 90}});
    openim::Message message;
    message.clientMsgID = QStringLiteral("c1");
    message.contentType = 101;
    message.textElem = openim::TextElem{QStringLiteral("hello"), {}};
    openim::OfflinePushInfo push;
    const openim::Message sent = await(im->messageManager().sendMessage(message, push, QStringLiteral("u2")));
    EXPECT_EQ(sent.serverMsgID, QStringLiteral("s1"));
    EXPECT_EQ(sent.status, 2);
    EXPECT_EQ(sent.seq, 9);
    // The await above covers the send's result, not its progress calls, so settle() runs before
    // the list is compared.
    settle();
    EXPECT_EQ(progress.seen, (QList<QPair<QString, qint64>>{{QStringLiteral("c1"), 10},
                                                            {QStringLiteral("c1"), 50},
                                                            {QStringLiteral("c1"), 90}}));
    const auto calls = fake.calls("send_message");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[0].pointer, reinterpret_cast<const void*>(bridgeLib.sendCb));
    // The exact text shows that fields left unset are omitted rather than sent as empty or zero
    // values.
    EXPECT_EQ(calls[0].args[2].text, R"({"clientMsgID":"c1","contentType":101,"textElem":{"content":"hello"}})");
    EXPECT_EQ(calls[0].args[3].text, "u2");
    // The call named only a user, so the next argument arrives as empty text, the untouched push
    // info as {} and the last integer as 0.
    EXPECT_EQ(calls[0].args[4].text, "");
    EXPECT_EQ(calls[0].args[5].text, "{}");
    EXPECT_EQ(calls[0].args[6].integer, 0);
}

TEST_F(Client, TheNinthListenerFailsWithTooManyListeners)
{
    ConnectRecorder connect;
    // The connect listener takes the first of eight places and the loop takes seven more, so
    // setUserListener below asks for the ninth.
    EXPECT_TRUE(await(im->initSDK({}, &connect)));
    for (int i = 0; i < 7; ++i)
        native().listener([](qint64, const QString&) {});
    openim::OnUserListener users;
    try {
        await(im->userManager().setUserListener(&users));
        FAIL();
    } catch (const openim::OpenIMError& e) {
        // This refusal has a word for a code, not a decimal number, and isCoreError() is false,
        // unlike the 10102 failure reported by the core.
        EXPECT_EQ(e.codeText(), QStringLiteral("desktop"));
        EXPECT_FALSE(e.isCoreError());
        EXPECT_EQ(e.message(), QStringLiteral("too many listeners"));
    }
}

TEST_F(Client, ACallForAnUnservedKeyIsTheMissingImplementationError)
{
    // Raw channels allow names the typed managers do not offer. One call uses an unserved method
    // on imManager, the other a different manager name; both must end in the same exception.
    const openim::ManagerChannel imChannel(&im->channel(), QStringLiteral("imManager"));
    EXPECT_THROW(await(imChannel.invoke(QStringLiteral("setListenerForService"))), kesh::rt::MissingPluginException);
    const openim::ManagerChannel nobody(&im->channel(), QStringLiteral("signalingManager"));
    EXPECT_THROW(await(nobody.invoke(QStringLiteral("signalingInvite"))), kesh::rt::MissingPluginException);
}

TEST_F(Client, CreateAndResultKinds)
{
    // Functions that answer with text are scripted through setText, those that answer with a code
    // and data through setReply. The client must decode both.
    fake.setText("create_text_message",
                 {fake_openim::TextResult::Kind::Text, R"({"clientMsgID":"new","contentType":101,"textElem":{"content":"x"}})"});
    const openim::Message m = await(im->messageManager().createTextMessage(QStringLiteral("x")));
    EXPECT_EQ(m.clientMsgID, QStringLiteral("new"));
    fake.setText("get_conversation_id_by_session_type", {fake_openim::TextResult::Kind::Text, "si_u1_u2"});
    EXPECT_EQ(await(im->conversationManager().getConversationIDBySessionType(QStringLiteral("u2"), 1)),
              QStringLiteral("si_u1_u2"));
    fake.setLoginStatus(3);
    EXPECT_EQ(await(im->getLoginStatus()), 3);
    fake.setReply("get_total_unread_msg_count", {fake_openim::Answer::Async, 0, "", std::string("12")});
    EXPECT_EQ(await(im->conversationManager().getTotalUnreadMsgCount()), std::optional<qint64>(12));
    // A total that does not parse as a number gives an empty optional, not an exception and not 0.
    fake.setReply("get_total_unread_msg_count", {fake_openim::Answer::Async, 0, "", std::string("many")});
    EXPECT_EQ(await(im->conversationManager().getTotalUnreadMsgCount()), std::nullopt);
    fake.setReply("is_join_group", {fake_openim::Answer::Async, 0, "", std::string("true")});
    EXPECT_TRUE(await(im->groupManager().isJoinGroup(QStringLiteral("g"))));
    fake.setReply("upload_file", {fake_openim::Answer::Async, 0, "", std::string(R"({"url":"https://s/f.png"})")});
    EXPECT_EQ(await(im->uploadFile(QStringLiteral("id"), QStringLiteral("/tmp/f.png"), QStringLiteral("f.png"))).url,
              QStringLiteral("https://s/f.png"));
}

TEST_F(Client, LoginSignsInThenReadsTheProfile)
{
    // Login succeeds on code 0 with empty data, so the profile returned below has to come from the
    // second core call.
    fake.setReply("im_login", {fake_openim::Answer::Async, 0, "", std::string("")});
    fake.setReply("get_self_user_info",
                  {fake_openim::Answer::Async, 0, "", std::string(R"({"userID":"u1","nickname":"Ann","faceURL":""})")});
    const openim::UserInfo me = await(im->login(QStringLiteral("u1"), QStringLiteral("tok")));
    EXPECT_EQ(me.nickname, QStringLiteral("Ann"));
    // With no name given, calls() lists every function, so a size of two also shows that login
    // makes no further core call.
    const auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].function, "im_login");
    EXPECT_EQ(calls[0].args[2].text, "u1");
    EXPECT_EQ(calls[0].args[3].text, "tok");
    EXPECT_EQ(calls[1].function, "get_self_user_info");
}

TEST_F(Client, ManyCallsInFlightAllComplete)
{
    // Hold keeps every answer back until release(), which is what lets all the calls be
    // outstanding at once.
    fake.setReply("get_total_unread_msg_count", {fake_openim::Answer::Hold, 0, "", std::string("5")});
    std::vector<QCoro::Task<std::optional<qint64>>> tasks;
    for (int i = 0; i < 2000; ++i)
        tasks.push_back(im->conversationManager().getTotalUnreadMsgCount());
    // Nothing has been awaited yet, so 2000 pending shows that each task starts its call when
    // created.
    EXPECT_EQ(native().pendingCount(), 2000);
    EXPECT_EQ(fake.release(), 2000u);
    // Tasks can be moved but not copied, so each is handed over to await().
    for (auto& t : tasks)
        EXPECT_EQ(await(std::move(t)), std::optional<qint64>(5));
    // Each answered call must also leave the pending set, otherwise entries would pile up over a
    // long session.
    EXPECT_EQ(native().pendingCount(), 0);
}

} // namespace
