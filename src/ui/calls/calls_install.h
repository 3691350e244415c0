#pragma once

class QWidget;

namespace kesh::im {
class Im;
}

namespace kesh::ui::calls {

// Ties the call services to the IM service (their dependencies and restore
// at every sign-in, native call push, the "kesh.call" and "kesh.gcall" notices), to the
// notifier (every change of the call) and to the navigation (the page
// "ringtone", argument "userID" for one friend's tone).
void installCalls(im::Im& im);

} // namespace kesh::ui::calls
