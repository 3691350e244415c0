// The live shares report the position the application's position service
// gives, the same one the location sheet reads.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "src/im/live/device_readers.h"
#include "tests/ui_chat/location_fake_geo.h"

namespace kesh::test {
namespace {

using kesh::geo::GeoError;
using kesh::geo::GeoFix;
using kesh::geo::GeoReading;

// Starts a fresh read on each call and runs the event loop until the coroutine's callback sets
// done, so the result is in place before the return. The result is empty both when the reader has
// no fix and when the five seconds run out; the expectation on the wait tells the two apart.
std::optional<kesh::api::LiveFix> sharedFixNow()
{
    bool done = false;
    std::optional<kesh::api::LiveFix> out;
    auto task = im::devicePositionReader()->fix();
    QCoro::connect(std::move(task), qApp, [&](std::optional<kesh::api::LiveFix> f) {
        out = f;
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    return out;
}

TEST(LivePosition, TheSharesReadTheApplicationsPositionServiceAndStopAskingAfterARefusal)
{
    auto geo = std::make_shared<FakeGeolocation>();
    kesh::geo::setGeolocation(geo);

    // The error beside a present fix has no effect: the coordinates must come through although
    // Failed is set.
    geo->reading = GeoReading{GeoFix{39.908743, 116.394967, 9}, GeoError::Failed};
    const auto fix = sharedFixNow();
    ASSERT_TRUE(fix.has_value()) << "the shares did not read the application's position service";
    EXPECT_DOUBLE_EQ(fix->lat, 39.908743);
    EXPECT_DOUBLE_EQ(fix->lng, 116.394967);
    EXPECT_DOUBLE_EQ(fix->accuracy, 9);

    struct Case {
        const char* name;
        GeoReading reading;
        bool throws;
    };
    // The refusal has to stay last. It silences later requests, so a case placed after it would
    // pass without reaching the service.
    const Case none[] = {
        {"no fix in time", GeoReading{std::nullopt, GeoError::Timeout}, false},
        {"service off", GeoReading{std::nullopt, GeoError::ServiceOff}, false},
        {"service failing", GeoReading{}, true},
        {"access refused", GeoReading{std::nullopt, GeoError::AccessDenied}, false},
    };
    for (const Case& c : none) {
        geo->reading = c.reading;
        geo->throws = c.throws;
        EXPECT_FALSE(sharedFixNow().has_value()) << c.name;
    }
    // After the refusal the service is not asked again in this run.
    geo->throws = false;
    geo->reading = GeoReading{GeoFix{1, 2, 3}, GeoError::Failed};
    // A good fix is now on offer, so an empty result with an unchanged count shows that the reader
    // stopped before the service.
    const int asked = geo->positionRequests;
    EXPECT_FALSE(sharedFixNow().has_value());
    EXPECT_EQ(geo->positionRequests, asked);
    kesh::geo::setGeolocation(nullptr);
}

} // namespace
} // namespace kesh::test
