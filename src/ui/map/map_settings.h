#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace kesh::map {

// Where tiles come from and how the map names itself to the tile server.
struct MapSettings {
    // An address with "{z}", "{x}" and "{y}".
    QString tileTemplate;
    // The map view's product token, then the bundle identifier in parentheses.
    QByteArray userAgent;
    // How long a failed tile waits before it is asked for again.
    int tileRetryMs = 15000;
    // The signed-in user's IM token: the default server draws tiles only for
    // its users. Sent to that server alone, never to another tile server.
    std::function<QString()> bearer;

    // The KESH_TILES setting, else the default server's "/tiles/{z}/{x}/{y}.png";
    // the bundle identifier is the build's.
    static MapSettings defaults();
};

// The map view's own product token.
QByteArray mapProductToken();
// The application's bundle identifier (a build setting).
QString bundleIdentifier();
QByteArray mapUserAgent(const QString& bundleID);

} // namespace kesh::map
