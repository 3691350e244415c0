#pragma once

#include "src/ui/map/map_math.h"
#include "src/ui/map/map_settings.h"
#include "src/ui/map/tile_loader.h"

#include <QCache>
#include <QList>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

namespace kesh::map {

// A picture centred on a point of the map.
struct MapMarker {
    QString id;
    GeoPoint at;
    QPixmap picture;
};

// A tiled street map on QPainter: web-mercator, 256-pixel z/x/y tiles, zoom 3
// to 18, drag to pan, wheel and keys to zoom about the pointer, markers and an
// attribution in the bottom right corner. Areas without a tile stay light grey.
class MapView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kWheelStep = 0.5; // zoom levels per wheel notch

    explicit MapView(MapSettings settings = MapSettings::defaults(), QWidget* parent = nullptr);

    const Camera& camera() const { return camera_; }
    // Moves at once; the zoom is kept between 3 and 18.
    void moveCamera(GeoPoint center, double zoom);
    // Shows both points with margin pixels on every side, at no more than maxZoom.
    void fitPoints(GeoPoint a, GeoPoint b, double margin, double maxZoom);
    // Zooms to the level keeping the map point under pos where it is.
    void zoomAbout(QPointF pos, double zoom);
    void panBy(QPointF delta);

    void setMarkers(QList<MapMarker> markers);
    const QList<MapMarker>& markers() const { return markers_; }
    QString attribution() const { return attribution_; }

    // Shown with a size at least once.
    bool isReady() const { return ready_; }

    QPointF screenPos(GeoPoint p) const;
    GeoPoint geoAtScreen(QPointF pos) const;
    // The integer zoom whose tiles are drawn.
    int tileZoom() const;
    // The tiles covering the view at tileZoom(), from the centre outwards.
    QList<TileKey> visibleTiles() const;
    TileLoader& tiles() { return *loader_; }

    static QColor placeholderColor() { return QColor(0xE6, 0xE6, 0xE6); }

signals:
    // Once, the first time the view is shown with a size.
    void ready();
    // The camera changed; byUser for drags, wheel and keys.
    void cameraChanged(bool byUser);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void setCamera(Camera camera, bool byUser);
    void scheduleLoad();
    void loadVisible();
    void paintTiles(QPainter& p);
    // A tile (or the quarter of its parent) scaled once to its drawn size in device pixels.
    const QPixmap* scaledTile(const TileKey& key, const QPixmap& source, const QRectF& part, QSize devicePx, qreal dpr);
    void paintAttribution(QPainter& p);

    TileLoader* loader_;
    Camera camera_{{35.0, 105.0}, kMinZoom};
    QList<MapMarker> markers_;
    QString attribution_ = QStringLiteral("© OpenStreetMap");
    QCache<QString, QPixmap> scaled_{64 * 1024};
    QTimer loadTimer_;
    QTimer retryTimer_;
    QPointF dragFrom_;
    bool dragging_ = false;
    bool ready_ = false;
    double wheelRest_ = 0;
};

} // namespace kesh::map
