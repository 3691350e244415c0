// Sign-ins on the development server: which tokens "sign out other devices"
// ends, a device holding one sign-in, push connections closed when their
// token expires, and a push connection whose peer stops reading.
#include "server/im/im_module.h"
#include "tests/devserver/http_client.h"
#include "tests/support/dev_server_fixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QSslCertificate>
#include <QSslSocket>
#include <QWebSocket>

#include <algorithm>
#include <memory>

namespace kesh::test {
namespace {

// Adds the fixture's own certificate to the default ones, so the TLS check of the test server
// succeeds without being switched off.
QSslConfiguration trusting(const DevServerFixture& fixture)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(fixture.caCertPath(), QSsl::Pem));
    return tls;
}

// A push connection that reads every frame.
class Push {
public:
    // Waits for the connection and then sends the auth message, but reports nothing itself: if
    // connecting fails, no auth is sent and authenticated() later returns false.
    Push(const DevServerFixture& fixture, const QString& token, int platform)
    {
        ws_.setSslConfiguration(trusting(fixture));
        // Connected before open(), so that no frame can arrive unrecorded.
        QObject::connect(&ws_, &QWebSocket::textMessageReceived, &ws_, [this](const QString& t) { frames << t; });
        ws_.open(QUrl(fixture.wssBase() + "/im-ws"));
        if (QTest::qWaitFor([&] { return ws_.state() == QAbstractSocket::ConnectedState; }, 10000))
            ws_.sendTextMessage(QStringLiteral(R"({"type":"auth","token":"%1","platformID":%2})").arg(token).arg(platform));
    }
    bool authenticated() { return waitFor("\"authOk\""); }
    // Looks at everything received since the connection began, so a frame that came before the
    // call counts at once. The wait runs the event loop, which is what lets new frames in.
    bool waitFor(const QString& text, int count = 1)
    {
        return QTest::qWaitFor([&] { return this->count(text) >= count; }, 20000);
    }
    // Counts frames that contain the text, not occurrences: a frame holding it twice adds one.
    int count(const QString& text) const
    {
        return int(std::count_if(frames.begin(), frames.end(), [&](const QString& f) { return f.contains(text); }));
    }
    bool open() const { return ws_.state() == QAbstractSocket::ConnectedState; }

    // Declared before the socket and so destroyed after it; the receiving lambda writes here.
    QStringList frames;

private:
    QWebSocket ws_;
};

class SignInsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fixture_.ok());
        for (const char* id : {"alice", "bob"})
            fixture_.server().createUser(id, id);
    }

    QString token(const QString& user, qint64 lifetimeSeconds = devserver::DevServer::tokenLifetimeSeconds)
    {
        return fixture_.server().issueToken(user, devserver::TokenKind::Im, lifetimeSeconds);
    }
    HttpAnswer biz(const QString& token, const QByteArray& verb, const QString& path, const QJsonObject& body = {})
    {
        return http_.request(verb, fixture_.httpsBase() + "/biz" + path,
                             verb == "GET" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact),
                             {{"Authorization", "Bearer " + token.toUtf8()}});
    }
    bool works(const QString& token) { return biz(token, "GET", "/me/identity").status == 200; }
    // Asks the server again with a real request until the answer is no longer 200, since a token
    // may end a little after the call that ends it.
    bool waitRevoked(const QString& token)
    {
        return QTest::qWaitFor([&] { return !works(token); }, 10000);
    }

    DevServerFixture fixture_;
    // Must stay below fixture_: members are built in order of declaration, and this one reads the
    // fixture's certificate path.
    HttpClient http_{fixture_.caCertPath()};
};

TEST_F(SignInsTest, SigningOutTheOthersEndsEveryOtherTokenWhateverDeviceItNamed)
{
    const QString mine = token("alice");
    // The last argument ties the chat token to an Im token. Below, unnamedChat has to end along
    // with unnamed, while myChat stays with mine.
    const QString myChat = fixture_.server().issueToken("alice", devserver::TokenKind::Chat,
                                                        devserver::DevServer::tokenLifetimeSeconds, mine);
    const QString unnamed = token("alice");
    const QString unnamedChat = fixture_.server().issueToken("alice", devserver::TokenKind::Chat,
                                                             devserver::DevServer::tokenLifetimeSeconds, unnamed);
    const QString elsewhere = token("alice");
    const QString bobs = token("bob");
    // Asking for the session with a deviceID is how a token names its device here. The token
    // called unnamed never does so, yet must still be signed out.
    ASSERT_EQ(biz(mine, "GET", "/me/session?deviceID=d-mine").status, 200);
    ASSERT_EQ(biz(elsewhere, "GET", "/me/session?deviceID=d-other").status, 200);
    Push unnamedPush(fixture_, unnamed, 4);
    ASSERT_TRUE(unnamedPush.authenticated());

    const HttpAnswer out = biz(mine, "POST", "/me/devices/logout-others", {{"current", "d-mine"}, {"platformID", 4}});
    ASSERT_EQ(out.status, 200);
    // Two of alice's other Im tokens end but the count is 1; of those two, only elsewhere had
    // named a device.
    EXPECT_EQ(out.json().value("count").toInt(), 1);
    EXPECT_TRUE(waitRevoked(elsewhere));
    EXPECT_TRUE(waitRevoked(unnamed));
    EXPECT_TRUE(unnamedPush.waitFor("\"tokenInvalid\""));
    EXPECT_FALSE(fixture_.server().verifyToken(unnamedChat, devserver::TokenKind::Chat));
    // The caller's own sign-in, and other accounts, stay.
    EXPECT_TRUE(works(mine));
    EXPECT_TRUE(fixture_.server().verifyToken(myChat, devserver::TokenKind::Chat));
    EXPECT_TRUE(works(bobs));
}

// A token that names a device another token holds takes it over: the older
// one ends, so no sign-in hides behind another's device.
TEST_F(SignInsTest, ADeviceHoldsOneSignIn)
{
    const QString first = token("alice");
    const QString second = token("alice");
    const QString other = token("alice");
    // The order matters: first takes d1, other takes d2, and then second names d1 as well, which
    // must end first and leave other alone.
    ASSERT_EQ(biz(first, "GET", "/me/session?deviceID=d1").status, 200);
    ASSERT_EQ(biz(other, "GET", "/me/session?deviceID=d2").status, 200);
    ASSERT_EQ(biz(second, "GET", "/me/session?deviceID=d1").status, 200);
    // Checked without waiting, so the takeover must be complete by the time the request that
    // caused it is answered.
    EXPECT_FALSE(works(first));
    EXPECT_TRUE(works(second));
    EXPECT_TRUE(works(other));
    // Naming it again, or listing the devices from it, changes nothing.
    ASSERT_EQ(biz(second, "GET", "/me/devices?current=d1").status, 200);
    EXPECT_TRUE(works(second));
    // Signing d1 out ends the token that holds it now.
    ASSERT_EQ(biz(other, "POST", "/me/devices/logout", {{"deviceID", "d1"}, {"current", "d2"}}).status, 200);
    EXPECT_TRUE(waitRevoked(second));
    EXPECT_TRUE(works(other));
}

TEST_F(SignInsTest, APushConnectionClosesWhenItsTokenExpires)
{
    // One token lives a single second and the other the default time. Platforms 4 and 5 tell the
    // two connections apart in the list checked at the end.
    Push shortLived(fixture_, token("alice", 1), 4);
    Push longLived(fixture_, token("alice"), 5);
    ASSERT_TRUE(shortLived.authenticated());
    ASSERT_TRUE(longLived.authenticated());
    ASSERT_TRUE(shortLived.waitFor("\"tokenInvalid\""));
    // The notice must also be the last frame, and it comes before the close that is waited for
    // next.
    EXPECT_TRUE(shortLived.frames.last().contains("1501")) << shortLived.frames.last().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shortLived.open(); }, 10000));
    EXPECT_TRUE(longLived.open());
    // The server must have dropped its own entry for the expired connection, not just closed the
    // socket.
    EXPECT_EQ(devserver::ImModule::of(fixture_.server())->push().platforms("alice"), QList<int>{5});
}

// A peer that stops reading is cut off once too much waits for it; the
// user's other connection gets everything.
TEST(SlowPushTest, APeerThatStopsReadingIsClosedAndTheOthersGetEverything)
{
    // The limit is lowered to 262144 bytes so that it is soon passed. Five texts of 51200 bytes
    // make 256000 and still fit; a sixth makes 307200. What the network buffers absorb comes on
    // top, and the 200 messages, over 10 million bytes, leave ample room for that.
    DevServerFixture fixture(DevServerFixture::Tuned{[](devserver::DevServerOptions& o) { o.maxQueuedBytes = 256 * 1024; }});
    ASSERT_TRUE(fixture.ok());
    devserver::DevServer& server = fixture.server();
    for (const char* id : {"sam", "rex"})
        server.createUser(id, id);
    const QString sam = server.issueToken("sam", devserver::TokenKind::Im);
    const QString rex = server.issueToken("rex", devserver::TokenKind::Im);

    // A plain TLS socket instead of Push, because QWebSocket would keep reading the frames.
    QSslSocket stalled;
    stalled.setSslConfiguration(trusting(fixture));
    stalled.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    // Nothing reads from this socket, so Qt stops taking data in once its capped buffer is full,
    // and the rest backs up towards the server.
    stalled.setReadBufferSize(4096);
    stalled.connectToHostEncrypted(QStringLiteral("localhost"), server.port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return stalled.isEncrypted(); }, 10000));
    // The upgrade request and the auth frame are written one after the other without looking at
    // the answer, since reading is what this peer must not do.
    stalled.write("GET /im-ws HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    const QByteArray auth = QStringLiteral(R"({"type":"auth","token":"%1","platformID":5})").arg(rex).toUtf8();
    QByteArray frame{"\x81", 1};
    // The mask bit with 126 announces a 16-bit length, high byte first: 300 bytes would be sent as
    // 1 and 44. This form fits payloads of 126 to 65535 bytes.
    frame.append(char(0x80 | 126)).append(char(auth.size() >> 8)).append(char(auth.size() & 0xff));
    frame.append(QByteArray(4, '\0')); // a zero mask leaves the payload as it is
    stalled.write(frame + auth);
    Push reading(fixture, rex, 6);
    ASSERT_TRUE(reading.authenticated());
    // Both connections must be registered before the first message. Otherwise the later check that
    // platform 5 is gone could pass without it ever having been there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return devserver::ImModule::of(server)->push().platforms("rex").size() == 2; },
                                10000));

    HttpClient http(fixture.caCertPath());
    const QString text(50 * 1024, QLatin1Char('x'));
    constexpr int kMessages = 200;
    for (int i = 0; i < kMessages; ++i) {
        const QJsonObject message{{"clientMsgID", QStringLiteral("m%1").arg(i)}, {"contentType", 101}, {"sessionType", 1},
                                  {"recvID", "rex"}, {"textElem", QJsonObject{{"content", text}}}};
        // Each send must succeed even while one of the receiver's connections is stuck.
        ASSERT_EQ(http.im(fixture.httpsBase(), "msg/send_msg", {{"message", message}}, sam).json().value("errCode").toInt(), 0);
    }
    // Exactly platform 6 remains: the stalled connection is removed and the reading one is not
    // taken down with it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return devserver::ImModule::of(server)->push().platforms("rex") == QList<int>{6}; },
                                10000));
    // Each message has to reach the reading connection, including those sent while the other was
    // filling up and being closed.
    EXPECT_TRUE(reading.waitFor("\"newMsg\"", kMessages)) << reading.count("\"newMsg\"");
    QFile log(fixture.dataDir() + "/server.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("/im-ws: closed a connection that read too slowly"));
}

} // namespace
} // namespace kesh::test
