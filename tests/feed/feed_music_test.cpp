// The shared background-music player: one catalogue fetch for every caller,
// owner tokens guarding the one player against overtaken preparations, the
// source chosen from the download cache, the shared mute, and the follower
// that keeps music in step with a looping, buffering video.
#include "src/square/feed_music.h"

#include "tests/bots_channels/gate.h"
#include "tests/feed/fake_audio_player.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHash>

#include <memory>
#include <stdexcept>

using kesh::api::NoteMusic;
using kesh::api::Track;
using kesh::square::FeedMusic;
using kesh::square::MusicFollower;
using kesh::test::FmFakePlayer;
using kesh::test::FmPlayerLog;

namespace {

// Counts the fetch before waiting at the gate, so a test sees one that is still held. The fail
// flag is read after the gate, when the answer is due.
QCoro::Task<QList<Track>> fmCatalogue(std::shared_ptr<int> fetches, kesh::test::Gate* gate, std::shared_ptr<bool> fail)
{
    ++*fetches;
    co_await kesh::test::passGate(gate);
    if (*fail)
        throw std::runtime_error("catalogue down");
    // The first two tracks are on the host that the fixture's safeUrl accepts, and t-far is not.
    co_return QList<Track>{{"t-relax", "Slow Tide", "relax", "https://srv/m/relax.ogg", 12},
                           {"t-long", "Long Field", "ambient", "https://srv/m/long.ogg", 125},
                           {"t-far", "Elsewhere", "happy", "https://other.example/far.ogg", 30}};
}

QCoro::Task<QString> fmDownload(QString url, kesh::test::Gate* gate, std::shared_ptr<QHash<QString, QString>> cache,
                                std::shared_ptr<QStringList> log)
{
    *log << url;
    // The address is logged before the wait and the file is cached after it, so a held or failed
    // download shows in the log but not in the cache.
    co_await kesh::test::passGate(gate);
    if (url.contains("broken"))
        throw std::runtime_error("download failed");
    const QString file = "/cache/" + url.section('/', -1);
    cache->insert(url, file);
    co_return file;
}

struct FmFixture {
    FmFixture()
    {
        FeedMusic::Seams seams;
        seams.fetchTracks = [this] { return fmCatalogue(fetches, catalogueGate.get(), failCatalogue); };
        // Players made here all write to the same log, so made is what tells one player from
        // several.
        seams.makePlayer = [this] {
            ++made;
            return std::make_unique<FmFakePlayer>(player);
        };
        seams.cachedFile = [c = cache](const QString& url) -> std::optional<QString> {
            return c->contains(url) ? std::optional(c->value(url)) : std::nullopt;
        };
        seams.download = [this](QString url) { return fmDownload(std::move(url), downloadGate.get(), cache, downloads); };
        seams.safeUrl = [](const QString& url) -> std::optional<QString> {
            return url.startsWith("https://srv/") ? std::optional(url) : std::nullopt;
        };
        music.setSeams(std::move(seams));
    }

    // Runs the preparation to its end before returning. A test that needs two preparations to
    // overlap has to call music.prepare itself.
    bool prepare(const QString& owner, NoteMusic m) { return kesh::test::await(music.prepare(owner, std::move(m))); }

    FeedMusic music;
    std::shared_ptr<FmPlayerLog> player = std::make_shared<FmPlayerLog>();
    std::shared_ptr<int> fetches = std::make_shared<int>(0);
    std::shared_ptr<bool> failCatalogue = std::make_shared<bool>(false);
    std::shared_ptr<QHash<QString, QString>> cache = std::make_shared<QHash<QString, QString>>();
    std::shared_ptr<QStringList> downloads = std::make_shared<QStringList>();
    // Both gates start unset. The seams read the pointer when they are called, so a test must
    // create a gate before the call it wants to hold, and keep it until that call has passed.
    std::unique_ptr<kesh::test::Gate> catalogueGate;
    std::unique_ptr<kesh::test::Gate> downloadGate;
    int made = 0;
};

// start is in milliseconds and mvol is a percentage: 3000 and 50 lead to a seek to 3000 and a
// volume of 0.5 in the test below.
NoteMusic fmMusic(const QString& id, qint64 start = 0, qint64 mvol = 80)
{
    return NoteMusic{id, {}, start, 20, mvol};
}

} // namespace

TEST(FeedMusic, CallersDuringAFetchShareItAndAFailureIsFetchedAgain)
{
    FmFixture f;
    f.catalogueGate = std::make_unique<kesh::test::Gate>();
    *f.failCatalogue = true;
    // Both calls are made while the gate is shut, so the second finds a fetch already on its way.
    auto first = f.music.tracks();
    auto second = f.music.tracks();
    bool firstFailed = false, secondFailed = false;
    // Turns a failure into a flag, so that awaiting the first task does not throw and end the test
    // before the second is checked.
    auto run = [](QCoro::Task<QList<Track>> t, bool* failed) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception&) {
            *failed = true;
        }
    };
    auto a = run(std::move(first), &firstFailed);
    auto b = run(std::move(second), &secondFailed);
    f.catalogueGate->release();
    kesh::test::await(std::move(a));
    kesh::test::await(std::move(b));
    EXPECT_TRUE(firstFailed);
    EXPECT_TRUE(secondFailed);
    EXPECT_EQ(*f.fetches, 1);

    // Without the gate the next fetch is not held. Two calls follow but the count rises by just
    // one, since a successful catalogue is kept.
    f.catalogueGate.reset();
    *f.failCatalogue = false;
    EXPECT_EQ(kesh::test::await(f.music.tracks()).size(), 3);
    EXPECT_EQ(kesh::test::await(f.music.tracks()).size(), 3);
    EXPECT_EQ(*f.fetches, 2); // fetched again after the failure, then kept
}

TEST(FeedMusic, PrepareChoosesTheSourceOrGivesFalse)
{
    struct Case {
        const char* name;
        QString id;
        bool cached;
        bool ok;
        QString source;
        bool downloads;
    };
    const Case cases[] = {
        {"cached file", "t-relax", true, true, "/cached/relax", false},
        {"downloaded first", "t-long", false, true, "/cache/long.ogg", true},
        {"unknown track", "t-none", false, false, "", false},
        {"address on another host", "t-far", false, false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each case, so that no cached file, download or player state carries
        // over from the one before.
        FmFixture f;
        // This path differs from the /cache/relax.ogg that a download would give, so the source
        // shows which way was taken.
        if (c.cached)
            f.cache->insert("https://srv/m/relax.ogg", "/cached/relax");
        EXPECT_EQ(f.prepare("videos", fmMusic(c.id, 3000, 50)), c.ok);
        EXPECT_EQ(f.player->source.toLocalFile(), c.source);
        EXPECT_EQ(!f.downloads->isEmpty(), c.downloads);
        if (c.ok) {
            EXPECT_TRUE(f.player->looping);
            EXPECT_EQ(f.player->seekMs, 3000);
            EXPECT_DOUBLE_EQ(f.player->volume, 0.5);
            EXPECT_FALSE(f.player->playing); // prepared, not played
        }
    }
    // A catalogue that cannot be fetched means no music, and no player is made.
    FmFixture failing;
    *failing.failCatalogue = true;
    EXPECT_FALSE(failing.prepare("note", fmMusic("t-relax")));
    EXPECT_EQ(failing.made, 0);
}

TEST(FeedMusic, ALaterOwnerTakesThePlayerAndTheEarlierOneCannotTouchIt)
{
    FmFixture f;
    f.cache->insert("https://srv/m/relax.ogg", "/cached/relax");
    // Holds the download of t-long. The note page's t-relax is already cached, so it never reaches
    // this gate and can overtake.
    f.downloadGate = std::make_unique<kesh::test::Gate>();
    // The videos pane prepares music that must be downloaded first...
    bool videosReady = true;
    // The lambda object is gone after this statement, so the coroutine takes what it needs as
    // parameters, which it keeps, rather than as captures, which would dangle. The flag starts as
    // true so that the false checked later must come from prepare.
    auto videos = [](FeedMusic* m, bool* ready) -> QCoro::Task<> {
        QCoro::Task<bool> preparing = m->prepare(QStringLiteral("videos"), fmMusic("t-long"));
        *ready = co_await std::move(preparing);
    }(&f.music, &videosReady);
    // Lets the videos preparation run as far as the gate before the note page steps in.
    QCoreApplication::processEvents();
    // ...and the note page takes the player meanwhile and plays.
    kesh::test::await(f.music.play("note", fmMusic("t-relax", 1000)));
    EXPECT_TRUE(f.player->playing);
    f.downloadGate->release();
    kesh::test::await(std::move(videos));
    // When its download ends, the preparation finds that the player has another owner. It gives
    // false and leaves the note page's source in place.
    EXPECT_FALSE(videosReady);
    EXPECT_EQ(f.player->source.toLocalFile(), "/cached/relax");

    // Calls under a token that is not the owner's do nothing: the player keeps playing and the
    // last seek stays at 1000.
    f.music.pause("videos");
    f.music.seekFrom("videos", 5000);
    f.music.stop("videos");
    EXPECT_TRUE(f.player->playing);
    EXPECT_EQ(f.player->seekMs, 1000);
    EXPECT_EQ(f.music.playingFor(), std::optional<QString>("note"));

    f.music.seekFrom("note", 2500);
    EXPECT_EQ(f.player->seekMs, 3500); // the start plus the video's position
    f.music.restart("note");
    // Back to the music's own start of 1000, not to 0.
    EXPECT_EQ(f.player->seekMs, 1000);
    f.music.stop("note");
    EXPECT_FALSE(f.player->playing);
    // The owner's stop also gives up the player, so no token is left holding it.
    EXPECT_FALSE(f.music.owner());
    EXPECT_EQ(f.made, 1); // one player for every owner
}

TEST(FeedMusic, TheMuteHoldsForEveryOwnerAndPreviewPlaysAtFullOwnSound)
{
    FmFixture f;
    f.cache->insert("https://srv/m/relax.ogg", "/cached/relax");
    ASSERT_TRUE(f.prepare("note", fmMusic("t-relax", 0, 80)));
    f.music.setMuted(true, 80);
    EXPECT_DOUBLE_EQ(f.player->volume, 0.0);
    // Music prepared afterwards by another owner starts muted too.
    ASSERT_TRUE(f.prepare("videos", fmMusic("t-relax", 0, 60)));
    EXPECT_DOUBLE_EQ(f.player->volume, 0.0);
    // The second argument is the volume that applies once the mute is off. It replaces the 60 that
    // the music was prepared with.
    f.music.setMuted(false, 140);
    EXPECT_DOUBLE_EQ(f.player->volume, 1.0); // clamped to 100

    // A preview takes the player under the token "picker", with the start and the volume given
    // here: 4000 ms and 30 percent.
    kesh::test::await(f.music.preview(Track{"t-relax", "Slow Tide", "relax", "https://srv/m/relax.ogg", 12}, 4000, 30));
    EXPECT_EQ(f.music.playingFor(), std::optional<QString>("picker"));
    EXPECT_EQ(f.player->seekMs, 4000);
    EXPECT_DOUBLE_EQ(f.player->volume, 0.3);
}

TEST(FeedMusic, FetchAheadFillsTheCacheOnceAndIgnoresFailures)
{
    FmFixture f;
    kesh::test::await(f.music.fetchAhead(fmMusic("t-long")));
    // The first call put the file in the cache, so this one has nothing to download.
    kesh::test::await(f.music.fetchAhead(fmMusic("t-long")));
    EXPECT_EQ(*f.downloads, QStringList{"https://srv/m/long.ogg"});
    // Neither call gets as far as a download: t-far is refused by safeUrl and t-unknown is not in
    // the catalogue. Both still finish without throwing.
    kesh::test::await(f.music.fetchAhead(fmMusic("t-far")));
    kesh::test::await(f.music.fetchAhead(fmMusic("t-unknown")));
    EXPECT_EQ(f.downloads->size(), 1);
    EXPECT_EQ(f.made, 0);
}

TEST(MusicFollower, FollowsPlayingBufferingAndLoops)
{
    struct Step {
        bool buffering, playing;
        qint64 pos;
        const char* calls; // r resume, p pause, s restart
    };
    // Music should run while the video plays and is not buffering, and a callback comes only when
    // that changes or the video loops. A step back from 3000 to 2500 is too small to count as a
    // loop, while the one from 2800 to 100 restarts the music.
    const Step steps[] = {
        {false, false, 0, ""},     // starts paused: nothing to say
        {true, true, 0, ""},       // playing but buffering
        {false, true, 100, "r"},   // plays
        {false, true, 3000, ""},   //
        {false, true, 2500, ""},   // a small jitter back
        {true, true, 2600, "p"},   // buffers
        {false, true, 2800, "r"},  // plays again
        {false, true, 100, "s"},   // looped back to the start
        {false, false, 200, "p"},  // paused by the user
    };
    QString calls;
    MusicFollower follower;
    follower.onResume = [&] { calls += 'r'; };
    follower.onPause = [&] { calls += 'p'; };
    follower.onRestart = [&] { calls += 's'; };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        // Cleared before each step, so a callback repeated without a change would show up in the
        // step that caused it.
        calls.clear();
        follower.update(s.buffering, s.playing, s.pos);
        EXPECT_EQ(calls, QString::fromLatin1(s.calls));
    }
}
