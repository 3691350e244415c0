#include "bundle_info.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>

namespace kesh::host {

std::optional<QString> bundleDisplayName()
{
#ifdef KESH_DISPLAY_NAME
    const QString name = QStringLiteral(KESH_DISPLAY_NAME);
    if (!name.isEmpty())
        return name;
#endif
    return std::nullopt;
}

QString displayName(const std::optional<QString>& bundleValue)
{
    return bundleValue ? *bundleValue : QString::fromLatin1(kFallbackDisplayName);
}

QStringList preferredLanguages() { return QLocale::system().uiLanguages(); }

bool prefersChinese(const QStringList& languages)
{
    const QString first = languages.isEmpty() ? QStringLiteral("en") : languages.first();
    return first.startsWith(QLatin1String("zh"));
}

QString bundleContentsFolder() { return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/..")); }

QString chimeAssetPath(const QString& contentsFolder)
{
    return contentsFolder + QStringLiteral("/Resources/assets/kesh_notify.wav");
}

} // namespace kesh::host
