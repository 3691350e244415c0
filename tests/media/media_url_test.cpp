/*
 * Checks the small rules that media handling rests on: which addresses may be fetched, how labels
 * and file names are formed, where files are put, and how large an upload may be. The address
 * guard takes its server from an environment variable, and the upload limits and the text lookup
 * are state shared by the whole process. Tests therefore set what they need before calling, and
 * the limits test puts its state back at the end.
 */
#include "tests/media/test_origin.h"
#include "src/media/download_cache.h"
#include "src/media/media_url.h"
#include "src/media/upload_limits.h"
#include "src/media/video_cache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace kesh::media;

namespace {

struct ServerCase {
    const char* server;
    const char* input;
    const char* expected; // nullptr: refused
};

class SafeMediaUrlTest : public ::testing::TestWithParam<ServerCase> {};

TEST_P(SafeMediaUrlTest, GuardsAndNormalises)
{
    const ServerCase& c = GetParam();
    // The variable belongs to the whole process, so each case sets its own server before the call.
    qputenv("KESH_SERVER", c.server);
    const auto got = safeMediaUrl(QString::fromUtf8(c.input));
    // The placeholder turns a refusal into a readable mismatch instead of an access to an empty
    // optional.
    if (c.expected)
        EXPECT_EQ(got.value_or(QStringLiteral("<none>")), QString::fromUtf8(c.expected)) << c.input;
    else
        EXPECT_FALSE(got.has_value()) << c.input << " gave " << got->toStdString();
}

// Plain http on the right host is accepted with any port and rewritten to the server's scheme and
// port. With https the port must already match: 443 equals the default, while 8443, or no port for
// a server on 8787, is refused. The host is compared as a whole, so a longer name that merely
// begins with it fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, SafeMediaUrlTest,
    ::testing::Values(
        ServerCase{"media.example.test", "https://media.example.test/m/a.jpg", "https://media.example.test/m/a.jpg"},
        // upgraded to the server's scheme and port
        ServerCase{"media.example.test", "http://media.example.test/m/a.jpg", "https://media.example.test/m/a.jpg"},
        ServerCase{"media.example.test", "http://media.example.test:8080/m/a.jpg", "https://media.example.test/m/a.jpg"},
        ServerCase{"media.example.test", "https://MEDIA.Example.TEST/m/a.jpg", "https://media.example.test/m/a.jpg"},
        ServerCase{"media.example.test", "https://media.example.test:443/m/a.jpg", "https://media.example.test/m/a.jpg"},
        ServerCase{"127.0.0.1:8787", "http://127.0.0.1/m/v.mp4", "https://127.0.0.1:8787/m/v.mp4"},
        ServerCase{"127.0.0.1:8787", "https://127.0.0.1:8787/m/v.mp4?x=1", "https://127.0.0.1:8787/m/v.mp4?x=1"},
        // another host, another port, another scheme
        ServerCase{"media.example.test", "https://evil.test/m/a.jpg", nullptr},
        ServerCase{"media.example.test", "https://media.example.test.evil.test/a.jpg", nullptr},
        ServerCase{"media.example.test", "https://media.example.test:8443/m/a.jpg", nullptr},
        ServerCase{"127.0.0.1:8787", "https://127.0.0.1/m/v.mp4", nullptr},
        ServerCase{"media.example.test", "ftp://media.example.test/a.jpg", nullptr},
        ServerCase{"media.example.test", "file://media.example.test/etc/passwd", nullptr},
        // scheme and authority tricks
        ServerCase{"media.example.test", "https://media.example.test@evil.test/a.jpg", nullptr},
        ServerCase{"media.example.test", "https://evil.test\\@media.example.test/a.jpg", nullptr},
        ServerCase{"media.example.test", "javascript:alert(1)//media.example.test", nullptr},
        ServerCase{"media.example.test", "//media.example.test/a.jpg", nullptr},
        ServerCase{"media.example.test", "/m/a.jpg", nullptr},
        ServerCase{"media.example.test", "", nullptr},
        ServerCase{"media.example.test", "not an address", nullptr}));

TEST(SafeMediaUrl, NoneGivesNone)
{
    // With a server set, the refusal can only come from the absent address.
    qputenv("KESH_SERVER", "media.example.test");
    EXPECT_FALSE(safeMediaUrl(std::nullopt).has_value());
}

TEST(MediaLabels, DurationAndSize)
{
    // Minutes do not roll over into hours: 3601 seconds are 60 minutes and 1 second, 4500 are 75
    // minutes. Negative input counts as zero.
    const std::pair<qint64, const char*> durations[] = {
        {7, "0:07"}, {59, "0:59"}, {65, "1:05"}, {3601, "60:01"}, {4500, "75:00"}, {-5, "0:00"}};
    for (const auto& [s, text] : durations)
        EXPECT_EQ(durationLabel(s), QString::fromLatin1(text)) << s;

    // The unit is chosen before rounding. 1048575 bytes are still below a megabyte, so they give
    // 1023.999 KB, shown as "1024.0 KB". Gigabytes get two decimals, the smaller units one, plain
    // bytes none.
    const std::pair<qint64, const char*> sizes[] = {{0, "0 B"},           {1023, "1023 B"},
                                                    {1024, "1.0 KB"},     {1536, "1.5 KB"},
                                                    {1048575, "1024.0 KB"}, {1048576, "1.0 MB"},
                                                    {1073741823, "1024.0 MB"}, {1073741824, "1.00 GB"}};
    for (const auto& [b, text] : sizes)
        EXPECT_EQ(sizeLabel(b), QString::fromLatin1(text)) << b;
}

TEST(MediaLabels, VoiceFileName)
{
    // The extension comes from the last path segment, without the query, and keeps its case. One
    // that is too long or holds other characters than letters falls back to m4a, as does a dot
    // that belongs only to a folder.
    const std::pair<const char*, const char*> cases[] = {
        {"https://h/v/abc.amr", "voice.amr"},
        {"https://h/v/abc.OPUS?sig=1", "voice.OPUS"},
        {"https://h/v/abc.toolong", "voice.m4a"},
        {"https://h/v/abc", "voice.m4a"},
        {"https://h/v.dir/abc", "voice.m4a"},
        {"https://h/v/a.b-c", "voice.m4a"},
        {"::not a url::", "voice.m4a"}};
    for (const auto& [url, name] : cases)
        EXPECT_EQ(voiceFileName(QString::fromLatin1(url)), QString::fromLatin1(name)) << url;
}

TEST(MediaPaths, TempPathIsFreshInTheTemporaryFolder)
{
    const QString a = tempPath(QStringLiteral("jpg"));
    const QString b = tempPath(QStringLiteral("jpg"));
    EXPECT_NE(a, b);
    EXPECT_TRUE(QFileInfo(a).absoluteDir().exists());
    // Only a path is handed out; creating the file is left to the caller.
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/\\d{16,}\\.jpg$")).match(a).hasMatch()) << a.toStdString();
}

// Downloaded files, cached videos and temporary files go where only the user
// can look: never into the system's shared temporary folder.
TEST(MediaPaths, DownloadsAndTemporaryFilesStayInAFolderOnlyTheUserCanOpen)
{
    const QString shared = QDir::tempPath();
    const QString folder = privateTempFolder();
    // Someone else's umask or an older run left it open to everyone.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::permissions(folder) | QFileDevice::ReadOther | QFileDevice::ExeOther));
    for (const QString& path : {tempPath(QStringLiteral("jpg")), downloadCacheDir() + QStringLiteral("/x"),
                                VideoCache().dir() + QStringLiteral("/x")}) {
        SCOPED_TRACE(path.toStdString());
        // The added slash makes this a test for being inside the folder, so a sibling whose name
        // merely starts the same does not match.
        EXPECT_FALSE(path.startsWith(shared + QLatin1Char('/')));
        EXPECT_TRUE(path.startsWith(folder + QLatin1Char('/')));
    }
    // The test itself opened the folder to others, so these bits can be gone only if one of the
    // calls above took them away again.
    const QFileDevice::Permissions perms = QFile::permissions(folder);
    EXPECT_TRUE(perms & QFileDevice::ExeOwner);
    EXPECT_FALSE(perms & (QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther));
}

TEST(MediaPaths, OwnLocalPath)
{
    // A path is returned only if the flag is set and the path is not empty.
    EXPECT_EQ(ownLocalPath(QStringLiteral("/x.jpg"), true), QStringLiteral("/x.jpg"));
    EXPECT_FALSE(ownLocalPath(QStringLiteral("/x.jpg"), false));
    EXPECT_FALSE(ownLocalPath(QString(), true));
}

TEST(UploadLimits, LimitsAndOverrides)
{
    resetUploadLimits();
    // Without a lookup the message is the bare key, as the image check below expects.
    setTextLookup({});
    // An empty result means the size fits. The limit itself is allowed: 20971520 is exactly 20
    // MiB, and one byte more is refused.
    EXPECT_FALSE(checkSize(QStringLiteral("image"), 20971520));
    EXPECT_EQ(checkSize(QStringLiteral("image"), 20971521), QStringLiteral("media.limits.imageTooBig"));
    EXPECT_FALSE(checkSize(QStringLiteral("voice"), 10485760));
    EXPECT_TRUE(checkSize(QStringLiteral("voice"), 10485761));

    QVariantMap seen;
    setTextLookup([&seen](const QString& key, const QVariantMap& args) {
        seen = args;
        return key + QStringLiteral(" n=") + args.value(QStringLiteral("n")).toString();
    });
    // The argument n is the limit in MiB: 209715200 divided by 1048576 is 200.
    EXPECT_EQ(checkSize(QStringLiteral("video"), 209715201), QStringLiteral("media.limits.videoTooBig n=200"));

    // The arguments are the limits for file, image and video in MiB. Zero and negative values set
    // nothing here: file and video stay at 200.
    applyUploadLimits(0, 50, -1);
    EXPECT_FALSE(checkSize(QStringLiteral("image"), qint64(50) << 20));
    EXPECT_EQ(checkSize(QStringLiteral("image"), (qint64(50) << 20) + 1), QStringLiteral("media.limits.imageTooBig n=50"));
    EXPECT_FALSE(checkSize(QStringLiteral("file"), 209715200));
    EXPECT_TRUE(checkSize(QStringLiteral("file"), 209715201));
    EXPECT_TRUE(checkSize(QStringLiteral("video"), 209715201));

    // Lower values apply too; voice never changes.
    applyUploadLimits(1, 1, 1);
    EXPECT_TRUE(checkSize(QStringLiteral("image"), 1048577));
    EXPECT_FALSE(checkSize(QStringLiteral("voice"), 10485760));
    // A preposterous value does not overflow into a negative limit.
    applyUploadLimits(std::numeric_limits<qint64>::max(), 0, 0);
    // Turning the largest 64-bit number of MiB into bytes would exceed the type, so the limit has
    // to stay large enough for 2^50 bytes.
    EXPECT_FALSE(checkSize(QStringLiteral("file"), qint64(1) << 50));
    // The lookup refers to a local variable, so it must be removed before the test returns.
    setTextLookup({});
    resetUploadLimits();
}

} // namespace
