// The ringtone picker through its rows.
#include <QLabel>
#include <QTest>

#include "src/calls/ringtones.h"
#include "src/ui/calls/ringtone_page.h"
#include "tests/calls/call_service_fixture.h"

namespace kesh::test {
namespace {

using ui::calls::RingtonePage;
using ui::calls::ToneRow;

// The page runs on the base fixture's service and ringer, so what a click stores and plays is read
// back through the fixture's prefs and player.
class RingtonePageTest : public CallServiceTest {
public:
    std::unique_ptr<RingtonePage> open(std::optional<QString> user)
    {
        auto page = std::make_unique<RingtonePage>(user, *service, *ringer);
        page->resize(380, 700);
        page->show();
        settle();
        return page;
    }
    // Ids come out in the order of the rows, so comparing them with toneIDs() checks the order as
    // well as the contents.
    static QStringList tones(const RingtonePage& page)
    {
        QStringList out;
        for (const ToneRow* row : page.rows())
            out << row->toneID();
        return out;
    }
};

TEST_F(RingtonePageTest, TheGlobalPageChoosesAndPreviewsATone)
{
    prefs->setString(calls::kRingtoneKey, QStringLiteral("breeze"));  // a retired tone
    auto page = open(std::nullopt);
    EXPECT_EQ(tones(*page), calls::toneIDs());
    EXPECT_EQ(page->selected(), std::optional<QString>(calls::kDefaultTone));
    EXPECT_FALSE(prefs->contains(calls::kRingtoneKey));  // dropped on first use
    EXPECT_EQ(page->findChild<QLabel*>("ringtoneFriendHint"), nullptr);
    ASSERT_NE(page->findChild<QLabel*>("ringtonePreviewHint"), nullptr);

    // One click both stores the tone and starts its preview.
    QTest::mouseClick(page->findChild<ToneRow*>("tone-handbells"), Qt::LeftButton);
    settle();
    EXPECT_EQ(page->selected(), std::optional<QString>("handbells"));
    EXPECT_EQ(prefs->getString(calls::kRingtoneKey), std::optional<QString>("handbells"));
    EXPECT_EQ(player->log.filter("load:").last(), "load:assets/ringtones/handbells.wav:once");
    EXPECT_TRUE(player->playing);
    // Destroying the page has to end the preview; settle() lets pending work run before the player
    // is checked.
    page.reset();
    settle();
    EXPECT_FALSE(player->playing);
}

TEST_F(RingtonePageTest, AFriendsPageFollowsTheGlobalToneUntilOneIsChosen)
{
    prefs->setString(calls::kRingtoneKey, QStringLiteral("wind_chimes"));
    auto page = open(QStringLiteral("amy"));
    ASSERT_NE(page->findChild<QLabel*>("ringtoneFriendHint"), nullptr);
    // The first row has an empty id and stands for following the global tone. While it is chosen,
    // selected() holds an empty string, not nullopt.
    EXPECT_EQ(tones(*page).first(), QString());
    EXPECT_EQ(page->rows().first()->text(), t("call.ringtone.default"));
    EXPECT_EQ(page->selected(), std::optional<QString>(QString()));

    QTest::mouseClick(page->findChild<ToneRow*>("tone-retro_bells"), Qt::LeftButton);
    settle();
    // The friend's choice has its own key ending in the user id, so the global "wind_chimes" stays
    // as it was.
    EXPECT_EQ(prefs->getString("kesh.call.ringtone.amy"), std::optional<QString>("retro_bells"));
    EXPECT_EQ(prefs->getString(calls::kRingtoneKey), std::optional<QString>("wind_chimes"));
    EXPECT_TRUE(player->playing);

    // Going back to the default removes the friend's key; no empty string is stored in its place.
    QTest::mouseClick(page->findChild<ToneRow*>("tone-default"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(prefs->contains("kesh.call.ringtone.amy"));
    EXPECT_EQ(page->selected(), std::optional<QString>(QString()));
    EXPECT_FALSE(player->playing);  // the default row previews silence
}

} // namespace
} // namespace kesh::test
