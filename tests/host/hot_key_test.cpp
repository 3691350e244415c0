/*
 * Tests hot keys at three levels: the table from key names to X keysyms, the parser from text to
 * keysym and modifier mask, and the grabs XcbHotKey makes on an X server. The grab tests start
 * Xvfb through the XDisplay fixture, and separate connections to that server play the part of
 * separate programs. Key presses are built in memory and handed straight to handleEvent(), so they
 * do not pass through the server.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

#include "hot_key.h"
#include "xcb_hot_key.h"

using namespace kesh::host;

namespace {

TEST(HotKeyTable, FortyEightCaseSensitiveNames)
{
    // The 26 letters, 10 digits and 12 function keys add up to 48. Letters are named in upper case
    // but give the lower-case keysym.
    EXPECT_EQ(hotKeyNameCount(), 48);
    EXPECT_EQ(hotKeySym("A"), 0x61u); // XK_a
    EXPECT_EQ(hotKeySym("Z"), 0x7au);
    EXPECT_EQ(hotKeySym("0"), 0x30u);
    EXPECT_EQ(hotKeySym("9"), 0x39u);
    EXPECT_EQ(hotKeySym("F1"), 0xffbeu);
    EXPECT_EQ(hotKeySym("F12"), 0xffc9u);
    for (const char* absent : {"a", "F0", "F13", "Space", "Escape", "ArrowUp", ",", "", "AA"})
        EXPECT_FALSE(hotKeySym(QString::fromLatin1(absent))) << absent;
}

TEST(HotKeyTable, ModifierNamesMapToXMasks)
{
    EXPECT_EQ(parseHotKey("Mod+Ctrl+Alt+Shift+1"),
              (HotKey{'1', quint16(kSuperMask | kControlMask | kAltMask | kShiftMask)}));
    // A repeated modifier sets the same bit again, so it changes nothing.
    EXPECT_EQ(parseHotKey("Shift+Shift+Q"), (HotKey{'q', kShiftMask}));
    EXPECT_FALSE(parseHotKey("ctrl+A")); // "ctrl" is a key name, and not one of the table's
    EXPECT_FALSE(parseHotKey("Mod"));
    EXPECT_FALSE(parseHotKey("+++"));
}

TEST(XcbHotKey, WithoutADisplayNothingRegisters)
{
    XcbHotKey none(nullptr);
    EXPECT_FALSE(none.registerHotKey({'a', kControlMask}));
    none.unregisterHotKey();
    // The test application runs without X11.
    EXPECT_FALSE(XcbHotKey::forApplication()->registerHotKey({'a', kControlMask}));
}

// A virtual X display for the grabs.
struct XDisplay : ::testing::Test {
    QProcess server;
    QString display;
    QList<xcb_connection_t*> connections;

    void SetUp() override
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        ASSERT_FALSE(xvfb.isEmpty()) << "Xvfb is not installed";
        // With -displayfd the server picks a free display number itself and writes it to
        // descriptor 1, its standard output, so runs side by side do not collide.
        server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                            QStringLiteral("320x240x24")});
        ASSERT_TRUE(server.waitForStarted(5000));
        while (!server.canReadLine() && server.waitForReadyRead(10000)) {
        }
        const QByteArray number = server.readLine().trimmed();
        ASSERT_FALSE(number.isEmpty()) << "Xvfb gave no display";
        display = QLatin1Char(':') + QString::fromLatin1(number);
    }

    void TearDown() override
    {
        // The hot keys are locals of the test body and are already destroyed here, so nothing uses
        // these connections any longer.
        for (xcb_connection_t* c : connections)
            xcb_disconnect(c);
        server.terminate();
        server.waitForFinished(5000);
    }

    xcb_connection_t* connect()
    {
        xcb_connection_t* c = xcb_connect(display.toLatin1().constData(), nullptr);
        // The fixture owns the connection. xcb_connect returns an object even when connecting
        // fails, and that one needs xcb_disconnect too.
        connections.append(c);
        return c;
    }

    static quint8 keycode(xcb_connection_t* c, quint32 keysym)
    {
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
        // Zero stands for a keysym that no key produces; real X keycodes start at 8. The list is
        // allocated by the library and has to be freed here.
        const quint8 code = codes ? codes[0] : 0;
        std::free(codes);
        xcb_key_symbols_free(symbols);
        return code;
    }

    static xcb_key_press_event_t press(quint8 keycode, quint16 state)
    {
        xcb_key_press_event_t event{};
        event.response_type = XCB_KEY_PRESS;
        event.detail = keycode;
        event.state = state;
        return event;
    }
};

TEST_F(XDisplay, AHotKeyHeldByAnotherProgramIsRefused)
{
    XcbHotKey ours(connect());
    XcbHotKey theirs(connect());
    const HotKey combo{'a', kSuperMask | kShiftMask};
    ASSERT_TRUE(theirs.registerHotKey(combo));
    // The X server lets one client at a time grab a key with given modifiers, so this fails until
    // the other connection lets go below.
    EXPECT_FALSE(ours.registerHotKey(combo));
    EXPECT_TRUE(ours.registerHotKey({'b', kSuperMask | kShiftMask}));
    EXPECT_TRUE(ours.registerHotKey({0xffc2, 0})); // F5 alone
    theirs.unregisterHotKey();
    EXPECT_TRUE(ours.registerHotKey(combo));
    EXPECT_FALSE(theirs.registerHotKey(combo));
}

TEST_F(XDisplay, PressesOfTheRegisteredKeyAreReported)
{
    xcb_connection_t* c = connect();
    XcbHotKey hotKey(c);
    int presses = 0;
    hotKey.setPressedHandler([&] { ++presses; });
    ASSERT_TRUE(hotKey.registerHotKey({'a', kControlMask | kAltMask}));
    const quint8 a = keycode(c, 'a');
    const quint8 b = keycode(c, 'b');
    ASSERT_NE(a, 0);

    const auto handle = [&](xcb_key_press_event_t event) {
        return hotKey.handleEvent(reinterpret_cast<const xcb_generic_event_t*>(&event));
    };
    EXPECT_TRUE(handle(press(a, kControlMask | kAltMask)));
    EXPECT_TRUE(handle(press(a, kControlMask | kAltMask | XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK))); // Num and Caps Lock
    // Apart from the two locks the modifiers must match exactly: a missing Alt and an extra Shift
    // both turn the press away.
    EXPECT_FALSE(handle(press(a, kControlMask)));
    EXPECT_FALSE(handle(press(a, kControlMask | kAltMask | kShiftMask)));
    EXPECT_FALSE(handle(press(b, kControlMask | kAltMask)));
    auto release = press(a, kControlMask | kAltMask);
    release.response_type = XCB_KEY_RELEASE;
    EXPECT_FALSE(handle(release));
    // Only the first two events counted: the plain press and the one with both locks on.
    EXPECT_EQ(presses, 2);

    hotKey.unregisterHotKey();
    EXPECT_FALSE(handle(press(a, kControlMask | kAltMask)));
    EXPECT_EQ(presses, 2);
}

} // namespace
