// The music picker through its widgets over a fake catalogue and player: the
// starting values, categories, the start point's range, choosing and
// listening, and what "common.done" or leaving gives its caller.
#include "src/i18n/i18n.h"
#include "src/square/feed_music.h"
#include "src/ui/feed/music_picker_page.h"
#include "src/ui/widgets/navigator.h"

#include "tests/feed/fake_audio_player.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include <memory>
#include <stdexcept>

using kesh::api::NoteMusic;
using kesh::api::Track;
using kesh::square::FeedMusic;
using kesh::ui::feed::MusicPickerPage;

namespace {

// Covers the three kinds of length the start slider has to handle: shorter than usual, long, and
// unknown (0). Two tracks are "happy" and one is "ambient", so a category can be seen to filter.
// When asked to fail, the exception is held in the task and reaches whoever awaits it.
QCoro::Task<QList<Track>> mpCatalogue(bool fail)
{
    if (fail)
        throw std::runtime_error("catalogue down");
    co_return QList<Track>{{"t-short", "Short", "happy", "https://srv/short.ogg", 12},
                           {"t-long", "Long Field", "ambient", "https://srv/long.ogg", 125},
                           {"t-nolen", "No Length", "happy", "https://srv/nolen.ogg", 0}};
}

// What the caller of the picker got; shared with the waiting caller, which
// may finish after the test (a navigator destroyed under the picker).
struct MpOutcome {
    // An empty outer value means the user left, an empty inner one means "no music" was confirmed,
    // and a full one carries the choice.
    std::optional<std::optional<NoteMusic>> result; // outer: whether the picker gave a result
    // Needed beside the result, because an empty result alone can't tell leaving from a picker
    // that is still open.
    bool closed = false;
};

// Puts a fake catalogue and player behind the shared music object for each test, and opens the
// picker on a navigator as a real caller would.
class MusicPickerScreen : public ::testing::Test {
protected:
    void SetUp() override { install(false); }
    void TearDown() override
    {
        // The picker goes first, while the fakes it uses are still in place; then playback is
        // reset and the platform's functions return for other tests.
        nav.reset();
        FeedMusic::I().reset();
        FeedMusic::I().setSeams(FeedMusic::platformSeams());
    }

    // Can be called again inside a test to change the catalogue, as long as that happens before
    // the picker opens. The reset comes first so nothing from the earlier setup carries over.
    void install(bool failCatalogue)
    {
        FeedMusic::I().reset();
        FeedMusic::Seams seams;
        seams.fetchTracks = [failCatalogue] { return mpCatalogue(failCatalogue); };
        // The player belongs to the music object, so it writes to a shared log that the test can
        // read from outside.
        seams.makePlayer = [log = player] { return std::make_unique<kesh::test::FmFakePlayer>(log); };
        seams.cachedFile = [](const QString& url) -> std::optional<QString> { return "/cache/" + url.section('/', -1); };
        seams.safeUrl = [](const QString& url) -> std::optional<QString> { return url; };
        FeedMusic::I().setSeams(std::move(seams));
    }

    // Opens the picker over a root page the way callers do; the result lands
    // in result once the picker closes.
    MusicPickerPage* open(std::optional<NoteMusic> initial, bool withOriginal)
    {
        nav = std::make_unique<kesh::ui::Navigator>(new QWidget);
        nav->resize(420, 760);
        nav->show();
        // A fresh outcome for each opening, so a caller left over from an earlier picker writes to
        // its own old one.
        outcome = std::make_shared<MpOutcome>();
        // The lambda captures nothing and takes all it needs as parameters. Parameters are copied
        // into the coroutine, while captures would vanish with the temporary lambda at the end of
        // this statement.
        [](QWidget* root, std::optional<NoteMusic> initial, bool own, std::shared_ptr<MpOutcome> out) -> QCoro::Task<> {
            auto picking = kesh::ui::feed::pickMusic(root, std::move(initial), own);
            out->result = co_await std::move(picking);
            out->closed = true;
        }(nav->topPage(), std::move(initial), withOriginal, outcome);
        MusicPickerPage* page = nullptr;
        // The page is looked up again on each poll: while the root is still on top the cast gives
        // null, and the wait goes on until a picker is there and has finished loading. A failed
        // catalogue must end loading too for this to pass.
        EXPECT_TRUE(QTest::qWaitFor([&] { return (page = qobject_cast<MusicPickerPage*>(nav->topPage())) && !page->loading(); }, 3000));
        return page;
    }

    // A radio row takes clicks on its mark and label, not across its width.
    static void pickRow(QRadioButton* row)
    {
        // A failed assertion here leaves only this helper; the calling test carries on.
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(8, row->height() / 2));
    }

    // Gives null when no such widget exists, and several tests rely on that to show that a row or
    // slider is absent.
    template <typename T>
    T* find(MusicPickerPage* page, const QString& name)
    {
        return page->findChild<T*>(name);
    }

    // Has to exist before SetUp runs, because install hands a copy of this pointer to the player
    // factory.
    std::shared_ptr<kesh::test::FmPlayerLog> player = std::make_shared<kesh::test::FmPlayerLog>();
    std::unique_ptr<kesh::ui::Navigator> nav;
    std::shared_ptr<MpOutcome> outcome = std::make_shared<MpOutcome>();
};

} // namespace

TEST_F(MusicPickerScreen, StartingValuesFollowTheInitialMusicOrTheOwnSound)
{
    struct Case {
        const char* name;
        std::optional<NoteMusic> initial;
        bool own;
        QString picked;
        qint64 start, vol, mvol;
    };
    // Music passed in keeps its own values. Without it the start is 0 and mvol is 80, while vol is
    // 40 when there is an own sound to mix with and 100 when there is none.
    const Case cases[] = {
        {"initial music", NoteMusic{"t-long", "Long Field", 30000, 55, 65}, true, "t-long", 30000, 55, 65},
        {"video without music", std::nullopt, true, "", 0, 40, 80},
        {"picture without music", std::nullopt, false, "", 0, 100, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MusicPickerPage* page = open(c.initial, c.own);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->picked() ? page->picked()->id : QString(), c.picked);
        EXPECT_EQ(page->start(), c.start);
        EXPECT_EQ(page->vol(), c.vol);
        EXPECT_EQ(page->mvol(), c.mvol);
        // The slider for the own sound exists only when there is such a sound.
        EXPECT_EQ(find<QSlider>(page, "music-vol") != nullptr, c.own);
        EXPECT_EQ(find<QRadioButton>(page, "music-none")->isChecked(), c.picked.isEmpty());
        if (!c.picked.isEmpty()) {
            EXPECT_TRUE(find<QRadioButton>(page, "music-" + c.picked)->isChecked());
            // The slider counts in milliseconds; 30000 fits the 125-second track, whose range ends
            // at 115000.
            EXPECT_EQ(find<QSlider>(page, "music-start")->value(), 30000);
        }
        nav.reset();
    }
}

TEST_F(MusicPickerScreen, CategoriesTheStartRangeAndChoosingAnotherTrack)
{
    MusicPickerPage* page = open(std::nullopt, true);
    ASSERT_NE(page, nullptr);
    // Filtering takes the other rows out of the page instead of hiding them, so t-long can't be
    // found at all.
    QTest::mouseClick(find<QPushButton>(page, "music-cat-happy"), Qt::LeftButton);
    EXPECT_NE(find<QRadioButton>(page, "music-t-short"), nullptr);
    EXPECT_EQ(find<QRadioButton>(page, "music-t-long"), nullptr);
    EXPECT_TRUE(find<QPushButton>(page, "music-cat-happy")->isChecked());
    EXPECT_FALSE(find<QPushButton>(page, "music-cat-all")->isChecked());

    // The start point runs to 10 s before the end, or to 1:50 for short or
    // unknown lengths.
    const std::pair<const char*, int> ranges[] = {{"t-short", 110000}, {"t-nolen", 110000}};
    for (const auto& [id, max] : ranges) {
        pickRow(find<QRadioButton>(page, QString("music-") + id));
        EXPECT_EQ(find<QSlider>(page, "music-start")->maximum(), max) << id;
    }
    // t-long is not in the "happy" category, so the full list has to be back before its row can be
    // clicked.
    QTest::mouseClick(find<QPushButton>(page, "music-cat-all"), Qt::LeftButton);
    pickRow(find<QRadioButton>(page, "music-t-long"));
    auto* start = find<QSlider>(page, "music-start");
    // 125 seconds less 10 gives 115, or 115000 ms.
    EXPECT_EQ(start->maximum(), 115000);
    // Not a whole second on purpose: 61700 is cut down to 61000, not rounded up to 62000.
    start->setValue(61700);
    EXPECT_EQ(page->start(), 61000) << "whole seconds";
    EXPECT_TRUE(find<QLabel>(page, "music-picked")->text().contains("Long Field"));

    QTest::mouseClick(find<QPushButton>(page, "music-listen"), Qt::LeftButton);
    // Playback starts only after asynchronous steps, so the test waits until the shared object
    // names "picker" as the one it plays for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return FeedMusic::I().playingFor() == std::optional<QString>("picker"); }, 3000));
    EXPECT_EQ(player->seekMs, 61000);
    // The default mvol of 80 reaches the player as a fraction of one.
    EXPECT_DOUBLE_EQ(player->volume, 0.8);
    EXPECT_EQ(find<QPushButton>(page, "music-listen")->text().contains(kesh::t(QStringLiteral("feed.music.stop"))), true);

    // Another track: back to 0:00 and the preview stops.
    pickRow(find<QRadioButton>(page, "music-t-short"));
    EXPECT_EQ(page->start(), 0);
    EXPECT_FALSE(page->listening());
    // The page, the shared music object and the player itself must all agree that the sound has
    // stopped.
    EXPECT_FALSE(FeedMusic::I().playingFor());
    EXPECT_FALSE(player->playing);
}

TEST_F(MusicPickerScreen, DoneGivesTheChoiceAndLeavingGivesNothing)
{
    struct Case {
        const char* name;
        bool own;
        const char* pick; // "" for none, nullptr to leave by the back action
        std::optional<std::optional<NoteMusic>> want;
    };
    // The third case is a result holding no music, the fourth no result at all; the nested
    // optional keeps them apart.
    const Case cases[] = {
        {"own sound kept", true, "t-long", std::optional(NoteMusic{"t-long", "Long Field", 0, 40, 80})},
        {"no own sound", false, "t-long", std::optional(NoteMusic{"t-long", "Long Field", 0, 100, 80})},
        {"none chosen", true, "", std::optional<NoteMusic>()},
        {"left", true, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every starting value differs from the wanted one, so a value left over from the initial
        // music would show. The start of 3000 must fall back to 0 when t-long is chosen.
        MusicPickerPage* page = open(NoteMusic{"t-short", "Short", 3000, 70, 50}, c.own);
        ASSERT_NE(page, nullptr);
        // The null check comes first, since the other branch reads the first character to tell ""
        // from a track.
        if (!c.pick) {
            QTest::mouseClick(page->findChild<QWidget*>("back"), Qt::LeftButton);
        } else {
            pickRow(find<QRadioButton>(page, *c.pick ? QString("music-") + c.pick : QString("music-none")));
            if (*c.pick) {
                find<QSlider>(page, "music-mvol")->setValue(80);
                // Without an own sound there is no slider to move, and the expected vol is 100
                // even though the initial music had 70.
                if (c.own)
                    find<QSlider>(page, "music-vol")->setValue(40);
            }
            QTest::mouseClick(find<QPushButton>(page, "music-done"), Qt::LeftButton);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->closed; }, 3000));
        const auto& result = outcome->result;
        // The outer level is asserted before the inner one, because the lines below look inside
        // both.
        ASSERT_EQ(result.has_value(), c.want.has_value());
        if (c.want) {
            ASSERT_EQ(result->has_value(), c.want->has_value());
            if (*c.want) {
                EXPECT_EQ((*result)->id, (*c.want)->id);
                EXPECT_EQ((*result)->title, (*c.want)->title);
                EXPECT_EQ((*result)->start, (*c.want)->start);
                EXPECT_EQ((*result)->vol, (*c.want)->vol);
                EXPECT_EQ((*result)->mvol, (*c.want)->mvol);
            }
        }
        nav.reset();
    }
}

TEST_F(MusicPickerScreen, AFailedCatalogueShowsItsErrorAndDoneGivesNoMusic)
{
    // Replaces the working catalogue from SetUp before the page is opened, as the page loads its
    // tracks on opening.
    install(true);
    MusicPickerPage* page = open(NoteMusic{"t-short", "Short", 3000, 70, 50}, true);
    ASSERT_NE(page, nullptr);
    auto* status = find<QLabel>(page, "music-status");
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->text().contains("catalogue down"));
    // With no catalogue there are no rows, not even the one for no music.
    EXPECT_EQ(find<QRadioButton>(page, "music-none"), nullptr);
    QTest::mouseClick(find<QPushButton>(page, "music-done"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->closed; }, 3000));
    ASSERT_TRUE(outcome->result.has_value());
    // Done still gives a result, but one without music: the t-short passed in is not handed back.
    EXPECT_FALSE(outcome->result->has_value());
}
