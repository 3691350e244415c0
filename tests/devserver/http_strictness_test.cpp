#include "server/core/tls_server.h"
#include "tests/support/dev_server_fixture.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTest>

#include <memory>

namespace kesh::test {
namespace {

// A TLS connection that sends exactly the bytes it is given.
class RawClient {
public:
    RawClient(quint16 port, const QString& caPath)
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromPath(caPath, QSsl::Pem));
        socket_.setSslConfiguration(tls);
        socket_.connectToHostEncrypted("127.0.0.1", port);
        encrypted_ = QTest::qWaitFor([&] { return socket_.isEncrypted(); }, 10000);
    }
    bool encrypted() const { return encrypted_; }
    void send(const QByteArray& bytes) { socket_.write(bytes); socket_.flush(); }

    // Reads until a complete answer head is in, or the connection ends; the status, or 0.
    int status(int timeoutMs = 10000)
    {
        (void)QTest::qWaitFor(
            [&] {
                received_ += socket_.readAll();
                return received_.contains("\r\n\r\n") || socket_.state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs);
        received_ += socket_.readAll();
        if (!received_.startsWith("HTTP/1.1 "))
            return 0;
        return received_.mid(9, 3).toInt();
    }
    QJsonObject body()
    {
        (void)QTest::qWaitFor([&] {
            received_ += socket_.readAll();
            return received_.endsWith('}') || socket_.state() == QAbstractSocket::UnconnectedState;
        }, 5000);
        return QJsonDocument::fromJson(received_.mid(received_.indexOf("\r\n\r\n") + 4)).object();
    }
    bool closes(int timeoutMs = 10000)
    {
        return QTest::qWaitFor(
            [&] {
                received_ += socket_.readAll();
                return socket_.state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs);
    }

private:
    QSslSocket socket_;
    QByteArray received_;
    bool encrypted_ = false;
};

class HttpStrictnessTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fixture_.ok()); }
    std::unique_ptr<RawClient> client()
    {
        auto c = std::make_unique<RawClient>(fixture_.server().port(), fixture_.caCertPath());
        EXPECT_TRUE(c->encrypted());
        return c;
    }
    DevServerFixture fixture_;
};

TEST_F(HttpStrictnessTest, MalformedHeadsAreRefused)
{
    struct Case {
        const char* name;
        QByteArray request;
        int status;
    };
    const Case cases[] = {
        {"well formed", "GET /biz/config HTTP/1.1\r\nHost: x\r\n\r\n", 200},
        {"same length twice", "GET /biz/config HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nContent-Length: 0\r\n\r\n", 200},
        {"negative length", "POST /biz/config HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n", 400},
        {"signed length", "POST /biz/config HTTP/1.1\r\nHost: x\r\nContent-Length: +5\r\n\r\nabcde", 400},
        {"conflicting lengths", "POST /biz/config HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nabcdef", 400},
        {"unknown version", "GET /biz/config HTTP/1.2\r\nHost: x\r\n\r\n", 400},
        {"not HTTP", "GET /biz/config FOO/1.1\r\nHost: x\r\n\r\n", 400},
        {"no version", "GET /biz/config\r\nHost: x\r\n\r\n", 400},
        {"header without colon", "GET /biz/config HTTP/1.1\r\nHost x\r\n\r\n", 400},
        {"bare line feed", "GET /biz/config HTTP/1.1\nHost: x\r\n\r\n", 400},
        {"chunked body", "POST /biz/config HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 411},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto raw = client();
        raw->send(c.request);
        EXPECT_EQ(raw->status(), c.status);
    }
}

TEST_F(HttpStrictnessTest, LargeOrUnauthorisedBodiesAreRefusedBeforeTheyAreSent)
{
    const QString token = [&] {
        fixture_.server().createUser("amy", "AMY");
        return fixture_.server().issueToken("amy", devserver::TokenKind::Im);
    }();
    struct Case {
        const char* name;
        QByteArray request;
        int status;
        int errCode;
    };
    const Case cases[] = {
        {"huge JSON body", "POST /im-api/msg/send_msg HTTP/1.1\r\nHost: x\r\ntoken: " + token.toUtf8()
                               + "\r\nContent-Length: 300000000\r\n\r\n", 413, -1},
        {"upload without a token", "POST /im-api/object/upload HTTP/1.1\r\nHost: x\r\nContent-Length: 300000000\r\n\r\n",
         401, 1503},
        {"upload with a wrong token", "POST /im-api/object/upload HTTP/1.1\r\nHost: x\r\ntoken: nope\r\n"
                                      "Content-Length: 1000\r\n\r\n", 401, 1503},
        {"upload beyond the limit", "POST /im-api/object/upload HTTP/1.1\r\nHost: x\r\ntoken: " + token.toUtf8()
                                        + "\r\nContent-Length: 300000000\r\n\r\n", 413, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto raw = client();
        raw->send(c.request); // the head alone: the answer must not wait for the body
        EXPECT_EQ(raw->status(), c.status);
        if (c.errCode >= 0) {
            EXPECT_EQ(raw->body().value("errCode").toInt(), c.errCode);
        }
        EXPECT_TRUE(raw->closes());
    }
}

TEST_F(HttpStrictnessTest, SlowClientsAreDroppedOnTheirDeadlines)
{
    devserver::ConnectionLimits limits;
    // Short, yet long enough for a loaded machine to get a request across.
    limits.headTimeoutMs = 1000;
    limits.bodyWindowMs = 1000;
    limits.minBodyBytesPerWindow = 1024;
    limits.idleTimeoutMs = 1000;
    fixture_.server().tlsServer()->setConnectionLimits(limits);

    auto silent = client();
    EXPECT_TRUE(silent->closes()) << "a connection that never sends a request";

    auto trickle = client();
    trickle->send("GET /biz/config HTTP/1.1\r\n");
    EXPECT_TRUE(trickle->closes()) << "a head that never ends";

    auto slowBody = client();
    slowBody->send("POST /biz/diag/crash HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n{\"a\":");
    EXPECT_TRUE(slowBody->closes()) << "a body that stalls";

    auto idle = client();
    idle->send("GET /biz/config HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(idle->status(), 200);
    EXPECT_TRUE(idle->closes()) << "a kept-alive connection with nothing more to say";
}

} // namespace
} // namespace kesh::test
