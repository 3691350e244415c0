/*
 * Checks when the announcement banner appears and that closing it is remembered. Each banner gets
 * a function that serves or fails, plus preferences kept in a temporary folder; settle() lets the
 * fetch finish before the banner is read. Banners in one test share those preferences, which is
 * how one banner's closing reaches the next.
 */
#include <QJsonObject>
#include <QTemporaryDir>

#include "src/platform/preferences.h"
#include "src/ui/home/announcement_banner.h"
#include "tests/support/await.h"
#include "tests/ui/ui_fixture.h"

using namespace kesh;
using namespace kesh::ui::home;

namespace {

QCoro::Task<std::optional<api::Announcement>> serve(std::optional<api::Announcement> a)
{
    co_return a;
}

QCoro::Task<std::optional<api::Announcement>> fail()
{
    throw std::runtime_error("down");
    // Never reached, but it makes the function a coroutine; without it the error would leave the
    // call itself instead of the task.
    co_return std::nullopt;
}

class AnnouncementTest : public test::UiTest {
protected:
    QTemporaryDir dir;
    Preferences prefs{dir.filePath("prefs.json")};
    AnnouncementBanner* banner(std::optional<api::Announcement> a)
    {
        return new AnnouncementBanner([a] { return serve(a); }, prefs, window);
    }
};

TEST_F(AnnouncementTest, ShowsUntilClosedForThisInstallation)
{
    const api::Announcement a{"a1", "Maintenance", "Tonight 2:00"};
    // Closing is remembered by identifier: a stored "a1" hides announcement a1, while a stored
    // "a0" does not.
    const struct {
        std::optional<api::Announcement> served;
        std::optional<QString> closed;
        bool shown;
    } cases[] = {
        {std::nullopt, std::nullopt, false},
        {a, std::nullopt, true},
        {a, QString("a1"), false},
        {a, QString("a0"), true},
        {api::Announcement{"", "No id", ""}, std::nullopt, false},  // a missing value reads as empty
    };
    for (const auto& c : cases) {
        // The stored value outlives each banner, so every row sets or removes it first.
        if (c.closed)
            prefs.setString(AnnouncementBanner::kClosedKey, *c.closed);
        else
            prefs.remove(AnnouncementBanner::kClosedKey);
        AnnouncementBanner* b = banner(c.served);
        settle();
        EXPECT_EQ(b->shown().has_value(), c.shown) << (c.served ? c.served->id.toStdString() : "none");
        delete b;
    }

    prefs.remove(AnnouncementBanner::kClosedKey);
    AnnouncementBanner* b = banner(a);
    settle();
    ASSERT_TRUE(b->shown());
    b->close();
    EXPECT_FALSE(b->shown());
    EXPECT_EQ(prefs.getString(AnnouncementBanner::kClosedKey), QString("a1"));
    // Another account's frame on this computer stays without it.
    AnnouncementBanner* other = banner(a);
    settle();
    EXPECT_FALSE(other->shown());
}

TEST_F(AnnouncementTest, FailureShowsNothing)
{
    auto* b = new AnnouncementBanner([] { return fail(); }, prefs, window);
    settle();
    EXPECT_FALSE(b->shown());
    EXPECT_TRUE(b->isHidden());
}

} // namespace
