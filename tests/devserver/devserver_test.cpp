/*
 * Exercises the development server from outside, over HTTPS and the push socket, and from inside
 * through its own methods. Each test builds its own fixture and creates whatever users it needs.
 * The cases cover certificate trust, what survives a restart, the checks on a token, the log file
 * and the first frame a push socket must send.
 */
#include "tests/devserver/http_client.h"
#include "tests/support/dev_server_fixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSqlQuery>
#include <QWebSocket>

namespace kesh::test {
namespace {

TEST(DevServer, ServesTlsTrustedOnlyThroughItsAuthorityAndAnswers404WithTheEnvelope)
{
    DevServerFixture fixture;
    ASSERT_TRUE(fixture.ok());
    HttpClient trusting(fixture.caCertPath());
    const HttpAnswer missing = trusting.request("GET", fixture.httpsBase() + "/no/such/path");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.json().value("error").toString(), "not found");

    // "localhost" is in the certificate too.
    const HttpAnswer byName = trusting.request("GET", "https://localhost:" + QString::number(fixture.server().port()) + "/x");
    EXPECT_EQ(byName.status, 404);

    // Without the authority the handshake fails: verification is never skipped.
    HttpClient plain({});
    // No HTTP reply arrives when the handshake fails, so the status stays 0 and only the error
    // code tells why.
    const HttpAnswer refused = plain.request("GET", fixture.httpsBase() + "/no/such/path");
    EXPECT_EQ(refused.status, 0);
    EXPECT_EQ(refused.error, QNetworkReply::SslHandshakeFailedError);
}

TEST(DevServer, KeepsItsCertificateAndDataAcrossRestarts)
{
    DevServerFixture fixture(/*persistent=*/true);
    ASSERT_TRUE(fixture.ok());
    QFile ca(fixture.caCertPath());
    ASSERT_TRUE(ca.open(QIODevice::ReadOnly));
    // The authority's bytes are kept to compare after the restart; a newly made authority would
    // shut out clients that trust the old file.
    const QByteArray before = ca.readAll();
    ca.close();
    ASSERT_TRUE(fixture.server().createUser("dana", "Dana"));
    const QString token = fixture.server().issueToken("dana", devserver::TokenKind::Im);
    const quint16 port = fixture.server().port();

    fixture.restart();
    ASSERT_TRUE(fixture.ok());
    // The port has to stay the same as well, or addresses handed out before the restart would stop
    // working.
    EXPECT_EQ(fixture.server().port(), port);
    ASSERT_TRUE(ca.open(QIODevice::ReadOnly));
    EXPECT_EQ(ca.readAll(), before);
    EXPECT_EQ(fixture.server().verifyToken(token, devserver::TokenKind::Im), std::optional<QString>("dana"));
}

TEST(DevServer, TokensAreCheckedByKindExpiryAndRevocation)
{
    DevServerFixture fixture;
    devserver::DevServer& s = fixture.server();
    ASSERT_TRUE(s.createUser("eve", "Eve", "https://example.invalid/eve.png"));
    EXPECT_FALSE(s.createUser("eve", "Again")); // ids are unique
    EXPECT_EQ(s.user("eve")->faceUrl, "https://example.invalid/eve.png");

    qint64 now = 1'000'000;
    // The server reads now through this reference, so changing the variable moves its time. The
    // clock counts milliseconds and the token lifetime seconds: issued at 1,000,000 with 60
    // seconds, a token ends at 1,060,000, and 1,061,000 is past that.
    s.setClock([&now] { return now; });
    const QString im = s.issueToken("eve", devserver::TokenKind::Im, 60);
    const QString chat = s.issueToken("eve", devserver::TokenKind::Chat, 60);
    EXPECT_NE(im, chat);
    EXPECT_EQ(s.checkToken(im, devserver::TokenKind::Im).status, devserver::TokenCheck::Valid);
    EXPECT_EQ(s.checkToken(im, devserver::TokenKind::Chat).status, devserver::TokenCheck::WrongKind);
    EXPECT_EQ(s.checkToken("forged", devserver::TokenKind::Im).status, devserver::TokenCheck::Unknown);
    EXPECT_EQ(s.checkToken("", devserver::TokenKind::Im).status, devserver::TokenCheck::Unknown);
    now += 61'000;
    EXPECT_EQ(s.checkToken(im, devserver::TokenKind::Im).status, devserver::TokenCheck::Expired);
    // Time goes back first, so that the chat token is within its lifetime and the answer can only
    // come from the revocation.
    now -= 61'000;
    s.revokeTokens("eve");
    EXPECT_EQ(s.checkToken(chat, devserver::TokenKind::Chat).status, devserver::TokenCheck::Revoked);

    // Only digests are stored, never the tokens themselves.
    QSqlQuery q(s.db());
    q.prepare("SELECT count(*) FROM tokens WHERE digest = ?");
    // The raw token is looked up as if it were a digest; no row may match.
    q.addBindValue(im);
    ASSERT_TRUE(q.exec() && q.next());
    EXPECT_EQ(q.value(0).toInt(), 0);
}

TEST(DevServer, LogsToItsDataFolder)
{
    DevServerFixture fixture;
    fixture.server().log("hello from the test");
    QFile log(fixture.dataDir() + "/server.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("hello from the test"));
}

TEST(DevServer, PushSocketNeedsAValidTokenFirst)
{
    DevServerFixture fixture;
    fixture.server().createUser("finn", "Finn");
    const QString token = fixture.server().issueToken("finn", devserver::TokenKind::Im);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(fixture.caCertPath(), QSsl::Pem));

    struct Case {
        const char* name;
        QString frame;
        QString expectedType;
    };
    const Case cases[] = {
        {"garbage", "{oops", "error"},
        {"unknown before auth", R"({"type":"hello"})", "error"},
        {"bad token", R"({"type":"auth","token":"nope"})", "authFailed"},
        {"good token", QString(R"({"type":"auth","token":"%1"})").arg(token), "authOk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWebSocket ws;
        ws.setSslConfiguration(tls);
        QStringList frames;
        // Connected before open, so no early frame is missed.
        QObject::connect(&ws, &QWebSocket::textMessageReceived, &ws, [&](const QString& t) { frames << t; });
        ws.open(QUrl(fixture.wssBase() + "/im-ws"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return ws.state() == QAbstractSocket::ConnectedState; }, 10000));
        ws.sendTextMessage(c.frame);
        // qWaitFor runs the event loop, without which the socket would neither connect nor
        // deliver. Every case expects a reply, refusals included, so an empty list after ten
        // seconds is a failure.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frames.isEmpty(); }, 10000));
        EXPECT_EQ(QJsonDocument::fromJson(frames.first().toUtf8()).object().value("type").toString(), c.expectedType);
    }
}

} // namespace
} // namespace kesh::test
