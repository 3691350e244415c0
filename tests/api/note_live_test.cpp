/*
 * Follows a live note stream from the request to its last signal. noteLive() only prepares the
 * stream, so a test can attach a Collector before listen() sends the request and miss no signal.
 * The test then runs the event loop until the stream has ended or failed, and compares the
 * gathered text or rethrows the stored error. Streamed replies let a test decide when bytes arrive
 * and when the server falls silent.
 */
#include "src/api/notes/notes_client.h"
#include "src/api/biz_exception.h"
#include "tests/support/loopback_http.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

using namespace kesh::api;
using kesh::test::CannedReply;
using kesh::test::LoopbackHttp;

namespace {

// Records the stream's signals from the moment it is built. finished() accepts either outcome, so
// an unexpected failure is reported at once and does not use up the whole wait.
struct Collector {
    explicit Collector(NoteLiveStream& s) : texts(&s, &NoteLiveStream::text), ended(&s, &NoteLiveStream::ended), failed(&s, &NoteLiveStream::failed) {}
    QString joined() const
    {
        QString all;
        for (const auto& args : texts)
            all += args.at(0).toString();
        return all;
    }
    bool finished() const { return !ended.isEmpty() || !failed.isEmpty(); }
    QSignalSpy texts, ended, failed;
};

BizApi api()
{
    return BizApi([] { return QStringLiteral("tok"); }, {});
}

} // namespace

TEST(NoteLive, UrlAndHeaders)
{
    LoopbackHttp server{LoopbackHttp::Https};
    server.reply(CannedReply{200, "text/event-stream", ": hi\n"});
    const auto fresh = api().notes().noteLive("n/1", "c 1", 0);
    // The slash in the id is escaped so that it stays one path segment, and the space in the query
    // becomes a plus sign. A position of 0 adds no "since" parameter, whereas 5 below does.
    EXPECT_TRUE(fresh->url().toString().endsWith("/biz/notes/n%2F1/live?cid=c+1"));
    EXPECT_TRUE(server.requests().isEmpty()) << "nothing is sent before listen()";
    const auto stream = api().notes().noteLive("n", "c", 5);
    Collector c(*stream);
    stream->listen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.finished(); }, 10000));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].target, "/biz/notes/n/live?cid=c&since=5");
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer tok");
    EXPECT_EQ(server.requests()[0].header("Accept"), "text/event-stream");
    EXPECT_EQ(c.ended.size(), 1);
    EXPECT_EQ(c.joined(), ": hi\n");
}

TEST(NoteLive, ChunksKeepCharactersWholeAndEndWithTheBody)
{
    LoopbackHttp server{LoopbackHttp::Https};
    server.reply(CannedReply{200, "text/plain", {}, true});
    const auto stream = api().notes().noteLive("n", "c", 0);
    Collector c(*stream);
    stream->listen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.streaming(); }, 10000));
    const QByteArray e = "\xc3\xa9"; // é
    // Sends only the first of the character's two bytes, so the decoder has to hold it back until
    // the next chunk.
    server.pushChunk("data: h" + e.left(1));
    // Waiting for the first text proves that the chunk was handled by itself. Without this the
    // chunks could arrive in one read and the character would never be split.
    ASSERT_TRUE(c.texts.wait(10000));
    // The line break is split across chunks as well; the expected text keeps both of its
    // characters as sent.
    server.pushChunk(e.mid(1) + "\r");
    server.pushChunk("\n\n");
    server.endStream();
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.finished(); }, 10000));
    EXPECT_EQ(c.failed.size(), 0);
    EXPECT_EQ(c.joined(), QString::fromUtf8("data: h\xc3\xa9\r\n\n"));
    for (const auto& args : c.texts)
        EXPECT_FALSE(args.at(0).toString().contains(QChar::ReplacementCharacter));
}

TEST(NoteLive, OtherStatusFailsWithoutReadingTheBody)
{
    LoopbackHttp server{LoopbackHttp::Https};
    // 204 and 304 are not error statuses, yet they must fail the stream just as 403 does.
    for (int status : {204, 304, 403}) {
        server.reply(CannedReply{status, "application/json", status == 403 ? R"({"error":"gone"})" : ""});
        const auto stream = api().notes().noteLive("n", "c", 0);
        Collector c(*stream);
        stream->listen();
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.finished(); }, 10000)) << status;
        ASSERT_EQ(c.failed.size(), 1) << status;
        EXPECT_TRUE(c.texts.isEmpty());
        try {
            std::rethrow_exception(stream->error());
        } catch (const BizException& ex) {
            EXPECT_EQ(ex.status(), status);
            // The 403 reply does carry a JSON object, so an empty value here shows that its body
            // was not used.
            EXPECT_FALSE(ex.dataObject().has_value());
        }
    }
}

TEST(NoteLive, SilenceTimesOut)
{
    LoopbackHttp server{LoopbackHttp::Https};
    server.reply(CannedReply{200, "text/event-stream", {}, true});
    const auto stream = api().notes().noteLive("n", "c", 0);
    // Has to be set before listen() so that it covers the request from the start.
    stream->setReceiveTimeoutMs(300);
    Collector c(*stream);
    stream->listen();
    // pushChunk() does nothing until the server has a stream open, so the ping would be lost
    // without this wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.streaming(); }, 10000));
    server.pushChunk(": ping\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.finished(); }, 10000));
    // Text that arrived before the silence must still be delivered, even though the stream then
    // fails.
    EXPECT_EQ(c.joined(), ": ping\n");
    ASSERT_EQ(c.failed.size(), 1);
    try {
        std::rethrow_exception(stream->error());
    } catch (const HttpTransportError& ex) {
        EXPECT_EQ(ex.kind(), HttpTransportError::Kind::Timeout);
    }
}

TEST(NoteLive, DestroyingTheStreamClosesTheRequest)
{
    LoopbackHttp server{LoopbackHttp::Https};
    server.reply(CannedReply{200, "text/event-stream", {}, true});
    auto stream = api().notes().noteLive("n", "c", 0);
    stream->listen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.streaming(); }, 10000));
    stream.reset();
    // The server never ends the stream in this test, so the connection can only go away because
    // the client closed it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !server.streaming(); }, 10000));
}
