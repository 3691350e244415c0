// The videos pane's headless parts: watch events on an injected clock, the
// feed video's source choice and its guards against overtaken opens on fake
// players, and the idle preloader's rules on hand-fired timers.
#include "src/api/server_address.h"
#include "src/square/feed_events.h"
#include "src/square/feed_video.h"
#include "src/square/video_preload.h"
#include "src/square/video_watch.h"

#include "tests/bots_channels/gate.h"
#include "tests/feed/fake_video_player.h"
#include "tests/im/fake_timers.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QPointer>

#include <memory>

using kesh::OrderedJsonObject;
using kesh::square::FeedEvents;
using kesh::square::FeedSender;
using kesh::square::FeedVideo;
using kesh::square::VideoPlayer;
using kesh::square::VideoPreload;
using kesh::square::VideoValue;
using kesh::square::VideoWatch;

namespace {

// Events as the server would receive them, written in their own key order.
struct VfSink {
    // Grows with each send and is not cleared, so it holds the whole history of one case in order.
    QStringList events;
};

// Both arguments are taken by value so that they live in the coroutine's own frame and do not
// depend on the caller's variables.
QCoro::Task<> vfSend(std::shared_ptr<VfSink> sink, QList<OrderedJsonObject> events)
{
    for (const auto& e : events)
        sink->events << e.toJsonString();
    // Makes the function a coroutine although it never waits, so an events call is finished as
    // soon as it is made.
    co_return;
}

// A real FeedEvents whose sender writes to a sink and whose timers are fakes, so a test decides
// when anything is sent.
struct VfEvents {
    VfEvents()
    {
        FeedEvents::Seams seams;
        // The sender holds its own share of the sink. The sink already exists here because member
        // initialisers run before the constructor's body.
        seams.sender = [s = sink]() -> std::optional<FeedSender> {
            return FeedSender{"alice", [s](QList<OrderedJsonObject> e) { return vfSend(s, std::move(e)); }};
        };
        seams.timers = timers.factory();
        events = std::make_unique<FeedEvents>(std::move(seams));
    }
    // Runs while all members are still alive, so timers left over are dealt with before FeedEvents
    // goes away.
    ~VfEvents() { timers.drain(); }
    // Forces out what is still queued and returns all events since the start, not just the new
    // ones.
    QStringList sent()
    {
        kesh::test::await(events->flush());
        return sink->events;
    }
    std::shared_ptr<VfSink> sink = std::make_shared<VfSink>();
    kesh::test::FakeTimers timers;
    // Declared last and so destroyed first, while the timers and the sink it was given still
    // exist.
    std::unique_ptr<FeedEvents> events;
};

TEST(VideoWatchTest, EventsFollowWhatThePaneShows)
{
    struct Step {
        char op;      // s show, p progress, l leave, n nope, r reset, t time passes
        QString id;
        qint64 a = 0; // pos, position or ms
        qint64 b = 0; // duration
    };
    struct Case {
        const char* name;
        QList<Step> steps;
        QStringList expected;
    };
    // In the first case 450 of 1000 gives pct 45, and 1500 ms is short enough for a skip. In the
    // second, 9005 of 10000 passes 90 % and sends the one "done"; 9500 raises the peak to 95, the
    // later 100 does not lower it, and 2000 ms is no longer a skip. The last video shown has no
    // "view" unless the pane is left, because nothing has ended it.
    const Case cases[] = {
        {"a quick swipe is a view and a skip",
         {{'s', "v1", 0}, {'t', {}, 1500}, {'p', "v1", 450, 1000}, {'s', "v2", 1}},
         {R"({"t":"imp","p":"v1","page":"video","pos":0})", R"({"t":"view","p":"v1","page":"video","pos":0,"ms":1500,"pct":45})",
          R"({"t":"skip","p":"v1","page":"video","pos":0})", R"({"t":"imp","p":"v2","page":"video","pos":1})"}},
        {"watched past 90 % once: one done, the highest point rounded, no skip after 2 s",
         {{'s', "v1", 3}, {'p', "v1", 9005, 10000}, {'p', "v1", 9500, 10000}, {'p', "v1", 100, 10000}, {'t', {}, 2000},
          {'s', "v2", 4}},
         {R"({"t":"imp","p":"v1","page":"video","pos":3})", R"({"t":"done","p":"v1","page":"video","pos":3})",
          R"({"t":"view","p":"v1","page":"video","pos":3,"ms":2000,"pct":95})", R"({"t":"imp","p":"v2","page":"video","pos":4})"}},
        {"progress of another video, or without a duration, counts for nothing",
         {{'s', "v1", 0}, {'p', "v2", 950, 1000}, {'p', "v1", 5, 0}, {'t', {}, 300}, {'l', {}}},
         {R"({"t":"imp","p":"v1","page":"video","pos":0})", R"({"t":"view","p":"v1","page":"video","pos":0,"ms":300,"pct":0})"}},
        {"coming back gives no second imp; leaving the pane is never a skip",
         {{'s', "v1", 0}, {'t', {}, 100}, {'s', "v2", 1}, {'t', {}, 100}, {'s', "v1", 0}, {'l', {}}},
         {R"({"t":"imp","p":"v1","page":"video","pos":0})", R"({"t":"view","p":"v1","page":"video","pos":0,"ms":100,"pct":0})",
          R"({"t":"skip","p":"v1","page":"video","pos":0})", R"({"t":"imp","p":"v2","page":"video","pos":1})",
          R"({"t":"view","p":"v2","page":"video","pos":1,"ms":100,"pct":0})", R"({"t":"skip","p":"v2","page":"video","pos":1})",
          R"({"t":"view","p":"v1","page":"video","pos":0,"ms":0,"pct":0})"}},
        {"nope of the current video ends its view first; reset allows a new imp",
         {{'s', "v1", 2}, {'t', {}, 50}, {'n', "v1", 2}, {'r', {}}, {'s', "v1", 0}},
         {R"({"t":"imp","p":"v1","page":"video","pos":2})", R"({"t":"view","p":"v1","page":"video","pos":2,"ms":50,"pct":0})",
          R"({"t":"nope","p":"v1","page":"video","pos":2})", R"({"t":"imp","p":"v1","page":"video","pos":0})"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VfEvents events;
        qint64 now = 1000;
        // The watch keeps to the events made above it and reads the time through the lambda, so
        // both must be declared before it.
        VideoWatch watch(*events.events, [&now] { return now; });
        for (const Step& s : c.steps) {
            switch (s.op) {
            case 's': watch.show(s.id, int(s.a)); break;
            case 'p': watch.progress(s.id, s.a, s.b); break;
            case 'l': watch.leave(); break;
            case 'n': watch.nope(s.id, int(s.a)); break;
            case 'r': watch.reset(); break;
            // Only the clock moves; the watch is not called and sees the new time at the next
            // step.
            case 't': now += s.a; break;
            }
        }
        EXPECT_EQ(events.sent(), c.expected);
    }
}

using VfPlayer = kesh::test::FakeVideoPlayer;

// Fake surroundings for a FeedVideo. The functions it hands out point back to this object, so it
// must be declared before the video and outlive it.
struct VfSources {
    std::optional<QString> file;
    // Says that the start of the video is cached, which sends it through the proxy when there is
    // no whole file.
    bool head = false;
    kesh::test::Gate ready, resolve;
    // With a flag set, an open stops at that gate until the test releases it. The flag is read
    // when the open gets there, so set it before opening.
    bool holdReady = false, holdResolve = false;
    QStringList touched;
    // A QPointer becomes null when its player is deleted, so the tests can see that a player is
    // gone without owning it.
    QList<QPointer<VfPlayer>> made;

    FeedVideo::Sources sources()
    {
        FeedVideo::Sources s;
        s.ready = [this]() -> QCoro::Task<> { return kesh::test::passGate(holdReady ? &ready : nullptr); };
        s.fileFor = [this](const QString&) { return file; };
        s.has = [this](const QString&) { return head; };
        // Returns a made-up local address. The tests only look at its http scheme, which neither
        // of the other two sources has.
        s.proxy = [](QString url) -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("http://127.0.0.1:9/v/") + QString::number(qHash(url)) + QStringLiteral(".mp4");
        };
        s.touch = [this](const QString& url) { touched << url; };
        s.resolve = [this](QString url) -> QCoro::Task<QString> {
            co_await kesh::test::passGate(holdResolve ? &resolve : nullptr);
            // The added "?signed" shows that the player was given the resolved address and not the
            // plain one.
            co_return url + QStringLiteral("?signed");
        };
        s.players = [this](QUrl source) -> std::unique_ptr<VideoPlayer> {
            auto p = std::make_unique<VfPlayer>(std::move(source));
            // The player is noted down before it is handed over, as afterwards the video owns it.
            made.append(p.get());
            return p;
        };
        return s;
    }
};

const QString kVfUrl = QStringLiteral("https://media.example/v/1.webm");

// The state a player reports once it can play. An error or buffering is added by the test that
// needs it.
VideoValue vfInitialised(bool buffering = false)
{
    VideoValue v;
    v.initialised = true;
    v.buffering = buffering;
    v.durationMs = 5000;
    return v;
}

TEST(FeedVideoTest, PicksTheCachedFileThenTheProxyThenTheResolvedOrigin)
{
    struct Case {
        const char* name;
        std::optional<QString> file;
        bool head;
        QString scheme;
        bool touched;
    };
    const Case cases[] = {
        {"whole file", QStringLiteral("/tmp/cache/whole.webm"), true, "file", true},
        {"head only", std::nullopt, true, "http", true},
        {"nothing cached", std::nullopt, false, "https", false},
    };
    // The first case has both a file and a head, so it also shows that the whole file is
    // preferred. The touch is expected only where something is cached.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VfSources src;
        src.file = c.file;
        src.head = c.head;
        FeedVideo video(kVfUrl, {}, src.sources());
        // Opening by itself makes the player but does not ask for playback.
        kesh::test::await(video.open());
        ASSERT_EQ(src.made.size(), 1);
        EXPECT_EQ(src.made[0]->source.scheme(), c.scheme);
        if (c.scheme == "https") {
            EXPECT_EQ(src.made[0]->source.toString(), kVfUrl + "?signed");
        }
        EXPECT_EQ(src.touched.size(), c.touched ? 1 : 0);
        EXPECT_EQ(video.controller(), src.made[0].data());
        kesh::test::await(video.open());
        EXPECT_EQ(src.made.size(), 1) << "a second open keeps the player";
    }
}

TEST(FeedVideoTest, PlaysOnceInitialisedUnlessPausedBefore)
{
    for (const bool pauseFirst : {false, true}) {
        SCOPED_TRACE(pauseFirst ? "paused before" : "played");
        VfSources src;
        int changes = 0;
        FeedVideo video(kVfUrl, [&changes] { ++changes; }, src.sources());
        // Set while there is no player yet, so the video has to remember it and pass it on once
        // the player is ready.
        video.volume = 0.4;
        video.play(); // opens
        // No gate is held, so the open runs to its end inside play() and the player is there at
        // once.
        ASSERT_EQ(src.made.size(), 1);
        EXPECT_EQ(src.made[0]->plays, 0) << "not before it is initialised";
        EXPECT_TRUE(video.load().lookPending()) << "a wanted video that has not started arms the spinner";
        if (pauseFirst)
            video.pause();
        // This report is what sets looping and volume and starts playback; the pause above must
        // have withdrawn the wish to play by then.
        src.made[0]->report(vfInitialised());
        EXPECT_EQ(src.made[0]->looping, true);
        EXPECT_EQ(src.made[0]->volume, 0.4);
        EXPECT_EQ(src.made[0]->plays, pauseFirst ? 0 : 1);
        EXPECT_FALSE(video.load().lookPending());
        EXPECT_GT(changes, 0);
        EXPECT_EQ(video.showing(), !pauseFirst) << "playing without buffering shows the picture";
    }
}

TEST(FeedVideoTest, ABufferingPausedVideoShowsNoSpinnerAndAFailureWaitsForRetry)
{
    VfSources src;
    FeedVideo video(kVfUrl, {}, src.sources());
    kesh::test::await(video.open());
    // The player is ready but buffering. Nobody has called play(), so there is nothing to wait for
    // and no spinner.
    src.made[0]->report(vfInitialised(true));
    EXPECT_FALSE(video.load().lookPending()) << "paused";
    video.play();
    // The same report as before, but now the video is wanted, and that alone changes the outcome.
    src.made[0]->report(vfInitialised(true));
    EXPECT_TRUE(video.load().lookPending()) << "wanted and buffering";
    VideoValue broken = vfInitialised();
    // The value still says initialised; an error has to win over that.
    broken.error = QStringLiteral("decoder gone");
    src.made[0]->report(broken);
    EXPECT_EQ(video.load().look().value(), kesh::media::VideoLoad::failed);
    kesh::test::await(video.retry());
    // The failed look is cleared by the retry itself, before the new player has reported anything.
    EXPECT_EQ(video.load().look().value(), kesh::media::VideoLoad::ok);
    ASSERT_EQ(src.made.size(), 2);
    EXPECT_TRUE(src.made[0].isNull()) << "the failed player is gone";
    src.made[1]->report(vfInitialised());
    // The play() from before the failure still counts, so no second call is needed.
    EXPECT_EQ(src.made[1]->plays, 1) << "still wanted: the new player plays";
}

TEST(FeedVideoTest, AnOpenOvertakenByRetryOrDisposeKeepsNoPlayer)
{
    {
        SCOPED_TRACE("retry while the older open waits for the redirect");
        VfSources src;
        // Holds each open at the resolve step, after it has started and before it can make a
        // player.
        src.holdResolve = true;
        FeedVideo video(kVfUrl, {}, src.sources());
        video.play();
        EXPECT_TRUE(video.opening());
        // Starts a second open while the first is still waiting, so both are held at the same
        // gate.
        auto retried = video.retry();
        src.resolve.release(); // both opens go on; the older one is stale
        kesh::test::await(std::move(retried));
        ASSERT_EQ(src.made.size(), 1) << "only the newer open made a player";
        EXPECT_EQ(video.controller(), src.made[0].data());
        EXPECT_FALSE(video.opening());
    }
    {
        SCOPED_TRACE("dispose while the cache gets ready, then while initialising");
        VfSources src;
        src.holdReady = true;
        int changes = 0;
        auto video = std::make_unique<FeedVideo>(kVfUrl, [&changes] { ++changes; }, src.sources());
        video->play();
        // Disposes while the open waits for the cache. When the gate is released the open carries
        // on, and it must notice this and make no player.
        video->dispose();
        src.ready.release();
        QCoreApplication::processEvents(); // the gate resumes its waiter from the event loop
        EXPECT_TRUE(src.made.isEmpty());
        const int before = changes;
        video->play();
        EXPECT_EQ(changes, before) << "nothing happens after dispose";

        VfSources src2;
        FeedVideo second(kVfUrl, [&changes] { ++changes; }, src2.sources());
        // Here no gate is held, so the player exists but has not reported yet, which is the other
        // moment a dispose can come.
        second.play();
        ASSERT_EQ(src2.made.size(), 1);
        second.dispose();
        EXPECT_TRUE(src2.made[0].isNull()) << "disposed with its model";
    }
}

// The idle preloader over fakes.
struct VfPreloadWorld {
    VfPreloadWorld() { qputenv("KESH_SERVER", "127.0.0.1:1"); } // media addresses are the server's
    kesh::test::FakeTimers timers;
    qint64 now = 0;
    // By default everything allows a preload, so each case switches off only what it is about.
    bool signedIn = true, inFront = true, failFetch = false;
    int fetches = 0;
    kesh::im::PostPage page;
    // One entry per call: the addresses wanted and, in the same order, how many bytes of each.
    QList<std::pair<QStringList, QList<qint64>>> wants;
    QStringList warmed, music;

    std::unique_ptr<VideoPreload> make()
    {
        // The functions refer back to this object, so it has to outlive the preloader made here.
        VideoPreload::Seams s;
        s.fetch = [this]() -> QCoro::Task<kesh::im::PostPage> {
            // Counted before the failure is thrown, so a failed attempt still shows up as one
            // fetch.
            ++fetches;
            if (failFetch)
                throw std::runtime_error("offline");
            co_return page;
        };
        s.signedIn = [this] { return signedIn; };
        s.inFront = [this] { return inFront; };
        s.warmImage = [this](QString u) { warmed << u; };
        s.music = [this](kesh::api::NoteMusic m) { music << m.id; };
        s.now = [this] { return now; };
        s.want = [this](QStringList u, QList<qint64> h) { wants.append({u, h}); };
        s.timers = timers.factory();
        return std::make_unique<VideoPreload>(std::move(s));
    }
};

QString vfMedia(const QString& name)
{
    return kesh::api::origin() + QStringLiteral("/im-api/object/") + name;
}

// Builds the post from JSON as a server would send it. An empty video address gives a picture
// post, and the music id is derived from the post, "t-0" for post 0.
kesh::api::MomentPost vfPost(const QString& id, const QString& video, bool music = false)
{
    QJsonObject o{{"id", id}, {"author", "bob"}};
    QJsonArray media;
    if (!video.isEmpty())
        media.append(QJsonObject{{"type", "video"}, {"url", video}, {"thumb", video + ".jpg"}});
    else
        media.append(QJsonObject{{"type", "img"}, {"url", vfMedia("p.jpg")}});
    o["media"] = media;
    if (music)
        o["music"] = QJsonObject{{"id", "t-" + id}, {"title", "Tune"}};
    return kesh::api::MomentPost::fromJson(o);
}

TEST(VideoPreloadTest, WarmsTheFirstVideosAfterSixSecondsAndHandsThePageOverOnce)
{
    VfPreloadWorld w;
    // Seven posts: post 1 has only a picture, and posts 0 to 2 have music. That leaves six videos,
    // of which five are picked: 0, 2, 3, 4 and 5.
    for (int i = 0; i < 7; ++i)
        w.page.posts.append(vfPost(QString::number(i), i == 1 ? QString() : vfMedia(QStringLiteral("%1.webm").arg(i)), i < 3));
    auto preload = w.make();
    bool gate = true;
    preload->start([&gate] { return gate; });
    // Starting only arms the one timer; nothing is fetched until it fires.
    EXPECT_EQ(w.timers.armed(), std::vector<int>{VideoPreload::kSettleMs});
    EXPECT_EQ(w.timers.fire(VideoPreload::kSettleMs), 1);
    ASSERT_EQ(w.wants.size(), 1);
    EXPECT_EQ(w.wants[0].first.size(), 5) << "five videos; the post without one is skipped";
    EXPECT_EQ(w.wants[0].first.first(), vfMedia("0.webm"));
    // The first video is asked for with 2 MiB (2 * 1024 * 1024 = 2097152) and the others with 1
    // MiB each.
    EXPECT_EQ(w.wants[0].second, (QList<qint64>{2097152, 1048576, 1048576, 1048576, 1048576}));
    EXPECT_EQ(w.warmed.size(), 5);
    // Post 1 has music too, but as it has no video it was not picked.
    EXPECT_EQ(w.music, (QStringList{"t-0", "t-2"})) << "music of picked posts only";

    w.now += VideoPreload::kPageLifeMs; // ten minutes is still fresh
    const auto page = preload->takePage();
    ASSERT_TRUE(page);
    // The page comes back whole, with the posts that were not picked as well.
    EXPECT_EQ(page->posts.size(), 7);
    EXPECT_FALSE(preload->takePage()) << "handed out once";
    preload->idle();
    // The page has been given away by now, so the list of wanted videos must be remembered apart
    // from it.
    EXPECT_EQ(w.wants.last(), w.wants.first()) << "the pane hands the cache back";
    preload->stop();
    EXPECT_TRUE(w.wants.last().first.isEmpty()) << "stop wants nothing";
}

TEST(VideoPreloadTest, RunsOnlyWhenAllowed)
{
    struct Case {
        const char* name;
        // Runs after start() and before the timer fires, so the conditions must be checked at the
        // moment of firing and not at the start.
        std::function<void(VfPreloadWorld&, VideoPreload&)> arrange;
        int fetches;
        bool pageKept;
    };
    // The case without a usable video still keeps its page: there is nothing to preload, but the
    // posts themselves can be shown.
    const Case cases[] = {
        {"the pane opens within six seconds", [](VfPreloadWorld&, VideoPreload& p) { p.paneUp(); }, 0, false},
        {"the application is in the background", [](VfPreloadWorld& w, VideoPreload&) { w.inFront = false; }, 0, false},
        {"nobody is signed in", [](VfPreloadWorld& w, VideoPreload&) { w.signedIn = false; }, 0, false},
        {"the page fails", [](VfPreloadWorld& w, VideoPreload&) { w.failFetch = true; }, 1, false},
        {"no post has a usable video", [](VfPreloadWorld& w, VideoPreload&) { w.page.posts = {vfPost("a", "javascript:x")}; }, 1, true},
        {"the page is older than ten minutes",
         [](VfPreloadWorld& w, VideoPreload&) { w.page.posts = {vfPost("a", vfMedia("a.webm"))}; }, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VfPreloadWorld w;
        auto preload = w.make();
        preload->start([] { return true; });
        c.arrange(w, *preload);
        w.timers.drain();
        EXPECT_EQ(w.fetches, c.fetches);
        // This step is chosen by a word in the case's name, so renaming the case would drop it.
        // One millisecond past the limit is too old, while exactly the limit was still fresh in
        // the test above.
        if (QString(c.name).contains("older"))
            w.now += VideoPreload::kPageLifeMs + 1;
        EXPECT_EQ(preload->takePage().has_value(), c.pageKept);
        if (QString(c.name).contains("usable")) {
            EXPECT_TRUE(w.wants.isEmpty());
        }
    }
    {
        SCOPED_TRACE("stop with an older generation changes nothing");
        VfPreloadWorld w;
        w.page.posts = {vfPost("a", vfMedia("a.webm"))};
        auto preload = w.make();
        const int old = preload->start([] { return true; });
        // The second start replaces the first, which makes the number kept in old out of date.
        preload->start([] { return true; });
        // A late stop from an earlier owner must not switch off the run that took its place.
        preload->stop(old);
        EXPECT_TRUE(preload->armed());
        w.timers.drain();
        // Two starts lead to one fetch, so the first one's timer no longer has any effect.
        EXPECT_EQ(w.fetches, 1);
    }
}

} // namespace
