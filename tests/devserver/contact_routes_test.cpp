/*
 * Drives the routes that send a verification code for a new e-mail address or phone number and
 * then bind it, using an account registered afresh for each test. sendCode() and change() act as
 * that account, and lastCode() reads the code back from the server's log, since nothing is really
 * delivered. configure() decides whether a code is needed at all. The server's clock reads now_,
 * so a test moves time forward by adding to it instead of waiting.
 */
#include "tests/devserver/http_client.h"
#include "tests/support/dev_server_fixture.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>

namespace kesh::test {
namespace {

// Binding or changing the sign-in e-mail address or phone number of an account.
class ContactRoutesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fixture_.ok());
        // The clock is replaced before the first account is registered, so all later times come
        // from now_.
        fixture_.server().setClock([this] { return now_; });
        // alice signs up with a username only, so she starts with neither an e-mail address nor a
        // phone number.
        token_ = registerUser({{"method", "username"}, {"username", "alice"}}, "right");
        ASSERT_FALSE(token_.isEmpty());
    }

    // The MD5 hash as 32 hex digits. Requests carry this form in place of the password itself.
    static QString digest(const char* password)
    {
        return QString::fromLatin1(QCryptographicHash::hash(password, QCryptographicHash::Md5).toHex());
    }

    // Gives only the JSON answer and drops the HTTP status; callers look at errCode or at the
    // data.
    QJsonObject account(const QString& path, const QJsonObject& body)
    {
        return http_.request("POST", fixture_.httpsBase() + "/chat-api/account/" + path,
                             QJsonDocument(body).toJson(QJsonDocument::Compact))
            .json();
    }

    // Registers an account; gives its IM token.
    QString registerUser(QJsonObject body, const char* password)
    {
        // The body was taken by value, so adding the user part leaves the caller's object alone.
        // If registration fails, the lookups below find nothing and the result is an empty string,
        // which callers check for.
        body.insert("user", QJsonObject{{"password", digest(password)}, {"nickname", "N"}});
        return account("register", body).value("data").toObject().value("imToken").toString();
    }

    // Replaces the whole configuration file. Tests call it while the server is already running and
    // expect the requests that follow to obey it. The file is closed, and so written out, when the
    // function returns.
    void configure(const QByteArray& json)
    {
        QFile file(fixture_.dataDir() + "/config.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
    }

    HttpAnswer call(const QByteArray& verb, const QString& path, const QByteArray& body, const QString& token)
    {
        QList<QPair<QByteArray, QByteArray>> headers;
        // An empty token means no Authorization header at all, which is how the request without a
        // sign-in is made.
        if (!token.isEmpty())
            headers.append({"Authorization", "Bearer " + token.toUtf8()});
        return http_.request(verb, fixture_.httpsBase() + "/biz/me/" + path, body, headers);
    }
    HttpAnswer sendCode(const QJsonObject& body)
    {
        return call("POST", "contact/code", QJsonDocument(body).toJson(QJsonDocument::Compact), token_);
    }
    HttpAnswer change(const QJsonObject& body)
    {
        return call("PUT", "contact", QJsonDocument(body).toJson(QJsonDocument::Compact), token_);
    }

    // The last code the server "sent" for a contact change, from its log.
    QString lastCode()
    {
        QFile log(fixture_.dataDir() + "/server.log");
        EXPECT_TRUE(log.open(QIODevice::ReadOnly));
        // The "(contact)" part keeps out codes logged for other purposes. The log is read to its
        // end and the last match wins; with no match the result is empty, which tests use to show
        // that no code was sent.
        static const QRegularExpression re("verification code for .* \\(contact\\): (\\d{6})");
        QString code;
        for (auto it = re.globalMatch(QString::fromUtf8(log.readAll())); it.hasNext();)
            code = it.next().captured(1);
        return code;
    }

    // Gives a six-digit code sure to differ from the real one: "000000", or "111111" if the real
    // one happens to be "000000".
    static QString wrongFor(const QString& code) { return code == "000000" ? "111111" : "000000"; }

    // A null password becomes an empty string instead of a digest.
    static QJsonObject email(const QString& address, const char* password)
    {
        return {{"email", address}, {"password", password ? digest(password) : QString()}};
    }
    static QJsonObject phone(const QString& number, const char* password)
    {
        return {{"areaCode", "+86"}, {"phoneNumber", number}, {"password", digest(password)}};
    }

    // Declared before fixture_ and so destroyed after it: the server's clock function reads this
    // value through the test object.
    qint64 now_ = QDateTime::currentMSecsSinceEpoch();
    DevServerFixture fixture_;
    HttpClient http_{fixture_.caCertPath()};
    QString token_;
};

TEST_F(ContactRoutesTest, ACodeProvesTheNewAddressAndSignInThenAcceptsIt)
{
    configure(R"({"emailCode": true})");
    // A wrong password is refused before any code is made, as the empty log shows.
    EXPECT_EQ(sendCode(email("new@example.com", "wrong")).status, 403);
    EXPECT_TRUE(lastCode().isEmpty()) << "no code without the right password";

    const HttpAnswer sent = sendCode(email(" New@Example.com ", "right"));
    ASSERT_EQ(sent.status, 200) << sent.body.toStdString();
    EXPECT_TRUE(sent.json().value("needCode").toBool());
    // The answer masks the address down to its first letter and the domain.
    EXPECT_EQ(sent.json().value("sentTo").toString(), "n***@example.com");
    const QString code = lastCode();
    ASSERT_EQ(code.size(), 6);
    // Only a digest of the code is kept.
    QSqlQuery stored(fixture_.server().db());
    ASSERT_TRUE(stored.exec("SELECT code FROM account_codes WHERE purpose = 'contact'") && stored.next());
    EXPECT_NE(stored.value(0).toString(), code);

    QJsonObject body = email("new@example.com", "right");
    // A missing code and then a wrong one are refused, yet the right code still works afterwards,
    // because one wrong guess does not void it.
    EXPECT_EQ(change(body).status, 403) << "a code is needed";
    body.insert("verifyCode", wrongFor(code));
    EXPECT_EQ(change(body).status, 403);
    body.insert("verifyCode", " " + code + " ");
    const HttpAnswer changed = change(body);
    ASSERT_EQ(changed.status, 200) << changed.body.toStdString();
    EXPECT_EQ(changed.json().value("email").toString(), "new@example.com");
    EXPECT_EQ(changed.json().value("username").toString(), "alice");

    // Signs in with the new address in a different case, and with the password the account already
    // had.
    const QJsonObject login = account("login", {{"identifier", "NEW@example.com"}, {"password", digest("right")}});
    EXPECT_EQ(login.value("errCode").toInt(), 0) << login.value("errMsg").toString().toStdString();
    // Reads the account again in a separate request, so the result does not rest on the answer to
    // the change alone.
    const HttpAnswer identity = call("GET", "identity", {}, token_);
    EXPECT_EQ(identity.json().value("email").toString(), "new@example.com");
}

TEST_F(ContactRoutesTest, WithoutACodeInTheConfigurationThePasswordIsEnough)
{
    const HttpAnswer sent = sendCode(phone("138-0013 8000", "right"));
    // The number is sent cleaned by the client; anything else is refused.
    EXPECT_EQ(sent.status, 400);
    // configure() is not called in this test, so needCode is false and nothing is logged as sent.
    const HttpAnswer asked = sendCode(phone("13800138000", "right"));
    ASSERT_EQ(asked.status, 200);
    EXPECT_FALSE(asked.json().value("needCode").toBool());
    EXPECT_TRUE(lastCode().isEmpty());

    EXPECT_EQ(change(phone("13800138000", "wrong")).status, 403);
    const HttpAnswer changed = change(phone("13800138000", "right"));
    ASSERT_EQ(changed.status, 200) << changed.body.toStdString();
    EXPECT_EQ(changed.json().value("areaCode").toString(), "+86");
    EXPECT_EQ(changed.json().value("phoneNumber").toString(), "13800138000");
    // The sign-in identifier is the area code and the number joined together, "+86" and
    // "13800138000".
    EXPECT_EQ(account("login", {{"identifier", "+8613800138000"}, {"password", digest("right")}}).value("errCode").toInt(),
              0);
    // Binding the address the account already holds is no conflict.
    EXPECT_EQ(change(phone("13800138000", "right")).status, 200);
}

TEST_F(ContactRoutesTest, AnAddressOfAnotherAccountIsRefused)
{
    configure(R"({"emailCode": true, "smsCode": true})");
    // Two further accounts, one holding the e-mail address and the other the phone number that
    // alice then tries to take.
    ASSERT_FALSE(registerUser({{"method", "email"}, {"email", "bob@example.com"}}, "bob").isEmpty());
    ASSERT_FALSE(registerUser({{"method", "phone"}, {"areaCode", "+86"}, {"phoneNumber", "13900000000"}}, "bob").isEmpty());
    struct Case {
        const char* name;
        QJsonObject body;
        const char* message;
    };
    // The e-mail has a leading space and capitals, so the conflict must be found on the cleaned
    // address and not on the text as typed.
    const Case cases[] = {
        {"e-mail", email(" BOB@example.com", "right"), "this e-mail address belongs to another account"},
        {"phone", phone("13900000000", "right"), "this phone number belongs to another account"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpAnswer sent = sendCode(c.body);
        EXPECT_EQ(sent.status, 409);
        EXPECT_EQ(sent.json().value("error").toString(), c.message);
        QJsonObject withCode = c.body;
        // No code was ever sent, so this one cannot be right. Getting 409 instead of 403 shows
        // that the conflict is reported ahead of the code.
        withCode.insert("verifyCode", "123456");
        const HttpAnswer changed = change(withCode);
        EXPECT_EQ(changed.status, 409);
        EXPECT_EQ(changed.json().value("error").toString(), c.message);
    }
    EXPECT_TRUE(lastCode().isEmpty());
    EXPECT_TRUE(call("GET", "identity", {}, token_).json().value("email").toString().isEmpty());
}

TEST_F(ContactRoutesTest, CodesAreThrottledAndVoidAfterFiveWrongGuesses)
{
    configure(R"({"smsCode": true})");
    ASSERT_EQ(sendCode(phone("13800138000", "right")).status, 200);
    const QString code = lastCode();
    // Half of the waiting time: a new code may be asked for after 60 s, so the refusal names the
    // remaining 60 - 30 = 30 s.
    now_ += 30 * 1000;
    const HttpAnswer again = sendCode(phone("13800138000", "right"));
    EXPECT_EQ(again.status, 429);
    EXPECT_TRUE(again.json().value("error").toString().contains("30 s"));
    EXPECT_EQ(lastCode(), code) << "no new code while waiting";
    // Another number has its own allowance.
    EXPECT_EQ(sendCode(phone("13800138001", "right")).status, 200);

    // Back to the first number. Its code was saved above because lastCode() would now return the
    // one sent to the second number.
    QJsonObject body = phone("13800138000", "right");
    for (int i = 0; i < 5; ++i) {
        body.insert("verifyCode", wrongFor(code));
        EXPECT_EQ(change(body).status, 403) << i;
    }
    // The right code comes as the sixth attempt and gets the same 403 as a wrong one.
    body.insert("verifyCode", code);
    EXPECT_EQ(change(body).status, 403) << "the code must be void after five wrong guesses";

    // 30 + 31 = 61 s after the first code, just past the wait. The new code is accepted, so the
    // earlier wrong guesses do not count against it.
    now_ += 31 * 1000;
    ASSERT_EQ(sendCode(phone("13800138000", "right")).status, 200);
    body.insert("verifyCode", lastCode());
    EXPECT_EQ(change(body).status, 200);
}

TEST_F(ContactRoutesTest, BadRequestsGetClearErrors)
{
    struct Case {
        const char* name;
        QByteArray body;
        bool signedIn;
        int status;
    };
    // Valid in every field, so the row without a token can only fail for lack of the sign-in.
    const QByteArray good = QJsonDocument(email("x@example.com", "right")).toJson(QJsonDocument::Compact);
    // The passwords of 32 hex digits have the shape of a digest but are not alice's. With 400
    // expected and not 403, the shape of the whole body has to be judged before the password is
    // compared.
    const Case cases[] = {
        {"no token", good, false, 401},
        {"not an object", "[1, 2]", true, 400},
        {"not JSON", "{email", true, 400},
        {"e-mail not a text", R"({"email": 5, "password": "0123456789abcdef0123456789abcdef"})", true, 400},
        {"bad e-mail", R"({"email": "x@y", "password": "0123456789abcdef0123456789abcdef"})", true, 400},
        {"nothing to bind", R"({"password": "0123456789abcdef0123456789abcdef"})", true, 400},
        {"bad area code", R"({"areaCode": "+86'", "phoneNumber": "1", "password": "0123456789abcdef0123456789abcdef"})",
         true, 400},
        {"empty password", R"({"email": "x@example.com", "password": ""})", true, 400},
        {"password not a digest", R"({"email": "x@example.com", "password": "right"})", true, 400},
        {"code not a text", R"({"email": "x@example.com", "password": "0123456789abcdef0123456789abcdef",)"
                            R"( "verifyCode": 123456})", true, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each body goes to both routes, which must refuse it with the same status and a readable
        // error text.
        for (const char* verb : {"POST", "PUT"}) {
            const HttpAnswer a = call(verb, verb == QByteArray("POST") ? "contact/code" : "contact", c.body,
                                      c.signedIn ? token_ : QString());
            EXPECT_EQ(a.status, c.status) << verb;
            EXPECT_FALSE(a.json().value("error").toString().isEmpty()) << verb;
        }
    }
}

} // namespace
} // namespace kesh::test
