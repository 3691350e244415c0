/*
 * Checks both directions of the desktop method channel against a fake host. Calls from the bridge
 * are recorded by the host and compared by argument, and the host's prepared answers are read back
 * as typed results. In the other direction the host invokes methods on the channel, and the bridge
 * passes them to the slots set on it once listen() has run.
 */
#include <gtest/gtest.h>

#include "src/desktop/desktop_bridge.h"
#include "tests/foundation/fake_host.h"
#include "tests/support/await.h"

using namespace kesh;
using kesh::rt::Value;
using kesh::rt::ValueList;
using kesh::rt::ValueMap;
using kesh::test::await;

namespace {

// gtest builds a new fixture for each test, so the recorded calls start empty and their indexes
// match the order of calls in the test.
struct DesktopBridgeTest : ::testing::Test {
    kesh::test::FakeHost host;
};

TEST_F(DesktopBridgeTest, ArgumentsTravelAsTheTableSays)
{
    await(DesktopBridge::notify("c1", "Title", "Body"));
    await(DesktopBridge::clearNotifications());
    await(DesktopBridge::clearNotifications(QString("c1")));
    await(DesktopBridge::attention());
    await(DesktopBridge::attention(true));
    await(DesktopBridge::setBadge(5));
    await(DesktopBridge::setClipboardFiles({"/a", "/b"}));
    await(DesktopBridge::setClipboardImage(QByteArray("png")));
    // An ASSERT, because the lines below index into the list and must not run if it is shorter.
    ASSERT_EQ(host.calls.size(), 8);
    EXPECT_EQ(host.calls[0].arguments, Value(ValueMap{{"id", "c1"}, {"title", "Title"}, {"body", "Body"}}));
    // Without an id the argument is null, while with one it is the bare string and not a map.
    EXPECT_EQ(host.calls[1].arguments, Value());
    EXPECT_EQ(host.calls[2].arguments, Value("c1"));
    EXPECT_EQ(host.calls[3].arguments, Value(false));
    EXPECT_EQ(host.calls[4].arguments, Value(true));
    EXPECT_EQ(host.calls[5].arguments, Value(5));
    EXPECT_EQ(host.calls[6].arguments, Value(ValueList{"/a", "/b"}));
    EXPECT_EQ(host.calls[7].arguments, Value(QByteArray("png")));
}

TEST_F(DesktopBridgeTest, NullRepliesMapToDefaults)
{
    // No answers are set yet, so the host replies null to every method: a bool result becomes
    // false and a list or image becomes empty.
    EXPECT_FALSE(await(DesktopBridge::requestNotify()));
    EXPECT_FALSE(await(DesktopBridge::setHotKey("Ctrl+Alt+A")));
    EXPECT_FALSE(await(DesktopBridge::screenAccess()));
    EXPECT_FALSE(await(DesktopBridge::setClipboardImage({})));
    EXPECT_FALSE(await(DesktopBridge::setClipboardFiles({})));
    EXPECT_FALSE(await(DesktopBridge::hideWindow()));
    EXPECT_TRUE(await(DesktopBridge::clipboardFiles()).isEmpty());
    EXPECT_TRUE(await(DesktopBridge::clipboardImage()).isEmpty());

    host.answers["hideWindow"] = true;
    host.answers["clipboardFiles"] = ValueList{"/x"};
    host.answers["clipboardImage"] = QByteArray("img");
    EXPECT_TRUE(await(DesktopBridge::hideWindow()));
    EXPECT_EQ(await(DesktopBridge::clipboardFiles()), QStringList({"/x"}));
    EXPECT_EQ(await(DesktopBridge::clipboardImage()), QByteArray("img"));
}

TEST_F(DesktopBridgeTest, FailuresReachTheCaller)
{
    // A reply of the wrong type is an error. The text "yes" is not converted to true, nor treated
    // like null.
    host.answers["screenAccess"] = "yes";
    EXPECT_ANY_THROW(await(DesktopBridge::screenAccess()));
    host.failing << "chime";
    EXPECT_THROW(await(DesktopBridge::chime()), rt::PlatformException);
    // With the handler removed nobody answers the channel, which the caller sees as a different
    // exception from a host that fails.
    host.channel.setMethodCallHandler({});
    EXPECT_THROW(await(DesktopBridge::activate()), rt::MissingPluginException);
}

TEST_F(DesktopBridgeTest, HostCallsReachTheSlots)
{
    int hotKeys = 0;
    QStringList opened;
    DesktopBridge::listen();
    // Empty slots: null reply, nothing else.
    EXPECT_EQ(await(host.channel.invokeMethod("hotKey")), Value());
    EXPECT_EQ(await(host.channel.invokeMethod("openChat", "c1")), Value());

    DesktopBridge::setOnHotKey([&] { ++hotKeys; });
    DesktopBridge::setOnOpenChat([&](const QString& id) { opened << id; });
    // Calling listen() again must not deliver a call twice: one hotKey call below leaves the
    // counter at 1.
    DesktopBridge::listen();
    DesktopBridge::listen();
    EXPECT_EQ(await(host.channel.invokeMethod("hotKey")), Value());
    EXPECT_EQ(await(host.channel.invokeMethod("openChat", "c1")), Value());
    // A null id reaches the slot as an empty string. The number 5 is refused with an error before
    // the slot runs, so it is absent from the opened list, and an unknown method gets a null
    // reply.
    EXPECT_EQ(await(host.channel.invokeMethod("openChat", Value())), Value());
    EXPECT_EQ(await(host.channel.invokeMethod("openChat", "call")), Value());
    EXPECT_THROW(await(host.channel.invokeMethod("openChat", 5)), rt::PlatformException);
    EXPECT_EQ(await(host.channel.invokeMethod("somethingElse")), Value());
    EXPECT_EQ(hotKeys, 1);
    EXPECT_EQ(opened, QStringList({"c1", "", "call"}));
}

} // namespace
