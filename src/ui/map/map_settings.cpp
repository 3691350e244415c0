/*
 * Builds the default map settings: the tile address from the environment or the application's own
 * server, and a user agent that joins the product token and the bundle identifier.
 */
#include "src/ui/map/map_settings.h"

#include "src/api/server_address.h"

#include <QtGlobal>

#ifndef KESH_BUNDLE_ID
#error "KESH_BUNDLE_ID is a build setting"
#endif

namespace kesh::map {

QByteArray mapProductToken()
{
    return QByteArrayLiteral("KeshMapView/1.0");
}

QString bundleIdentifier()
{
    return QStringLiteral(KESH_BUNDLE_ID);
}

QByteArray mapUserAgent(const QString& bundleID)
{
    return mapProductToken() + " (" + bundleID.toUtf8() + ")";
}

MapSettings MapSettings::defaults()
{
    QString tiles = qEnvironmentVariable("KESH_TILES").trimmed();
    if (tiles.isEmpty())
        tiles = kesh::api::origin() + QStringLiteral("/tiles/{z}/{x}/{y}.png");
    // The bearer stays unset here; whoever wants authorised tile requests sets it before building
    // the map view, which copies it into its loader.
    return {tiles, mapUserAgent(bundleIdentifier()), 15000};
}

} // namespace kesh::map
