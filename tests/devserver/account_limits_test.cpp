/*
 * Checks the limits a development server puts on account requests: wrong codes, repeated code
 * sending, wrong passwords and new registrations. The tests talk to a running server over HTTPS
 * but supply its clock, so they move a variable forward instead of waiting. Codes are read back
 * from the server's log. A request refused for coming too soon answers 20006 with the seconds left
 * in retryAfter.
 */
#include "tests/devserver/http_client.h"
#include "tests/support/dev_server_fixture.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

namespace kesh::test {
namespace {

class AccountLimitsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fixture_.ok());
        // The clock reads now_ at each call, so a test moves the server's time just by adding to
        // it. It is set before registering, so that the account is created on the same clock.
        fixture_.server().setClock([this] { return now_; });
        const QJsonObject reg{{"method", "username"},
                              {"username", "victim"},
                              {"user", QJsonObject{{"password", digest("right")}, {"nickname", "V"}}}};
        ASSERT_EQ(account("register", reg).value("errCode").toInt(), 0);
    }

    // Requests carry the password as the hex form of its MD5 digest, 32 characters, and not as
    // plain text.
    static QString digest(const char* password)
    {
        return QString::fromLatin1(QCryptographicHash::hash(password, QCryptographicHash::Md5).toHex());
    }

    QJsonObject account(const QString& path, const QJsonObject& body)
    {
        return http_.request("POST", fixture_.httpsBase() + "/chat-api/account/" + path,
                             QJsonDocument(body).toJson(QJsonDocument::Compact))
            .json();
    }

    // The last code the server "sent" for that purpose, from its log.
    QString lastCode(const QString& purpose)
    {
        QFile log(fixture_.dataDir() + "/server.log");
        EXPECT_TRUE(log.open(QIODevice::ReadOnly));
        // The purpose goes into the pattern as it is, so it must not contain characters special to
        // regular expressions.
        const QRegularExpression re("verification code for .* \\(" + purpose + "\\): (\\d{6})");
        QString code;
        // The log keeps every code sent, so the loop runs on to the last match. With none the
        // result is empty.
        for (auto it = re.globalMatch(QString::fromUtf8(log.readAll())); it.hasNext();)
            code = it.next().captured(1);
        return code;
    }

    // Always a well-formed code that differs from the real one, even should that be all zeros.
    static QString wrongFor(const QString& code)
    {
        return code == "000000" ? "111111" : "000000";
    }

    // The password set is always "new", so a later sign-in tells whether a reset went through.
    QJsonObject reset(const QString& code)
    {
        return account("password/reset", {{"identifier", "victim"}, {"password", digest("new")}, {"verifyCode", code}});
    }

    QJsonObject signIn(const char* password)
    {
        return account("login", {{"identifier", "victim"}, {"password", digest(password)}});
    }

    // Declared before the fixture so that it outlives the server, whose clock reads it.
    qint64 now_ = QDateTime::currentMSecsSinceEpoch();
    DevServerFixture fixture_;
    HttpClient http_{fixture_.caCertPath()};
};

TEST_F(AccountLimitsTest, FiveWrongGuessesVoidACode)
{
    ASSERT_EQ(account("code/send", {{"purpose", "reset"}, {"identifier", "victim"}}).value("errCode").toInt(), 0);
    const QString code = lastCode("reset");
    ASSERT_EQ(code.size(), 6);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(reset(wrongFor(code)).value("errCode").toInt(), 20002) << i;
    // The right code now gets the same answer as a wrong one.
    EXPECT_EQ(reset(code).value("errCode").toInt(), 20002) << "the code must be void after five wrong guesses";
    // The old password still works, so none of the attempts changed it.
    EXPECT_EQ(signIn("right").value("errCode").toInt(), 0);

    // A fresh code, four wrong guesses, then the right one still works.
    now_ += 61 * 1000;
    // The 61 seconds added above get past the one-minute wait between codes; without them this
    // send would be refused.
    ASSERT_EQ(account("code/send", {{"purpose", "reset"}, {"identifier", "victim"}}).value("errCode").toInt(), 0);
    const QString fresh = lastCode("reset");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(reset(wrongFor(fresh)).value("errCode").toInt(), 20002) << i;
    EXPECT_EQ(reset(fresh).value("errCode").toInt(), 0);
    EXPECT_EQ(signIn("new").value("errCode").toInt(), 0);
}

TEST_F(AccountLimitsTest, CodesAreSentAtMostOncePerMinute)
{
    const QJsonObject send{{"purpose", "login"}, {"identifier", "victim"}};
    ASSERT_EQ(account("code/send", send).value("errCode").toInt(), 0);
    const QString first = lastCode("login");
    now_ += 30 * 1000;
    const QJsonObject again = account("code/send", send);
    EXPECT_EQ(again.value("errCode").toInt(), 20006);
    // 30 of the 60 seconds have passed.
    EXPECT_EQ(again.value("data").toObject().value("retryAfter").toInt(), 30);
    EXPECT_FALSE(again.value("errMsg").toString().isEmpty());
    EXPECT_EQ(lastCode("login"), first) << "no new code while waiting";
    // Another purpose and another address have their own allowance.
    EXPECT_EQ(account("code/send", {{"purpose", "reset"}, {"identifier", "victim"}}).value("errCode").toInt(), 0);
    EXPECT_EQ(account("code/send", {{"purpose", "register"}, {"email", "a@example.com"}}).value("errCode").toInt(), 0);
    EXPECT_EQ(account("code/send", {{"purpose", "register"}, {"email", "a@example.com"}}).value("errCode").toInt(), 20006);
    // After the countdown the form's resend works.
    now_ += 31 * 1000;
    // This is 30 + 31 = 61 seconds after the first send. The refused one in between did not
    // restart the wait, or only 31 would have passed.
    EXPECT_EQ(account("code/send", send).value("errCode").toInt(), 0);
}

TEST_F(AccountLimitsTest, RepeatedWrongPasswordsPauseSignIn)
{
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(signIn("guess").value("errCode").toInt(), 20001) << i;
    // Even the right password is refused during the pause. The clock has not moved since the last
    // wrong one, so the full 60 seconds remain.
    const QJsonObject paused = signIn("right");
    EXPECT_EQ(paused.value("errCode").toInt(), 20006);
    EXPECT_EQ(paused.value("data").toObject().value("retryAfter").toInt(), 60);
    now_ += 61 * 1000;
    EXPECT_EQ(signIn("right").value("errCode").toInt(), 0);
    // A right password clears the count.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(signIn("guess").value("errCode").toInt(), 20001) << i;
    EXPECT_EQ(signIn("right").value("errCode").toInt(), 0);
    // Had the count not been cleared, this would be the fifth wrong password and the sign-in below
    // would be paused.
    EXPECT_EQ(signIn("guess").value("errCode").toInt(), 20001);
    EXPECT_EQ(signIn("right").value("errCode").toInt(), 0);
}

// Uses a server of its own, with the limit lowered to 3 and no account registered beforehand.
TEST(RegistrationLimitTest, NewAccountsFromOneAddressAreLimitedPerHour)
{
    // Declared before the fixture, as the server's clock refers to it.
    qint64 now = QDateTime::currentMSecsSinceEpoch();
    DevServerFixture fixture(DevServerFixture::Tuned{[](devserver::DevServerOptions& o) { o.registrationsPerHour = 3; }});
    ASSERT_TRUE(fixture.ok());
    fixture.server().setClock([&now] { return now; });
    HttpClient http(fixture.caCertPath());
    const auto signUp = [&](const char* username) {
        const QJsonObject body{{"method", "username"},
                               {"username", username},
                               {"user", QJsonObject{{"password", QString(32, 'a')}}}};
        return http.request("POST", fixture.httpsBase() + "/chat-api/account/register",
                            QJsonDocument(body).toJson(QJsonDocument::Compact))
            .json();
    };
    EXPECT_EQ(signUp("first").value("errCode").toInt(), 0);
    EXPECT_EQ(signUp("second").value("errCode").toInt(), 0);
    // Refused sign-ups do not count.
    EXPECT_EQ(signUp("first").value("errCode").toInt(), 20003);
    EXPECT_EQ(signUp("x").value("errCode").toInt(), 20004);
    // Only the third account that counts. If the two refused sign-ups above had counted, the limit
    // would already be used up.
    EXPECT_EQ(signUp("third").value("errCode").toInt(), 0);
    now += 10 * 60 * 1000;
    const QJsonObject refused = signUp("fourth");
    EXPECT_EQ(refused.value("errCode").toInt(), 20006);
    // All three accounts were made at the same clock time, 10 minutes ago, so 50 of the 60 minutes
    // remain.
    EXPECT_EQ(refused.value("data").toObject().value("retryAfter").toInt(), 50 * 60);
    // This lands exactly on the full hour, which is already enough.
    now += 50 * 60 * 1000;
    EXPECT_EQ(signUp("fourth").value("errCode").toInt(), 0);
}

} // namespace
} // namespace kesh::test
