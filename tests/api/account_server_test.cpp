/*
 * Runs the sign-in, business and configuration clients against a development server started for
 * each test. The tests act through the public client calls, then look at the server's side
 * directly: its token check, its database and its log. Verification codes are taken from that log,
 * so a code must be requested, or triggered by a sign-in step, before it can be looked up.
 * Failures arrive as exceptions whose codes tell a plain refusal from a sign-in that needs a
 * second step.
 */
#include "src/api/app_config.h"
#include "src/api/auth_api.h"
#include "src/api/account/account_client.h"
#include "src/api/biz_exception.h"
#include "src/api/http_client.h"
#include "src/api/server_address.h"
#include "tests/support/await.h"
#include "tests/support/dev_server_fixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlQuery>

using namespace kesh::api;
using kesh::test::await;

namespace {

class AccountServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // server that did not start.
        ASSERT_TRUE(server.ok());
        server.exportEnvironment();
    }

    // The last code the server "sent" for that purpose, from its log.
    QString lastCode(const QString& purpose)
    {
        QFile log(server.dataDir() + "/server.log");
        EXPECT_TRUE(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        // The purpose goes into the pattern unescaped, so it must hold no pattern characters. The
        // closing bracket right after it keeps "login" from matching a "login2" line.
        const QRegularExpression re("verification code for .* \\(" + purpose + "\\): (\\d{6})");
        QString code;
        // Later matches overwrite earlier ones, which leaves the newest code, or an empty text
        // when the log has none.
        for (auto it = re.globalMatch(text); it.hasNext();)
            code = it.next().captured(1);
        return code;
    }

    // Waits for the task and turns its outcome into a number: the code of an ApiException, or 0
    // when it succeeded. Exceptions of other types pass through and fail the test.
    template <typename T>
    static qint64 failureCode(QCoro::Task<T> task)
    {
        try {
            await(std::move(task));
        } catch (const ApiException& e) {
            return e.code();
        }
        return 0;
    }

    // The name is sent with spaces around it, so the later sign-ins under the bare name also show
    // that registration trims it.
    AuthResult registerUser(AuthApi& auth, const QString& name, const QString& password)
    {
        return await(auth.registerAccount("username", {}, {}, {}, "  " + name + " ", {}, {}, "Nick", password));
    }

    // Declared before the client, so the server is constructed first and destroyed last.
    kesh::test::DevServerFixture server;
    AuthApi auth{QStringLiteral("device-1")};
};

} // namespace

TEST_F(AccountServer, RegisterThenSignInAndWrongPassword)
{
    const AuthResult reg = registerUser(auth, "alice", "secret pw");
    EXPECT_FALSE(reg.userID.isEmpty());
    EXPECT_EQ(server.server().verifyToken(reg.imToken, devserver::TokenKind::Im), reg.userID);
    EXPECT_EQ(server.server().verifyToken(reg.chatToken, devserver::TokenKind::Chat), reg.userID);

    // Outer spaces and letter case do not matter in the identifier, and a second sign-in gives a
    // new token for the same user.
    const AuthResult in = await(auth.loginWith(" ALICE ", "secret pw"));
    EXPECT_EQ(in.userID, reg.userID);
    EXPECT_NE(in.imToken, reg.imToken);

    try {
        // The password differs from the right one in letter case alone, so it must not be
        // normalised as the name is.
        await(auth.loginWith("alice", "secret PW"));
        FAIL() << "a wrong password must fail";
    } catch (const ApiException& e) {
        EXPECT_NE(e.code(), 0);
        // An ordinary refusal must not look like a request for a second step.
        EXPECT_FALSE(loginStepOf(e).has_value());
        EXPECT_FALSE(e.text().isEmpty());
    }
    // "Alice" collides with the stored "alice": user names are unique regardless of case.
    EXPECT_EQ(failureCode(auth.registerAccount("username", {}, {}, {}, "Alice", {}, {}, "Other", "x")), 20003);

    // Only a salted slow hash is stored.
    QSqlQuery q(server.server().db());
    ASSERT_TRUE(q.exec("SELECT password_hash FROM accounts"));
    ASSERT_TRUE(q.next());
    const QString stored = q.value(0).toString();
    EXPECT_TRUE(stored.startsWith("pbkdf2-sha256$"));
    // The client sends the MD5 digest of the password, so that digest must not appear in the
    // stored value either.
    EXPECT_FALSE(stored.contains(md5Hex("secret pw")));
}

TEST_F(AccountServer, PasswordThenCodeSecondStep)
{
    const AuthResult reg = await(auth.registerAccount("email", " Bob@Example.COM ", {}, {}, {}, {}, {}, "Bob", "pw1"));
    BizApi biz([token = reg.imToken] { return token; }, {});
    // Switching on the second step takes the digest of the current password and a hint for it.
    await(biz.account().putTwoStep(true, md5Hex("pw1"), "my cat"));
    EXPECT_TRUE(await(biz.account().getTwoStep()).value("on").toBool());

    LoginStep step;
    try {
        await(auth.loginWith("bob@example.com", "pw1"));
        FAIL() << "two-step sign-in must ask for a code";
    } catch (const ApiException& e) {
        // The assertion leaves the test on another code, before an empty step could be
        // dereferenced.
        ASSERT_EQ(e.code(), 20101);
        step = *loginStepOf(e);
    }
    // True here because the password was given first and the code is still to come; the test below
    // has the opposite order.
    EXPECT_TRUE(step.first);
    EXPECT_FALSE(step.ticket.isEmpty());
    EXPECT_EQ(step.sentTo, "b***@example.com");
    const QString code = lastCode("login2");
    ASSERT_EQ(code.size(), 6);

    // Picks a six-digit code sure to differ from the real one: "111111" if that is "000000",
    // otherwise "000000".
    const QString wrong = code == "000000" ? "111111" : "000000";
    EXPECT_EQ(failureCode(auth.loginWith({}, {}, step.ticket, wrong)), 20002);
    // The wrong code before this did not use up the ticket. With a ticket the identifier has no
    // effect, and spaces around the code are dropped.
    const AuthResult in = await(auth.loginWith("ignored", {}, step.ticket, " " + code + " "));
    EXPECT_EQ(in.userID, reg.userID);
    // The ticket is used up.
    EXPECT_EQ(failureCode(auth.loginWith({}, {}, step.ticket, code)), 20103);
}

TEST_F(AccountServer, CodeSignInThenPasswordStepAndReset)
{
    // Stored without its space and dash, the number is later found both as "13800138000" and with
    // the country code in front.
    const AuthResult reg = await(auth.registerAccount("phone", {}, "+86", "138 0013-8000", {}, {}, {}, "Carol", "pw1"));
    BizApi biz([token = reg.imToken] { return token; }, {});
    await(biz.account().putTwoStep(true, md5Hex("pw1"), "the usual"));

    const QJsonObject send{{"purpose", "login"}, {"identifier", "13800138000"}};
    // The reply shows where the code went, with just the last four digits readable.
    EXPECT_EQ(await(auth.sendCode(send)), "+86 ****8000");
    LoginStep step;
    try {
        await(auth.loginWith("13800138000", {}, {}, lastCode("login")));
        FAIL() << "two-step code sign-in must ask for the password";
    } catch (const ApiException& e) {
        ASSERT_EQ(e.code(), 20102);
        step = *loginStepOf(e);
    }
    EXPECT_FALSE(step.first);
    EXPECT_EQ(step.hint, "the usual");
    // The code came first, so the ticket is completed with the password and needs no identifier.
    EXPECT_EQ(await(auth.loginWith({}, "pw1", step.ticket)).userID, reg.userID);

    const QJsonObject reset{{"purpose", "reset"}, {"identifier", "+8613800138000"}};
    await(auth.sendCode(reset));
    // Seven characters with a letter can never equal a six-digit code by chance. The failed try
    // leaves the real code usable for the next call.
    EXPECT_EQ(failureCode(auth.resetPassword("13800138000", "pw2", "999999x")), 20002);
    await(auth.resetPassword("13800138000", "pw2", lastCode("reset")));
    // A password reset also ends the sessions opened before it, so the token from registration is
    // no longer accepted.
    EXPECT_FALSE(server.server().verifyToken(reg.imToken, devserver::TokenKind::Im).has_value());
}

TEST_F(AccountServer, BusinessBasics)
{
    // Configuration, 404 envelope, language packs and crash reports.
    AppConfig::I().reset();
    await(AppConfig::I().load(true));
    EXPECT_TRUE(AppConfig::I().c().registerPhone);
    EXPECT_TRUE(AppConfig::I().c().nudge);

    // No token sources are given, so this client suits calls that need no sign-in.
    BizApi biz({}, {});
    try {
        await(biz.req("GET", "/no/such/thing"));
        FAIL() << "unknown business path must fail";
    } catch (const BizException& e) {
        EXPECT_EQ(e.status(), 404);
        EXPECT_TRUE(e.dataObject().has_value());
    }

    HttpRequest pack;
    pack.url = QUrl(origin() + "/i18n/en.json");
    const HttpResponse en = await(sharedHttpClient().send(std::move(pack)));
    EXPECT_EQ(en.status, 200);
    EXPECT_TRUE(QJsonDocument::fromJson(en.body).isObject());
    HttpRequest escape;
    // The encoded slashes keep "../../" inside one path segment until the server decodes it. The
    // answer must be 404 and not a file from outside the language packs.
    escape.url = QUrl(origin() + "/i18n/..%2F..%2FCMakeLists.txt");
    EXPECT_EQ(await(sharedHttpClient().send(std::move(escape))).status, 404);

    const QJsonValue report = QJsonObject{{"kind", "lib"}, {"version", "1.0"}, {"device", "macos"}, {"log", "boom"}};
    // The body is passed by address, so it is a named value that outlives the awaited call.
    await(biz.req("POST", "/diag/crash", false, &report));
    QSqlQuery q(server.server().db());
    ASSERT_TRUE(q.exec("SELECT log FROM crash_reports"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "boom");
}
