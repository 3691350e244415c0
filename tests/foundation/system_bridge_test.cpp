/*
 * Checks the desktop side of the system bridge: posting crash reports, opening files, the fixed
 * answers and the on-screen test. Crash reports go to a loopback HTTP server. File opening is
 * tried first with an opener callback alone and then with a fake portal on a private D-Bus. The
 * bridge keeps its test overrides in static state, so tests that set one clear it before they end.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "src/system/system_bridge.h"
#include "tests/foundation/fake_host.h"
#include "tests/host/dbus_fixture.h"
#include "tests/support/loopback_http.h"
#include "tests/support/await.h"

using namespace kesh;
using kesh::test::await;
using kesh::test::CannedReply;
using kesh::test::LoopbackHttp;
using kesh::test::SeenRequest;

namespace {

// The server is a member, so it exists before SetUp asks it for a URL, and each test starts with
// its own routes and recorded requests.
struct CrashReportTest : ::testing::Test {
    LoopbackHttp server;
    void SetUp() override { SystemBridge::setCrashReportUrlForTesting(server.url("/biz/diag/crash")); }
    void TearDown() override { SystemBridge::setCrashReportUrlForTesting(std::nullopt); }
};

TEST_F(CrashReportTest, PostsTheLastPartOfTheLogWithoutAToken)
{
    QCoreApplication::setApplicationVersion("1.2.3");
    server.route("/biz/diag/crash", [](const SeenRequest&) { return CannedReply{}; });
    // The log is 70,000 characters long. Only the last 60,000 are expected in the report, which is
    // exactly the run of b and none of the a.
    const QString log = QString(10000, 'a') + QString(60000, 'b');
    await(SystemBridge::reportError(log));
    ASSERT_EQ(server.requests().size(), 1);
    const auto& request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_TRUE(request.header("Authorization").isEmpty());
    // The raw bytes are compared because a parsed QJsonObject no longer shows the order in which
    // the keys were sent. The prefix stops before the system version, which differs between
    // machines.
    EXPECT_TRUE(request.body.startsWith(R"({"kind":"app","version":"1.2.3","device":"linux","android":)"));
    const QJsonObject o = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(o.value("log").toString(), QString(60000, 'b'));
    EXPECT_EQ(o.value("android").toString(), QSysInfo::productVersion());
}

TEST_F(CrashReportTest, ErrorStatusOrNoServerFails)
{
    server.route("/biz/diag/crash", [](const SeenRequest&) { return CannedReply{.status = 500}; });
    EXPECT_THROW(await(SystemBridge::reportError("x")), CrashReportError);
    // Port 1 on the loopback address is expected to have no listener. A failed connection may
    // throw another type than an error status does, so any exception will do.
    SystemBridge::setCrashReportUrlForTesting("http://127.0.0.1:1/biz/diag/crash");
    EXPECT_ANY_THROW(await(SystemBridge::reportError("x")));
}

TEST(SystemBridge, RunnableFiles)
{
    // Only the last extension of the last path part counts, in any letter case and with either
    // slash as separator. Trailing dots and spaces are ignored, so "run.sh. " is still a script,
    // while "dir.exe/readme" is judged by readme, which has no extension.
    const struct {
        const char* name;
        bool runnable;
    } cases[] = {
        {"Setup.EXE", true},         {"run.sh. ", true},        {"notes.txt", false}, {"Makefile", false},
        {"archive.tar.gz", false},   {"C:\\Users\\x\\evil.bat", true}, {"dir.exe/readme", false},
        {"kesh.desktop", true},      {"Tool.AppImage", true},   {"installer.run", true}, {"x.dmg", true},
        {"photo.jpg", false},        {"...", false},             {"a.b/c", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isRunnableFile(c.name), c.runnable) << c.name;

    // A name without an extension is decided by the file on disk: the same file changes from not
    // runnable to runnable once its owner execute bit is set.
    QTemporaryDir dir;
    QFile plain(dir.filePath("tool"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_FALSE(isRunnableFile(plain.fileName()));
    plain.setPermissions(plain.permissions() | QFileDevice::ExeOwner);
    EXPECT_TRUE(isRunnableFile(plain.fileName()));
}

TEST(SystemBridge, OpenFileRevealsRunnableFiles)
{
    // No portal: the opener program alone.
    SystemBridge::setPortalBusForTesting(QDBusConnection(QStringLiteral("none")));
    QList<QUrl> opened;
    bool works = true;
    // The callback holds references to locals of this test, so it has to be removed before they go
    // out of scope.
    SystemBridge::setUrlOpenerForTesting([&](const QUrl& url) {
        opened << url;
        return works;
    });
    // A runnable file is not opened itself; the opener receives its parent folder, and the result
    // says revealed. None of these paths has to exist.
    EXPECT_EQ(await(SystemBridge::openFile("/downloads/Kesh.dmg")), "revealed");
    EXPECT_EQ(await(SystemBridge::openFile("/downloads/photo.jpg")), "ok");
    works = false;
    EXPECT_EQ(await(SystemBridge::openFile("/downloads/photo.jpg")), "no_app");
    EXPECT_EQ(opened, QList<QUrl>({QUrl::fromLocalFile("/downloads"), QUrl::fromLocalFile("/downloads/photo.jpg"),
                                   QUrl::fromLocalFile("/downloads/photo.jpg")}));
    SystemBridge::setUrlOpenerForTesting({});
    SystemBridge::setPortalBusForTesting(std::nullopt);
}

// The desktop's portal, as a file manager's would answer: what it was handed.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.OpenURI")
public:
    // Records which method each request reached, in order, as "file" or "folder".
    QStringList calls;
    QByteArray content;  // read through the handed descriptor

public slots:
    // QtDBus exports the slot under its C++ name and derives the D-Bus signature from the
    // parameter types, so renaming it or changing a type would hide it from callers.
    QDBusObjectPath OpenFile(const QString&, const QDBusUnixFileDescriptor& fd, const QVariantMap&)
    {
        calls << QStringLiteral("file");
        // Opened this way, QFile does not close the descriptor; it stays with the
        // QDBusUnixFileDescriptor.
        QFile f;
        if (f.open(fd.fileDescriptor(), QIODevice::ReadOnly))
            content = f.readAll();
        // A portal answers with the path of a request object. The fake sends no Response signal
        // afterwards, so the caller has only this reply to go by.
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/request/1_1/t"));
    }
    QDBusObjectPath OpenDirectory(const QString&, const QDBusUnixFileDescriptor&, const QVariantMap&)
    {
        calls << QStringLiteral("folder");
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/request/1_1/u"));
    }
};

// Without an opener program (no xdg-open) a file still opens where the
// desktop's portal runs: it gets the file itself, not a path.
TEST(SystemBridge, OpenFileGoesThroughTheDesktopPortal)
{
    // A bus of its own keeps the test away from any real portal in the session. Where none can be
    // started, the test is skipped, not failed.
    kesh::host::test::PrivateBus bus;
    QString why;
    if (!bus.start(&why))
        GTEST_SKIP() << why.toStdString();
    // Service and client use separate connections, so the calls and the file descriptor really
    // cross the bus.
    QDBusConnection service = bus.connect(QStringLiteral("portal"));
    FakePortal portal;
    // The object is exported before the service name is taken. Until registerService runs, callers
    // cannot find the portal, and the first openFile call depends on that.
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                       QDBusConnection::ExportAllSlots));
    QDBusConnection client = bus.connect(QStringLiteral("client"));
    SystemBridge::setPortalBusForTesting(client);
    // The opener program, tried when no portal takes the file: none installed.
    QList<QUrl> fallback;
    SystemBridge::setUrlOpenerForTesting([&](const QUrl& url) {
        fallback << url;
        return false;
    });
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("kept");
    file.close();

    EXPECT_EQ(await(SystemBridge::openFile(file.fileName())), "no_app") << "no portal runs yet";
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    // The descriptor is read inside the slot, so the content is already there when the reply
    // arrives.
    EXPECT_EQ(await(SystemBridge::openFile(file.fileName())), "ok");
    EXPECT_EQ(portal.content, "kept");
    // setup.sh was never created; its extension is enough to have the folder shown.
    EXPECT_EQ(await(SystemBridge::openFile(dir.filePath(QStringLiteral("setup.sh")))), "revealed");
    EXPECT_EQ(portal.calls, (QStringList{"file", "folder"}));
    // Only the call made before the portal had its name fell through to the opener; the two later
    // ones did not reach it.
    EXPECT_EQ(fallback, QList<QUrl>{QUrl::fromLocalFile(file.fileName())});
    SystemBridge::setUrlOpenerForTesting({});
    SystemBridge::setPortalBusForTesting(std::nullopt);
}

TEST(SystemBridge, FixedDesktopAnswers)
{
    kesh::test::FakeHost host;
    EXPECT_TRUE(await(SystemBridge::supportedAbis()).isEmpty());
    EXPECT_TRUE(await(SystemBridge::canInstallApps()));
    EXPECT_FALSE(await(SystemBridge::shareText("x")));
    await(SystemBridge::setBadge(7));
    // The three questions before setBadge were answered without the host, so its call is the only
    // one recorded.
    ASSERT_EQ(host.calls.size(), 1);
    EXPECT_EQ(host.calls[0].method, "setBadge");
    EXPECT_EQ(host.calls[0].arguments, rt::Value(7));

    // With no lifecycle state known yet, the application counts as on screen, and so does
    // inactive, which is visible without focus.
    EXPECT_TRUE(onScreen(std::nullopt));
    EXPECT_TRUE(onScreen(LifecycleState::resumed));
    EXPECT_TRUE(onScreen(LifecycleState::inactive));
    EXPECT_FALSE(onScreen(LifecycleState::hidden));
    EXPECT_FALSE(onScreen(LifecycleState::paused));
    EXPECT_FALSE(onScreen(LifecycleState::detached));
}

} // namespace

#include "system_bridge_test.moc"
