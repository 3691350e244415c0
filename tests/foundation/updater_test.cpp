/*
 * Drives the updater's check, download and install against a loopback HTTP server and a temporary
 * folder. The fixture replaces the environment's wait, report and exit hooks with recorders, so
 * retries take no time and the test process survives an install. In the download tests the program
 * lies outside a bundle, so ending with the noLocation text shows that the download and its digest
 * check passed and installing began. The install tests pack real bundles with tar and let the swap
 * run.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include "src/i18n/i18n.h"
#include "src/updater/updater.h"
#include "tests/support/loopback_http.h"
#include "tests/support/await.h"

using namespace kesh;
using kesh::test::await;
using kesh::test::CannedReply;
using kesh::test::LoopbackHttp;
using kesh::test::SeenRequest;

namespace {

// A package download answer with extra headers.
CannedReply packageReply(int status, QByteArray body = {}, QList<std::pair<QByteArray, QByteArray>> headers = {})
{
    return CannedReply{.status = status, .contentType = "application/octet-stream", .body = std::move(body),
                       .headers = std::move(headers)};
}

QByteArray sha(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex(); }

void writeFile(const QString& path, const QByteArray& data)
{
    // The file is flushed and closed when f goes out of scope. A failed assertion leaves only this
    // helper, so the calling test carries on.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so callers cannot tell a missing file from an
    // empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct UpdaterTest : ::testing::Test {
    LoopbackHttp server;
    QTemporaryDir dir;
    QList<int> waits;
    QStringList reports;
    QList<int> exits;
    // 20 characters repeated 500 times give 10000 bytes, the size behind the ranges below.
    const QByteArray body = QByteArray("0123456789abcdefghij").repeated(500);

    void SetUp() override
    {
        server.reply(CannedReply{.status = 404});
        auto& env = Updater::environment();
        env.workFolder = dir.filePath("work");
        env.executablePath = dir.filePath("bin/kesh"); // not inside a bundle: install stops early
        // Records the delay and returns at once; three failed attempts would otherwise take 2 + 4
        // + 6 seconds.
        env.wait = [this](int ms) -> QCoro::Task<> {
            waits << ms;
            co_return;
        };
        env.report = [this](QString text) -> QCoro::Task<> {
            reports << text;
            co_return;
        };
        env.exit = [this](int code) { exits << code; };
        // Tests place partial and finished packages before the updater runs, so the folder has to
        // exist by then.
        QDir().mkpath(dir.filePath("work"));
    }
    // The environment outlives the fixture and its hooks capture this, so they must be dropped
    // before the fixture is destroyed.
    void TearDown() override { Updater::environment() = {}; }

    AvailableUpdate update(const QByteArray& digest, qint64 size = 0)
    {
        AvailableUpdate u;
        u.manifest.version = "2.0.0";
        u.asset = UpdateAsset{server.url("/pkg"), QString::fromLatin1(digest), size};
        u.current = "1.0.0";
        return u;
    }

    // Serves the package honouring Range requests with 206.
    void servePackage(bool honourRange = true)
    {
        server.route("/pkg", [this, honourRange](const SeenRequest& request) {
            const QByteArray range = request.header("Range");
            if (honourRange && range.startsWith("bytes=")) {
                // For "bytes=5000-" the dash is at index 10, so four characters from index 6 are
                // taken: 5000.
                const qint64 from = range.mid(6, range.indexOf('-') - 6).toLongLong();
                // A start at or past the end leaves nothing to send, as when the partial file is
                // already as long as the package.
                if (from >= body.size())
                    return packageReply(416);
                // Starting at 5000, the header reads "bytes 5000-9999/10000"; the last position is
                // inclusive.
                return packageReply(206, body.mid(from),
                                    {{"Content-Range", "bytes " + QByteArray::number(from) + "-" +
                                                           QByteArray::number(body.size() - 1) + "/" +
                                                           QByteArray::number(body.size())}});
            }
            return packageReply(200, body);
        });
    }

    QString noLocation() const { return t("app.updater.macNoLocation"); }
};

TEST_F(UpdaterTest, ResumesAHalfDownloadWithRange)
{
    servePackage();
    const QString partial = Updater::partialPath("2.0.0");
    // 5000 of the 10000 bytes are already on disk, so the request must ask for the rest only.
    writeFile(partial, body.left(body.size() / 2));
    QList<double> progress;
    EXPECT_EQ(await(Updater::downloadAndInstall(update(sha(body), body.size()), [&](double p) { progress << p; })),
              noLocation());
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].header("Range"), "bytes=" + QByteArray::number(body.size() / 2) + "-");
    EXPECT_EQ(readFile(Updater::packagePath("2.0.0")), body);
    EXPECT_FALSE(QFile::exists(partial));
    ASSERT_FALSE(progress.isEmpty());
    // Progress counts the bytes kept from the earlier download, so the first value is already
    // above one half.
    EXPECT_GT(progress.first(), 0.5);
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);
    EXPECT_TRUE(waits.isEmpty());
}

TEST_F(UpdaterTest, AFullAnswerToARangeRequestStartsTheFileAfresh)
{
    // The server ignores Range and sends the whole body with status 200. Appending it to the 300
    // bytes on disk would give 10300 bytes and a wrong digest.
    servePackage(false);
    writeFile(Updater::partialPath("2.0.0"), body.left(300));
    EXPECT_EQ(await(Updater::downloadAndInstall(update(sha(body)), {})), noLocation());
    EXPECT_EQ(readFile(Updater::packagePath("2.0.0")), body);
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(UpdaterTest, RangeNotSatisfiableRestartsFromTheBeginning)
{
    servePackage();
    // The partial file has 10005 bytes, so the range starts past the end and the server answers
    // 416.
    writeFile(Updater::partialPath("2.0.0"), body + "extra");
    EXPECT_EQ(await(Updater::downloadAndInstall(update(sha(body)), {})), noLocation());
    ASSERT_EQ(server.requests().size(), 2);
    // The second request carries no Range header; repeating the old one would only bring another
    // 416.
    EXPECT_FALSE(server.requests()[1].header("Range").size());
    EXPECT_EQ(waits, QList<int>({2000}));
    EXPECT_EQ(readFile(Updater::packagePath("2.0.0")), body);
}

TEST_F(UpdaterTest, ThreeErrorAnswersGiveTheStatusText)
{
    server.route("/pkg", [](const SeenRequest&) { return packageReply(503, "down"); });
    EXPECT_EQ(await(Updater::downloadAndInstall(update(sha(body)), {})), t("app.updater.badResponse", {{"code", 503}}));
    EXPECT_EQ(server.requests().size(), 3);
    // The delay grows by 2000 ms with each failure, and it also follows the third and last
    // attempt.
    EXPECT_EQ(waits, QList<int>({2000, 4000, 6000}));
    // The failure is reported once at the end, not once per attempt.
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].startsWith("update 2.0.0: download: ")) << reports[0].toStdString();
    // An error answer's body never lands in the file.
    EXPECT_FALSE(readFile(Updater::partialPath("2.0.0")).contains("down"));
}

TEST_F(UpdaterTest, NoServerGivesTheInterruptedText)
{
    QTcpServer closed;
    // Listening and closing again yields a local port on which nothing answers, so the connection
    // itself fails.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    AvailableUpdate u = update(sha(body));
    u.asset.url = QString("http://127.0.0.1:%1/pkg").arg(port);
    EXPECT_EQ(await(Updater::downloadAndInstall(u, {})), t("app.updater.interrupted"));
    // A failed connection goes through the same three attempts as an error answer.
    EXPECT_EQ(waits.size(), 3);
}

TEST_F(UpdaterTest, DigestMismatchDeletesTheDownload)
{
    servePackage();
    // The transfer succeeds, but the digest belongs to other data. Both files must go, or a later
    // attempt would resume from or reuse the wrong bytes.
    EXPECT_EQ(await(Updater::downloadAndInstall(update(sha("other")), {})), t("app.updater.shaMismatch"));
    EXPECT_FALSE(QFile::exists(Updater::partialPath("2.0.0")));
    EXPECT_FALSE(QFile::exists(Updater::packagePath("2.0.0")));
    EXPECT_EQ(reports, QStringList({"update 2.0.0: sha256 mismatch"}));
}

TEST_F(UpdaterTest, AVerifiedPackageIsNotDownloadedAgain)
{
    servePackage();
    // A finished package with the right digest leads straight to the install, without a request.
    writeFile(Updater::packagePath("2.0.0"), body);
    EXPECT_EQ(await(Updater::downloadAndInstall(update(sha(body)), {})), noLocation());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(UpdaterTest, AFileFailureStopsAtOnce)
{
    servePackage();
    QDir().mkpath(Updater::partialPath("2.0.0")); // a folder where the file should be
    EXPECT_EQ(await(Updater::downloadAndInstall(update(sha(body)), {})), t("app.updater.diskFull"));
    // A file error is not retried, unlike a network error: no delay is recorded.
    EXPECT_TRUE(waits.isEmpty());
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].startsWith("update 2.0.0: file: "));
}

TEST_F(UpdaterTest, CheckReadsTheManifest)
{
    // Fixes the running version so that the served 1.1.0 is the newer one.
    QCoreApplication::setApplicationVersion("1.0.0");
    server.route("/linux/latest.json", [](const SeenRequest&) {
        return CannedReply{.body = R"({"version":"1.1.0","url":"https://d/p.tar.gz","sha256":"ab"})"};
    });
    server.route("/bad/latest.json", [](const SeenRequest&) {
        return CannedReply{.body = R"({"version":"1.1.0","url":"http://d/p.tar.gz","sha256":"ab"})"};
    });
    Updater::environment().manifestAddresses = QStringList{server.url("/linux/latest.json")};
    const std::optional<AvailableUpdate> offer = await(Updater::check());
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->asset.url, "https://d/p.tar.gz");
    EXPECT_FALSE(offer->mandatory());
    EXPECT_EQ(server.requests()[0].header("Cache-Control"), "no-cache");
    // Passing 1.1.0 as the second argument silences that version; a first argument of true offers
    // it all the same.
    EXPECT_EQ(await(Updater::check(false, "1.1.0")), std::nullopt);
    EXPECT_TRUE(await(Updater::check(true, "1.1.0")));

    Updater::environment().manifestAddresses = QStringList{server.url("/bad/latest.json")};
    // The manifest itself parses, but its http address gives no asset, so there is nothing to
    // offer even when the first argument is true.
    EXPECT_EQ(await(Updater::check(true)), std::nullopt);
    Updater::environment().manifestAddresses = QStringList{server.url("/missing.json")};
    // A failed fetch throws, which keeps it apart from a check that found no update.
    EXPECT_ANY_THROW(await(Updater::check(true)));
}

// Builds a bundle at root/Kesh.app whose program writes marker, packed as tar.gz.
QByteArray packBundle(const QString& root, const QString& marker)
{
    QDir().mkpath(root + "/Kesh.app/Contents/MacOS");
    const QString program = root + "/Kesh.app/Contents/MacOS/Kesh";
    // The program is a shell script, so its marker file proves which bundle was started.
    writeFile(program, "#!/bin/sh\necho started > '" + marker.toLocal8Bit() + "'\n");
    // tar stores the mode, so without the owner's execute bit the unpacked program could not be
    // started.
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcess tar;
    // With -C the archive holds Kesh.app at its top level instead of the full path from root.
    tar.start("tar", {"-czf", root + "/pkg.tar.gz", "-C", root, "Kesh.app"});
    EXPECT_TRUE(tar.waitForFinished(10000));
    return readFile(root + "/pkg.tar.gz");
}

TEST_F(UpdaterTest, InstallSwapsTheBundleAfterTheProcessEnds)
{
    const QString installed = dir.filePath("apps");
    // Only the folder matters here: it is the installed bundle that gets replaced. The returned
    // archive is not needed.
    packBundle(installed, dir.filePath("old-started"));
    const QByteArray package = packBundle(dir.filePath("new"), dir.filePath("new-started"));
    writeFile(Updater::packagePath("2.0.0"), package);
    Updater::environment().executablePath = installed + "/Kesh.app/Contents/MacOS/Kesh";
    Updater::environment().processID = 2147483646; // no such process: the swap starts at once

    EXPECT_EQ(await(Updater::install(update(sha(package)))), std::nullopt);
    EXPECT_EQ(exits, QList<int>({0}));
    // The swap and restart go on after install has returned, so their results have to be polled
    // for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(dir.filePath("new-started")); }, 10000));
    EXPECT_FALSE(QFile::exists(dir.filePath("old-started")));
    EXPECT_TRUE(readFile(installed + "/Kesh.app/Contents/MacOS/Kesh").contains("new-started"));
    // The .old folder may go only after the new program has started, so its removal is awaited
    // separately.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(Updater::unpackedPath("2.0.0") + ".old"); }, 10000));
}

TEST_F(UpdaterTest, InstallChecksThePackageAndTheArchive)
{
    const QString installed = dir.filePath("apps");
    packBundle(installed, dir.filePath("old-started"));
    Updater::environment().executablePath = installed + "/Kesh.app/Contents/MacOS/Kesh";

    writeFile(Updater::packagePath("2.0.0"), "tampered");
    EXPECT_EQ(await(Updater::install(update(sha("original")))), t("app.updater.shaMismatch"));
    // The digest is checked before unpacking, so a mismatch leaves no unpacked folder.
    EXPECT_FALSE(QDir(Updater::unpackedPath("2.0.0")).exists());

    // The digest now matches, but the bytes are not an archive, so the failure comes from
    // unpacking.
    EXPECT_EQ(await(Updater::install(update(sha("tampered")))), t("app.updater.unzipFailed"));
    // The single report is the one for unpacking; the mismatch above added none, unlike a mismatch
    // after a download.
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].startsWith("update 2.0.0: unzip: "));
    EXPECT_TRUE(exits.isEmpty());

    // Root may write despite the permission bits, so the case can only be produced as another
    // user.
    if (::geteuid() != 0) {
        QFile::setPermissions(installed, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // The package is still no archive, yet the permission text comes back: the parent folder
        // is checked before unpacking.
        EXPECT_EQ(await(Updater::install(update(sha("tampered")))),
                  t("app.updater.macNoPermission", {{"parent", installed}}));
        // Restores the write permission, without which the temporary folder could not remove its
        // contents.
        QFile::setPermissions(installed, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

} // namespace
