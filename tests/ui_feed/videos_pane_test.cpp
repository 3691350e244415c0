// The videos pane over a seeded list and fake players: which players exist,
// which one plays, when the page settles, a user's pause, leaving and coming
// back, warming while inactive, and the empty pane.
#include "src/i18n/i18n.h"
#include "src/im/moments/moments.h"
#include "src/im/moments/post_list.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/square/videos_pane.h"

#include "tests/feed/fake_audio_player.h"
#include "tests/feed/fake_video_player.h"
#include "tests/im/fake_timers.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QTest>

using kesh::api::MomentMedia;
using kesh::api::MomentPost;
using kesh::square::FeedVideo;
using kesh::square::VideoPlayer;
using kesh::square::VideoValue;
using kesh::ui::square::VideosPane;

namespace {

using VpPlayer = kesh::test::FakeVideoPlayer;

// The id doubles as the file's base name, and the fake players are looked up by it, so an id may
// hold no dot or slash.
MomentPost vpPost(const QString& id, bool video = true)
{
    MomentPost p;
    p.id = id;
    p.author = "bob";
    p.title = "clip " + id;
    MomentMedia m;
    m.type = video ? "video" : "img";
    m.url = "https://127.0.0.1:1/im-api/object/" + id + (video ? ".webm" : ".jpg");
    m.thumb = video ? "https://127.0.0.1:1/im-api/object/" + id + ".jpg" : QString();
    m.w = 540;
    m.h = 960;
    p.media = {m};
    return p;
}

// Completes at once with a default page, so the posts a test sees are those it seeds.
QCoro::Task<kesh::im::PostPage> vpNoPage(std::optional<QString>) { co_return kesh::im::PostPage{}; }
QCoro::Task<QList<kesh::api::Track>> vpTracks()
{
    co_return QList<kesh::api::Track>{{"t-m", "Tide", "relax", "https://srv/tide.ogg", 60}};
}

// The list and pane are raw pointers released in TearDown. `made` holds QPointers, so an entry
// reads as null once the pane has destroyed that player.
class VideosPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("KESH_SERVER", "127.0.0.1:1");
        // The environment points at a member of this fixture, which is why TearDown has to clear
        // it before the fixture dies.
        kesh::ui::moments::momentsEnv().store = &store;
        list = new kesh::im::PostList(&vpNoPage, {}, &store);
    }
    void TearDown() override
    {
        // The pane was built on the list, so it goes first.
        delete pane;
        delete list;
        timers.drain();
        // FeedMusic is shared by the whole process. Without the reset and the platform seams, the
        // music test's fakes would carry over into the next test.
        kesh::square::FeedMusic::I().reset();
        kesh::square::FeedMusic::I().setSeams(kesh::square::FeedMusic::platformSeams());
        kesh::ui::moments::momentsEnv() = {};
    }
    void show(QList<MomentPost> posts, bool active = true)
    {
        // Seeded before the pane is built, so the pane starts with its posts in place.
        list->seed({std::nullopt, std::move(posts)});
        VideosPane::Seams seams;
        FeedVideo::Sources s;
        s.ready = []() -> QCoro::Task<> { co_return; };
        // Each url maps to its last segment: ".../object/a.webm" becomes "/cache/a.webm". With
        // `has` answering true, every video counts as cached and may be opened ahead of its turn.
        s.fileFor = [](const QString& url) -> std::optional<QString> { return "/cache/" + url.section('/', -1); };
        s.has = [](const QString&) { return true; };
        s.proxy = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        s.touch = [](const QString&) {};
        s.resolve = [](QString url) -> QCoro::Task<QString> { co_return url; };
        s.players = [this](QUrl source) -> std::unique_ptr<VideoPlayer> {
            auto p = std::make_unique<VpPlayer>(source);
            // Records the raw pointer before ownership leaves with the return. The key is the file
            // name up to its first dot, so "/cache/a.webm" is found as made["a"]; a later player
            // for the same id replaces the entry.
            made[source.fileName().section('.', 0, 0)] = p.get();
            return p;
        };
        seams.sources = s;
        seams.timers = timers.factory();
        seams.fadeMs = 0;
        pane = new VideosPane(list, seams);
        pane->resize(400, 700);
        pane->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pane));
        // Activation comes last, on an exposed window; passing false leaves the pane shown but
        // inactive.
        pane->setActive(active);
    }
    // Reads what the pane wants, not what the fake does. It is also false when no player exists,
    // so tests that care about the difference check playerIds() too.
    bool playing(const QString& id) const
    {
        const FeedVideo* v = pane->player(id);
        return v && v->wantPlay();
    }

    kesh::im::Moments store;
    kesh::im::PostList* list = nullptr;
    VideosPane* pane = nullptr;
    kesh::test::FakeTimers timers;
    QHash<QString, QPointer<VpPlayer>> made;
};

TEST_F(VideosPaneTest, OnlyTheCurrentVideoPlaysAndPlayersFollowThePage)
{
    show({vpPost("a"), vpPost("pic", false), vpPost("b"), vpPost("c")});
    ASSERT_EQ(pane->posts().size(), 3) << "the picture note is not a video";
    EXPECT_EQ(pane->playerIds(), QStringList{"a"}) << "before settling only the current one";
    EXPECT_TRUE(playing("a"));
    EXPECT_FALSE(pane->settled());

    // The first frame settles the page at once: the next one, cached, gets a paused player.
    made["a"]->initialise();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->settled(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->playerIds().contains("b"); }, 5000));
    EXPECT_FALSE(playing("b"));

    // Index 1 is "b", as the picture note takes no place among the pages.
    pane->goTo(1);
    EXPECT_TRUE(playing("b"));
    EXPECT_FALSE(playing("a")) << "the previous video stays as a paused neighbour";
    EXPECT_FALSE(pane->settled()) << "a new page settles again";
    // "b" never reports a first frame here, so the timer is the only way for this page to settle.
    EXPECT_EQ(timers.fire(VideosPane::kSettleMs), 1) << "or after eight seconds";
    EXPECT_TRUE(pane->settled());
    // The one behind, the current one and the one ahead: "a", "b" and "c".
    EXPECT_EQ(pane->playerIds().size(), 3);

    pane->goTo(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->playerIds().contains("a"); }, 5000)) << "two pages away: disposed";
    EXPECT_TRUE(playing("c"));
    EXPECT_LE(pane->playerIds().size(), 3);
}

TEST_F(VideosPaneTest, AUsersPauseStaysUntilThePaneComesBack)
{
    show({vpPost("a"), vpPost("b")});
    made["a"]->initialise();
    QTest::mouseClick(pane, Qt::LeftButton, {}, QPoint(150, 300)); // a tap
    EXPECT_FALSE(playing("a"));
    // The same current video with one more behind it, so the pane has to update its pages without
    // losing the pause.
    list->seed({std::nullopt, {vpPost("a"), vpPost("b"), vpPost("c")}}); // a list change
    EXPECT_FALSE(playing("a")) << "a list change keeps the pause";

    pane->setActive(false);
    for (const QString& id : pane->playerIds())
        EXPECT_FALSE(playing(id));
    // Only leaving and returning lifts the user's pause, in contrast to the reseed above.
    pane->setActive(true);
    EXPECT_TRUE(playing("a")) << "coming back plays again";

    QTest::keyClick(pane, Qt::Key_Down);
    EXPECT_EQ(pane->index(), 1);
    EXPECT_TRUE(playing("b"));
    EXPECT_FALSE(playing("a"));
}

TEST_F(VideosPaneTest, AnInactivePaneWarmsTheCurrentVideoWithoutPlaying)
{
    show({vpPost("a"), vpPost("b")}, false);
    ASSERT_TRUE(pane->player("a"));
    EXPECT_TRUE(pane->player("a")->controller()) << "opened";
    EXPECT_FALSE(playing("a"));
    // "b" is cached as well, yet gets no player while the pane is inactive.
    EXPECT_EQ(pane->playerIds(), QStringList{"a"});
}

TEST_F(VideosPaneTest, AnEmptyLoadedListSaysSo)
{
    show({});
    auto* empty = pane->findChild<QLabel*>("videos-empty");
    ASSERT_TRUE(empty);
    // isVisible() needs every ancestor shown too, which show() has seen to.
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(), kesh::t(QStringLiteral("feed.videosEmpty")));
    EXPECT_TRUE(pane->playerIds().isEmpty());
}

} // namespace

TEST_F(VideosPaneTest, TheCurrentNotesMusicFollowsItsVideoAndStopsWhenThePageTurns)
{
    // The log is shared with the fake player, so it can still be read after FeedMusic drops that
    // player.
    auto audio = std::make_shared<kesh::test::FmPlayerLog>();
    auto& music = kesh::square::FeedMusic::I();
    music.reset();
    kesh::square::FeedMusic::Seams seams;
    seams.fetchTracks = &vpTracks;
    seams.makePlayer = [audio] { return std::make_unique<kesh::test::FmFakePlayer>(audio); };
    seams.cachedFile = [](const QString&) -> std::optional<QString> { return QStringLiteral("/cache/tide.ogg"); };
    seams.safeUrl = [](const QString& url) -> std::optional<QString> { return url; };
    // The seams must be in place before show(), because activating the pane already prepares the
    // music.
    music.setSeams(std::move(seams));

    MomentPost withMusic = vpPost("a");
    // The id matches the track from vpTracks. The numbers come back below: a start at 1000 ms, the
    // video's own sound at 20 percent (0.2) and the music at 80 percent (0.8).
    withMusic.music = kesh::api::NoteMusic{"t-m", "Tide", 1000, 20, 80};
    show({withMusic, vpPost("b")});
    ASSERT_TRUE(made["a"]);
    EXPECT_EQ(music.owner(), std::optional<QString>("videos"));
    EXPECT_FALSE(audio->playing) << "prepared, waiting for the video";
    EXPECT_EQ(audio->seekMs, 1000);

    made["a"]->initialise();
    EXPECT_EQ(made["a"]->volume, 0.2) << "the note's own sound under its music";
    EXPECT_EQ(music.playingFor(), std::optional<QString>("videos"));
    EXPECT_DOUBLE_EQ(audio->volume, 0.8);
    // Starts from the fake's current value, so each report changes just the buffering flag or the
    // position.
    VideoValue v = made["a"]->v;
    v.buffering = true;
    made["a"]->report(v);
    EXPECT_FALSE(audio->playing) << "paused while the video buffers";
    v.buffering = false;
    v.positionMs = 3500;
    made["a"]->report(v);
    EXPECT_TRUE(audio->playing);
    // A fall from 3500 to 100 is how a loop shows itself; the music must then go back to its own
    // start, 1000, not to 100.
    v.positionMs = 100; // looped
    made["a"]->report(v);
    EXPECT_EQ(audio->seekMs, 1000);

    pane->goTo(1);
    EXPECT_FALSE(music.owner()) << "the next note has no music";
    EXPECT_FALSE(audio->playing);
}
