/*
 * Checks the range parser against a table, then drives a running proxy over loopback, using curl
 * for ordinary requests and a raw QTcpSocket where exact bytes, pipelining or timing matter. The
 * fixture registers a patterned video at a test origin and puts only its head in the cache, so an
 * answer can come from disk, from the origin, or from both in turn. The origin's fetch counter and
 * recorded ranges show which of these happened, and the body is compared with the same slice of
 * the video. The later tests hold connections open on purpose and watch the socket state to see
 * that the proxy ends them.
 */
#include "src/api/http_client.h"
#include "src/media/byte_range.h"
#include "src/media/media_links.h"
#include "src/media/video_cache.h"
#include "src/media/video_proxy.h"
#include "tests/media/proxy_support.h"
#include "tests/media/test_origin.h"
#include "tests/support/await.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace kesh::media;
using kesh::test::curl;
using kesh::test::TestOrigin;

namespace {

// Both ends of a range are inclusive, so with a total of 5000 the last valid position is 4999. An
// empty result means no byte can be served, which is also what an empty file gives when no header
// is sent.
TEST(ParseRange, Table)
{
    struct Case {
        const char* header; // nullptr: no header
        qint64 total;
        std::optional<ByteRange> expected;
    };
    // A suffix counts back from the end: "-500" of 5000 starts at 5000 - 500 = 4500, while "-9000"
    // is longer than the file and starts at 0. An end past the file is clamped to 4999, but a
    // start past it has nothing to clamp to and fails. Numbers too large for 64 bits follow the
    // same split: fatal as a start, clamped as an end or a suffix.
    const Case cases[] = {
        {nullptr, 5000, ByteRange{0, 4999}},
        {"   ", 5000, ByteRange{0, 4999}},
        {nullptr, 0, std::nullopt},
        {"bytes=0-", 5000, ByteRange{0, 4999}},
        {"bytes=0-99", 5000, ByteRange{0, 99}},
        {" bytes = 10 - 20 ", 5000, ByteRange{10, 20}},
        {"bytes=100-99999", 5000, ByteRange{100, 4999}},
        {"bytes=-500", 5000, ByteRange{4500, 4999}},
        {"bytes=-9000", 5000, ByteRange{0, 4999}},
        {"bytes=-0", 5000, std::nullopt},
        {"bytes=-", 5000, std::nullopt},
        {"bytes=20-10", 5000, std::nullopt},
        {"bytes=5000-", 5000, std::nullopt},
        {"bytes=4999-", 5000, ByteRange{4999, 4999}},
        {"items=0-1", 5000, std::nullopt},
        {"bytes=0-9, 20-29", 5000, ByteRange{0, 9}},
        {"bytes=a-9", 5000, std::nullopt},
        {"bytes=99999999999999999999999-", 5000, std::nullopt},
        {"bytes=0-99999999999999999999999", 5000, ByteRange{0, 4999}},
        {"bytes=-99999999999999999999999", 5000, ByteRange{0, 4999}},
    };
    for (const Case& c : cases) {
        // A missing header has to become an empty optional. A QByteArray built from a null pointer
        // would still be a present header, only an empty one, and the first and third rows would
        // then test something else.
        const auto header = c.header ? std::optional<QByteArray>(c.header) : std::nullopt;
        EXPECT_EQ(parseRange(header, c.total), c.expected) << (c.header ? c.header : "<none>");
    }
}

// An origin with a 5,000,000-byte video whose first 1,048,576 bytes are cached.
class VideoProxyTest : public ::testing::Test, protected kesh::test::ProxiedVideo {
protected:
    void SetUp() override
    {
        // The cached head covers positions 0 to 1048575, so 1048576 is the first byte that needs
        // the origin; the ranges in the tests below are picked around that edge. A failed ASSERT
        // in SetUp makes gtest skip the test body, so no test runs on a half-built fixture.
        ASSERT_TRUE(serve(QStringLiteral("/v.mp4"), kesh::test::patternBytes(5000000, 7), 1048576));
    }
};

TEST_F(VideoProxyTest, LocalAddressForm)
{
    EXPECT_EQ(local, QStringLiteral("http://127.0.0.1:%1/v/%2.mp4").arg(*proxy.port()).arg(VideoCache::keyOf(url)));
    // Nothing was cached for this path, so urlFor comes back empty instead of giving an address
    // that could not be served.
    EXPECT_FALSE(kesh::test::await(proxy.urlFor(origin.url(QStringLiteral("/not-cached.mp4")))));
}

TEST_F(VideoProxyTest, RangeAnswersAreExact)
{
    struct Case {
        const char* range;
        int status;
        qint64 start, end;            // expected bytes (inclusive)
        const char* originRange;      // what the origin is asked, or nullptr
    };
    // The third row crosses the edge of the cached head: positions 1048000 to 1048575 give 576
    // bytes from disk, and the origin is asked just for 1048576 to 1049999, another 1424, making
    // the 2000 requested. The suffix row reaches the origin as absolute positions, and of several
    // ranges the first alone is answered, as a plain 206.
    const Case cases[] = {
        {"bytes=0-99", 206, 0, 99, nullptr},
        {"bytes=1000-1999", 206, 1000, 1999, nullptr},
        {"bytes=1048000-1049999", 206, 1048000, 1049999, "bytes=1048576-1049999"},
        {"bytes=2000000-2000099", 206, 2000000, 2000099, "bytes=2000000-2000099"},
        {"bytes=-500", 206, 4999500, 4999999, "bytes=4999500-4999999"},
        {"bytes=0-9, 20-29", 206, 0, 9, nullptr},
    };
    for (const Case& c : cases) {
        // The counter runs on through the whole table, so each row compares against its own
        // starting value.
        const int before = origin.fetches();
        const auto r = curl({QStringLiteral("-H"), QStringLiteral("Range: ") + QLatin1String(c.range), local});
        EXPECT_EQ(r.status, c.status) << c.range;
        // Inclusive ends need the + 1: 0-99 is 100 bytes. The Content-Length check below uses the
        // same sum.
        EXPECT_EQ(r.body, video.mid(c.start, c.end - c.start + 1)) << c.range;
        EXPECT_EQ(r.header("content-range"), "bytes " + QByteArray::number(c.start) + '-' + QByteArray::number(c.end)
                                                  + "/5000000")
            << c.range;
        EXPECT_EQ(r.header("content-length"), QByteArray::number(c.end - c.start + 1)) << c.range;
        EXPECT_EQ(r.header("accept-ranges"), "bytes") << c.range;
        EXPECT_EQ(r.header("content-type"), "video/mp4") << c.range;
        if (c.originRange) {
            // This has to stop the test on failure, because last() below would otherwise read a
            // range left by an earlier row, or fail on an empty list.
            ASSERT_EQ(origin.fetches(), before + 1) << c.range;
            EXPECT_EQ(origin.fetchRanges().last(), QByteArray(c.originRange)) << c.range;
        } else {
            EXPECT_EQ(origin.fetches(), before) << c.range << ": served from disk";
        }
    }
    EXPECT_FALSE(cache.fileFor(url)) << "partial rests never complete the cache";

    // None of these selects a byte: 5000000 is one past the last position, 20-10 runs backwards,
    // "items" is not a known unit and "-0" asks for the last zero bytes. The star form of
    // Content-Range still tells the client the full size.
    for (const char* bad : {"bytes=5000000-", "bytes=20-10", "items=0-1", "bytes=-0"}) {
        const auto r = curl({QStringLiteral("-H"), QStringLiteral("Range: ") + QLatin1String(bad), local});
        EXPECT_EQ(r.status, 416) << bad;
        EXPECT_EQ(r.header("content-range"), "bytes */5000000") << bad;
        EXPECT_TRUE(r.body.isEmpty()) << bad;
    }
}

TEST_F(VideoProxyTest, WholeRequestStreamsHeadAndRestAndCompletesTheCache)
{
    // Without a Range header the answer is a 200 with no Content-Range, although it is put
    // together from the cached head and a fetched rest.
    const auto r = curl({local});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("content-length"), "5000000");
    EXPECT_TRUE(r.header("content-range").isEmpty());
    EXPECT_TRUE(r.body == video);
    // One fetch covers the gap, 5000000 - 1048576 = 3951424 bytes, and the cached head is not
    // requested again. Having passed through the proxy up to the last byte, the rest completes the
    // file, so fileFor now returns a path.
    EXPECT_EQ(origin.fetchRanges(), QList<QByteArray>{"bytes=1048576-4999999"});
    const auto whole = cache.fileFor(url);
    ASSERT_TRUE(whole);
    QFile f(*whole);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll() == video);

    // Now everything comes from disk.
    const auto again = curl({QStringLiteral("-r"), QStringLiteral("4000000-4000009"), local});
    EXPECT_EQ(again.body, video.mid(4000000, 10));
    // Still the single fetch of the first request: this range lies beyond the original head and
    // would have needed the origin before.
    EXPECT_EQ(origin.fetches(), 1);
}

TEST_F(VideoProxyTest, OriginFailureGivesAShortBodyAndLeavesTheHead)
{
    TestOrigin::File broken{video};
    broken.sendOnly = 1000; // the origin dies early
    // Replacing the file under the same path keeps the URL, and with it the cache key, the cached
    // head and the local address.
    origin.put(QStringLiteral("/v.mp4"), broken);
    const auto r = curl({QStringLiteral("-r"), QStringLiteral("0-"), local});
    // The status still reads 206 although the origin breaks off, so a client sees the failure only
    // as a body shorter than announced. What did arrive must be a correct prefix of the video.
    EXPECT_EQ(r.status, 206);
    EXPECT_LT(r.body.size(), video.size());
    EXPECT_TRUE(video.startsWith(r.body));
    EXPECT_FALSE(cache.fileFor(url));
    // The bytes received before the break are not added to the head, and the temporary file for
    // the rest is removed, so a later request starts from the same state as this one.
    EXPECT_EQ(cache.entry(url)->length(), 1048576);
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.rest.part")}, QDir::Files).isEmpty());

    TestOrigin::File refused;
    refused.status = 500;
    origin.put(QStringLiteral("/v.mp4"), refused);
    // The range asks for ten bytes: 1048570 to 1048575 are the last six of the cached head, and
    // the other four would come from the origin, which now answers 500.
    const auto s = curl({QStringLiteral("-r"), QStringLiteral("1048570-1048579"), local});
    EXPECT_EQ(s.body, video.mid(1048570, 6)) << "the cached part, then the response ends";
}

TEST_F(VideoProxyTest, MethodsPathsAndKeys)
{
    // curl's -I sends HEAD. The range is still evaluated, so the headers describe the 100 bytes a
    // GET would have returned.
    const auto head = curl({QStringLiteral("-I"), QStringLiteral("-r"), QStringLiteral("0-99"), local});
    EXPECT_EQ(head.status, 206);
    EXPECT_EQ(head.header("content-length"), "100");
    EXPECT_EQ(head.header("content-range"), "bytes 0-99/5000000");
    EXPECT_FALSE(head.body.contains(video.left(16))) << "no body for HEAD";

    EXPECT_EQ(curl({QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-d"), QStringLiteral("x"), local}).status, 404);

    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(*proxy.port());
    const QString key = VideoCache::keyOf(url);
    // Cached, but never handed out by urlFor.
    const QString other = origin.url(QStringLiteral("/other.mp4"));
    // Puts a file straight into the cache directory under the name the cache would use, so the
    // proxy could find it by key. The 404 below therefore comes from the address never having been
    // handed out, not from a missing file.
    QFile otherHead(dir.filePath(VideoCache::keyOf(other) + QStringLiteral(".mp4")));
    ASSERT_TRUE(otherHead.open(QIODevice::WriteOnly));
    otherHead.write("0123456789");
    // Closing flushes QFile's buffer; until then the ten bytes may not be on disk.
    otherHead.close();
    const QStringList refused{
        base + QStringLiteral("/v/") + VideoCache::keyOf(other) + QStringLiteral(".mp4"),
        base + QStringLiteral("/v/../v/") + key + QStringLiteral(".mp4"),
        base + QStringLiteral("/v/") + key + QStringLiteral(".mp4/../../etc/passwd"),
        base + QStringLiteral("/v/%2e%2e/") + key + QStringLiteral(".mp4"),
        base + QStringLiteral("/x/") + key + QStringLiteral(".mp4"),
        base + QStringLiteral("/v/") + key + QStringLiteral(".mp4/extra"),
        base + QStringLiteral("/v/") + key.toUpper() + QStringLiteral(".mp4"),
        base + QStringLiteral("/"),
    };
    for (const QString& address : refused) {
        // By default curl collapses "/../" before sending, which would turn the second address
        // into the valid one and make it succeed. With --path-as-is the proxy sees the path
        // exactly as written.
        const auto r = curl({QStringLiteral("--path-as-is"), address});
        EXPECT_EQ(r.status, 404) << address.toStdString();
        EXPECT_TRUE(r.body.isEmpty()) << address.toStdString();
    }
    // The key without the extension is the same video.
    EXPECT_EQ(curl({QStringLiteral("-r"), QStringLiteral("0-3"), base + QStringLiteral("/v/") + key}).body, video.left(4));
}

TEST_F(VideoProxyTest, KeepAliveAnswersPipelinedRequestsInOrder)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, *proxy.port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000));
    const QByteArray path = QUrl(local).path().toLatin1();
    // All three requests go out in a single write, so the second and third are already waiting
    // while the first is answered. The HEAD in the middle has no body, and the last request asks
    // for the connection to be closed, which gives the wait below its end.
    socket.write("GET " + path + " HTTP/1.1\r\nHost: x\r\nRange: bytes=0-9\r\n\r\n"
                 "HEAD " + path + " HTTP/1.1\r\nHost: x\r\n\r\n"
                 "GET " + path + " HTTP/1.1\r\nHost: x\r\nRange: bytes=10-19\r\nConnection: close\r\n\r\n");
    QByteArray received;
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { received += socket.readAll(); });
    const bool closed = QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 10000);
    EXPECT_TRUE(closed) << "the proxy closes after the request asking for it";
    // Picks up bytes that were still buffered when the socket closed.
    received += socket.readAll();
    // Bodies run straight into the next status line, so search, not split.
    QList<QByteArray> statuses;
    // Searching on from at + 1 steps past the current match; starting at the same position would
    // find it again forever.
    for (qsizetype at = received.indexOf("HTTP/1.1 "); at >= 0; at = received.indexOf("HTTP/1.1 ", at + 1))
        statuses.append(received.mid(at, received.indexOf("\r\n", at) - at));
    EXPECT_EQ(statuses, (QList<QByteArray>{"HTTP/1.1 206 Partial Content", "HTTP/1.1 200 OK",
                                           "HTTP/1.1 206 Partial Content"}));
    // The first body is exactly ten bytes and the HEAD answer starts right behind it. The next
    // check does the same for the last answer, whose body is positions 10 to 19 with nothing after
    // it.
    EXPECT_TRUE(received.contains("\r\n\r\n" + video.left(10) + "HTTP/1.1 200 OK"));
    EXPECT_TRUE(received.endsWith("\r\n\r\n" + video.mid(10, 10)));
}

// The shared network client's shut-down (exit, sign-out) also ends a stream
// waiting on the origin: the connection closes instead of hanging on.
TEST_F(VideoProxyTest, SharedClientShutDownEndsAStreamWaitingOnTheOrigin)
{
    // The link is resolved before the origin stalls, so only the rest's request waits.
    ASSERT_EQ(kesh::test::await(links.resolve(url)), url);
    TestOrigin::File stalled{video};
    stalled.stall = true;
    origin.put(QStringLiteral("/v.mp4"), stalled);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, *proxy.port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000));
    socket.write("GET " + QUrl(local).path().toLatin1() + " HTTP/1.1\r\nHost: x\r\nRange: bytes=0-\r\n\r\n");
    QByteArray received;
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { received += socket.readAll(); });
    // The cached head arrives; the rest is asked of the origin, which never answers.
    const int fetched = origin.fetches();
    // Both conditions are needed. With the head alone, the shut-down could come before any origin
    // request was pending, and the test would not cover a waiting stream.
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() >= 1048576 && origin.fetches() > fetched; }, 10000));
    // Shows that the connection was still open just before the shut-down, so the close that
    // follows can be put down to it.
    ASSERT_EQ(socket.state(), QAbstractSocket::ConnectedState);
    kesh::api::sharedHttpClient().shutDown();
    EXPECT_TRUE(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 5000))
        << "the origin request ended with the shared client";
    EXPECT_TRUE(received.endsWith(video.left(1048576)));
}

// A client that trickles its request, each piece well inside the idle time,
// is cut off once the stage it is in runs past its deadline.
TEST_F(VideoProxyTest, TrickledRequestsAreCutAtTheirStagesDeadline)
{
    // The idle limit of 60 seconds is longer than the 20 seconds this test waits, so a close seen
    // here must come from the head or body deadline.
    proxy.setDeadlines({.idleMs = 60000, .headMs = 300, .bodyMs = 300});
    const QByteArray path = QUrl(local).path().toLatin1();
    struct Case {
        const char* name;
        QByteArray opening;
        QByteArray piece;
        int pieces; // then it stops, the request complete (or not)
        QByteArray answer; // what comes back before the proxy closes
    };
    // At one piece every 50 ms, the head case would trickle for 1000 × 50 ms = 50 s. The body case
    // needs 40 pieces of 10 bytes to reach its Content-Length of 400, about 2 s. Both are far
    // beyond the 300 ms deadlines.
    const Case cases[] = {
        {"head, a header line at a time", "GET " + path + " HTTP/1.1\r\n", "X-Slow: 1\r\n", 1000, {}},
        {"small body, a few bytes at a time", "POST " + path + " HTTP/1.1\r\nContent-Length: 400\r\n\r\n", "0123456789",
         40, "HTTP/1.1 404 Not Found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, *proxy.port());
        ASSERT_TRUE(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000));
        QByteArray received;
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { received += socket.readAll(); });
        socket.write(c.opening);
        int sent = 0;
        QTimer trickle;
        QObject::connect(&trickle, &QTimer::timeout, &socket, [&] {
            if (sent++ < c.pieces)
                socket.write(c.piece);
        });
        trickle.start(50);
        // Left alone, the request would be complete only after pieces × 50 ms, and
        // kept open for the idle time after that.
        EXPECT_TRUE(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 20000));
        trickle.stop();
        received += socket.readAll();
        // Fewer ticks than pieces means the proxy cut the connection before the request was fully
        // sent. A completed request would have brought the count up to the limit.
        EXPECT_LT(sent, c.pieces);
        // An unfinished head gets silence, while the POST, whose head was complete, gets its 404
        // although the body never fully arrives.
        if (c.answer.isEmpty())
            EXPECT_TRUE(received.isEmpty()) << received.toStdString();
        else
            EXPECT_TRUE(received.startsWith(c.answer)) << received.toStdString();
    }
}

// Requests that are not HTTP are dropped without an answer; the proxy goes on
// serving.
TEST_F(VideoProxyTest, MalformedRequestsAreDroppedWithoutAnAnswer)
{
    const QByteArray path = QUrl(local).path().toLatin1();
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Every entry ends with a blank line, so the proxy has a finished head to judge and is not
    // merely waiting for more. The padded one has 17 × 1024 = 17408 bytes in one header, above the
    // 16384 limit. The binary entry passes its length, 13, because it contains zero bytes at which
    // a plain C string would end.
    const Case cases[] = {
        {"not a request line", "NONSENSE\r\n\r\n"},
        {"no version", "GET " + path + "\r\n\r\n"},
        {"another protocol", "GET " + path + " SPDY/3\r\n\r\n"},
        {"a header line without a colon", "GET " + path + " HTTP/1.1\r\nBroken header\r\n\r\n"},
        {"a head over 16 KiB", "GET " + path + " HTTP/1.1\r\nX-Pad: " + QByteArray(17 * 1024, 'p') + "\r\n\r\n"},
        {"binary noise", QByteArray("\x16\x03\x01\x00\xa5\x01\x00\x00\x00\r\n\r\n", 13)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTcpSocket socket;
        QByteArray received;
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, *proxy.port());
        ASSERT_TRUE(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000));
        socket.write(c.bytes);
        EXPECT_TRUE(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 10000));
        EXPECT_TRUE(received.isEmpty()) << received.toStdString();
    }
    EXPECT_EQ(curl({QStringLiteral("-r"), QStringLiteral("0-3"), local}).body, video.left(4));
}

// Many connections that stall at once are all closed on their deadlines and
// leave the proxy serving.
TEST_F(VideoProxyTest, ManyStalledConnectionsAreAllClosed)
{
    proxy.setDeadlines({.idleMs = 500, .headMs = 300, .bodyMs = 300});
    const QByteArray path = QUrl(local).path().toLatin1();
    // QTcpSocket can be neither copied nor moved, so the vector owns pointers, and every
    // connection stays open on this side until the proxy closes it.
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    int connected = 0;
    for (int i = 0; i < 60; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        QObject::connect(socket.get(), &QTcpSocket::connected, socket.get(), [&connected] { ++connected; });
        socket->connectToHost(QHostAddress::LocalHost, *proxy.port());
        // A third say nothing, a third stop inside the head, a third inside a body
        // (written once connected).
        if (i % 3 == 1)
            socket->write("GET " + path + " HTTP/1.1\r\nHost: x\r\n");
        else if (i % 3 == 2)
            socket->write("POST " + path + " HTTP/1.1\r\nContent-Length: 400\r\n\r\n0123456789");
        sockets.push_back(std::move(socket));
    }
    // A socket that never connected is in UnconnectedState too. Counting the 60 connected signals
    // keeps refused connections from passing as closed ones.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return connected == 60 && std::all_of(sockets.begin(), sockets.end(), [](const auto& s) {
                   return s->state() == QAbstractSocket::UnconnectedState;
               });
    }, 20000)) << connected;
    EXPECT_EQ(curl({QStringLiteral("-r"), QStringLiteral("0-3"), local}).body, video.left(4));
}

} // namespace
