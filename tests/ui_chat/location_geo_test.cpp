/*
 * Replays NMEA logs through a position source and checks the readings against values worked out
 * from the sentences. The logs are built with matching checksums and written to a temporary
 * directory. Asynchronous calls become plain values by running the event loop until a callback has
 * stored the result, so the tests read as straight code.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "src/geo/geolocation.h"

using namespace kesh::geo;

namespace {

// "$" + body + "*" + the XOR of the body's bytes in hex.
QByteArray sentence(const QByteArray& body)
{
    quint8 sum = 0;
    for (char c : body)
        sum ^= quint8(c);
    // The checksum takes two upper-case digits, so a sum of 7 is written as 07.
    return "$" + body + "*" + QByteArray::number(sum, 16).toUpper().rightJustified(2, '0') + "\r\n";
}

QString writeLog(const QTemporaryDir& dir, const QByteArray& text)
{
    const QString path = dir.filePath(QStringLiteral("track.nmea"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    // The file is closed, and so flushed, when f goes out of scope here, before the caller opens
    // the path.
    return path;
}

GeoReading readNow(const std::shared_ptr<Geolocation>& geo, int limitMs)
{
    bool done = false;
    GeoReading out;
    auto task = geo->currentPosition(limitMs);
    QCoro::connect(std::move(task), qApp, [&](GeoReading r) {
        out = r;
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    return out;
}

bool enabledNow(const std::shared_ptr<Geolocation>& geo)
{
    std::optional<bool> out;
    QCoro::connect(geo->serviceEnabled(), qApp, [&](bool on) { out = on; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 5000));
    return out.value_or(false);
}

const QByteArray kTrack = sentence("GPGGA,092750.000,5321.6802,N,00630.3372,W,1,8,1.03,61.7,M,55.2,M,,") +
                          sentence("GPRMC,092750.000,A,5321.6802,N,00630.3372,W,0.02,31.66,280511,,,A") +
                          sentence("GPGGA,092751.000,5321.6802,N,00630.3371,W,1,8,1.03,61.7,M,55.2,M,,") +
                          sentence("GPRMC,092751.000,A,5321.6802,N,00630.3371,W,0.02,31.66,280511,,,A");

} // namespace

TEST(LocationGeoTest, NmeaReplayGivesAPosition)
{
    QTemporaryDir dir;
    auto geo = nmeaGeolocation(writeLog(dir, kTrack));
    EXPECT_TRUE(enabledNow(geo));
    const GeoReading r = readNow(geo, 5000);
    ASSERT_TRUE(r.fix.has_value());
    // NMEA packs degrees and minutes together: 5321.6802 is 53 degrees and 21.6802 minutes, about
    // 53.361337 degrees.
    EXPECT_NEAR(r.fix->latitude, 53 + 21.6802 / 60, 1e-6);
    // West is negative. The log's second fix lies 0.0001 minutes away, about 1.7e-6 degrees, which
    // is outside the tolerance, so this also shows that the first fix is the one given.
    EXPECT_NEAR(r.fix->longitude, -(6 + 30.3372 / 60), 1e-6);
    // Qt's 95 % estimate from the horizontal dilution and the range error of 5 m.
    EXPECT_NEAR(r.fix->accuracy, 2 * 1.03 * 5.0, 1e-6);
}

TEST(LocationGeoTest, NoPositionIsEverInvented)
{
    QTemporaryDir dir;
    // A missing log: no source at all.
    auto missing = nmeaGeolocation(dir.filePath(QStringLiteral("none.nmea")));
    EXPECT_FALSE(enabledNow(missing));
    GeoReading r = readNow(missing, 100);
    EXPECT_FALSE(r.fix.has_value());
    EXPECT_EQ(r.error, GeoError::ServiceOff);
    // A log without a valid fix: the request ends at its limit with nothing.
    const QByteArray noFix = sentence("GPRMC,092750.000,V,,,,,,,280511,,,N") + sentence("GPGGA,092750.000,,,,,0,0,,,M,,M,,");
    auto empty = nmeaGeolocation(writeLog(dir, noFix));
    // Status V and quality 0 mark the two sentences as having no fix. The limit of 200 ms is far
    // below the 10 s that readNow waits, so the timeout seen is the source's own.
    r = readNow(empty, 200);
    EXPECT_FALSE(r.fix.has_value());
    EXPECT_EQ(r.error, GeoError::Timeout);
}

TEST(LocationGeoTest, SettingNamesTheLogToReplay)
{
    QTemporaryDir dir;
    const QString path = writeLog(dir, kTrack);
    qputenv("KESH_NMEA_LOG", path.toUtf8());
    setGeolocation(nullptr);
    const GeoReading r = readNow(geolocation(), 5000);
    // The variable and the installed source are undone before the assertion, which leaves the test
    // when it fails and would skip any cleanup after it.
    qunsetenv("KESH_NMEA_LOG");
    setGeolocation(nullptr);
    ASSERT_TRUE(r.fix.has_value());
    EXPECT_NEAR(r.fix->latitude, 53 + 21.6802 / 60, 1e-6);
}
