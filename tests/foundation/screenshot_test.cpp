/*
 * Runs screen capture against a shell script in place of the real tool and a fake host that
 * records window and clipboard calls. A capture may hide the window, runs the tool on a temporary
 * path, reads the picture back, puts it on the clipboard and brings the window back. The order of
 * the recorded calls is what most tests compare. The last test covers the question asked when
 * screen access is missing.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "src/desktop/screenshot.h"
#include "src/desktop/ui_hooks.h"
#include "tests/foundation/fake_host.h"
#include "tests/support/await.h"

using namespace kesh;
using kesh::rt::Value;
using kesh::test::await;

namespace {

struct ScreenshotTest : ::testing::Test {
    kesh::test::FakeHost host;
    QTemporaryDir dir;

    // A capture tool that runs body with the picture path as $1.
    void tool(const QByteArray& body)
    {
        // The same path is rewritten on each call, so a test can change the tool's behaviour
        // between captures.
        const QString script = dir.filePath("tool.sh");
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body + "\n");
        // Closing flushes the script and must come before it is run: Linux refuses to execute a
        // file that is still open for writing.
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        setCaptureToolForTesting(CaptureTool{script, {"{path}"}});
    }
    // The override points into this test's temporary folder, which is deleted with the fixture.
    void TearDown() override { setCaptureToolForTesting(std::nullopt); }

    QStringList leftovers() const
    {
        // A folder that does not exist also gives an empty list.
        return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/screenshots")
            .entryList(QDir::Files);
    }
};

TEST_F(ScreenshotTest, SuccessfulCaptureGoesToThePasteboardAndLeavesNoFile)
{
    tool("printf PNG > \"$1\"");
    const std::optional<QByteArray> png = await(captureScreen());
    ASSERT_TRUE(png);
    EXPECT_EQ(*png, "PNG");
    EXPECT_EQ(host.methods(), QStringList({"setClipboardImage"}));
    EXPECT_EQ(host.calls[0].arguments, Value(QByteArray("PNG")));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(ScreenshotTest, CancelledOrEmptyCapturesGiveNothing)
{
    tool("exit 1");
    EXPECT_EQ(await(captureScreen()), std::nullopt);
    // This tool succeeds but leaves a file of zero bytes, which counts as no picture, just like
    // the failing exit code above.
    tool(": > \"$1\"");
    EXPECT_EQ(await(captureScreen()), std::nullopt);
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_TRUE(host.calls.isEmpty());
}

TEST_F(ScreenshotTest, HidingTheWindowAndBringingItBack)
{
    tool("printf PNG > \"$1\"");
    // The host's answer says whether it hid the window. Only then does activate follow; with
    // false, as in the second case, the window is left alone.
    host.answers["hideWindow"] = true;
    EXPECT_TRUE(await(captureScreen(true)));
    EXPECT_EQ(host.methods(), QStringList({"hideWindow", "setClipboardImage", "activate"}));

    host.calls.clear();
    host.answers["hideWindow"] = false;
    EXPECT_TRUE(await(captureScreen(true)));
    EXPECT_EQ(host.methods(), QStringList({"hideWindow", "setClipboardImage"}));

    host.calls.clear();
    // Failing host calls do not cost the caller the picture: it is still returned.
    host.failing << "hideWindow" << "setClipboardImage";
    EXPECT_TRUE(await(captureScreen(true)));
    EXPECT_EQ(host.methods(), QStringList({"hideWindow", "setClipboardImage"}));
}

TEST_F(ScreenshotTest, OneCaptureAtATime)
{
    // The tool reads from this fifo and blocks until someone writes to it, which keeps the first
    // capture running for as long as the test needs.
    const QString fifo = dir.filePath("gate");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    tool("cat '" + fifo.toLocal8Bit() + "' > \"$1\"");
    QCoro::Task<std::optional<QByteArray>> first = captureScreen();
    host.answers["hideWindow"] = true;
    // The second request is turned down before it touches the window, hence no host call at all.
    EXPECT_EQ(await(captureScreen(true)), std::nullopt);
    EXPECT_TRUE(host.calls.isEmpty());

    QFile gate(fifo);
    // Opening for writing waits until the tool has opened its end; closing then gives the tool end
    // of file and lets it finish.
    ASSERT_TRUE(gate.open(QIODevice::WriteOnly));
    gate.write("LATE");
    gate.close();
    EXPECT_EQ(await(std::move(first)), QByteArray("LATE"));
    // The flag is cleared again.
    tool("printf NEXT > \"$1\"");
    EXPECT_EQ(await(captureScreen()), QByteArray("NEXT"));
}

TEST_F(ScreenshotTest, MissingToolFailsAfterTheWindowIsBack)
{
    setCaptureToolForTesting(CaptureTool{dir.filePath("no-such-tool"), {"{path}"}});
    host.answers["hideWindow"] = true;
    // The window comes back before the error reaches the caller.
    EXPECT_ANY_THROW(await(captureScreen(true)));
    EXPECT_EQ(host.methods(), QStringList({"hideWindow", "activate"}));
}

TEST_F(ScreenshotTest, ExplainScreenAccessAsksOnlyWhenPermissionIsMissing)
{
    QObject view;
    view.setProperty("visible", true);
    QList<ConfirmRequest> asked;
    bool answer = true;
    UiHooks::I().confirm = [&](QObject*, ConfirmRequest request) -> QCoro::Task<bool> {
        asked << request;
        co_return answer;
    };
    host.answers["screenAccess"] = true;
    await(explainScreenAccess(&view));
    EXPECT_TRUE(asked.isEmpty());

    host.answers["screenAccess"] = false;
    await(explainScreenAccess(&view));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_FALSE(asked[0].title.isEmpty());
    EXPECT_TRUE(host.methods().contains("openScreenSettings"));

    host.calls.clear();
    answer = false;
    await(explainScreenAccess(&view));
    EXPECT_FALSE(host.methods().contains("openScreenSettings"));

    // A view that is not visible gets no question, so the count stays at two: one accepted, one
    // declined.
    view.setProperty("visible", false);
    await(explainScreenAccess(&view));
    EXPECT_EQ(asked.size(), 2);
    // The hook captures this test's locals by reference and must not outlive them.
    UiHooks::I().confirm = {};
}

} // namespace
