/*
 * Decides whether see-through window parts will be drawn properly. A fixed answer wins, platforms
 * other than xcb count as compositing, and on X11 the server is asked who owns the compositing
 * manager's selection. No result is kept, so an X11 call costs up to two server round trips.
 */
#include "src/ui/widgets/translucency.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace kesh::ui {

namespace {

std::optional<bool>& fixedAnswer()
{
    static std::optional<bool> answer;
    return answer;
}

// The screen of $DISPLAY (":0.1" is screen 1); 0 without one.
int displayScreen()
{
    const char* display = std::getenv("DISPLAY");
    const std::string d = display ? display : "";
    const auto colon = d.rfind(':');
    // Searching from the last colon skips dots in a host name: "my.host:0.1" gives 1 and
    // "my.host:0" gives 0.
    const auto dot = d.find('.', colon == std::string::npos ? 0 : colon);
    return dot == std::string::npos ? 0 : std::atoi(d.c_str() + dot + 1);
}

// A compositing manager owns the selection "_NET_WM_CM_S<screen>".
bool x11Compositing(xcb_connection_t* c)
{
    const std::string name = "_NET_WM_CM_S" + std::to_string(displayScreen());
    // The 1 asks only for an existing atom; XCB_ATOM_NONE then means that no client has ever used
    // the name.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(name.size()), name.c_str()), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
    // Replies belong to the caller; free accepts the null of a failed request.
    std::free(owner);
    return owned;
}

} // namespace

bool translucentWindows()
{
    if (fixedAnswer())
        return *fixedAnswer();
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 && x11->connection() && x11Compositing(x11->connection());
}

void setTranslucentWindowsForTesting(std::optional<bool> answer) { fixedAnswer() = answer; }

} // namespace kesh::ui
