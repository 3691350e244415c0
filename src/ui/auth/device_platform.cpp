/*
 * Turns the server's platform texts into shown names and sorts them into computers and other
 * devices. Both functions compare exact, case-sensitive texts.
 */
#include "src/ui/auth/device_platform.h"

#include <QHash>
#include <QStringList>

#include "src/i18n/i18n.h"

namespace kesh::ui {

QString devicePlatformName(const QString& platform)
{
    static const QHash<QString, QString> fixed{
        {QStringLiteral("IOS"), QStringLiteral("iPhone")}, {QStringLiteral("IPad"), QStringLiteral("iPad")},
        {QStringLiteral("Windows"), QStringLiteral("Windows")}, {QStringLiteral("OSX"), QStringLiteral("Mac")},
        {QStringLiteral("Linux"), QStringLiteral("Linux")},
    };
    // Translated on each call; inside the static table the text would stay in the language of the
    // first call.
    if (platform == QLatin1String("Android"))
        return t(QStringLiteral("devices.android"));
    if (platform == QLatin1String("Web"))
        return t(QStringLiteral("devices.web"));
    if (platform == QLatin1String("AndroidPad"))
        return t(QStringLiteral("devices.androidPad"));
    // The second argument is the fallback: "OSX" gives "Mac", while an unlisted "Foo" comes back
    // as "Foo".
    return fixed.value(platform, platform);
}

bool deviceIsComputer(const QString& platform)
{
    static const QStringList computers{QStringLiteral("Web"), QStringLiteral("Windows"), QStringLiteral("OSX"),
                                       QStringLiteral("Linux")};
    return computers.contains(platform);
}

} // namespace kesh::ui
