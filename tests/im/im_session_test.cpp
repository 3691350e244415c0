// Im's lifecycle over the core double: boot, single-flight login, the SDK
// login states, failures, retries and the authentication rule.
#include "tests/im/im_service_fixture.h"

#include <QJsonDocument>

#include "src/im/local_cache.h"
#include "src/util/one_shot.h"

using namespace kesh;
using namespace kesh::test;
using kesh::im::ConnState;

namespace {

class ImSession : public ImServiceTest {};

} // namespace

TEST_F(ImSession, WithoutASessionBootLeavesSignedOutAndConnectDoesNothing)
{
    start();
    EXPECT_FALSE(im->signedIn());
    EXPECT_FALSE(im->userID());
    connectNow();
    EXPECT_EQ(calls("init_sdk"), 0);
    EXPECT_EQ(calls("im_login"), 0);
}

TEST_F(ImSession, ARememberedSessionLogsInOnceForTwoConnects)
{
    remember("u1");
    reply("get_all_conversation_list",
          R"([{"conversationID":"si_u1_u2","latestMsgSendTime":10,"unreadCount":2},
              {"conversationID":"sg_g1","latestMsgSendTime":5,"isPinned":true}])");
    reply("get_total_unread_msg_count", "2");
    reply("get_friend_application_list_as_recipient", R"([{"handleResult":0},{"handleResult":1},{}])");
    start();
    EXPECT_TRUE(im->signedIn());
    EXPECT_EQ(im->userID(), QStringLiteral("u1"));

    auto first = im->connect();
    auto second = im->connect();
    await(std::move(first));
    await(std::move(second));
    EXPECT_EQ(calls("im_login"), 1);
    const auto login = fake.calls("im_login");
    ASSERT_EQ(login.size(), 1u);
    EXPECT_EQ(text(login[0].args[2]), "u1");
    EXPECT_EQ(text(login[0].args[3]), "tok-u1");

    const auto init = fake.calls("init_sdk");
    ASSERT_EQ(init.size(), 1u);
    const QJsonObject config = QJsonDocument::fromJson(QByteArray::fromStdString(init[0].args[2].text)).object();
    EXPECT_EQ(config.value("platformID").toInt(), 4);
    EXPECT_EQ(config.value("apiAddr").toString(), "https://127.0.0.1:9/im-api");
    EXPECT_EQ(config.value("wsAddr").toString(), "wss://127.0.0.1:9/im-ws");
    EXPECT_EQ(config.value("dataDir").toString(), dir.filePath("support") + "/");
    EXPECT_EQ(config.value("logFilePath").toString(), config.value("dataDir").toString());
    EXPECT_EQ(config.value("logLevel").toInt(), 3);

    EXPECT_TRUE(im->ready());
    EXPECT_EQ(im->conn(), ConnState::connected);
    ASSERT_EQ(im->conversations().size(), 2);
    EXPECT_EQ(im->conversations()[0].conversationID, QStringLiteral("sg_g1"));
    EXPECT_EQ(im->unreadTotal(), 2);
    EXPECT_EQ(im->friendRequests(), 2);
    ASSERT_TRUE(im->selfInfo());
    EXPECT_EQ(im->selfInfo()->nickname, QStringLiteral("Nick u1"));
    // The profile is remembered for the accounts page.
    EXPECT_EQ(store->find("u1")->nickname, "Nick u1");

    // Initialised once per process.
    connectNow();
    EXPECT_EQ(calls("init_sdk"), 1);
}

TEST_F(ImSession, AnSdkLoggedInAsTheSessionUserIsReused)
{
    remember("u1");
    fake.setLoginStatus(3);
    start();
    connectNow();
    EXPECT_EQ(calls("im_login"), 0);
    EXPECT_EQ(calls("im_logout"), 0);
    EXPECT_EQ(calls("get_self_user_info"), 1);
    EXPECT_TRUE(im->ready());
    // With the profile known, it is not asked again.
    im->conn.set(ConnState::failed);
    connectNow();
    EXPECT_EQ(calls("get_self_user_info"), 1);
    EXPECT_EQ(calls("im_login"), 0);
}

// A failed logout left the previous user's login in the SDK: the new account
// must not run on it.
TEST_F(ImSession, AnSdkLoginOfAnotherUserIsReplaced)
{
    struct Case {
        long long status;
        std::string self;
        int selfErr;
    };
    const Case cases[] = {{3, userJson("u0"), 0}, {2, userJson("u0"), 0}, {3, "", 10002}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        fake.clearCalls();
        remember("u1");
        fake.setLoginStatus(c.status);
        reply("get_self_user_info", c.self, c.selfErr, c.selfErr ? "not logged in" : "");
        start();
        // The login's own profile question answers with the session's user.
        fake.clearCalls();
        reply("im_login", "");
        auto connecting = im->connect();
        ASSERT_TRUE(waitFor([&] { return calls("get_self_user_info") >= 1; }));
        reply("get_self_user_info", userJson("u1"));
        await(std::move(connecting));
        EXPECT_EQ(calls("im_logout"), 1);
        ASSERT_EQ(calls("im_login"), 1);
        EXPECT_EQ(text(fake.calls("im_login")[0].args[2]), "u1");
        EXPECT_EQ(im->selfInfo()->userID, QStringLiteral("u1"));
        EXPECT_TRUE(im->ready());
        im.reset();
        reply("get_self_user_info", userJson("u1"));
    }
}

TEST_F(ImSession, AuthenticationErrorsSignOutOthersRetry)
{
    struct Case {
        int code;
        bool auth;
    };
    const Case cases[] = {{1501, true}, {1502, true}, {1507, true}, {10006, true},
                          {15020, false}, {1508, false}, {10001, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        signedOut.clear();
        remember("u1");
        reply("im_login", "", c.code, "refused");
        start();
        connectNow();
        if (c.auth) {
            EXPECT_FALSE(im->signedIn());
            ASSERT_EQ(signedOut.size(), 1);
            EXPECT_EQ(signedOut[0], kesh::t("im.app.sessionExpired"));
            EXPECT_EQ(im->takeSignOutReason(), kesh::t("im.app.sessionExpired"));
            EXPECT_FALSE(im->takeSignOutReason());
        } else {
            EXPECT_TRUE(im->signedIn());
            EXPECT_TRUE(signedOut.isEmpty());
            EXPECT_EQ(im->conn(), ConnState::failed);
            EXPECT_EQ(timers.armedCount(2000), 1);
        }
        im.reset();
    }
}

TEST_F(ImSession, RetriesBackOffToSixtySecondsAndResetOnSuccess)
{
    remember("u1");
    reply("im_login", "", 10001, "no network");
    start();
    connectNow();
    for (const int seconds : {2, 4, 8, 16, 32, 60, 60}) {
        ASSERT_EQ(timers.armedCount(seconds * 1000), 1) << seconds;
        const int before = calls("im_login");
        timers.fire(seconds * 1000);
        ASSERT_TRUE(waitFor([&] { return calls("im_login") == before + 1 && im->conn() == ConnState::failed; }));
        settle();
    }
    reply("im_login", "");
    ASSERT_EQ(timers.armedCount(60000), 1);
    timers.fire(60000);
    ASSERT_TRUE(waitFor([&] { return im->ready(); }));
    settle();
    EXPECT_EQ(im->retryDelaySeconds(), 2);
    EXPECT_EQ(im->conn(), ConnState::connected);
}

// The network coming back does not wait for the retry timer: the core is
// told at once, a failed login is tried again now, and the schedule restarts.
TEST_F(ImSession, TheNetworkComingBackTriesAtOnce)
{
    remember("u1");
    reply("im_login", "", 10001, "no network");
    start();
    // The login fails and backs off to 4 s...
    connectNow();
    ASSERT_EQ(timers.armedCount(2000), 1);
    timers.fire(2000);
    ASSERT_TRUE(waitFor([&] { return calls("im_login") == 2 && timers.armedCount(4000) == 1; }));
    settle();
    im->networkChanged(true);  // reachable all along: nothing to do
    settle();
    EXPECT_EQ(calls("im_login"), 2);
    // ...but the network's return tries now and starts the schedule again.
    im->networkChanged(false);
    im->networkChanged(true);
    ASSERT_TRUE(waitFor([&] { return calls("im_login") == 3 && timers.armedCount(2000) == 1; }));
    settle();
    reply("im_login", "");
    im->networkChanged(false);
    im->networkChanged(true);
    ASSERT_TRUE(waitFor([&] { return im->ready() && im->conn() == ConnState::connected; }));
    EXPECT_EQ(calls("im_login"), 4);
    settle();
    // Signed in, the core is told at once to reconnect its push connection.
    EXPECT_EQ(calls("network_status_changed"), 0);
    im->networkChanged(false);
    im->networkChanged(true);
    EXPECT_TRUE(waitFor([&] { return calls("network_status_changed") == 1; }));
}

TEST_F(ImSession, AFailedInitialisationIsTriedAgain)
{
    remember("u1");
    fake.setInitResult(0);
    start();
    connectNow();
    EXPECT_EQ(im->conn(), ConnState::failed);
    EXPECT_EQ(calls("im_login"), 0);
    fake.setInitResult(1);
    timers.fire(2000);
    ASSERT_TRUE(waitFor([&] { return im->ready(); }));
    EXPECT_EQ(calls("init_sdk"), 2);
}

TEST_F(ImSession, UntilReadyWaitsForTheLogin)
{
    remember("u1");
    reply("get_all_conversation_list", "[]", 0, "", fake_openim::Answer::Hold);
    start();
    bool readyDone = false;
    auto waiting = [](im::Im* i, bool* flag) -> QCoro::Task<> {
        co_await i->untilReady();
        *flag = true;
    }(im.get(), &readyDone);
    auto connecting = im->connect();
    // Ready before the conversation list has come back.
    ASSERT_TRUE(waitFor([&] { return readyDone; }));
    EXPECT_EQ(fake.heldCount(), 1u);
    fake.release();
    await(std::move(connecting));
    await(std::move(waiting));
    bool again = false;
    await([](im::Im* i, bool* flag) -> QCoro::Task<> {
        co_await i->untilReady();
        *flag = true;
    }(im.get(), &again));
    EXPECT_TRUE(again);
}

// A waiter for readiness ends with an error when the service goes first
// (a suspended waiter would never be resumed and its frames would leak).
TEST_F(ImSession, WaitersForReadinessEndWhenTheServiceGoes)
{
    start(); // no session: never ready
    ASSERT_FALSE(im->ready());
    std::optional<QString> ended;
    auto waiting = [](im::Im* i, std::optional<QString>* out) -> QCoro::Task<> {
        try {
            co_await i->untilReady();
            *out = QStringLiteral("ready");
        } catch (const im::ImStateError& e) {
            *out = QString::fromStdString(e.what());
        }
    }(im.get(), &ended);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ended);
    im.reset();
    ASSERT_TRUE(waitFor([&] { return ended.has_value(); }));
    EXPECT_EQ(*ended, QStringLiteral("the IM service is gone"));
    await(std::move(waiting));
}

TEST_F(ImSession, PauseFlushesOrDeletesTheCache)
{
    remember("u1");
    reply("get_all_conversation_list", R"([{"conversationID":"c1","latestMsgSendTime":1}])");
    start();
    connectNow();
    // The debounced save is pending: a pause writes it at once.
    ASSERT_EQ(timers.armedCount(1000), 1);
    await(im->pauseForTesting(false));
    const QString file = cacheDir() + "/kesh-cache-u1.json";
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_FALSE(im->ready());
    EXPECT_TRUE(im->conversations().isEmpty());
    EXPECT_EQ(im->conn(), ConnState::offline);
    EXPECT_TRUE(im->signedIn());

    // A new start shows the cached list before the login.
    im.reset();
    start();
    ASSERT_EQ(im->conversations().size(), 1);
    EXPECT_EQ(im->conversations()[0].conversationID, QStringLiteral("c1"));
    connectNow();
    await(im->logoutCurrent());
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(ImSession, ConversationForWaitsForReadyAndAsksBySessionType)
{
    remember("u1");
    reply("get_one_conversation", R"({"conversationID":"sg_g1","groupID":"g1","conversationType":3})");
    start();
    bool found = false;
    auto finding = [](im::Im* i, bool* done) -> QCoro::Task<> {
        const auto c = co_await i->conversationFor(QStringLiteral("g1"), std::nullopt);
        *done = c.conversationID == QStringLiteral("sg_g1");
    }(im.get(), &found);
    settle();
    EXPECT_EQ(calls("get_one_conversation"), 0);  // not before the login
    connectNow();
    await(std::move(finding));
    EXPECT_TRUE(found);
    await(im->conversationFor(std::nullopt, QStringLiteral("u2")));
    const auto asked = fake.calls("get_one_conversation");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].args[2].integer, 3);
    EXPECT_EQ(text(asked[0].args[3]), "g1");
    EXPECT_EQ(asked[1].args[2].integer, 1);
    EXPECT_EQ(text(asked[1].args[3]), "u2");
}

// The remembered user is signed in from the start of boot, with the cached
// chat list, while the store (the keyring) answers; its tokens confirm it,
// their absence or a failing store sign it out again.
TEST_F(ImSession, TheRememberedUserIsAssumedUntilTheStoreAnswers)
{
    enum class Answer { tokens, noToken, failure };
    for (const Answer answer : {Answer::tokens, Answer::noToken, Answer::failure}) {
        SCOPED_TRACE(int(answer));
        remember("u1", answer == Answer::noToken ? QString() : QStringLiteral("tok"));
        {
            im::LocalCache cache(std::make_shared<im::FileBackend>(cacheDir(), QStringLiteral("u1")));
            const QList<QJsonObject> cached{QJsonObject{{"conversationID", "c1"}, {"latestMsgSendTime", 1}}};
            await(cache.saveConversations(cached));
        }
        OneShot<SessionStore*> opened;
        int opens = 0;
        openStore = [opened, &opens] {
            ++opens;
            return opened.wait();
        };
        rememberedUser = [this] { return SessionStore::rememberedUserID(*prefs); };
        build();
        QList<bool> states;
        im->signedIn.listen(im.get(), [&states](const bool& in) { states.append(in); });

        const int logins = calls("im_login");
        // The store opens only once start-up lets it (after the first frame).
        OneShot<bool> storeMayOpen;
        QCoro::Task<> booting = im->boot([storeMayOpen]() -> QCoro::Task<> { co_await storeMayOpen.wait(); });
        settle();
        EXPECT_EQ(opens, 0);
        storeMayOpen.complete(true);
        settle();
        EXPECT_EQ(opens, 1);
        EXPECT_TRUE(im->signedIn());
        EXPECT_EQ(im->userID(), QStringLiteral("u1"));
        ASSERT_EQ(im->conversations().size(), 1);
        // Nothing logs in before the tokens are known.
        connectNow();
        EXPECT_EQ(calls("im_login"), logins);

        if (answer == Answer::failure) {
            opened.fail(std::make_exception_ptr(CredentialStoreError("locked")));
            EXPECT_THROW(await(std::move(booting)), CredentialStoreError);
        } else {
            opened.complete(store);
            await(std::move(booting));
        }
        const bool kept = answer == Answer::tokens;
        EXPECT_EQ(im->signedIn(), kept);
        EXPECT_EQ(im->userID(), kept ? std::optional<QString>(QStringLiteral("u1")) : std::nullopt);
        EXPECT_EQ(im->conversations().size(), kept ? 1 : 0);
        const QList<bool> expected = kept ? QList<bool>{true} : QList<bool>{true, false};
        EXPECT_EQ(states, expected);
        connectNow();
        EXPECT_EQ(calls("im_login"), logins + (kept ? 1 : 0));

        fake.waitIdle();
        settle();
        im.reset();
        await(store->clear());
    }
}
