#pragma once

#include <QString>

namespace kesh::ui {

// The shown name of a platform text the server reports (unknown texts unchanged).
QString devicePlatformName(const QString& platform);
// Whether the platform is a computer (desktops and the web client), drawn
// as a screen rather than a phone.
bool deviceIsComputer(const QString& platform);

} // namespace kesh::ui
