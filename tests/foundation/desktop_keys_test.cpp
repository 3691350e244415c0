/*
 * Tests the shortcut bindings and the global screenshot key, from stored preferences through to
 * registration with the fake host. The state under test is static and the preferences outlive a
 * test, so the fixture resets both first. The host's answer to setHotKey decides whether a key
 * counts as registered. The last test follows a hot key press through an external capture script
 * to the screenshot targets or the toast.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "src/desktop/desktop_keys.h"
#include "src/desktop/screenshot.h"
#include "src/desktop/ui_hooks.h"
#include "src/i18n/i18n.h"
#include "src/platform/preferences.h"
#include "tests/foundation/fake_host.h"
#include "tests/support/await.h"

using namespace kesh;
using kesh::rt::Value;
using kesh::test::await;

namespace {

struct DesktopKeysTest : ::testing::Test {
    kesh::test::FakeHost host;
    // Without this a test would start with the bindings, hot key and stored values left by the one
    // before it.
    void SetUp() override
    {
        DesktopKeys::resetForTesting();
        Preferences::I().remove("desktop.shortcuts");
        Preferences::I().remove("desktop.screenshotKey");
    }
    // Keeps just the setHotKey arguments in call order, since the host records other methods as
    // well.
    QList<Value> hotKeyArguments() const
    {
        QList<Value> out;
        for (const auto& c : host.calls) {
            if (c.method == "setHotKey")
                out << c.arguments;
        }
        return out;
    }
};

TEST_F(DesktopKeysTest, StartLoadsOnceAndRegistersTheHotKey)
{
    Preferences::I().setString("desktop.shortcuts", R"({"new":"Mod+Shift+N"})");
    Preferences::I().setString("desktop.screenshotKey", "Mod+Shift+X");
    host.answers["setHotKey"] = true;
    await(DesktopKeys::start([] { return nullptr; }));
    EXPECT_EQ(DesktopKeys::bindings().value()[4].second, "Mod+Shift+N");
    EXPECT_EQ(DesktopKeys::screenshot().value(), "Mod+Shift+X");
    EXPECT_TRUE(DesktopKeys::screenshotOk().value());

    // A second start neither reads the changed preference nor registers again, so the host has
    // still seen a single setHotKey call.
    Preferences::I().setString("desktop.screenshotKey", "F9");
    await(DesktopKeys::start([] { return nullptr; }));
    EXPECT_EQ(DesktopKeys::screenshot().value(), "Mod+Shift+X");
    EXPECT_EQ(hotKeyArguments(), QList<Value>({Value("Mod+Shift+X")}));
}

TEST_F(DesktopKeysTest, DefaultHotKeyRefusedAtStart)
{
    // No answer is set, so the host replies null, which counts as a refusal.
    await(DesktopKeys::start({}));
    EXPECT_EQ(hotKeyArguments(), QList<Value>({Value("Ctrl+Alt+A")}));
    EXPECT_FALSE(DesktopKeys::screenshotOk().value());
}

TEST_F(DesktopKeysTest, RefusedScreenshotKeyRegistersThePreviousAgain)
{
    // On refusal the new key is tried first, then the previous one is registered again, and
    // nothing is stored.
    host.answers["setHotKey"] = false;
    EXPECT_FALSE(await(DesktopKeys::setScreenshot("Mod+Q")));
    EXPECT_EQ(DesktopKeys::screenshot().value(), "Ctrl+Alt+A");
    EXPECT_FALSE(Preferences::I().contains("desktop.screenshotKey"));
    EXPECT_EQ(hotKeyArguments(), QList<Value>({Value("Mod+Q"), Value("Ctrl+Alt+A")}));

    host.answers["setHotKey"] = true;
    EXPECT_TRUE(await(DesktopKeys::setScreenshot("Mod+Shift+S")));
    EXPECT_EQ(Preferences::I().getString("desktop.screenshotKey"), QString("Mod+Shift+S"));
    EXPECT_TRUE(DesktopKeys::screenshotOk().value());

    await(DesktopKeys::pauseScreenshot(true));
    await(DesktopKeys::pauseScreenshot(false));
    // Skips the three earlier calls: Mod+Q, Ctrl+Alt+A and Mod+Shift+S. Pausing sends an empty key
    // and resuming sends the current one.
    EXPECT_EQ(hotKeyArguments().mid(3), QList<Value>({Value(""), Value("Mod+Shift+S")}));
}

TEST_F(DesktopKeysTest, BindingsArePublishedAndStored)
{
    await(DesktopKeys::setBinding(ShortcutAction::close, "Mod+W"));
    EXPECT_EQ(DesktopKeys::bindings().value()[3].second, "Mod+W");
    // Parses the stored text back, so the check doesn't depend on its exact JSON layout.
    EXPECT_EQ(bindingsFrom(*Preferences::I().getString("desktop.shortcuts"))[3].second, "Mod+W");
    await(DesktopKeys::resetBindings());
    EXPECT_EQ(DesktopKeys::bindings().value(), defaultBindings());
    EXPECT_FALSE(Preferences::I().contains("desktop.shortcuts"));
}

TEST_F(DesktopKeysTest, HotKeyScreenshotGoesToTheLastTargetOrTheToast)
{
    QTemporaryDir dir;
    const QString script = dir.filePath("shot.sh");
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The script takes the place of the capture tool and writes known bytes to the file named by
    // its first argument, which the {path} entry supplies.
    f.write("#!/bin/sh\nprintf PNGDATA > \"$1\"\n");
    f.close();
    // The script must be executable to be started as a program.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner);
    setCaptureToolForTesting(CaptureTool{script, {"{path}"}});

    QObject view;
    view.setProperty("visible", true);
    QStringList toasts;
    UiHooks::I().toast = [&](const QString& text) { toasts << text; };
    host.answers["setHotKey"] = true;
    await(DesktopKeys::start([&view] { return &view; }));

    QList<QByteArray> first, second;
    const int a = ScreenshotTargets::add([&](const QByteArray& png) { first << png; });
    ScreenshotTargets::add([&](const QByteArray& png) { second << png; });
    await(host.channel.invokeMethod("hotKey"));
    // The picture comes from a separate process, so the event loop is run for up to 10 s until it
    // arrives. Only the target added last receives it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.size() == 1; }, 10000));
    EXPECT_EQ(second.first(), QByteArray("PNGDATA"));
    EXPECT_TRUE(first.isEmpty());
    EXPECT_TRUE(host.methods().contains("activate"));
    EXPECT_TRUE(host.methods().contains("setClipboardImage"));

    ScreenshotTargets::remove(a);
    // The second target's id was not kept; ids are handed out in sequence, so it is a + 1.
    ScreenshotTargets::remove(a + 1);
    await(DesktopKeys::shot([&view] { return &view; }));
    // With no target left the shot ends in the toast. Exactly one entry also proves that the first
    // shot, which had a target, showed none.
    EXPECT_EQ(toasts, QStringList({t("app.desktop.desktopKeys.shotCopied")}));
    // The override is global and would otherwise outlive the temporary directory holding the
    // script.
    setCaptureToolForTesting(std::nullopt);
}

} // namespace
