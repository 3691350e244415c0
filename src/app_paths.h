#pragma once

#include <QString>

namespace app {

void setLibraryFolder(const QString& folder);
// Platform file name of a bundled library ("kesh_bridge" -> "libkesh_bridge.so").
QString libraryFile(const QString& name);

// The bundle's "Resources" folder, beside the executable's folder whatever the
// working folder; tests and tools point it at a built bundle.
QString resourceFolder();
void setResourceFolder(const QString& folder);
// A bundled asset ("assets/stickers/ruv/hug.png") inside the resources folder.
QString bundleAsset(const QString& relative);

} // namespace app
