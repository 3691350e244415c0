/*
 * Talks to the development server over bare TLS to check how it handles broken heads, oversized or
 * unauthorised bodies, uploads cut off midway, a full quota and clients that stall. RawClient
 * sends bytes as given and gathers everything received in one buffer, so status(), then body(),
 * then closes() look at the same growing answer. mediaBytes() looks past the protocol at the files
 * the server keeps on disk. The quota test builds a fixture of its own because it passes an option
 * to the fixture's constructor; the others get a new server per test from HttpStrictnessTest.
 */
#include "server/core/tls_server.h"
#include "tests/support/dev_server_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    // flush() writes what the socket takes at once; the rest of a large request goes out while a
    // later wait runs the event loop.
    void send(const QByteArray& bytes) { socket_.write(bytes); socket_.flush(); }
    void abort() { socket_.abort(); }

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
        // The prefix is nine characters long, so for "HTTP/1.1 413 ..." the three characters from
        // index 9 are 413.
        return received_.mid(9, 3).toInt();
    }
    QJsonObject body()
    {
        (void)QTest::qWaitFor([&] {
            received_ += socket_.readAll();
            // The end is recognised by a closing brace, not by Content-Length, so this suits
            // answers whose body is a JSON object.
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
    // The first two rows must pass: a repeated but equal length is fine, while 5 against 6 further
    // down is refused. A chunked body gets 411 rather than 400, since it comes without a
    // Content-Length.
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
        // A new connection per row, so that body bytes left over or a closed socket cannot affect
        // the next one.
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
        // -1 means the body is not checked.
        int errCode;
    };
    // The order of the server's checks shows in the numbers. Without a token, 300000000 bytes get
    // 401 and not 413, so the token is looked at before the size; the wrong token comes with just
    // 1000 bytes, so size plays no part there.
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
        // The declared body was never read, so a connection kept open would take its bytes for the
        // next request.
        EXPECT_TRUE(raw->closes());
    }
}

// Bytes in the files of the data folder's media folder, temporary ones included.
qint64 mediaBytes(const QString& dataDir, int* files = nullptr)
{
    qint64 total = 0;
    // Listing the folder anew on each call gives current sizes, which the polling loops rely on. A
    // missing folder gives an empty list and so 0 bytes.
    const QFileInfoList entries = QDir(dataDir + "/media").entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& f : entries)
        total += f.size();
    if (files)
        *files = int(entries.size());
    return total;
}

TEST_F(HttpStrictnessTest, AnUploadIsOnDiskBeforeItIsWholeAndCutOffUploadsLeaveNothing)
{
    fixture_.server().createUser("amy", "AMY");
    const QByteArray token = fixture_.server().issueToken("amy", devserver::TokenKind::Im).toUtf8();
    QByteArray content(2 * 1024 * 1024, Qt::Uninitialized);
    // The value shifts by one every 4096 bytes (index 0 gives 0, index 4096 gives 1), so
    // neighbouring blocks differ and a swap of the two would show.
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char((i * 7 + i / 4096) & 0xff);
    const QByteArray head = "POST /im-api/object/upload HTTP/1.1\r\nHost: x\r\ntoken: " + token
                            + "\r\nX-File-Name: clip.MP4\r\nContent-Length: " + QByteArray::number(content.size())
                            + "\r\n\r\n";
    const QString dataDir = fixture_.server().dataDir();
    const qint64 half = content.size() / 2;

    // The cut-off pass has to come first: it ends with an empty folder, which the size and file
    // count at the end of the whole pass depend on.
    for (const bool cutOff : {true, false}) {
        SCOPED_TRACE(cutOff ? "cut off" : "whole");
        auto raw = client();
        raw->send(head + content.left(half));
        // Half the body is in and already on disk (a little may sit in a write buffer).
        EXPECT_TRUE(QTest::qWaitFor([&] { return mediaBytes(dataDir) >= half - 64 * 1024; }, 10000));
        if (cutOff) {
            raw->abort();
            int files = -1;
            // The byte sum alone would miss an empty file left behind, so the count is checked
            // too. mediaBytes() must be the left operand of &&, because it fills in the count.
            EXPECT_TRUE(QTest::qWaitFor([&] { return mediaBytes(dataDir, &files) == 0 && files == 0; }, 10000));
            continue;
        }
        raw->send(content.mid(half));
        ASSERT_EQ(raw->status(), 200);
        const QJsonObject answer = raw->body();
        EXPECT_EQ(answer.value("errCode").toInt(-1), 0);
        const QJsonObject data = answer.value("data").toObject();
        EXPECT_EQ(data.value("size").toInteger(), content.size());
        const QString name = data.value("name").toString();
        EXPECT_TRUE(name.endsWith(".mp4")) << name.toStdString();
        EXPECT_TRUE(data.value("url").toString().endsWith("/im-api/object/" + name));
        QFile stored(dataDir + "/media/" + name);
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        EXPECT_TRUE(stored.readAll() == content);
        int files = -1;
        EXPECT_EQ(mediaBytes(dataDir, &files), content.size());
        EXPECT_EQ(files, 1); // no temporary file left beside it
        EXPECT_TRUE(raw->closes());
    }
}

// What a user has stored and is uploading counts toward the quota; an upload
// over it is refused before its body is read.
TEST(UploadQuotaTest, AnUploadOverTheUsersQuotaIsRefusedBeforeItsBody)
{
    DevServerFixture fixture(DevServerFixture::Tuned{[](devserver::DevServerOptions& o) { o.uploadQuotaBytes = 100 * 1024; }});
    ASSERT_TRUE(fixture.ok());
    QHash<QString, QByteArray> tokens;
    for (const char* user : {"amy", "ben"}) {
        fixture.server().createUser(user, user);
        tokens[user] = fixture.server().issueToken(user, devserver::TokenKind::Im).toUtf8();
    }
    const auto head = [&](const char* user, qint64 size) {
        return "POST /im-api/object/upload HTTP/1.1\r\nHost: x\r\ntoken: " + tokens[user]
               + "\r\nX-File-Name: a.bin\r\nContent-Length: " + QByteArray::number(size) + "\r\n\r\n";
    };
    const auto upload = [&](const char* user, qint64 size) {
        RawClient raw(fixture.server().port(), fixture.caCertPath());
        raw.send(head(user, size) + QByteArray(size, 'u'));
        const int status = raw.status();
        return std::pair{status, raw.body().value("errCode").toInt(-1)};
    };
    // The limit is 100 KiB per user. Amy's first 60 fit, a second 60 would make 120, and ben's 60
    // count against his own limit.
    EXPECT_EQ(upload("amy", 60 * 1024), (std::pair{200, 0}));
    EXPECT_EQ(upload("amy", 60 * 1024), (std::pair{413, 1006}));
    EXPECT_EQ(upload("ben", 60 * 1024), (std::pair{200, 0}));

    // An upload under way holds its size until it ends.
    RawClient pending(fixture.server().port(), fixture.caCertPath());
    // Amy has 60 KiB stored and now declares 30 but sends 20. The folder already holds 120 KiB
    // from her and ben, so anything above that is this upload reaching the disk. A further 30
    // would bring her to 120 and is refused.
    pending.send(head("amy", 30 * 1024) + QByteArray(20 * 1024, 'u'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return mediaBytes(fixture.server().dataDir()) > 120 * 1024; }, 10000));
    EXPECT_EQ(upload("amy", 30 * 1024), (std::pair{413, 1006}));
    pending.abort();
    // Back at exactly 120 KiB the partial file is gone; 60 stored plus 30 new then fit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return mediaBytes(fixture.server().dataDir()) == 120 * 1024; }, 10000));
    EXPECT_EQ(upload("amy", 30 * 1024), (std::pair{200, 0}));
}

TEST_F(HttpStrictnessTest, SlowClientsAreDroppedOnTheirDeadlines)
{
    devserver::ConnectionLimits limits;
    // Short, yet long enough for a loaded machine to get a request across.
    limits.headTimeoutMs = 1000;
    limits.bodyWindowMs = 1000;
    limits.minBodyBytesPerWindow = 1024;
    limits.idleTimeoutMs = 1000;
    // The limits are in place before the first client connects. closes() waits 10 seconds, well
    // above these one-second deadlines.
    fixture_.server().tlsServer()->setConnectionLimits(limits);

    auto silent = client();
    EXPECT_TRUE(silent->closes()) << "a connection that never sends a request";

    auto trickle = client();
    trickle->send("GET /biz/config HTTP/1.1\r\n");
    EXPECT_TRUE(trickle->closes()) << "a head that never ends";

    auto slowBody = client();
    // Five of 5000 declared bytes arrive, far below the 1024 asked for in each one-second window.
    slowBody->send("POST /biz/diag/crash HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n{\"a\":");
    EXPECT_TRUE(slowBody->closes()) << "a body that stalls";

    auto idle = client();
    idle->send("GET /biz/config HTTP/1.1\r\nHost: x\r\n\r\n");
    // The answer must arrive first; only then does the close show the idle limit and not a
    // refusal.
    EXPECT_EQ(idle->status(), 200);
    EXPECT_TRUE(idle->closes()) << "a kept-alive connection with nothing more to say";
}

} // namespace
} // namespace kesh::test
