// Sign-in, account switch and every kind of sign-out, over the session store.
#include "tests/im/im_service_fixture.h"

using namespace kesh;
using namespace kesh::test;

namespace {

// Reads back which users the store remembers and places cache files on disk. The cases remember
// their accounts before start(), and the one remembered last is the one signed in, which is why u1
// usually comes at the end.
class ImAccount : public ImServiceTest {
protected:
    QStringList remembered() const
    {
        QStringList out;
        for (const Session& s : store->sessions())
            out << s.userID;
        return out;
    }
    QString cacheFile(const QString& user) const { return cacheDir() + "/kesh-cache-" + user + ".json"; }
    void writeCacheFor(const QString& user)
    {
        QDir().mkpath(cacheDir());
        QFile f(cacheFile(user));
        // A failed ASSERT in a helper leaves only the helper; the calling test goes on without the
        // file.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The raw string is closed around the user's id and opened again, so u1 gives
        // {"conversations":[{"conversationID":"c-u1"}]}.
        f.write(R"({"conversations":[{"conversationID":"c-)" + user.toUtf8() + R"("}]})");
    }
};

} // namespace

TEST_F(ImAccount, SignOutSwitchesToAnotherAccountWithAToken)
{
    remember("u2");
    remember("u1");
    start();
    connectNow();
    // Set before the sign-out, because logoutCurrent() signs in to u2 before its task ends:
    // ready() is already true right after the await.
    reply("get_self_user_info", userJson("u2"));
    await(im->logoutCurrent(QStringLiteral("bye")));
    EXPECT_EQ(im->userID(), QStringLiteral("u2"));
    // The reason travels with the switch. It is neither reported as a sign-out nor kept for
    // takeSignOutReason().
    EXPECT_EQ(switched, (QList<std::optional<QString>>{QStringLiteral("bye")}));
    EXPECT_TRUE(signedOut.isEmpty());
    EXPECT_FALSE(im->takeSignOutReason());
    EXPECT_EQ(remembered(), QStringList{"u2"});
    EXPECT_TRUE(im->ready());
    EXPECT_EQ(text(fake.calls("im_login").back().args[2]), "u2");
}

TEST_F(ImAccount, SignOutWithoutAnotherAccountGivesTheReasonOnce)
{
    remember("u2", QString());  // remembered without a token
    remember("u1");
    start();
    connectNow();
    await(im->logoutCurrent(QStringLiteral("bye")));
    EXPECT_FALSE(im->signedIn());
    EXPECT_EQ(signedOut, (QList<std::optional<QString>>{QStringLiteral("bye")}));
    EXPECT_TRUE(switched.isEmpty());
    // Taking the reason also clears it, so the second call gives nothing.
    EXPECT_EQ(im->takeSignOutReason(), QStringLiteral("bye"));
    EXPECT_FALSE(im->takeSignOutReason());
}

TEST_F(ImAccount, APendingReasonReplacesTheForcedOne)
{
    remember("u1");
    start();
    connectNow();
    im->expectSignOut(QStringLiteral("password changed"));
    fake.fireEvent("init_sdk", 57, "token invalid");
    ASSERT_TRUE(waitFor([&] { return !signedOut.isEmpty(); }));
    EXPECT_EQ(signedOut[0], QStringLiteral("password changed"));
    // The forced sign-out has used up the pending reason, so this call finds nothing to finish and
    // no second sign-out is reported.
    await(im->finishSignOut());
    EXPECT_EQ(signedOut.size(), 1);

    // Without a pending reason the event's own text is used.
    remember("u1");
    // A new service starts from the store, where u1 had to be remembered again. The record is
    // emptied too, or the wait below would end at once on the old entry.
    im.reset();
    signedOut.clear();
    start();
    connectNow();
    // This event carries an empty text, so the translated default is expected as the reason.
    fake.fireEvent("init_sdk", 3, "");
    ASSERT_TRUE(waitFor([&] { return !signedOut.isEmpty(); }));
    EXPECT_EQ(signedOut[0], kesh::t("im.app.loggedOutElsewhere"));
}

TEST_F(ImAccount, FinishSignOutUsesThePendingReason)
{
    remember("u1");
    start();
    connectNow();
    im->expectSignOut(QStringLiteral("later"));
    // An empty reason withdraws the pending one, so the finishSignOut() after it leaves the
    // account signed in.
    im->expectSignOut(std::nullopt);
    await(im->finishSignOut());
    EXPECT_TRUE(im->signedIn());
    im->expectSignOut(QStringLiteral("now"));
    await(im->finishSignOut());
    EXPECT_FALSE(im->signedIn());
    EXPECT_EQ(signedOut, (QList<std::optional<QString>>{QStringLiteral("now")}));
}

TEST_F(ImAccount, SwitchingAnswers)
{
    remember("u3", QString());
    remember("u2");
    remember("u1");
    start();
    connectNow();
    // Counted before the three calls that must not log in: u1 is already current and answers true,
    // u3 has no token and "nobody" is unknown, and both answer false.
    const int logins = calls("im_login");
    EXPECT_TRUE(await(im->switchAccount("u1")));
    EXPECT_FALSE(await(im->switchAccount("u3")));
    EXPECT_FALSE(await(im->switchAccount("nobody")));
    EXPECT_EQ(calls("im_login"), logins);
    EXPECT_TRUE(switched.isEmpty());

    reply("get_self_user_info", userJson("u2"));
    EXPECT_TRUE(await(im->switchAccount("u2")));
    EXPECT_EQ(im->userID(), QStringLiteral("u2"));
    EXPECT_EQ(switched, (QList<std::optional<QString>>{std::nullopt}));
    EXPECT_TRUE(im->ready());
    // Switching forgets no account, not even the one without a token.
    EXPECT_EQ(remembered().size(), 3);
}

// A switch asked for while another change runs switched nothing: it must not
// report success.
TEST_F(ImAccount, SwitchWhileBusyAnswersFalse)
{
    remember("u2");
    remember("u1");
    start();
    connectNow();
    // Holding the login's answer keeps the first switch halfway, which is the only time the busy
    // state can be seen.
    reply("im_login", "", 0, "", fake_openim::Answer::Hold);
    reply("get_self_user_info", userJson("u2"));
    auto first = im->switchAccount("u2");
    ASSERT_TRUE(waitFor([&] { return fake.heldCount() == 1; }));
    EXPECT_TRUE(im->busy());
    // u1 is no longer the current user, because the user id moves to u2 before the login is
    // answered. So this is a real switch and is refused.
    EXPECT_FALSE(await(im->switchAccount("u1")));
    // Switching to the user now current still answers true.
    EXPECT_EQ(im->userID(), QStringLiteral("u2"));
    // The held answer must be let go before the first task is awaited, or that task could not end.
    fake.release();
    EXPECT_TRUE(await(std::move(first)));
    EXPECT_TRUE(await(im->switchAccount("u2")));
}

TEST_F(ImAccount, AnAuthenticationErrorWhileSwitchingGoesBack)
{
    remember("u2");
    remember("u1");
    start();
    connectNow();
    // The new account's token is refused; the previous one still works.
    reply("im_login", "", 1503, "token invalid", fake_openim::Answer::Hold);
    auto switching = im->switchAccount("u2");
    ASSERT_TRUE(waitFor([&] { return fake.heldCount() == 1; }));
    // The held call keeps its refusal with 1503; this new answer is for the login that goes back
    // to u1. It has to be in place before the release.
    reply("im_login", "");
    fake.release();
    EXPECT_FALSE(await(std::move(switching)));
    // One switch to u2 and one back to u1.
    EXPECT_EQ(switched.size(), 2);
    EXPECT_EQ(im->userID(), QStringLiteral("u1"));
    // Only the refused token is dropped. The account stays in the store with its name, so it can
    // still be offered for a new sign-in.
    EXPECT_FALSE(store->find("u2")->hasToken());
    EXPECT_EQ(store->find("u2")->account, "u2@example.com");
    ASSERT_TRUE(waitFor([&] { return im->ready(); }));
    EXPECT_EQ(text(fake.calls("im_login").back().args[2]), "u1");
}

TEST_F(ImAccount, SigningInOverAnotherAccountKeepsItsCache)
{
    remember("u1");
    start();
    connectNow();
    ASSERT_EQ(timers.armedCount(1000), 0);
    // Written by hand so that the file surely exists; if it is still there after the sign-in, the
    // change of account did not delete it.
    writeCacheFor("u1");
    reply("get_self_user_info", userJson("u9"));
    // The spaces around the account name are cut before it is stored, as the check on u9 below
    // shows.
    await(im->signIn({"u9", "tok-u9", "chat-u9"}, QStringLiteral("  me@example.com ")));
    EXPECT_TRUE(QFile::exists(cacheFile("u1")));
    EXPECT_EQ(switched, (QList<std::optional<QString>>{std::nullopt}));
    EXPECT_EQ(im->userID(), QStringLiteral("u9"));
    EXPECT_EQ(store->find("u9")->account, "me@example.com");
    EXPECT_TRUE(im->ready());
    // Each user reads only its own file.
    EXPECT_TRUE(im->cachedMessages("c-u1").isEmpty());
}

TEST_F(ImAccount, ForgetLockAndSignOutLeavesNoAccount)
{
    remember("u3");
    remember("u2");
    remember("u1");
    start();
    connectNow();
    // Unlike an ordinary sign-out this does not move on to u2 or u3, although both have tokens:
    // every account is forgotten first.
    await(im->forgetLockAndSignOut());
    EXPECT_TRUE(remembered().isEmpty());
    EXPECT_EQ(signedOut, (QList<std::optional<QString>>{std::nullopt}));
    EXPECT_EQ(locksRemoved, 1);
    EXPECT_FALSE(im->signedIn());
}

// The lock must not be removed while an account stays signed in: a change
// that was running is waited for, then the account signs out.
TEST_F(ImAccount, ForgetLockWaitsForARunningSwitch)
{
    remember("u2");
    remember("u1");
    start();
    connectNow();
    reply("im_login", "", 0, "", fake_openim::Answer::Hold);
    reply("get_self_user_info", userJson("u2"));
    auto switching = im->switchAccount("u2");
    ASSERT_TRUE(waitFor([&] { return fake.heldCount() == 1; }));
    bool forgotten = false;
    // The service and the flag are parameters, not captures. The lambda object dies at the end of
    // this statement while its coroutine is still suspended; parameters live in the coroutine's
    // own frame, captures would dangle.
    auto forgetting = [](im::Im* i, bool* done) -> QCoro::Task<> {
        co_await i->forgetLockAndSignOut();
        *done = true;
    }(im.get(), &forgotten);
    // Gives the waiting task a chance to go on too early, so that the two checks below mean
    // something.
    settle();
    EXPECT_FALSE(forgotten);
    EXPECT_EQ(locksRemoved, 0);
    fake.release();
    EXPECT_TRUE(await(std::move(switching)));
    await(std::move(forgetting));
    EXPECT_FALSE(im->signedIn());
    EXPECT_TRUE(remembered().isEmpty());
    EXPECT_EQ(locksRemoved, 1);
}
