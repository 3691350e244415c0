#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <compare>

// Web-mercator arithmetic of the tile map: world pixels at a zoom, tiles of
// 256 pixels in the z/x/y scheme (row 0 at the top).
namespace kesh::map {

inline constexpr int kTileSize = 256;
inline constexpr double kMinZoom = 3;
inline constexpr double kMaxZoom = 18;
// The latitude where the square world ends.
inline constexpr double kMaxLatitude = 85.0511287798066;

struct GeoPoint {
    double lat = 0;
    double lng = 0;
    bool operator==(const GeoPoint&) const = default;
};

struct TileKey {
    int z = 0;
    int x = 0;
    int y = 0;
    auto operator<=>(const TileKey&) const = default;
};

inline size_t qHash(const TileKey& k, size_t seed = 0)
{
    return ::qHash((quint64(k.z) << 48) ^ (quint64(k.x) << 24) ^ quint64(k.y), seed);
}

struct Camera {
    GeoPoint center;
    double zoom = kMinZoom;
    bool operator==(const Camera&) const = default;
};

double clampZoom(double zoom, double minZoom = kMinZoom, double maxZoom = kMaxZoom);
// Side of the whole world in pixels at a zoom.
double worldSize(double zoom);
// The point's position in world pixels at a zoom (latitude kept inside the square world).
QPointF worldPixel(GeoPoint p, double zoom);
// The point at a world pixel; longitude wrapped into -180..180.
GeoPoint geoAt(QPointF pixel, double zoom);
// The tile holding the point at an integer zoom.
TileKey tileAt(GeoPoint p, int z);
// Whether a tile exists at its zoom.
bool validTile(const TileKey& k);

// The camera showing both points inside the viewport with margin pixels on
// every side, at no more than maxZoom (and no less than the minimum zoom).
Camera fitCamera(GeoPoint a, GeoPoint b, QSizeF viewport, double margin, double maxZoom);

// The address of a tile from a template with "{z}", "{x}" and "{y}".
QString tileUrl(const QString& urlTemplate, const TileKey& k);

} // namespace kesh::map
