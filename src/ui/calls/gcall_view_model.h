#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "src/ui/calls/call_view_model.h"

namespace kesh::gcalls {
class GcallService;
}

// What the group-call overlay shows, read from the group-call service.
namespace kesh::ui::calls {

// How the tiles of the grid stand.
struct GcallLayout {
    int columns = 1;
    int rows = 1;
    bool scroll = false;  // the tiles scroll instead of fitting
    bool stage = false;   // a shared screen takes the main area
    bool side = false;    // the tiles stand in a column next to the stage
    friend bool operator==(const GcallLayout&, const GcallLayout&) = default;
};

// The grid for count tiles (below 1 counts as 1), with or without a shared screen on the stage.
GcallLayout gcallLayout(int count, bool screenShared);

// The headline of the incoming page.
QString gcallHeadline(const kesh::gcalls::GcallService& service);
// The status line of the in-call page: ended, connecting, or the running
// time and the number of people.
QString gcallStatus(const kesh::gcalls::GcallService& service, qint64 nowMs);
// The running time: empty without a start time.
QString gcallElapsed(const kesh::gcalls::GcallService& service, qint64 nowMs);
// The stream keys to render, in order: "me/video", "me/screen", then the remote ones.
QStringList gcallStreamKeys(const kesh::gcalls::GcallService& service);
// The people of the grid: me first when I am in the call, then the others in the view's order.
QStringList gcallPeople(const kesh::gcalls::GcallService& service);

// The buttons of the incoming page and the controls of the in-call page (none once ended).
QList<CallButtonFace> gcallIncomingButtons(const kesh::gcalls::GcallService& service);
QList<CallButtonFace> gcallControls(const kesh::gcalls::GcallService& service);

} // namespace kesh::ui::calls
