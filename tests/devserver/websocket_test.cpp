/*
 * Checks the server's WebSocket handling at the level of bytes: which handshakes it accepts, which
 * frames it answers and which make it close the connection. RawPush opens a TLS socket, sends a
 * hand-written upgrade request and gathers all that comes back in one buffer, from which the
 * status line, the frames and the number of pongs are read. Its static frame() builds both correct
 * and deliberately broken frames. A test has to call upgrade() before it sends frames, because
 * frames() looks for them behind the handshake answer.
 */
#include "tests/support/dev_server_fixture.h"

#include <gtest/gtest.h>

#include <QSslCertificate>
#include <QSslSocket>
#include <QTest>

namespace kesh::test {
namespace {

// A push connection driven byte by byte, so frames can break the rules a
// conforming client keeps.
class RawPush {
public:
    explicit RawPush(DevServerFixture& fixture)
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromPath(fixture.caCertPath(), QSsl::Pem));
        socket_.setSslConfiguration(tls);
        // Collects data whenever the event loop runs, so the tests see answers only while they
        // wait through QTest.
        QObject::connect(&socket_, &QIODevice::readyRead, &socket_, [this] { received_ += socket_.readAll(); });
        socket_.connectToHostEncrypted(QStringLiteral("localhost"), fixture.server().port());
    }

    // The status line of the answer to an upgrade request with the given head lines.
    QByteArray request(const QByteArray& path, const QByteArray& lines)
    {
        // The constructor merely starts connecting. A timeout here or below returns an empty line,
        // which equals no expected status.
        if (!QTest::qWaitFor([&] { return socket_.isEncrypted(); }, 10000))
            return {};
        // Each of the given lines brings its own line end; the one added here makes the blank line
        // that ends the head.
        socket_.write("GET " + path + " HTTP/1.1\r\nHost: localhost\r\n" + lines + "\r\n");
        if (!QTest::qWaitFor([&] { return received_.contains("\r\n\r\n") || !open(); }, 10000))
            return {};
        return received_.left(received_.indexOf("\r\n"));
    }

    bool upgrade()
    {
        return request("/im-ws", "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n")
            == "HTTP/1.1 101 Switching Protocols";
    }

    // One frame, masked with a fixed key or sent in the clear.
    static QByteArray frame(const QByteArray& payload, bool masked = true, int opcode = 0x1, bool fin = true,
                            int reserved = 0)
    {
        QByteArray frame;
        // The first byte joins the final flag, the reserved bits and the opcode: 0x81 for a whole
        // text message, 0x89 for a ping, 0x01 for the first part of a fragmented text.
        frame.append(char((fin ? 0x80 : 0x00) | reserved | opcode));
        const char key[4] = {0x11, 0x22, 0x33, 0x44};
        // The length takes one of three forms. The 15 bytes of kPing fit in the second byte, 0x8f
        // when masked. The 324 bytes of kLongPing give 0xfe, then 0x01 0x44. The 70 KiB payload is
        // above 65535 and needs the eight-byte form, high byte first.
        if (payload.size() < 126) {
            frame.append(char((masked ? 0x80 : 0x00) | payload.size()));
        } else if (payload.size() <= 0xffff) {
            frame.append(char((masked ? 0x80 : 0x00) | 126));
            frame.append(char(payload.size() >> 8));
            frame.append(char(payload.size() & 0xff));
        } else {
            frame.append(char((masked ? 0x80 : 0x00) | 127));
            for (int shift = 56; shift >= 0; shift -= 8)
                frame.append(char((quint64(payload.size()) >> shift) & 0xff));
        }
        if (masked)
            frame.append(key, 4);
        // Masking XORs each byte with the key, which repeats every four bytes; the receiver undoes
        // it the same way.
        for (qsizetype i = 0; i < payload.size(); ++i)
            frame.append(masked ? char(payload[i] ^ key[i % 4]) : payload[i]);
        return frame;
    }

    void send(const QByteArray& bytes) { socket_.write(bytes); }
    bool open() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    // What came after the handshake answer.
    QByteArray frames() const { return received_.mid(received_.indexOf("\r\n\r\n") + 4); }
    // Counts the JSON answers to kPing. The answer to a ping control frame carries that frame's
    // own payload, so it adds nothing here.
    int pongs() const { return int(frames().count("\"pong\"")); }

private:
    QSslSocket socket_;
    QByteArray received_;
};

const QByteArray kPing = R"({"type":"ping"})";
// A long frame whose payload, read as frame heads, would look unmasked.
const QByteArray kLongPing = R"({"type":"ping","pad":")" + QByteArray(300, '\x01') + R"("})";

TEST(WebSocketFramesTest, ConformingFramesAreAnsweredAndBrokenOnesCloseTheConnection)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        int pongs;  // answers expected (before the close, when it closes)
        bool stays; // the connection is still open
    };
    const QByteArray masked = RawPush::frame(kPing);
    // The broken cases end in a close. Where a good frame comes first, as in "unmasked after a
    // masked one", it must still be answered, hence one pong. In the fragment case the control
    // ping sits between the two parts of a message, and the one pong shows that the parts were
    // joined around it.
    const Case cases[] = {
        {"masked", masked, 1, true},
        {"three in one write, one long", masked + RawPush::frame(kLongPing) + masked, 3, true},
        {"one message in two fragments with a ping between",
         RawPush::frame(kPing.left(5), true, 0x1, false) + RawPush::frame("hi", true, 0x9)
             + RawPush::frame(kPing.mid(5), true, 0x0, true),
         1, true},
        {"unmasked", RawPush::frame(kPing, false), 0, false},
        {"unmasked after a masked one", masked + RawPush::frame(kPing, false), 1, false},
        {"reserved bit", RawPush::frame(kPing, true, 0x1, true, 0x40), 0, false},
        {"unknown opcode", RawPush::frame(kPing, true, 0x3), 0, false},
        {"continuation without a message", RawPush::frame(kPing, true, 0x0), 0, false},
        {"a new message inside a fragmented one",
         RawPush::frame(kPing.left(5), true, 0x1, false) + RawPush::frame(kPing), 0, false},
        {"fragmented control frame", RawPush::frame("hi", true, 0x9, false), 0, false},
        {"text that is not UTF-8", RawPush::frame("\xff\xfe", true), 0, false},
        {"binary", RawPush::frame(kPing, true, 0x2), 0, false},
        {"frame over the limit", RawPush::frame(QByteArray(70 * 1024, 'x')), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, so nothing left by a closed connection reaches the next.
        DevServerFixture fixture;
        ASSERT_TRUE(fixture.ok());
        RawPush push(fixture);
        ASSERT_TRUE(push.upgrade());
        push.send(c.bytes);
        if (c.stays) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return push.pongs() == c.pongs; }, 10000)) << push.pongs();
            EXPECT_TRUE(push.open());
        } else {
            // Waits for the close before counting, so that any answer sent ahead of it is already
            // in the buffer.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !push.open(); }, 10000)) << "the connection stayed open";
            EXPECT_EQ(push.pongs(), c.pongs);
        }
    }
}

TEST(WebSocketFramesTest, ControlFramesAreAnsweredInKind)
{
    DevServerFixture fixture;
    ASSERT_TRUE(fixture.ok());
    RawPush push(fixture);
    ASSERT_TRUE(push.upgrade());
    push.send(RawPush::frame("hi", true, 0x9));
    // 0x8a is a final pong frame and 0x02 its length, without a mask bit; the payload "hi" comes
    // back unchanged.
    EXPECT_TRUE(QTest::qWaitFor([&] { return push.frames() == QByteArray("\x8a\x02hi", 4); }, 10000))
        << push.frames().toHex().constData();
    // A close is answered with the same code, then the server ends the connection.
    push.send(RawPush::frame(QByteArray("\x03\xe8", 2), true, 0x8));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !push.open(); }, 10000));
    // 0x03 0xe8 is 1000, the code for a normal close. Only the end is compared because the earlier
    // pong is still in the buffer.
    EXPECT_TRUE(push.frames().endsWith(QByteArray("\x88\x02\x03\xe8", 4))) << push.frames().toHex().constData();
}

// Frames split at every byte still read whole.
TEST(WebSocketFramesTest, FramesArrivingByteByByteAreReadAcrossReads)
{
    DevServerFixture fixture;
    ASSERT_TRUE(fixture.ok());
    RawPush push(fixture);
    ASSERT_TRUE(push.upgrade());
    // The long frame takes 332 bytes (4 of head, 4 of key, 324 of payload) and the short one 21,
    // so the splits fall inside the length, the key and the payload, and between the two frames.
    const QByteArray bytes = RawPush::frame(kLongPing) + RawPush::frame(kPing);
    for (const char b : bytes) {
        push.send(QByteArray(1, b));
        // Runs the event loop so that the byte is sent before the next is queued; otherwise many
        // could leave in one write.
        QTest::qWait(1);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return push.pongs() == 2; }, 10000)) << push.pongs();
    EXPECT_TRUE(push.open());
}

TEST(WebSocketFramesTest, HandshakesAreCheckedBeforeTheUpgrade)
{
    // The first row sends no upgrade headers at all. The others are full requests that differ from
    // the one in upgrade() in a single point: the version, the key or the path.
    const struct {
        const char* name;
        QByteArray path;
        QByteArray lines;
        QByteArray status;
    } cases[] = {
        {"plain request", "/im-ws", "", "HTTP/1.1 400 Bad Request"},
        {"old version", "/im-ws",
         "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
         "Sec-WebSocket-Version: 8\r\n",
         "HTTP/1.1 426 Upgrade Required"},
        {"short key", "/im-ws",
         "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: c2hvcnQ=\r\nSec-WebSocket-Version: 13\r\n",
         "HTTP/1.1 400 Bad Request"},
        {"no upgrade route", "/elsewhere",
         "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
         "Sec-WebSocket-Version: 13\r\n",
         "HTTP/1.1 404 Not Found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DevServerFixture fixture;
        ASSERT_TRUE(fixture.ok());
        RawPush push(fixture);
        // Compares the whole status line, so the reason text must match as well as the number.
        EXPECT_EQ(push.request(c.path, c.lines), c.status);
    }
}

} // namespace
} // namespace kesh::test
