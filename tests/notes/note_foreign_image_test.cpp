// Pictures pasted from other sites are fetched with a size cap that holds
// while the body streams: a server announcing or streaming more than the cap
// is cut off with the picture size text, and no partial file stays behind.
#include "src/i18n/i18n.h"
#include "src/media/media_url.h"
#include "src/notes/note_image_jobs.h"
#include "src/util/app_error.h"
#include "tests/support/await.h"
#include "tests/support/loopback_http.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QTimer>

using namespace kesh;
using kesh::test::CannedReply;
using kesh::test::LoopbackHttp;

namespace {

// Fetches pictures from a loopback server and checks that the size cap holds both for announced
// and for streamed bodies. The first test runs bodies around the cap through fetchForeignImage,
// and the second streams without a length until the client hangs up. Both compare the refusal text
// with foreignTooBigText and count partial files before and after the fetch.
constexpr qint64 kForeignTestCap = 1024 * 1024;

// Tests compare this count before and after, so files left by something else do not matter as long
// as their number stays the same.
qsizetype foreignPartialFiles()
{
    // The path is requested only to learn its directory, so the check follows wherever tempPath
    // puts its files.
    const QDir temp = QFileInfo(media::tempPath(QStringLiteral("part"))).dir();
    return temp.entryList({QStringLiteral("*.part")}, QDir::Files).size();
}

QString foreignTooBigText()
{
    // Shifting by 20 turns bytes into whole mebibytes: 1048576 >> 20 is 1.
    return t(QStringLiteral("media.limits.imageTooBig"), {{QStringLiteral("n"), kForeignTestCap >> 20}});
}

TEST(NoteForeignImage, BodiesWithinTheCapArriveWholeAndLargerOnesAreRefused)
{
    struct Case {
        const char* name;
        qint64 size;
        qint64 announce; // -1: the real length
        bool refused;
    };
    // The cap itself is allowed and one byte more is not. The last row sends 1000 bytes but
    // announces 4 MiB, so the refusal has to come from the announced length.
    const Case cases[] = {
        {"well within", 300 * 1024, -1, false},
        {"exactly the cap", kForeignTestCap, -1, false},
        {"one byte over", kForeignTestCap + 1, -1, true},
        {"announced far over, little sent", 1000, 4 * kForeignTestCap, true},
    };
    const qsizetype partialBefore = foreignPartialFiles();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttp server;
        QByteArray body(c.size, '\0');
        // The pattern runs through all 256 byte values before it repeats (7, 38, 69 and so on), so
        // shifted or swapped data shows up, which a body of zeros would hide.
        for (qint64 i = 0; i < c.size; ++i)
            body[i] = char(i * 31 + 7);
        // When a false length is announced the connection stays open, so the client cannot mistake
        // an early close for the reason to stop.
        server.reply({.status = 200,
                      .contentType = "image/png",
                      .body = body,
                      .announce = c.announce,
                      .keepOpen = c.announce >= 0});
        try {
            const QByteArray got = test::await(
                notes::fetchForeignImage(QUrl(server.url(QStringLiteral("/p.png"))), kForeignTestCap));
            EXPECT_FALSE(c.refused);
            EXPECT_EQ(got, body);
        } catch (const AppError& e) {
            EXPECT_TRUE(c.refused) << e.message().toStdString();
            EXPECT_EQ(e.message(), foreignTooBigText());
        }
        // The server is new for each row, so one request also means that a refusal is not followed
        // by another try.
        ASSERT_EQ(server.requests().size(), 1);
        EXPECT_FALSE(server.requests().first().hasHeader("Authorization")) << "no credentials go to other sites";
    }
    EXPECT_EQ(foreignPartialFiles(), partialBefore);
}

// A server that keeps streaming without announcing a length: the client stops
// reading and closes the connection soon after the cap, long before the
// server would have finished.
TEST(NoteForeignImage, AnEndlessStreamIsCutOffPastTheCap)
{
    LoopbackHttp server;
    server.reply({.status = 200, .contentType = "image/png", .stream = true});
    constexpr qint64 kForeignChunk = 64 * 1024;
    // 64 MiB, or 1024 chunks. Reaching it ends the stream, so a client that ignored the cap would
    // fail the test instead of hanging it.
    constexpr qint64 kForeignStreamLimit = 64 * kForeignTestCap;
    qint64 pushed = 0;
    bool started = false;
    QTimer pump;
    pump.setInterval(1);
    // The timer fires while await runs the event loop, so the server sends during the fetch.
    QObject::connect(&pump, &QTimer::timeout, &server, [&] {
        if (server.streaming()) {
            started = true;
            server.pushChunk(QByteArray(kForeignChunk, 'x'));
            pushed += kForeignChunk;
        }
        if ((started && !server.streaming()) || pushed >= kForeignStreamLimit)
            pump.stop();
        if (pushed >= kForeignStreamLimit)
            server.endStream();
    });
    pump.start();
    const qsizetype partialBefore = foreignPartialFiles();
    try {
        test::await(notes::fetchForeignImage(QUrl(server.url(QStringLiteral("/endless.png"))), kForeignTestCap));
        ADD_FAILURE() << "an endless body is refused";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), foreignTooBigText());
    }
    // The server learns of the closed connection only through the event loop, which may be after
    // the fetch has already failed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !server.streaming(); }, 5000)) << "the connection is closed";
    pump.stop();
    // More than the cap was sent, so the client was not cut off too early. The next check shows
    // that it did not wait for the end.
    EXPECT_GT(pushed, kForeignTestCap);
    EXPECT_LT(pushed, kForeignStreamLimit) << "stopped while the server was still sending";
    EXPECT_EQ(foreignPartialFiles(), partialBefore);
}

} // namespace
