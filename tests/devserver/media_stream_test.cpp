/*
 * Puts files straight into the server's media directory and fetches them back over HTTPS, checking
 * status, headers and every body byte. A table pairs each Range header with the inclusive first
 * and last byte it should yield, and one loop derives the expected length, Content-Range and slice
 * from those two numbers.
 */
#include "tests/devserver/http_client.h"
#include "tests/support/dev_server_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace kesh::test {
namespace {

// Stored media larger than any piece the server streams at once comes out
// byte for byte, whole and in ranges that cross the pieces' edges.
TEST(MediaStreamTest, LargeFilesStreamWholeAndInRangesByteForByte)
{
    DevServerFixture fixture;
    ASSERT_TRUE(fixture.ok());
    QByteArray content(5 * 1024 * 1024 + 123, Qt::Uninitialized);
    // The low byte of i * 131 repeats every 256 bytes, so i >> 9, which steps every 512, is mixed
    // in to make each 512-byte block differ from the next.
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char((i * 131) ^ (i >> 9));
    const QString name = "0123456789abcdef0123456789abcdef.mp4";
    ASSERT_TRUE(QDir().mkpath(fixture.dataDir() + "/media"));
    QFile file(fixture.dataDir() + "/media/" + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(content), content.size());
    // Closing flushes what QFile still buffers, so the server finds the full length on disk.
    file.close();

    HttpClient http(fixture.caCertPath());
    const QString url = fixture.httpsBase() + "/im-api/object/" + name;
    const qint64 size = content.size();
    struct Case {
        const char* name;
        QByteArray range;
        int status;
        qint64 first;
        qint64 last;
    };
    // With a size of 5243003, the suffix range "-70000" means bytes 5173003 to 5243002, and
    // "5000000-" means the last 243003 bytes.
    const Case cases[] = {
        {"whole", "", 200, 0, size - 1},
        {"across piece edges", "bytes=131000-2100000", 206, 131000, 2100000},
        {"one byte", "bytes=4194304-4194304", 206, 4194304, 4194304},
        {"tail", "bytes=-70000", 206, size - 70000, size - 1},
        {"open end", "bytes=5000000-", 206, 5000000, size - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!c.range.isEmpty())
            headers.append({"Range", c.range});
        const HttpAnswer a = http.request("GET", url, {}, headers);
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.header("Content-Length"), QByteArray::number(c.last - c.first + 1));
        EXPECT_EQ(a.header("Content-Type"), "video/mp4");
        if (c.status == 206) {
            EXPECT_EQ(a.header("Content-Range"), "bytes " + QByteArray::number(c.first) + "-" + QByteArray::number(c.last)
                                                     + "/" + QByteArray::number(size));
        }
        ASSERT_EQ(a.body.size(), c.last - c.first + 1);
        // A plain comparison inside EXPECT_TRUE keeps a mismatch from printing megabytes of both
        // operands.
        EXPECT_TRUE(a.body == content.mid(c.first, c.last - c.first + 1));
    }
    // An empty stored file answers an empty body.
    const QString empty = "fedcba9876543210fedcba9876543210.mp4";
    QFile e(fixture.dataDir() + "/media/" + empty);
    ASSERT_TRUE(e.open(QIODevice::WriteOnly));
    e.close();
    const HttpAnswer a = http.request("GET", fixture.httpsBase() + "/im-api/object/" + empty);
    EXPECT_EQ(a.status, 200);
    EXPECT_TRUE(a.body.isEmpty());
}

} // namespace
} // namespace kesh::test
