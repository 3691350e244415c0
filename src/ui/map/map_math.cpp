/*
 * Converts between coordinates, world pixels and tile keys on a square web-mercator world whose
 * side doubles with each zoom level. The forward and inverse projections undo each other inside
 * the latitude limit, and the tile lookup and camera fit are built on them. Nothing here keeps
 * state.
 */
#include "src/ui/map/map_math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kesh::map {

double clampZoom(double zoom, double minZoom, double maxZoom)
{
    // std::clamp would hand a NaN straight back. Infinities also end at the minimum, even the
    // positive one.
    if (!std::isfinite(zoom))
        return minZoom;
    return std::clamp(zoom, minZoom, maxZoom);
}

double worldSize(double zoom)
{
    return kTileSize * std::exp2(zoom);
}

QPointF worldPixel(GeoPoint p, double zoom)
{
    const double size = worldSize(zoom);
    // The projection grows without bound towards the poles; the clamp keeps y inside the square.
    const double lat = std::clamp(p.lat, -kMaxLatitude, kMaxLatitude) * std::numbers::pi / 180;
    const double x = (p.lng + 180) / 360 * size;
    const double y = (1 - std::log(std::tan(lat) + 1 / std::cos(lat)) / std::numbers::pi) / 2 * size;
    return {x, y};
}

GeoPoint geoAt(QPointF pixel, double zoom)
{
    const double size = worldSize(zoom);
    double lng = pixel.x() / size * 360 - 180;
    // fmod keeps the sign of its input, hence the correction below: 190 becomes 10 and then -170,
    // while -190 becomes -10, 350 and then 170.
    lng = std::fmod(lng + 180, 360);
    if (lng < 0)
        lng += 360;
    lng -= 180;
    const double n = std::numbers::pi * (1 - 2 * pixel.y() / size);
    const double lat = std::atan(std::sinh(n)) * 180 / std::numbers::pi;
    return {std::clamp(lat, -kMaxLatitude, kMaxLatitude), lng};
}

TileKey tileAt(GeoPoint p, int z)
{
    const QPointF px = worldPixel(p, z);
    // Longitude 180 falls on column 2^z, one past the end, and is clamped into the last column.
    const int last = (1 << z) - 1;
    return {z, std::clamp(int(std::floor(px.x() / kTileSize)), 0, last),
            std::clamp(int(std::floor(px.y() / kTileSize)), 0, last)};
}

bool validTile(const TileKey& k)
{
    if (k.z < 0 || k.z > int(kMaxZoom))
        return false;
    const int n = 1 << k.z;
    return k.x >= 0 && k.y >= 0 && k.x < n && k.y < n;
}

Camera fitCamera(GeoPoint a, GeoPoint b, QSizeF viewport, double margin, double maxZoom)
{
    const QPointF pa = worldPixel(a, 0);
    const QPointF pb = worldPixel(b, 0);
    const QPointF mid = (pa + pb) / 2;
    const double spanX = std::abs(pa.x() - pb.x());
    const double spanY = std::abs(pa.y() - pb.y());
    const double roomX = std::max(1.0, viewport.width() - 2 * margin);
    const double roomY = std::max(1.0, viewport.height() - 2 * margin);
    // Spans are measured at zoom 0 and double with each level, so log2(room / span) is the largest
    // zoom that fits: 512 pixels of room for a span of 2 gives 8. Identical points have no span
    // and get maxZoom.
    double zoom = maxZoom;
    if (spanX > 0)
        zoom = std::min(zoom, std::log2(roomX / spanX));
    if (spanY > 0)
        zoom = std::min(zoom, std::log2(roomY / spanY));
    // Raising the upper bound keeps it from falling below the lower one, which std::clamp
    // requires.
    return {geoAt(mid, 0), clampZoom(zoom, kMinZoom, std::max(kMinZoom, maxZoom))};
}

QString tileUrl(const QString& urlTemplate, const TileKey& k)
{
    QString url = urlTemplate;
    url.replace(QLatin1String("{z}"), QString::number(k.z));
    url.replace(QLatin1String("{x}"), QString::number(k.x));
    url.replace(QLatin1String("{y}"), QString::number(k.y));
    return url;
}

} // namespace kesh::map
