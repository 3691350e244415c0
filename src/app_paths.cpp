#include "src/app_paths.h"

namespace app {

namespace {
QString gLibraryFolder;
}

void setLibraryFolder(const QString& folder) { gLibraryFolder = folder; }

QString libraryFile(const QString& name)
{
#ifdef Q_OS_MACOS
    return gLibraryFolder + QStringLiteral("/lib") + name + QStringLiteral(".dylib");
#else
    return gLibraryFolder + QStringLiteral("/lib") + name + QStringLiteral(".so");
#endif
}

} // namespace app
