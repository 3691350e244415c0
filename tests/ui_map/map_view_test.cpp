// The map view through its widget: camera, gestures, markers, placeholder and attribution.
#include "src/ui/map/map_view.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace kesh::map;

namespace {

// Nothing listens on this address, so every tile stays missing.
MapSettings nowhere()
{
    // The {z}, {x} and {y} placeholders stay literal here, since the view receives a template and
    // not a finished address.
    return {QStringLiteral("http://127.0.0.1:9/none/{z}/{x}/{y}.png"), mapUserAgent(QStringLiteral("test.bundle"))};
}

// Each test gets its own shown view of 400 by 300, so the camera's centre falls on pixel (200,
// 150). The pixel checks below depend on that size.
class MapViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view = std::make_unique<MapView>(nowhere());
        view->resize(400, 300);
        // The spy is connected before show(), and wait() counts only a signal that arrives while
        // it runs the event loop. A fatal failure in SetUp keeps the test body from running
        // against a view that is not ready.
        QSignalSpy ready(view.get(), &MapView::ready);
        view->show();
        ASSERT_TRUE(ready.wait(2000));
        ASSERT_TRUE(view->isReady());
    }

    // One notch is 120 angle units, and a positive count zooms in. The pixel delta stays empty, so
    // the angle alone carries the movement. sendEvent delivers at once, which lets callers read
    // the camera on the next line.
    void wheel(QPointF at, int notches)
    {
        QWheelEvent e(at, view->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.get(), &e);
    }

    static double distancePx(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

    std::unique_ptr<MapView> view;
};

TEST_F(MapViewTest, StartsOnTheDefaultViewAndStaysGreyWithoutTiles)
{
    // The extra parentheses keep the commas of the braced camera from splitting the macro's
    // arguments.
    EXPECT_EQ(view->camera(), (Camera{{35.0, 105.0}, 3}));
    EXPECT_EQ(view->attribution(), QStringLiteral("© OpenStreetMap"));
    const QImage shot = view->grab().toImage();
    EXPECT_EQ(shot.pixelColor(200, 150), MapView::placeholderColor());

    // A tile that arrives is drawn where it belongs; its neighbours stay grey.
    const TileKey centre = tileAt(view->camera().center, view->tileZoom());
    QPixmap red(kTileSize, kTileSize);
    red.fill(Qt::red);
    // Inserting straight into the tile store takes the place of a download. The grab that follows
    // paints the widget afresh, so no repaint has to be awaited.
    view->tiles().insert(centre, red);
    const QImage after = view->grab().toImage();
    EXPECT_EQ(after.pixelColor(200, 150), QColor(Qt::red));
    // (200, 150) moved by (-190, -140) gives the pixel (10, 10), near the top left corner.
    const QPointF farCorner = view->screenPos(view->camera().center) + QPointF(-190, -140);
    const TileKey cornerTile = tileAt(view->geoAtScreen(farCorner), view->tileZoom());
    // Were both pixels in one tile, the grey check below would contradict the red one, so the test
    // stops here.
    ASSERT_FALSE(cornerTile == centre);
    EXPECT_EQ(after.pixelColor(farCorner.toPoint()), MapView::placeholderColor());
}

TEST_F(MapViewTest, TilesFillTheirPlaceBetweenZoomLevelsAndStandInForTheirChildren)
{
    QPixmap red(kTileSize, kTileSize);
    red.fill(Qt::red);
    // 60 level-3 pixels inside the top left corner of tile 3/6/3.
    const TileKey key{3, 6, 3};
    const GeoPoint centre = geoAt(QPointF(6 * kTileSize + 60, 3 * kTileSize + 60), 3);
    // Guards the round trip from world pixels to a coordinate and back: the point must still
    // belong to the tile that is painted red.
    ASSERT_EQ(tileAt(centre, 3), key);
    view->tiles().insert(key, red);
    struct Case {
        double zoom;
        const char* what;
    };
    // 3.4 draws the level-3 tile enlarged; 4.2 draws a quarter of it until level 4 arrives.
    for (const Case c : {Case{3.4, "scaled"}, Case{4.2, "parent quarter"}}) {
        SCOPED_TRACE(c.what);
        // The 60 pixels to the tile's corner grow with the zoom: by 2^0.4 to about 79 at 3.4, and
        // by 2^1.2 to about 138 at 4.2. With the centre at (200, 150) the corner lands near (121,
        // 71) and then (62, 12), still on screen.
        view->moveCamera(centre, c.zoom);
        const QImage shot = view->grab().toImage();
        EXPECT_EQ(shot.pixelColor(view->screenPos(centre).toPoint()), QColor(Qt::red));
        // The corner of the level-3 tile: red just inside, grey just outside.
        const QPointF corner = view->screenPos(geoAt(QPointF(key.x * kTileSize, key.y * kTileSize), 3));
        // The margin of 5 keeps both probes, 3 pixels to either side of the corner, within the
        // image.
        ASSERT_TRUE(QRectF(view->rect()).adjusted(5, 5, -5, -5).contains(corner));
        EXPECT_EQ(shot.pixelColor((corner + QPointF(3, 3)).toPoint()), QColor(Qt::red));
        EXPECT_EQ(shot.pixelColor((corner - QPointF(3, 3)).toPoint()), MapView::placeholderColor());
    }
}

TEST_F(MapViewTest, NeighbouringTilesMeetWithoutSeamsWhereverAPanLeavesThem)
{
    // A block of red tiles, drawn between zoom levels at a device pixel ratio
    // of two, the view moved by fractions of a pixel: no grey shows between them.
    for (int x = 4; x <= 8; ++x)
        for (int y = 2; y <= 5; ++y) {
            QPixmap red(kTileSize, kTileSize);
            red.fill(Qt::red);
            view->tiles().insert({3, x, y}, red);
        }
    // The camera starts in the middle of tile 6/3. The block reaches 2.5 tiles to the left and
    // right of it, 1.5 up and 2.5 down, so red must cover the whole view through the small pans.
    view->moveCamera(geoAt(QPointF(6.5 * kTileSize, 3.5 * kTileSize), 3), 3.3);
    QImage frame(view->size() * 2, QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the frame of 800 by 600 device pixels stands for the widget's 400 by 300
    // logical ones, and render() fills all of it.
    frame.setDevicePixelRatio(2);
    for (int step = 0; step < 12; ++step) {
        // Steps of 0.37 and 0.29 put the tile edges at a different fraction of a pixel each time.
        // After twelve steps the view has moved by only 4.44 and 3.48 pixels.
        view->panBy(QPointF(0.37, 0.29));
        // Black makes a pixel that was never painted count as a seam too, just like a grey one.
        frame.fill(Qt::black);
        view->render(&frame);
        int grey = 0;
        // Above the attribution's line in the bottom corner.
        for (int y = 0; y < frame.height() - 60; ++y)
            for (int x = 0; x < frame.width(); ++x)
                grey += frame.pixel(x, y) != qRgb(255, 0, 0);
        ASSERT_EQ(grey, 0) << "step " << step;
    }
}

TEST_F(MapViewTest, DraggingMovesTheGrabbedPointWithThePointer)
{
    view->moveCamera({48.85, 2.35}, 12);
    const QPoint from(120, 100), to(260, 190);
    // Taken before the press, while the camera is still at rest; the drag must then carry this
    // coordinate along by (140, 90).
    const GeoPoint grabbed = view->geoAtScreen(from);
    QSignalSpy moved(view.get(), &MapView::cameraChanged);
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(view.get(), QPoint(190, 140));
    QTest::mouseMove(view.get(), to);
    QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_LT(distancePx(view->screenPos(grabbed), to), 0.01);
    EXPECT_EQ(view->camera().zoom, 12);
    ASSERT_FALSE(moved.isEmpty());
    // The first argument of the last cameraChanged is true after a drag.
    EXPECT_TRUE(moved.last().at(0).toBool());
}

TEST_F(MapViewTest, WheelZoomsAboutThePointerWithinTheLimits)
{
    view->moveCamera({39.9, 116.4}, 10);
    const QPointF pointer(330, 60);
    const GeoPoint under = view->geoAtScreen(pointer);
    struct Step {
        int notches;
        double zoom;
    };
    // The steps build on each other at half a level a notch: 10, 10.5, 11.5, back to 10. Then 40
    // notches would reach 30 and stop at 18, and 80 back would pass below 3 and stop there.
    const Step steps[] = {{1, 10.5}, {2, 11.5}, {-3, 10}, {40, 18}, {1, 18}, {-80, 3}, {-1, 3}};
    for (const Step& s : steps) {
        wheel(pointer, s.notches);
        EXPECT_DOUBLE_EQ(view->camera().zoom, s.zoom) << s.notches;
        // The point under the pointer is compared only strictly between the limits, so the first
        // three steps must all keep the same coordinate in place.
        if (s.zoom < 18 && s.zoom > 3) {
            EXPECT_LT(distancePx(view->screenPos(under), pointer), 0.01) << s.notches;
        }
    }
    // A zoom set directly is held to the same upper limit as the wheel.
    view->moveCamera({0, 0}, 25);
    EXPECT_EQ(view->camera().zoom, 18);
}

TEST_F(MapViewTest, FittingShowsBothPointsAndMarkersSitOnTheirPoints)
{
    const GeoPoint a{39.90, 116.30}, b{39.99, 116.47};
    view->fitPoints(a, b, 80, 17);
    for (const GeoPoint& p : {a, b}) {
        const QPointF s = view->screenPos(p);
        // A padding of 80 leaves x from 80 to 320 and y from 80 to 220 in a view of 400 by 300.
        // The 1e-6 allows for rounding, as one of the points may lie exactly on the edge.
        EXPECT_GE(s.x(), 80 - 1e-6);
        EXPECT_LE(s.x(), 320 + 1e-6);
        EXPECT_GE(s.y(), 80 - 1e-6);
        EXPECT_LE(s.y(), 220 + 1e-6);
    }
    // Below the cap of 17, so the distance between the points decided the zoom and not the limit.
    EXPECT_LT(view->camera().zoom, 17);

    // Markers are centred on their points. Blue reaches 10 pixels each way, so 8 is inside and 12
    // outside; green reaches 5 across and 15 down, so 13 down is inside and 7 across outside. The
    // unequal sides would reveal a swapped width and height.
    QPixmap blue(20, 20), green(10, 30);
    blue.fill(Qt::blue);
    green.fill(Qt::green);
    view->setMarkers({{"a", a, blue}, {"b", b, green}});
    const QImage shot = view->grab().toImage();
    const QPoint pa = view->screenPos(a).toPoint(), pb = view->screenPos(b).toPoint();
    EXPECT_EQ(shot.pixelColor(pa + QPoint(8, -8)), QColor(Qt::blue));
    EXPECT_NE(shot.pixelColor(pa + QPoint(12, 0)), QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(pb + QPoint(0, 13)), QColor(Qt::green));
    EXPECT_NE(shot.pixelColor(pb + QPoint(7, 0)), QColor(Qt::green));
}

TEST_F(MapViewTest, KeysZoomAndPan)
{
    view->moveCamera({10, 10}, 8);
    // A key moves a whole level, where a wheel notch moves half of one.
    QTest::keyClick(view.get(), Qt::Key_Plus);
    EXPECT_EQ(view->camera().zoom, 9);
    QTest::keyClick(view.get(), Qt::Key_Minus);
    QTest::keyClick(view.get(), Qt::Key_Minus);
    EXPECT_EQ(view->camera().zoom, 7);
    const QPointF before = view->screenPos({10, 10});
    QTest::keyClick(view.get(), Qt::Key_Left);
    // Left moves the view west, so a fixed coordinate slides 80 pixels to the right on screen.
    EXPECT_NEAR(view->screenPos({10, 10}).x() - before.x(), 80, 1e-6);
}

} // namespace
