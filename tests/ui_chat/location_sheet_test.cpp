/*
 * Drives the location sheet through its real widgets, found by object name, while a fake position
 * service decides what each request meets. The fake is installed as the global service before the
 * sheet opens and removed when the helper is destroyed, so one opening does not affect the next.
 * The sheet's result arrives through a callback as an optional pick: empty when the sheet was
 * dismissed, otherwise holding either a place or a live duration. The tests wait on the event loop
 * for a status text, a request count or the result before they check anything that depends on it.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "src/i18n/i18n.h"
#include "src/im/live/live_texts.h"
#include "src/ui/pick/location_sheet.h"
#include "tests/ui_chat/location_fake_geo.h"

using namespace kesh;
using namespace kesh::geo;
using namespace kesh::ui::pick;

namespace {

// One opening of the sheet over a window with a fake position service.
struct Sheet {
    explicit Sheet(std::shared_ptr<test::FakeGeolocation> fake, bool allowLive = true) : geo(std::move(fake))
    {
        // Must come before showLocationSheet, since the sheet starts asking for the position by
        // itself once it is open.
        setGeolocation(geo);
        win.resize(480, 760);
        win.show();
        // The window is the context of the callback, so no result is delivered after the window is
        // gone. The pick is stored before the flag, so whoever sees finished can read it.
        QCoro::connect(showLocationSheet(&win, allowLive), &win, [this](std::optional<LocationPick> p) {
            pick = std::move(p);
            finished = true;
        });
        // The lookup can follow directly because the sheet is created before the call first
        // suspends.
        sheet = win.findChild<LocationSheet*>(QStringLiteral("location-sheet"));
    }
    ~Sheet() { setGeolocation(nullptr); }

    template <typename T>
    T* child(const QString& name) const
    {
        return sheet->findChild<T*>(name);
    }
    QString status() const { return child<QLabel>(QStringLiteral("location-status"))->text(); }
    bool waitStatus(const QString& text) const
    {
        return QTest::qWaitFor([&] { return status() == text; }, 5000);
    }
    bool waitFinished() { return QTest::qWaitFor([this] { return finished; }, 5000); }

    // Declared before the window and so destroyed after it: the fake is still held here while the
    // window takes down a sheet that may be using it.
    std::shared_ptr<test::FakeGeolocation> geo;
    QWidget win;
    // Not owned. The sheet may be deleted once it has finished, so after waitFinished() the tests
    // look at pick or the window and not at this pointer.
    LocationSheet* sheet = nullptr;
    bool finished = false;
    std::optional<LocationPick> pick;
};

std::shared_ptr<test::FakeGeolocation> fakeAt(double lat, double lng, double acc)
{
    auto geo = std::make_shared<test::FakeGeolocation>();
    // The error beside a fix is a filler: a reading that has a fix counts as a success, whatever
    // its error says.
    geo->reading = GeoReading{GeoFix{lat, lng, acc}, GeoError::Failed};
    return geo;
}

} // namespace

TEST(LocationSheetTest, RoundsToSixDecimals)
{
    // The comparison is exact, so the result has to be the very double that the short decimal
    // literal gives. For example 39.9087437 is 39908743.7 millionths, which goes to 39908744. The
    // negative case is a half and goes away from zero, and 0.4 millionths becomes 0.
    const std::pair<double, double> cases[] = {
        {39.9087437, 39.908744}, {116.3974723, 116.397472}, {-33.8688195, -33.86882}, {0.0000004, 0.0}, {12.5, 12.5}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(roundCoordinate(in), out) << in;
}

TEST(LocationSheetTest, EachFailureShowsItsMessageWithRetryAndNoSend)
{
    // The first columns set up the fake, the last two tell how far the sheet may get. A
    // switched-off service ends the chain before any request. A permission denied for ever is not
    // asked for again, even though the fake would grant it, while a plain denial is asked for
    // once. The remaining rows reach the position request and fail there.
    const struct {
        const char* name;
        bool enabled;
        GeoPermission state;
        GeoPermission answer;
        GeoError error;
        bool throws;
        const char* message;
        int permissionRequests;
        int positionRequests;
    } cases[] = {
        {"service off", false, GeoPermission::Granted, GeoPermission::Granted, GeoError::Failed, false,
         "app.chat.locationSheet.serviceOff", 0, 0},
        {"denied for ever", true, GeoPermission::DeniedForever, GeoPermission::Granted, GeoError::Failed, false,
         "components.locationSheet.noPermission", 0, 0},
        {"denied again", true, GeoPermission::Denied, GeoPermission::Denied, GeoError::Failed, false,
         "components.locationSheet.noPermission", 1, 0},
        {"refused while locating", true, GeoPermission::Granted, GeoPermission::Granted, GeoError::AccessDenied, false,
         "components.locationSheet.noPermission", 0, 1},
        {"source gone", true, GeoPermission::Granted, GeoPermission::Granted, GeoError::ServiceOff, false,
         "app.chat.locationSheet.serviceOff", 0, 1},
        {"no fix in time", true, GeoPermission::Granted, GeoPermission::Granted, GeoError::Timeout, false,
         "components.locationSheet.failed", 0, 1},
        {"platform failure", true, GeoPermission::Granted, GeoPermission::Granted, GeoError::Failed, true,
         "components.locationSheet.failed", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto geo = std::make_shared<test::FakeGeolocation>();
        geo->enabled = c.enabled;
        geo->state = c.state;
        geo->answer = c.answer;
        geo->reading = GeoReading{std::nullopt, c.error};
        geo->throws = c.throws;
        Sheet s(geo);
        ASSERT_NE(s.sheet, nullptr);
        ASSERT_TRUE(s.waitStatus(t(QString::fromLatin1(c.message))));
        // The sheet reports the text's key, while the label checked above shows its translation.
        EXPECT_EQ(s.sheet->message(), QString::fromLatin1(c.message));
        EXPECT_FALSE(s.sheet->position().has_value());
        EXPECT_FALSE(s.child<QPushButton>(QStringLiteral("location-send"))->isEnabled());
        EXPECT_TRUE(s.child<QPushButton>(QStringLiteral("location-retry"))->isVisible());
        EXPECT_EQ(geo->permissionRequests, c.permissionRequests);
        EXPECT_EQ(geo->positionRequests, c.positionRequests);
        // Without a position request the fake's limit is still 0, so it is compared just for the
        // rows that made one.
        if (c.positionRequests) {
            EXPECT_EQ(geo->lastLimitMs, 15000);
        }
        // Clicking Send does nothing without a position.
        QTest::mouseClick(s.child<QPushButton>(QStringLiteral("location-send")), Qt::LeftButton);
        // Gives a wrongly accepted click the chance to finish the sheet before the flag is
        // checked.
        QCoreApplication::processEvents();
        EXPECT_FALSE(s.finished);
        // Dismissing the sheet still ends the awaited call, with an empty pick.
        s.sheet->reject();
        ASSERT_TRUE(s.waitFinished());
        EXPECT_FALSE(s.pick.has_value());
    }
}

TEST(LocationSheetTest, RetryAfterAFailureFindsThePosition)
{
    auto geo = std::make_shared<test::FakeGeolocation>();
    geo->enabled = false;
    Sheet s(geo);
    ASSERT_TRUE(s.waitStatus(t(QStringLiteral("app.chat.locationSheet.serviceOff"))));
    // A permission denied once is asked for and granted this time.
    geo->enabled = true;
    // The fake's answer is still Granted, so the retry has to pass through the service check, one
    // permission request and the position request in turn.
    geo->state = GeoPermission::Denied;
    geo->reading = GeoReading{GeoFix{39.9087437, 116.3974723, 11.6}, GeoError::Failed};
    // Keeps the request open; otherwise the locating text could be replaced before the test sees
    // it.
    geo->hold = true;
    QTest::mouseClick(s.child<QPushButton>(QStringLiteral("location-retry")), Qt::LeftButton);
    ASSERT_TRUE(s.waitStatus(t(QStringLiteral("components.locationSheet.locating"))));
    EXPECT_FALSE(s.child<QPushButton>(QStringLiteral("location-retry"))->isVisible());
    // The release has to wait until the sheet has really asked, which the count shows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return geo->positionRequests == 1; }, 5000));
    EXPECT_EQ(geo->permissionRequests, 1);
    geo->release(geo->reading);
    // Coordinates are shown with the six decimals they are rounded to, and the accuracy as a whole
    // number, so 11.6 becomes 12.
    const QString got = t(QStringLiteral("components.locationSheet.got")) + QLatin1Char('\n') +
                        t(QStringLiteral("components.locationSheet.accuracy"),
                          {{QStringLiteral("lat"), QStringLiteral("39.908744")},
                           {QStringLiteral("lng"), QStringLiteral("116.397472")},
                           {QStringLiteral("acc"), QStringLiteral("12")}});
    ASSERT_TRUE(s.waitStatus(got));
    EXPECT_TRUE(s.child<QPushButton>(QStringLiteral("location-send"))->isEnabled());
    EXPECT_FALSE(s.child<QPushButton>(QStringLiteral("location-retry"))->isVisible());
    EXPECT_TRUE(s.sheet->message().isEmpty());
}

TEST(LocationSheetTest, SendGivesTheRoundedPlaceWithTrimmedTexts)
{
    // Texts are trimmed before they are tested for being empty, so a name of four spaces falls
    // back to the default name just as an untouched field does. An address has no default and
    // stays empty.
    const struct {
        const char* name;
        const char* address;
        QString sentName;
        QString sentAddress;
    } cases[] = {
        {"  Tian'anmen  ", "  Dongcheng, Beijing ", QStringLiteral("Tian'anmen"), QStringLiteral("Dongcheng, Beijing")},
        {"", "", t(QStringLiteral("components.locationSheet.myPlace")), QString()},
        {"    ", "  x  ", t(QStringLiteral("components.locationSheet.myPlace")), QStringLiteral("x")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sheet s(fakeAt(39.9087437, 116.3974723, 11.6), false);
        // Send is disabled until there is a position, so a click before this point would be lost.
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.sheet->position().has_value(); }, 5000));
        auto* name = s.child<QLineEdit>(QStringLiteral("location-name"));
        auto* address = s.child<QLineEdit>(QStringLiteral("location-address"));
        EXPECT_EQ(name->maxLength(), 40);
        EXPECT_EQ(address->maxLength(), 80);
        QTest::keyClicks(name, QString::fromUtf8(c.name));
        QTest::keyClicks(address, QString::fromUtf8(c.address));
        QTest::mouseClick(s.child<QPushButton>(QStringLiteral("location-send")), Qt::LeftButton);
        ASSERT_TRUE(s.waitFinished());
        ASSERT_TRUE(s.pick.has_value());
        const auto* place = s.pick->place();
        ASSERT_NE(place, nullptr);
        // A pick is one or the other: a sent place carries no duration, and a live choice further
        // down carries no place.
        EXPECT_FALSE(s.pick->minutes().has_value());
        EXPECT_EQ(*place, (kesh::im::msg::Place{c.sentName, c.sentAddress, 39.908744, 116.397472}));
    }
}

TEST(LocationSheetTest, LiveDurationsWorkWithoutAPosition)
{
    // Labels use hours from 60 minutes on, so 480 is shown as 8 hours. The value 0 stands for
    // sharing without an end and has its own text.
    const std::pair<int, QString> durations[] = {
        {15, t(QStringLiteral("live.dur.minutes"), {{QStringLiteral("n"), QStringLiteral("15")}})},
        {60, t(QStringLiteral("live.dur.hours"), {{QStringLiteral("n"), QStringLiteral("1")}})},
        {480, t(QStringLiteral("live.dur.hours"), {{QStringLiteral("n"), QStringLiteral("8")}})},
        {0, t(QStringLiteral("live.dur.always"))},
    };
    ASSERT_EQ(liveDurations(), (QList<int>{15, 60, 480, 0}));
    for (const auto& [minutes, label] : durations) {
        SCOPED_TRACE(minutes);
        auto geo = std::make_shared<test::FakeGeolocation>();
        // With the service off the sheet never gets a position, so the pick below cannot depend on
        // one.
        geo->enabled = false;
        Sheet s(geo);
        ASSERT_TRUE(s.waitStatus(t(QStringLiteral("app.chat.locationSheet.serviceOff"))));
        // The text fields stay usable; the live buttons keep their order.
        EXPECT_TRUE(s.child<QLineEdit>(QStringLiteral("location-name"))->isEnabled());
        QList<QPushButton*> live;
        for (int m : liveDurations())
            live << s.child<QPushButton>(QStringLiteral("live-duration-%1").arg(m));
        // A missing button would be a null entry, so this is checked before the positions are read
        // through the pointers.
        ASSERT_FALSE(live.contains(nullptr));
        for (int i = 1; i < live.size(); ++i)
            EXPECT_LT(live[i - 1]->x(), live[i]->x());
        auto* button = s.child<QPushButton>(QStringLiteral("live-duration-%1").arg(minutes));
        EXPECT_EQ(button->text(), label);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(s.waitFinished());
        ASSERT_TRUE(s.pick.has_value());
        EXPECT_EQ(s.pick->minutes(), minutes);
        EXPECT_EQ(s.pick->place(), nullptr);
    }
    // Without live sharing offered there is no live section.
    auto geo = std::make_shared<test::FakeGeolocation>();
    Sheet s(geo, false);
    EXPECT_EQ(s.child<QPushButton>(QStringLiteral("live-duration-15")), nullptr);
    EXPECT_EQ(s.child<QLabel>(QStringLiteral("location-live-heading")), nullptr);
}

TEST(LocationSheetTest, ClosingWhileLocatingDropsTheAnswer)
{
    auto geo = fakeAt(1, 2, 3);
    geo->hold = true;
    Sheet s(geo);
    // Cancel has to hit a request that is under way, not one that has yet to start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return geo->positionRequests == 1; }, 5000));
    QTest::mouseClick(s.child<QPushButton>(QStringLiteral("location-cancel")), Qt::LeftButton);
    ASSERT_TRUE(s.waitFinished());
    EXPECT_FALSE(s.pick.has_value());
    // Resumes the waiting request after the sheet has closed; the late fix must neither reach the
    // sheet nor change the result.
    geo->release(GeoReading{GeoFix{1, 2, 3}, GeoError::Failed});
    // Resuming can post further events, so several rounds are run. Deferred deletions are sent by
    // type because the plain call can leave them queued when no event loop is there to return to.
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(s.win.findChild<LocationSheet*>(), nullptr);
}
