#pragma once

#include <QString>

#include <functional>

#include "src/theme/tg.h"

class QWidget;

// The call screens in the gallery program: incoming, outgoing, an active video
// call with its preview, reconnecting, ended, both floating cards and the
// ringtone picker for everyone and for one friend.
namespace kesh::test {

void callsGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save);

} // namespace kesh::test
