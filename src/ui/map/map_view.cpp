/*
 * Shows a map by drawing cached tiles around a camera made of a centre and a fractional zoom.
 * Moves made by code and by the user both end in setCamera, which stores the camera, schedules a
 * load, repaints and emits the change. Loading asks the tile loader for the visible keys, and its
 * signals lead back to a repaint or a timed retry. Loading starts only after the first show with a
 * real size. Painting works from whatever tiles have arrived and starts no requests itself.
 */
#include "src/ui/map/map_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <cmath>

namespace kesh::map {

MapView::MapView(MapSettings settings, QWidget* parent)
    : QWidget(parent),
      loader_(new TileLoader({settings.tileTemplate, settings.userAgent, 384, settings.tileRetryMs, settings.bearer}, this))
{
    setObjectName(QStringLiteral("mapView"));
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(120, 120);
    setCursor(Qt::OpenHandCursor);
    // paintEvent fills the whole widget first, so Qt need not erase the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    loadTimer_.setSingleShot(true);
    // A zero interval fires once control returns to the event loop, so several camera changes in
    // one handler cause a single load.
    loadTimer_.setInterval(0);
    connect(&loadTimer_, &QTimer::timeout, this, &MapView::loadVisible);
    retryTimer_.setSingleShot(true);
    connect(&retryTimer_, &QTimer::timeout, this, &MapView::loadVisible);
    connect(loader_, &TileLoader::tileReady, this, [this](TileKey key) {
        // A tile that arrives after the zoom has moved to another level needs no repaint.
        if (key.z == tileZoom())
            update();
    });
    connect(loader_, &TileLoader::tileFailed, this, [this](TileKey) {
        // A running timer is left alone, so a burst of failures doesn't keep pushing the retry
        // back.
        if (!retryTimer_.isActive())
            retryTimer_.start(std::max(0, loader_->nextRetryMs()));
    });
}

void MapView::moveCamera(GeoPoint center, double zoom)
{
    setCamera({center, clampZoom(zoom)}, false);
}

void MapView::fitPoints(GeoPoint a, GeoPoint b, double margin, double maxZoom)
{
    setCamera(fitCamera(a, b, QSizeF(size()), margin, maxZoom), false);
}

void MapView::zoomAbout(QPointF pos, double zoom)
{
    zoom = clampZoom(zoom);
    // Finds the point under pos with the old camera, then places the new centre so that the point
    // has the same offset from the middle. For a pos 100 pixels right of the middle, the new
    // centre lies 100 pixels left of the point at the new zoom.
    const GeoPoint under = geoAtScreen(pos);
    const QPointF offset = pos - QPointF(width() / 2.0, height() / 2.0);
    const QPointF centerPx = worldPixel(under, zoom) - offset;
    setCamera({geoAt(centerPx, zoom), zoom}, true);
}

void MapView::panBy(QPointF delta)
{
    // The centre moves against the drag: pulling the map 50 pixels right brings the camera 50
    // pixels left, so the content follows the pointer.
    const QPointF centerPx = worldPixel(camera_.center, camera_.zoom) - delta;
    setCamera({geoAt(centerPx, camera_.zoom), camera_.zoom}, true);
}

void MapView::setMarkers(QList<MapMarker> markers)
{
    markers_ = std::move(markers);
    update();
}

QPointF MapView::screenPos(GeoPoint p) const
{
    const QPointF c = worldPixel(camera_.center, camera_.zoom);
    QPointF px = worldPixel(p, camera_.zoom);
    // The nearest copy of the point across the date line.
    const double world = worldSize(camera_.zoom);
    // At zoom 3 the world is 2048 pixels wide. With the centre at longitude 179 and a point at
    // -179, dx is about -2037, which rounds to one world, and the point lands about 11 pixels
    // right of the centre.
    const double dx = px.x() - c.x();
    px.rx() -= std::round(dx / world) * world;
    return px - c + QPointF(width() / 2.0, height() / 2.0);
}

GeoPoint MapView::geoAtScreen(QPointF pos) const
{
    const QPointF c = worldPixel(camera_.center, camera_.zoom);
    return geoAt(c + pos - QPointF(width() / 2.0, height() / 2.0), camera_.zoom);
}

int MapView::tileZoom() const
{
    // Rounding to the nearest level keeps the drawing scale between about 0.71 and 1.41: zoom 3.5
    // uses level 4 shrunk, zoom 3.4 uses level 3 enlarged.
    return int(std::lround(clampZoom(camera_.zoom)));
}

QList<TileKey> MapView::visibleTiles() const
{
    QList<TileKey> out;
    const int z = tileZoom();
    const double scale = std::exp2(camera_.zoom - z);
    const QPointF c = worldPixel(camera_.center, z);
    // Half the view in pixels of level z, which differ from screen pixels by the scale.
    const double halfW = width() / 2.0 / scale, halfH = height() / 2.0 / scale;
    const int n = 1 << z;
    // Columns may run below 0 or past the last one because the map repeats sideways; rows are
    // clamped because it ends at the top and bottom.
    const int x0 = int(std::floor((c.x() - halfW) / kTileSize)), x1 = int(std::floor((c.x() + halfW) / kTileSize));
    const int y0 = std::max(0, int(std::floor((c.y() - halfH) / kTileSize)));
    const int y1 = std::min(n - 1, int(std::floor((c.y() + halfH) / kTileSize)));
    const int cx = int(std::floor(c.x() / kTileSize)), cy = int(std::floor(c.y() / kTileSize));
    for (int y = y0; y <= y1; ++y) {
        // Stops after one full turn of the world, so no key is listed twice. The double modulo
        // wraps negatives: with 8 columns, -1 becomes 7.
        for (int x = x0; x <= x1 && x - x0 < n; ++x)
            out.append({z, ((x % n) + n) % n, y});
    }
    // The loader sends requests in list order, so tiles near the centre are asked for first.
    // Column distance is taken the short way round: of 8 columns, 0 and 7 are 1 apart.
    std::stable_sort(out.begin(), out.end(), [cx, cy, n](const TileKey& a, const TileKey& b) {
        auto d = [cx, cy, n](const TileKey& k) {
            const int dx = std::min(std::abs(k.x - ((cx % n) + n) % n), n - std::abs(k.x - ((cx % n) + n) % n));
            return dx * dx + (k.y - cy) * (k.y - cy);
        };
        return d(a) < d(b);
    });
    return out;
}

void MapView::setCamera(Camera camera, bool byUser)
{
    camera.zoom = clampZoom(camera.zoom);
    // An unchanged camera, such as zooming in at the upper limit, causes no load, repaint or
    // signal.
    if (camera == camera_)
        return;
    camera_ = camera;
    scheduleLoad();
    update();
    emit cameraChanged(byUser);
}

void MapView::scheduleLoad()
{
    // Before the view is ready nothing is scheduled; the first show does the initial load itself.
    if (ready_ && !loadTimer_.isActive())
        loadTimer_.start();
}

void MapView::loadVisible()
{
    if (!ready_)
        return;
    loader_->want(visibleTiles());
    // Read after want(). A negative value means no failure is on record, so no timer is needed.
    const int retry = loader_->nextRetryMs();
    if (retry >= 0 && !retryTimer_.isActive())
        retryTimer_.start(retry);
    update();
}

void MapView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), placeholderColor());
    paintTiles(p);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const MapMarker& m : markers_) {
        if (m.picture.isNull())
            continue;
        // Device-independent size, so a high-density picture is still centred on its point in
        // widget coordinates.
        const QSizeF size = m.picture.deviceIndependentSize();
        const QPointF at = screenPos(m.at) - QPointF(size.width() / 2, size.height() / 2);
        p.drawPixmap(at, m.picture);
    }
    paintAttribution(p);
}

const QPixmap* MapView::scaledTile(const TileKey& key, const QPixmap& source, const QRectF& part, QSize devicePx,
                                   qreal dpr)
{
    // The part's origin belongs in the key because one parent tile can stand in for four quarters,
    // and the size because edge snapping can make neighbours differ by a pixel.
    const QString id = QStringLiteral("%1/%2/%3/%4x%5/%6,%7").arg(key.z).arg(key.x).arg(key.y).arg(devicePx.width())
                           .arg(devicePx.height()).arg(part.x()).arg(part.y());
    if (const QPixmap* hit = scaled_.object(id))
        return hit;
    QImage image = source.toImage().copy(part.toRect()).scaled(devicePx, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    auto* out = new QPixmap(QPixmap::fromImage(std::move(image)));
    out->setDevicePixelRatio(dpr);
    // Cost in KB at 4 bytes a pixel, the unit of the limit set in paintTiles: 512 by 512 costs
    // 1024.
    const qsizetype cost = std::max<qsizetype>(1, qsizetype(out->width()) * out->height() * 4 / 1024);
    scaled_.insert(id, out, cost);
    // QCache owns the pixmap and deletes it at once if it exceeds the limit. Looking it up again
    // gives null in that case instead of a dangling pointer. The pointer is good only until the
    // cache next changes.
    return scaled_.object(id);
}

void MapView::paintTiles(QPainter& p)
{
    const int z = tileZoom();
    const double scale = std::exp2(camera_.zoom - z);
    const QPointF c = worldPixel(camera_.center, z);
    const QPointF origin = QPointF(width() / 2.0, height() / 2.0) - c * scale;
    const double side = kTileSize * scale;
    const int n = 1 << z;
    const bool exact = std::abs(scale - 1) < 1e-9;
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const double halfW = width() / 2.0 / scale;
    const int x0 = int(std::floor((c.x() - halfW) / kTileSize));
    // Tile edges on whole device pixels, so that neighbours meet without seams.
    auto snap = [dpr](double v) { return std::round(v * dpr) / dpr; };
    const QList<TileKey> keys = visibleTiles();
    // Room for twice the tiles of one frame, at least 64 MB (costs in KB).
    const qsizetype frameKb = qsizetype(keys.size()) * qsizetype(std::ceil(side * dpr)) * qsizetype(std::ceil(side * dpr)) * 4 / 1024;
    // A limit below one frame would evict tiles still in use and scale them again on each paint.
    scaled_.setMaxCost(std::max<qsizetype>(64 * 1024, 2 * frameKb));
    for (const TileKey& key : keys) {
        // The screen column of this key: the copy of the world nearest the view.
        const int col = x0 + (((key.x - x0) % n) + n) % n;
        const double left = snap(origin.x() + col * side), top = snap(origin.y() + key.y * side);
        // The right and bottom edges come from the same formula as the next tile's left and top,
        // so both round to the same device pixel.
        const double right = snap(origin.x() + (col + 1) * side), bottom = snap(origin.y() + (key.y + 1) * side);
        const QRectF box(left, top, right - left, bottom - top);
        const QSize devicePx(int(std::lround(box.width() * dpr)), int(std::lround(box.height() * dpr)));
        const QPixmap* tile = loader_->tile(key);
        QRectF part(0, 0, kTileSize, kTileSize);
        TileKey source = key;
        // Until the tile arrives: its quarter of the parent tile, when cached.
        if (!tile && z > 0) {
            // Tile 5/9/4 falls back to parent 4/4/2. Its odd column and even row pick the quarter
            // starting at 128, 0.
            source = {z - 1, key.x / 2, key.y / 2};
            tile = loader_->tile(source);
            part = QRectF((key.x % 2) * kTileSize / 2.0, (key.y % 2) * kTileSize / 2.0, kTileSize / 2.0, kTileSize / 2.0);
        }
        if (!tile)
            continue;
        // At an exact level and a pixel ratio of 1 the tile is drawn as it is, with no scaled copy
        // made.
        if (exact && source == key && std::abs(dpr - 1) < 1e-9) {
            p.drawPixmap(box.topLeft(), *tile);
            continue;
        }
        if (const QPixmap* scaled = scaledTile(source, *tile, part, devicePx, dpr))
            p.drawPixmap(box.topLeft(), *scaled);
    }
}

void MapView::paintAttribution(QPainter& p)
{
    if (attribution_.isEmpty())
        return;
    QFont f = font();
    f.setPixelSize(11);
    p.setFont(f);
    const QFontMetrics fm(f);
    const int w = fm.horizontalAdvance(attribution_) + 12, h = fm.height() + 4;
    const QRect box(width() - w, height() - h, w, h);
    p.fillRect(box, QColor(255, 255, 255, 200));
    p.setPen(QColor(0x33, 0x33, 0x33));
    p.drawText(box, Qt::AlignCenter, attribution_);
}

void MapView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    scheduleLoad();
}

void MapView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (ready_)
        return;
    // Waits for the event loop so that pending layout can settle. ready_ is tested again because
    // several shows may have queued this; if the size is still empty, a later show tries again.
    QTimer::singleShot(0, this, [this] {
        if (ready_ || width() <= 0 || height() <= 0)
            return;
        ready_ = true;
        // The first load is under way before listeners hear of readiness. If they move the camera
        // then, it goes through the normal scheduling.
        loadVisible();
        emit ready();
    });
}

void MapView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(e);
    dragging_ = true;
    dragFrom_ = e->position();
    setCursor(Qt::ClosedHandCursor);
}

void MapView::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging_)
        return QWidget::mouseMoveEvent(e);
    const QPointF delta = e->position() - dragFrom_;
    // Each move pans by the distance since the last one, so the start point has to advance with
    // it.
    dragFrom_ = e->position();
    panBy(delta);
}

void MapView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && dragging_) {
        dragging_ = false;
        setCursor(Qt::OpenHandCursor);
    }
    QWidget::mouseReleaseEvent(e);
}

void MapView::mouseDoubleClickEvent(QMouseEvent* e)
{
    // Goes to the next whole level: both 4 and 4.5 become 5.
    zoomAbout(e->position(), std::floor(camera_.zoom + 1));
}

void MapView::wheelEvent(QWheelEvent* e)
{
    const QPoint angle = e->angleDelta();
    if (angle.y() == 0)
        return QWidget::wheelEvent(e);
    // A full notch of 120 gives half a level. A touch pad step of 8 gives about 0.03 and waits; a
    // second one brings the sum to about 0.07, which is applied.
    wheelRest_ += angle.y() / 120.0 * kWheelStep;
    // Small steps of touch pads add up until they make a visible change.
    if (std::abs(wheelRest_) < 0.05)
        return;
    const double step = std::exchange(wheelRest_, 0);
    zoomAbout(e->position(), camera_.zoom + step);
    e->accept();
}

void MapView::keyPressEvent(QKeyEvent* e)
{
    const QPointF mid(width() / 2.0, height() / 2.0);
    constexpr double kPan = 80;
    switch (e->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomAbout(mid, std::floor(camera_.zoom + 1));
        break;
    case Qt::Key_Minus:
        // The mirror of zooming in: 4.5 goes to 4, and 4 goes to 3.
        zoomAbout(mid, std::ceil(camera_.zoom - 1));
        break;
    case Qt::Key_Left:
        // The content moves right, so the view travels left.
        panBy({kPan, 0});
        break;
    case Qt::Key_Right:
        panBy({-kPan, 0});
        break;
    case Qt::Key_Up:
        panBy({0, kPan});
        break;
    case Qt::Key_Down:
        panBy({0, -kPan});
        break;
    default:
        QWidget::keyPressEvent(e);
    }
}

} // namespace kesh::map

#include "moc_map_view.cpp"
