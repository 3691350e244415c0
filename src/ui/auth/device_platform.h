#pragma once

#include <QString>

namespace kesh::ui {

// The shown name of a platform text the server reports (unknown texts unchanged).
QString devicePlatformName(const QString& platform);

} // namespace kesh::ui
