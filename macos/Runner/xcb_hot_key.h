#pragma once

#include <QAbstractNativeEventFilter>

#include <memory>

#include "desktop_services.h"

#include <xcb/xcb.h>

namespace kesh::host {

// The global hot key as a key grab on the X display's root window.
class XcbHotKey final : public GlobalHotKey, public QAbstractNativeEventFilter {
public:
    // Grabs on the given display connection and its first screen's root window.
    // Without a connection every registration fails. Key presses are handed to
    // handleEvent; the application's own connection gets them through Qt's event filter.
    explicit XcbHotKey(xcb_connection_t* connection);
    // On the application's X connection; none when it does not run on X11.
    static std::unique_ptr<XcbHotKey> forApplication();
    ~XcbHotKey() override;

    bool registerHotKey(const HotKey& key) override;
    void unregisterHotKey() override;

    // True when the event is a press of the registered hot key (which is then reported).
    bool handleEvent(const xcb_generic_event_t* event);
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    xcb_connection_t* connection_;
    quint32 root_ = 0;
    quint8 keycode_ = 0; // 0 while nothing is grabbed
    quint16 modifiers_ = 0;
    bool filterInstalled_ = false;
};

} // namespace kesh::host
