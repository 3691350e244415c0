/*
 * Exercises the desktop bridge from the application's side of the channel: a test sends a method
 * by name with call(), which waits for the reply, and then looks at that reply, at the in-memory
 * services, at the clipboard or at a real window. What the host sends back arrives later and is
 * collected in fromHost, so tests wait for it with waitForHostCalls(). Each test has its own
 * engine, bridge and services; the shared-bridge pointer and the clipboard belong to the whole
 * process and are reset when a test ends.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <memory>

#include "bridge_fixture.h"
#include "bundle_info.h"
#include "fakes.h"
#include "main_window.h"

using namespace kesh::host;
using namespace kesh::host::test;
using kesh::rt::MissingPluginException;
using kesh::rt::Value;
using kesh::rt::ValueList;
using kesh::rt::ValueMap;

namespace {

struct Bridge : ChannelFixture {
    // The bridge is given pointers to these services, so they are declared before it and destroyed
    // after it.
    MemoryNotifications notifications;
    MemoryHotKey hotKey;
    MemoryDock dock;
    MemoryChime chime;
    std::unique_ptr<DesktopBridge> bridge =
        std::make_unique<DesktopBridge>(engine.hostMessenger(), DesktopBridge::Services{&notifications, &hotKey, &dock, &chime});

    Bridge() { DesktopBridge::setShared(bridge.get()); }
    ~Bridge() override
    {
        DesktopBridge::setShared(nullptr);
        QGuiApplication::clipboard()->clear();
    }
};

QByteArray pngOf(const QImage& image, const char* format = "PNG")
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The one red pixel at column 1 of 4 gives the picture a direction: mirrored left to right it
// would land in column 2, and the comparison would fail.
QImage sampleImage()
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 30));
    image.setPixel(1, 1, qRgb(255, 0, 0));
    return image;
}

TEST_F(Bridge, OnlyUnlistedMethodsAreNotImplemented)
{
    // This name is used in the other direction: the bridge sends openChat to the application and
    // does not take it.
    EXPECT_THROW(call(QStringLiteral("openChat")), MissingPluginException);
    EXPECT_THROW(call(QStringLiteral("Chime")), MissingPluginException); // names are case-sensitive
    EXPECT_THROW(call(QString()), MissingPluginException);
    // Every listed method answers, whatever its argument.
    const Value odd = ValueMap{{"x", ValueList{1, "two"}}};
    // No window exists in this test, so activate and hideWindow must also answer when there is
    // none to act on.
    for (const char* method : {"requestNotify", "notify", "clearNotifications", "chime", "attention", "setBadge",
                               "setHotKey", "clipboardImage", "clipboardFiles", "setClipboardImage",
                               "setClipboardFiles", "screenAccess", "openScreenSettings", "activate", "hideWindow"}) {
        EXPECT_NO_THROW(call(QString::fromLatin1(method), odd)) << method;
    }
}

TEST_F(Bridge, AGoneBridgeAnswersNull)
{
    bridge.reset();
    EXPECT_EQ(call(QStringLiteral("hideWindow")), Value());
    // Without the bridge even an unknown name gives null instead of MissingPluginException,
    // because there is no one left to tell the names apart.
    EXPECT_EQ(call(QStringLiteral("unknown")), Value());
}

TEST_F(Bridge, RequestNotifyRepliesWhenTheSystemAnswers)
{
    notifications.autoAnswer.reset();
    struct Reply {
        bool done = false;
        Value value;
    };
    // Shared with the coroutine, which may outlive this frame if the test fails.
    auto reply = std::make_shared<Reply>();
    auto pending = [](kesh::rt::MethodChannel app, std::shared_ptr<Reply> reply) -> QCoro::Task<> {
        reply->value = co_await app.invokeMethod(QStringLiteral("requestNotify"));
        reply->done = true;
    }(app, reply);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifications.authorizationRequests == 1; }, 5000));
    EXPECT_FALSE(reply->done) << "no reply before the system answers";
    notifications.answer(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->done; }, 5000));
    EXPECT_EQ(reply->value, Value(true));

    notifications.autoAnswer = false;
    EXPECT_EQ(call(QStringLiteral("requestNotify")), Value(false));
    // Asking does not count as the first notification's question.
    call(QStringLiteral("notify"), ValueMap{{"id", "c1"}, {"title", "T"}, {"body", "B"}});
    // Three in all: the request answered by hand, the one answered with false at once, and the
    // first notify, which asks again by itself.
    EXPECT_EQ(notifications.authorizationRequests, 3);
}

TEST_F(Bridge, FirstNotifyAsksOnceAndPostsWhateverTheAnswer)
{
    notifications.autoAnswer.reset();
    // The reply comes before the post, which waits for the answer.
    EXPECT_EQ(call(QStringLiteral("notify"), ValueMap{{"id", "c1"}, {"title", "Ann"}, {"body", "hi"}}), Value());
    EXPECT_EQ(call(QStringLiteral("notify"), ValueMap{{"id", "c2"}, {"title", "Bob"}, {"body", "yo"}}), Value());
    EXPECT_EQ(notifications.authorizationRequests, 1);
    EXPECT_TRUE(notifications.posts.isEmpty());

    // The refusal only ends the wait; both held posts go out in the order they were made.
    notifications.answer(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifications.posts.size() == 2; }, 5000));
    EXPECT_EQ(notifications.posts[0].requestId, "c1");
    EXPECT_EQ(notifications.posts[0].title, "Ann");
    EXPECT_EQ(notifications.posts[0].body, "hi");
    EXPECT_EQ(notifications.posts[0].threadId, "c1");
    EXPECT_EQ(notifications.posts[0].cid, "c1");
    EXPECT_EQ(notifications.posts[1].requestId, "c2");

    // Later ones are posted before the reply, without asking again.
    call(QStringLiteral("notify"), ValueMap{{"id", "c1"}, {"title", "Ann"}, {"body", "again"}});
    // posts logs each call, c1, c2, c1, while delivered is keyed by request id, so the second c1
    // takes the place of the first.
    EXPECT_EQ(notifications.posts.size(), 3);
    EXPECT_EQ(notifications.authorizationRequests, 1);
    EXPECT_EQ(notifications.delivered.size(), 2); // same id replaced
    EXPECT_EQ(notifications.delivered.value("c1").body, "again");
}

TEST_F(Bridge, NotifyFallsBackOnMissingOrWrongArguments)
{
    // Three ways to lack an id: a map without one, no map at all, and an id of the wrong type.
    // Each gets a fresh UUID as request id so that it replaces no other, while cid and thread stay
    // empty.
    call(QStringLiteral("notify"), ValueMap{{"body", 5}});
    call(QStringLiteral("notify"), "not a map");
    call(QStringLiteral("notify"), ValueMap{{"id", 7}, {"title", ValueList{}}, {"body", "b"}});
    ASSERT_EQ(notifications.posts.size(), 3);
    QSet<QString> requestIds;
    for (const Notification& n : notifications.posts) {
        EXPECT_EQ(n.title, displayName());
        EXPECT_TRUE(n.cid.isEmpty());
        EXPECT_TRUE(n.threadId.isEmpty());
        EXPECT_FALSE(QUuid::fromString(n.requestId).isNull()) << n.requestId.toStdString();
        requestIds.insert(n.requestId);
    }
    EXPECT_EQ(requestIds.size(), 3); // each one its own notification
    // A number is not turned into text, so 5 gives an empty body; in the third call the body is
    // used although id and title were wrong.
    EXPECT_EQ(notifications.posts[0].body, "");
    EXPECT_EQ(notifications.posts[2].body, "b");
}

TEST_F(Bridge, ClearNotificationsRemovesOneOrAll)
{
    for (const char* id : {"call", "c1", "c2"})
        call(QStringLiteral("notify"), ValueMap{{"id", id}, {"title", "t"}, {"body", "b"}});
    call(QStringLiteral("clearNotifications"), "call");
    EXPECT_EQ(notifications.delivered.keys(), QStringList({"c1", "c2"}));
    call(QStringLiteral("clearNotifications"), "unknown");
    EXPECT_EQ(notifications.delivered.size(), 2);
    call(QStringLiteral("clearNotifications"), 12); // not a string: all
    EXPECT_TRUE(notifications.delivered.isEmpty());
    call(QStringLiteral("notify"), ValueMap{{"id", "c3"}});
    call(QStringLiteral("clearNotifications"));
    EXPECT_TRUE(notifications.delivered.isEmpty());
}

TEST_F(Bridge, ClickedNotificationBringsTheWindowAndOpensTheChat)
{
    MainWindow window;
    call(QStringLiteral("notify"), ValueMap{{"id", "conv_42"}, {"title", "t"}, {"body", "b"}});
    call(QStringLiteral("notify"), ValueMap{{"title", "no id"}});
    ASSERT_EQ(notifications.posts.size(), 2);
    EXPECT_FALSE(window.isVisible());

    // The window is shown within the click itself, but the call to the application needs the event
    // loop and has to be waited for.
    notifications.click("conv_42");
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(waitForHostCalls(1));
    EXPECT_EQ(fromHost[0].method, "openChat");
    EXPECT_EQ(fromHost[0].arguments, Value("conv_42"));

    // This post is found by its generated request id, yet the application gets the empty cid, so
    // it is not handed an id it did not give out.
    notifications.click(notifications.posts[1].requestId);
    ASSERT_TRUE(waitForHostCalls(2));
    EXPECT_EQ(fromHost[1].arguments, Value(""));
}

TEST_F(Bridge, ChimeAttentionAndBadge)
{
    call(QStringLiteral("chime"));
    call(QStringLiteral("chime"), "ignored");
    EXPECT_EQ(chime.plays, 2);

    for (const Value& argument : {Value(true), Value(false), Value(), Value("true"), Value(1)})
        call(QStringLiteral("attention"), argument);
    EXPECT_EQ(dock.attention, QList<bool>({true, false, false, false, false}));

    // From 1 to 99 the number itself is shown and from 100 on "99+"; zero, negative numbers and
    // values that are not integers clear the badge. 2^40 has only zeros in its low 32 bits, so a
    // count cut to 32 bits would give an empty label. A plain number stands before "7" and before
    // null, so that the empty label there is seen to replace something.
    const struct {
        Value count;
        const char* label;
    } badges[] = {{7, "7"}, {0, ""}, {1, "1"}, {-4, ""}, {99, "99"}, {100, "99+"}, {5000, "99+"},
                  {qint64(1) << 40, "99+"}, {12, "12"}, {"7", ""}, {14, "14"}, {Value(), ""}, {3.0, ""}};
    for (const auto& badge : badges) {
        call(QStringLiteral("setBadge"), badge.count);
        EXPECT_EQ(dock.badge, QString::fromLatin1(badge.label)) << badge.count.debugText().toStdString();
    }
}

TEST_F(Bridge, SetHotKeyFollowsTheComboRules)
{
    // Mod stands for the control mask and Ctrl for the super mask. A function key may stand alone;
    // a letter needs a modifier and must be a capital. Empty parts are skipped, as in "Ctrl++A", a
    // repeated modifier counts once, and of two keys the last wins, but one unknown part such as
    // Q1 spoils the whole. Function keys run on from F1: 0xffbe + 4 = 0xffc2 for F5, and + 11 =
    // 0xffc9 for F12.
    const struct {
        const char* combo;
        bool registered;
        HotKey key;
    } cases[] = {
        {"Mod+Shift+A", true, {'a', kControlMask | kShiftMask}},
        {"", true, {}},
        {"F5", true, {0xffc2, 0}},
        {"Ctrl+F5", true, {0xffc2, kSuperMask}},
        {"A", false, {}},
        {"Mod+F", true, {'f', kControlMask}},
        {"F", false, {}},
        {"Ctrl+a", false, {}},
        {"Ctrl+Alt", false, {}},
        {"+", false, {}},
        {"Ctrl++A", true, {'a', kSuperMask}},
        {"Ctrl+A+B", true, {'b', kSuperMask}},
        {"Ctrl+B+Q1", false, {}},
        {"F13", false, {}},
        {"Ctrl+Ctrl+Alt+9", true, {'9', kSuperMask | kAltMask}},
        {"F12", true, {0xffc9, 0}},
        {"Alt+F1", true, {0xffbe, kAltMask}},
    };
    for (const auto& c : cases) {
        // Something registered before, so every case shows it is dropped first.
        ASSERT_EQ(call(QStringLiteral("setHotKey"), "Ctrl+Alt+Z"), Value(true));
        EXPECT_EQ(call(QStringLiteral("setHotKey"), c.combo), Value(c.registered)) << c.combo;
        // The empty combo is answered with true but registers nothing, so it belongs with the
        // refused ones here.
        if (c.registered && *c.combo) {
            ASSERT_TRUE(hotKey.registered.has_value()) << c.combo;
            EXPECT_EQ(*hotKey.registered, c.key) << c.combo;
        } else {
            EXPECT_FALSE(hotKey.registered.has_value()) << c.combo;
        }
    }
    // Not a string counts as no hot key.
    call(QStringLiteral("setHotKey"), "Mod+K");
    EXPECT_EQ(call(QStringLiteral("setHotKey"), 5), Value(true));
    EXPECT_FALSE(hotKey.registered.has_value());
}

TEST_F(Bridge, RefusedHotKeyLeavesNone)
{
    // This is the key that "Ctrl+Alt+A" is parsed into, so the parse succeeds and the refusal
    // comes from the hot-key service.
    hotKey.refused = HotKey{'a', kSuperMask | kAltMask};
    ASSERT_EQ(call(QStringLiteral("setHotKey"), "Mod+B"), Value(true));
    EXPECT_EQ(call(QStringLiteral("setHotKey"), "Ctrl+Alt+A"), Value(false));
    EXPECT_FALSE(hotKey.registered.has_value());
    EXPECT_EQ(call(QStringLiteral("setHotKey"), "Mod+B"), Value(true));
}

TEST_F(Bridge, HotKeyPressReachesTheApplicationWhileTheBridgeLives)
{
    ASSERT_EQ(call(QStringLiteral("setHotKey"), "Ctrl+Alt+A"), Value(true));
    hotKey.press();
    ASSERT_TRUE(waitForHostCalls(1));
    EXPECT_EQ(fromHost[0].method, "hotKey");
    EXPECT_EQ(fromHost[0].arguments, Value());

    // The press happens while the bridge still lives, so its report is pending when the bridge
    // goes and must then be given up.
    hotKey.press();
    bridge.reset();
    DesktopBridge::setShared(nullptr);
    // The press is reported from a later turn of the loop: let that turn pass.
    bool turned = false;
    // Queued after the press's report, so once it fires the report has had its turn;
    // processEvents() then lets a message to the application arrive, if one was sent.
    QTimer::singleShot(0, qApp, [&turned] { turned = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return turned; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(fromHost.size(), 1);
}

TEST_F(Bridge, ClipboardImages)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    EXPECT_EQ(call(QStringLiteral("clipboardImage")), Value());

    const QByteArray png = pngOf(sampleImage());
    EXPECT_EQ(call(QStringLiteral("setClipboardImage"), png), Value(true));
    EXPECT_EQ(clipboard->mimeData()->data("image/png"), png);
    EXPECT_EQ(call(QStringLiteral("clipboardImage")), Value(png)); // unchanged bytes

    // Not bytes: false and the clipboard keeps what it had.
    EXPECT_EQ(call(QStringLiteral("setClipboardImage"), "iVBORw0KGgo="), Value(false));
    EXPECT_EQ(call(QStringLiteral("setClipboardImage")), Value(false));
    EXPECT_EQ(clipboard->mimeData()->data("image/png"), png);

    // Another image format comes back as PNG.
    auto* bmp = new QMimeData();
    bmp->setData(QStringLiteral("image/bmp"), pngOf(sampleImage(), "BMP"));
    clipboard->setMimeData(bmp);
    const Value converted = call(QStringLiteral("clipboardImage"));
    ASSERT_TRUE(converted.isBytes());
    EXPECT_TRUE(converted.toBytes().startsWith("\x89PNG"));
    // The decoder may choose another pixel format, and images of different formats do not compare
    // equal, so the result is converted first.
    EXPECT_EQ(QImage::fromData(converted.toBytes()).convertToFormat(QImage::Format_RGB32), sampleImage());

    clipboard->setImage(sampleImage());
    const Value fromImage = call(QStringLiteral("clipboardImage"));
    ASSERT_TRUE(fromImage.isBytes());
    EXPECT_EQ(QImage::fromData(fromImage.toBytes()).convertToFormat(QImage::Format_RGB32), sampleImage());

    clipboard->setText(QStringLiteral("just text"));
    EXPECT_EQ(call(QStringLiteral("clipboardImage")), Value());
}

TEST_F(Bridge, ClipboardFiles)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // Without files the answer is an empty list, not null as with clipboardImage.
    EXPECT_EQ(call(QStringLiteral("clipboardFiles")), Value(ValueList{}));

    EXPECT_EQ(call(QStringLiteral("setClipboardFiles"), ValueList{"/tmp/a b.txt", "/home/u/pic.png"}), Value(true));
    EXPECT_EQ(clipboard->mimeData()->urls(),
              QList<QUrl>({QUrl::fromLocalFile("/tmp/a b.txt"), QUrl::fromLocalFile("/home/u/pic.png")}));
    EXPECT_EQ(call(QStringLiteral("clipboardFiles")), Value(ValueList{"/tmp/a b.txt", "/home/u/pic.png"}));

    // Nothing to write: false, the clipboard keeps its files.
    for (const Value& argument : {Value(ValueList{}), Value(ValueList{"/tmp/x", 3}), Value("/tmp/x"), Value()})
        EXPECT_EQ(call(QStringLiteral("setClipboardFiles"), argument), Value(false)) << argument.debugText().toStdString();
    // A list with one wrong entry was refused whole: "/tmp/x" beside 3 did not reach the
    // clipboard.
    EXPECT_EQ(call(QStringLiteral("clipboardFiles")), Value(ValueList{"/tmp/a b.txt", "/home/u/pic.png"}));

    // Only file URLs are files.
    auto* mixed = new QMimeData();
    mixed->setUrls({QUrl(QStringLiteral("https://example.org/x.png")), QUrl::fromLocalFile("/srv/doc.pdf")});
    clipboard->setMimeData(mixed);
    EXPECT_EQ(call(QStringLiteral("clipboardFiles")), Value(ValueList{"/srv/doc.pdf"}));
    clipboard->setText(QStringLiteral("/etc/passwd"));
    EXPECT_EQ(call(QStringLiteral("clipboardFiles")), Value(ValueList{}));
}

TEST_F(Bridge, HideAndActivateTheWindow)
{
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(call(QStringLiteral("hideWindow"), "ignored"), Value(true));
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(call(QStringLiteral("activate")), Value());
    EXPECT_TRUE(window.isVisible());

    // A minimized window still counts as visible in Qt, so isVisible() would not show whether
    // activate restored it; isMinimized() does.
    window.showMinimized();
    call(QStringLiteral("activate"));
    EXPECT_FALSE(window.isMinimized());
}

TEST_F(Bridge, ScreenCaptureAnswersForThePlatform)
{
    // The test platform has no display to capture.
    EXPECT_EQ(call(QStringLiteral("screenAccess")), Value(false));
    EXPECT_EQ(call(QStringLiteral("openScreenSettings")), Value());
}

} // namespace
