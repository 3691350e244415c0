/*
 * Holds one system-wide key combination on an X11 display and reports its presses. Registering
 * turns the keysym into a keycode and grabs it on the root window once per lock-key state; the X
 * server then sends the presses, which reach handleEvent() through Qt's native event filter and
 * end in pressed(). A null connection_ means there is no usable display, and a zero keycode_ means
 * nothing is grabbed.
 */
#include "xcb_hot_key.h"

#include <QGuiApplication>
#include <QLoggingCategory>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace kesh::host {

// Quiet unless enabled (QT_LOGGING_RULES): the host logs by default only its migration.
Q_LOGGING_CATEGORY(lcHotKey, "kesh.host.hotkey", QtWarningMsg)

static_assert(kShiftMask == XCB_MOD_MASK_SHIFT && kControlMask == XCB_MOD_MASK_CONTROL
              && kAltMask == XCB_MOD_MASK_1 && kSuperMask == XCB_MOD_MASK_4);

namespace {

constexpr quint16 kRelevantMask = kShiftMask | kControlMask | kAltMask | kSuperMask;
// Caps Lock and Num Lock (Mod2) must not stop the hot key.
constexpr quint16 kLockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

// Takes the first keycode that carries the keysym, or 0 when there is none; X keycodes start at 8,
// so 0 cannot be a real key.
quint8 keycodeOf(xcb_connection_t* connection, quint32 keysym)
{
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
    if (!symbols)
        return 0;
    quint8 keycode = 0;
    if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym)) {
        keycode = codes[0] == XCB_NO_SYMBOL ? 0 : codes[0];
        std::free(codes);
    }
    xcb_key_symbols_free(symbols);
    return keycode;
}

} // namespace

XcbHotKey::XcbHotKey(xcb_connection_t* connection) : connection_(connection)
{
    if (connection_ && xcb_connection_has_error(connection_))
        connection_ = nullptr;
    if (connection_) {
        const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        root_ = screens.rem > 0 ? screens.data->root : 0;
        if (!root_)
            connection_ = nullptr;
    }
}

std::unique_ptr<XcbHotKey> XcbHotKey::forApplication()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    auto hotKey = std::make_unique<XcbHotKey>(x11 ? x11->connection() : nullptr);
    // Without X11 the object is still returned, but it gets no event filter and its registrations
    // fail.
    if (hotKey->connection_) {
        QCoreApplication::instance()->installNativeEventFilter(hotKey.get());
        hotKey->filterInstalled_ = true;
    }
    return hotKey;
}

XcbHotKey::~XcbHotKey()
{
    unregisterHotKey();
    if (filterInstalled_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool XcbHotKey::registerHotKey(const HotKey& key)
{
    // The old grab goes first, so a failed registration leaves no hot key at all.
    unregisterHotKey();
    if (!connection_)
        return false;
    const quint8 keycode = keycodeOf(connection_, key.keysym);
    if (!keycode)
        return false;
    xcb_void_cookie_t cookies[std::size(kLockVariants)];
    // X matches modifiers exactly, hence one grab per variant: for Control (4) the masks are 4, 6,
    // 20 and 22. All are sent before the first answer is awaited.
    for (size_t i = 0; i < std::size(kLockVariants); ++i) {
        cookies[i] = xcb_grab_key_checked(connection_, 1, root_, key.modifiers | kLockVariants[i], keycode,
                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    }
    bool refused = false;
    for (const xcb_void_cookie_t& cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
            refused = true;
            std::free(error);
        }
    }
    // Stored even after a refusal, because unregisterHotKey() needs both values to release the
    // variants that were granted.
    keycode_ = keycode;
    modifiers_ = key.modifiers;
    if (refused) {
        qCInfo(lcHotKey) << "the display refused the hot key" << Qt::hex << key.keysym << key.modifiers;
        unregisterHotKey();
        return false;
    }
    return true;
}

void XcbHotKey::unregisterHotKey()
{
    if (!connection_ || !keycode_)
        return;
    for (const quint16 lock : kLockVariants)
        xcb_ungrab_key(connection_, keycode_, root_, modifiers_ | lock);
    // A round trip: the key is free for others once this returns.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    keycode_ = 0;
    modifiers_ = 0;
}

bool XcbHotKey::handleEvent(const xcb_generic_event_t* event)
{
    // The top bit marks an event sent by another client and is masked off before the type is
    // compared.
    if (!keycode_ || (event->response_type & ~0x80) != XCB_KEY_PRESS)
        return false;
    const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
    // With Num Lock on, Control arrives as 20; the mask brings it back to the registered 4.
    if (press->detail != keycode_ || (press->state & kRelevantMask) != modifiers_)
        return false;
    pressed();
    return true;
}

bool XcbHotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    // True keeps Qt from processing the press any further.
    return handleEvent(static_cast<const xcb_generic_event_t*>(message));
}

} // namespace kesh::host
