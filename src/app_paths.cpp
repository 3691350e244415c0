/*
 * Builds paths to bundled libraries and resources from two process-wide folders. The library
 * folder has no default and must be set before libraryFile is called.
 */
#include "src/app_paths.h"

#include <QCoreApplication>

namespace app {

namespace {
QString gLibraryFolder;
QString gResourceFolder;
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

QString resourceFolder()
{
    // Decided at each call, so setting an empty folder restores the default, which needs a running
    // QCoreApplication for the executable's folder.
    if (gResourceFolder.isEmpty())
        return QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources");
    return gResourceFolder;
}

void setResourceFolder(const QString& folder) { gResourceFolder = folder; }

QString bundleAsset(const QString& relative) { return resourceFolder() + QLatin1Char('/') + relative; }

} // namespace app
