// Projection, tiles, fitting and zoom limits of the map.
#include "src/ui/map/map_math.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kesh::map;

namespace {

// At zoom z the world is 256 * 2^z pixels wide, 2048 at zoom 3, and a tile index is the pixel
// divided by 256, rounded down. Longitude 105 gives (105 + 180) / 360 * 2048 = 1621.33, so tile 6.
TEST(MapMath, PointsToTilesAndPixels)
{
    struct Case {
        const char* name;
        GeoPoint p;
        int z;
        TileKey tile;
        QPointF pixel; // world pixels at z
    };
    const Case cases[] = {
        {"null island", {0, 0}, 3, {3, 4, 4}, {1024, 1024}},
        {"north-west corner", {kMaxLatitude, -180}, 3, {3, 0, 0}, {0, 0}},
        {"beyond the pole is clamped", {89.9, 179.999999}, 3, {3, 7, 0}, {2048, 0}},
        {"beijing", {39.9087437, 116.3975}, 16, {16, 53957, 24832}, {13813124.66, 6357052.3}},
        {"sydney", {-33.8688, 151.2093}, 10, {10, 942, 614}, {241179.25, 157310.58}},
        {"default view", {35.0, 105.0}, 3, {3, 6, 3}, {1621.33, 811.21}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tileAt(c.p, c.z), c.tile);
        const QPointF px = worldPixel(c.p, c.z);
        EXPECT_NEAR(px.x(), c.pixel.x(), 0.5);
        EXPECT_NEAR(px.y(), c.pixel.y(), 0.5);
        // Back from the pixel to the point (inside the square world).
        const GeoPoint back = geoAt(px, c.z);
        // Latitudes past the limit come back as the limit, so 89.9 is compared with kMaxLatitude.
        EXPECT_NEAR(back.lat, std::clamp(c.p.lat, -kMaxLatitude, kMaxLatitude), 1e-7);
        // -180 and 180 are the same meridian. Adding 540 keeps the value positive and the
        // remainder maps both to 0.
        EXPECT_NEAR(std::fmod(back.lng + 540, 360), std::fmod(c.p.lng + 540, 360), 1e-7);
    }
}

TEST(MapMath, TileRangesAndAddresses)
{
    struct Case {
        TileKey k;
        bool valid;
    };
    // Zoom z has 2^z tiles on a side, so x and y run from 0 to 2^z - 1: 7 is the last at zoom 3
    // and 262143 at zoom 18, the deepest zoom allowed.
    const Case cases[] = {{{0, 0, 0}, true},  {{3, 7, 7}, true},     {{3, 8, 0}, false},
                          {{3, 0, -1}, false}, {{18, 262143, 0}, true}, {{19, 0, 0}, false},
                          {{-1, 0, 0}, false}};
    for (const Case& c : cases)
        EXPECT_EQ(validTile(c.k), c.valid) << c.k.z << "/" << c.k.x << "/" << c.k.y;
    EXPECT_EQ(tileUrl("https://h:1/tiles/{z}/{x}/{y}.png", {7, 104, 52}), "https://h:1/tiles/7/104/52.png");
    // Placeholders may repeat and may stand in any order.
    EXPECT_EQ(tileUrl("https://h/{z}-{z}/{y}/{x}", {1, 0, 1}), "https://h/1-1/1/0");
}

TEST(MapMath, ZoomStaysBetweenThreeAndEighteen)
{
    // Values that are not finite give the minimum, even positive infinity. NaN needs its own care,
    // as it fails every comparison and would pass through a plain clamp.
    const std::pair<double, double> cases[] = {
        {2.99, 3}, {3, 3}, {12.5, 12.5}, {18, 18}, {18.01, 18}, {-4, 3}, {NAN, 3}, {INFINITY, 3}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(clampZoom(in), out) << in;
}

TEST(MapMath, FittingTwoPointsKeepsTheMarginAndTheMaximumZoom)
{
    struct Case {
        const char* name;
        GeoPoint a, b;
        QSizeF view;
        double maxZoom;
        double zoom; // expected, or NAN to check only the margins
    };
    // A 400 by 600 view with 80 pixels kept free on each side leaves 240 by 440. For the city pair
    // 0.2 degrees of longitude must fill 240 pixels, so 2^z = 240 * 360 / (0.2 * 256) = 1687.5 and
    // the zoom is about 10.72.
    const Case cases[] = {
        {"close points stop at the maximum", {39.9, 116.4}, {39.9001, 116.4001}, {400, 600}, 17, 17},
        {"same point gives the maximum", {39.9, 116.4}, {39.9, 116.4}, {400, 600}, 17, 17},
        {"city apart", {39.9, 116.3}, {40.0, 116.5}, {400, 600}, 17, NAN},
        {"continents apart reach the minimum", {60, -150}, {-50, 170}, {400, 600}, 17, 3},
        {"tall view limited by width", {30, 100}, {30.01, 110}, {300, 900}, 17, NAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Camera cam = fitCamera(c.a, c.b, c.view, 80, c.maxZoom);
        // Where a zoom limit decides, the margin check does not apply: close points leave room to
        // spare, and at zoom 3 the continents are about 759 pixels apart in height, more than the
        // 440 available.
        if (!std::isnan(c.zoom)) {
            EXPECT_NEAR(cam.zoom, c.zoom, 1e-9);
            continue;
        }
        EXPECT_LE(cam.zoom, c.maxZoom);
        // Both points inside the view with 80 pixels to spare, one of them on the margin.
        const QPointF centre = worldPixel(cam.center, cam.zoom);
        // The smallest distance of either point from the margin. Zero at the end means that no
        // larger zoom would have fitted.
        double slack = 1e9;
        for (const GeoPoint& p : {c.a, c.b}) {
            const QPointF s = worldPixel(p, cam.zoom) - centre + QPointF(c.view.width() / 2, c.view.height() / 2);
            EXPECT_GE(s.x(), 80 - 1e-6);
            EXPECT_GE(s.y(), 80 - 1e-6);
            EXPECT_LE(s.x(), c.view.width() - 80 + 1e-6);
            EXPECT_LE(s.y(), c.view.height() - 80 + 1e-6);
            slack = std::min({slack, s.x() - 80, s.y() - 80, c.view.width() - 80 - s.x(), c.view.height() - 80 - s.y()});
        }
        EXPECT_NEAR(slack, 0, 1e-6);
    }
}

} // namespace
