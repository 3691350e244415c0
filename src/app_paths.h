#pragma once

#include <QString>

namespace app {

void setLibraryFolder(const QString& folder);
// Platform file name of a bundled library ("kesh_bridge" -> "libkesh_bridge.so").
QString libraryFile(const QString& name);

} // namespace app
