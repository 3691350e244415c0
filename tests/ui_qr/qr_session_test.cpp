// A confirmed QR sign-in against the development server: the new device's
// push connection stands beside the confirming device's, whose session goes on.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QTest>
#include <QWebSocket>

#include <memory>

#include "tests/devserver/http_client.h"
#include "tests/support/dev_server_fixture.h"

namespace kesh::test {
namespace {

// The desktop client's platform number on the wire.
constexpr int kDesktopPlatform = 4;

// One push connection as the IM core opens it, keeping the frame types it receives.
class QrPushLink {
public:
    // Blocks until the sign-in is settled: up to 10 seconds for the connection, then up to 10 for
    // "authOk" or a closed socket. It reports no failure itself, so callers must check signedIn().
    // If the connection never opens, nothing is sent and the second wait ends at once.
    QrPushLink(const DevServerFixture& fixture, const QString& token, int platform)
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // The fixture's own CA is added to the default ones; the TLS handshake with the
        // development server depends on it.
        tls.addCaCertificates(QSslCertificate::fromPath(fixture.caCertPath(), QSsl::Pem));
        socket_.setSslConfiguration(tls);
        // Connected before the socket opens, so no frame is missed. The handler keeps a pointer to
        // this object, which therefore has to stay where it was built. A frame without a "type"
        // adds an empty string.
        QObject::connect(&socket_, &QWebSocket::textMessageReceived, &socket_, [this](const QString& text) {
            types << QJsonDocument::fromJson(text.toUtf8()).object().value("type").toString();
        });
        socket_.open(QUrl(fixture.wssBase() + "/im-ws"));
        if (QTest::qWaitFor([&] { return socket_.state() == QAbstractSocket::ConnectedState; }, 10000))
            socket_.sendTextMessage(
                QJsonDocument(QJsonObject{{"type", "auth"}, {"token", token}, {"platformID", platform}})
                    .toJson(QJsonDocument::Compact));
        (void)QTest::qWaitFor([&] { return types.contains("authOk") || !open(); }, 10000);
    }

    bool open() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    // Looks at the history of frames, not at the present state: it stays true after the connection
    // closes, and open() tells the rest.
    bool signedIn() const { return types.contains("authOk"); }
    bool kicked() const { return types.contains("kick"); }
    // A ping answered proves the connection still serves this sign-in.
    bool answersPing()
    {
        // Earlier pongs stay in the list, so only a higher count is an answer to this ping: after
        // one pong, the second call needs two. The count is compared again after the wait, because
        // a closed socket ends the wait too.
        const qsizetype before = types.count("pong");
        socket_.sendTextMessage(QStringLiteral(R"({"type":"ping"})"));
        return QTest::qWaitFor([&] { return types.count("pong") > before || !open(); }, 10000) &&
               types.count("pong") > before;
    }

    QStringList types;

private:
    QWebSocket socket_;
};

class QrSessionTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a server.
    void SetUp() override { ASSERT_TRUE(fixture.ok()); }

    // Registers a user; gives the IM token of that sign-in.
    QString signUp(const char* username)
    {
        // The password travels as the hex form of its MD5 digest, not as plain text.
        const QString digest =
            QString::fromLatin1(QCryptographicHash::hash("secret", QCryptographicHash::Md5).toHex());
        const QJsonObject reg{{"method", "username"},
                              {"username", username},
                              {"user", QJsonObject{{"password", digest}, {"nickname", username}}}};
        // A refused registration lacks these keys, and each missing step yields an empty value, so
        // the result is an empty string. The tests check for that before they go on.
        return http.request("POST", fixture.httpsBase() + "/chat-api/account/register",
                            QJsonDocument(reg).toJson(QJsonDocument::Compact))
            .json()
            .value("data")
            .toObject()
            .value("imToken")
            .toString();
    }

    // Posts one step of the QR sign-in, such as "scan" or "confirm", in the name of the user who
    // holds imToken. The answer is returned whole so that the caller can judge the status.
    HttpAnswer qrAct(const QString& code, const char* action, const QString& imToken)
    {
        return http.request("POST", fixture.httpsBase() + "/biz/qrlogin/" + code + "/" + action, "{}",
                            {{"Authorization", "Bearer " + imToken.toUtf8()}});
    }

    // Must be declared before the HTTP client, which is built from this fixture's certificate
    // path.
    DevServerFixture fixture;
    HttpClient http{fixture.caCertPath()};
};

// Plays both sides over HTTP: one desktop asks for a code, amy's session scans and confirms it,
// and the waiting desktop collects its own token. Both push connections are then open on the same
// platform number.
TEST_F(QrSessionTest, ConfirmingAnotherDesktopKeepsTheConfirmingSession)
{
    const QString amy = signUp("amy");
    ASSERT_FALSE(amy.isEmpty());
    // Connected before the code is even requested, so this link would receive any kick that the
    // new sign-in causes.
    QrPushLink confirming(fixture, amy, kDesktopPlatform);
    ASSERT_TRUE(confirming.signedIn());

    // The waiting desktop asks for a code as the QR panel does.
    const HttpAnswer created =
        http.request("POST", fixture.httpsBase() + "/biz/qrlogin",
                     QJsonDocument(QJsonObject{{"platform", kDesktopPlatform}, {"deviceID", "desk-2"}}).toJson());
    ASSERT_EQ(created.status, 200) << created.body.constData();
    const QString code = created.json().value("token").toString();
    const HttpAnswer scanned = qrAct(code, "scan", amy);
    ASSERT_EQ(scanned.status, 200) << scanned.body.constData();
    EXPECT_EQ(scanned.json().value("platform").toString(), "OSX");
    ASSERT_EQ(qrAct(code, "confirm", amy).status, 200);
    // The waiting side has no token yet, so it asks with the code alone; the confirmed answer
    // carries the token made for it.
    const QJsonObject done = http.request("GET", fixture.httpsBase() + "/biz/qrlogin/" + code).json();
    ASSERT_EQ(done.value("status").toString(), "confirmed");
    const QString fresh = done.value("imToken").toString();
    ASSERT_FALSE(fresh.isEmpty());
    // The tokens have to differ: a second connection with the same token on the same platform
    // would push out the first, as the next test shows.
    ASSERT_NE(fresh, amy);

    // The new desktop connects on the same platform; both stay signed in.
    QrPushLink newcomer(fixture, fresh, kDesktopPlatform);
    ASSERT_TRUE(newcomer.signedIn());
    // The ping comes before the check for a kick, so the round trip gives a kick sent earlier time
    // to arrive.
    EXPECT_TRUE(confirming.answersPing());
    EXPECT_TRUE(confirming.open());
    EXPECT_FALSE(confirming.kicked()) << confirming.types.join(' ').toStdString();
    EXPECT_TRUE(newcomer.answersPing());
    EXPECT_FALSE(newcomer.kicked());

    // The devices list names the new desktop as the scan did.
    const HttpAnswer listed = http.request("GET", fixture.httpsBase() + "/biz/me/devices?current=desk-2", {},
                                           {{"Authorization", "Bearer " + fresh.toUtf8()}, {"X-Kesh-Platform", "macos"}});
    ASSERT_EQ(listed.status, 200) << listed.body.constData();
    const QJsonArray devices = listed.json().value("devices").toArray();
    // One entry is expected although two sign-ins exist: the registration sent no device ID, while
    // the QR request gave "desk-2".
    ASSERT_EQ(devices.size(), 1) << listed.body.constData();
    EXPECT_EQ(devices[0].toObject().value("deviceID").toString(), "desk-2");
    EXPECT_EQ(devices[0].toObject().value("platform").toString(), scanned.json().value("platform").toString());
}

// Pairs one connection with a second that differs in token, in platform number (2 against 4) or in
// neither. Only the pair that agrees in both may lose its first connection.
TEST_F(QrSessionTest, OnlyTheSameSignInOnTheSamePlatformIsReplaced)
{
    const QString amy = signUp("amy");
    ASSERT_FALSE(amy.isEmpty());
    // Takes what amy's token verifies to and issues a new token from it, which gives a second
    // sign-in of the same user without going through the QR steps.
    const QString other = fixture.server().issueToken(*fixture.server().verifyToken(amy, devserver::TokenKind::Im),
                                                      devserver::TokenKind::Im);
    const struct {
        const char* what;
        QString token;
        int platform;
        bool firstKicked;
    } cases[] = {
        {"another sign-in, same platform", other, kDesktopPlatform, false},
        {"same sign-in, another platform", amy, 2, false},
        {"same sign-in, same platform", amy, kDesktopPlatform, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both links are locals of the round, so they are gone before the next round connects with
        // amy's token again.
        QrPushLink first(fixture, amy, kDesktopPlatform);
        ASSERT_TRUE(first.signedIn());
        QrPushLink second(fixture, c.token, c.platform);
        ASSERT_TRUE(second.signedIn());
        EXPECT_TRUE(second.answersPing());
        // A replaced link must receive the "kick" frame and also be closed, which may take a
        // moment. A link that stays is proved by a ping, since mere silence would prove nothing.
        if (c.firstKicked)
            EXPECT_TRUE(QTest::qWaitFor([&] { return first.kicked() && !first.open(); }, 10000));
        else
            EXPECT_TRUE(first.answersPing() && !first.kicked()) << first.types.join(' ').toStdString();
    }
}

} // namespace
} // namespace kesh::test
