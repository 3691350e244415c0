/*
 * Checks that the server keeps serving when clients misbehave at connection level: a burst of
 * broken TLS handshakes, a client that never starts one, and one user opening many push
 * connections. The tests use bare TCP or WebSocket clients and wait with qWaitFor, which keeps the
 * event loop running meanwhile. In the handshake tests an ordinary HTTPS request afterwards shows
 * that new connections are still accepted.
 */
#include "server/core/tls_server.h"
#include "tests/devserver/http_client.h"
#include "tests/support/dev_server_fixture.h"

#include <gtest/gtest.h>

#include <QSslCertificate>
#include <QTcpSocket>
#include <QWebSocket>

#include <memory>
#include <vector>

namespace kesh::test {
namespace {

class ConnectionLimitsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fixture_.ok()); }

    // Returns before the connection is established. Data written earlier is buffered by the
    // socket; a caller that needs the connection has to wait for it.
    std::unique_ptr<QTcpSocket> connectRaw()
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, fixture_.server().port());
        return socket;
    }

    bool answersConfig()
    {
        return http_.request("GET", fixture_.httpsBase() + "/biz/config").status == 200;
    }

    DevServerFixture fixture_;
    HttpClient http_{fixture_.caCertPath()};
};

TEST_F(ConnectionLimitsTest, ABurstOfFailedHandshakesDoesNotStopAccepting)
{
    ASSERT_TRUE(answersConfig());
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 300; ++i) {
        clients.push_back(connectRaw());
        // Plain text where a TLS hello belongs.
        clients.back()->write("GET /biz/config HTTP/1.1\r\nHost: x\r\n\r\n");
    }
    // Succeeds once all 300 sockets have been disconnected. connectToHost has already moved them
    // out of UnconnectedState, so the check cannot pass before anything has happened.
    const bool allClosed = QTest::qWaitFor(
        [&] {
            for (const auto& c : clients) {
                if (c->state() != QAbstractSocket::UnconnectedState)
                    return false;
            }
            return true;
        },
        30000);
    EXPECT_TRUE(allClosed);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fixture_.server().tlsServer()->handshaking() == 0; }, 10000));
    EXPECT_TRUE(answersConfig()) << "the server stopped accepting";
}

TEST_F(ConnectionLimitsTest, AStalledHandshakeIsClosedOnItsDeadline)
{
    // Set before the client connects, so that its handshake falls under the short deadline of 200
    // ms.
    fixture_.server().tlsServer()->setHandshakeTimeout(200);
    auto silent = connectRaw();
    // A new socket also starts in UnconnectedState, so the wait below only means something after a
    // real connection.
    ASSERT_TRUE(silent->waitForConnected(5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return silent->state() == QAbstractSocket::UnconnectedState; }, 10000));
    EXPECT_EQ(fixture_.server().tlsServer()->handshaking(), 0);
    EXPECT_TRUE(answersConfig());
}

TEST_F(ConnectionLimitsTest, AUserHoldsOnlyAFewPushConnections)
{
    fixture_.server().createUser("finn", "Finn");
    const QString token = fixture_.server().issueToken("finn", devserver::TokenKind::Im);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // The fixture's certificate comes from its own CA; without it the WebSocket's TLS handshake
    // would fail.
    tls.addCaCertificates(QSslCertificate::fromPath(fixture_.caCertPath(), QSsl::Pem));
    std::vector<std::unique_ptr<QWebSocket>> sockets;
    // Sized up front because each handler writes to its own index, taken by value.
    std::vector<QStringList> frames(12);
    for (int i = 0; i < 12; ++i) {
        auto ws = std::make_unique<QWebSocket>();
        ws->setSslConfiguration(tls);
        QObject::connect(ws.get(), &QWebSocket::textMessageReceived, ws.get(), [&frames, i](const QString& t) { frames[i] << t; });
        ws->open(QUrl(fixture_.wssBase() + "/im-ws"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return ws->state() == QAbstractSocket::ConnectedState; }, 10000));
        // A different platform id each: none replaces another.
        ws->sendTextMessage(QStringLiteral(R"({"type":"auth","token":"%1","platformID":%2})").arg(token).arg(100 + i));
        // An accepted login brings a frame and a refused one a disconnect. Waiting for either
        // settles each connection before the next opens, so the refused ones are the last.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !frames[i].isEmpty() || ws->state() == QAbstractSocket::UnconnectedState; }, 10000));
        sockets.push_back(std::move(ws));
    }
    int open = 0;
    for (const auto& ws : sockets)
        open += ws->state() == QAbstractSocket::ConnectedState;
    // Of 12 connections, numbers 0 to 7 stay open; 8 to 11 are closed without having received a
    // single text frame.
    EXPECT_EQ(open, 8);
    for (int i = 8; i < 12; ++i)
        EXPECT_TRUE(frames[i].isEmpty()) << i;
}

} // namespace
} // namespace kesh::test
