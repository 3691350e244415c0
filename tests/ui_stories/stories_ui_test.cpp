/*
 * Runs the stories widgets for real and reads back their state: header and row size, pull-to-open,
 * and the viewer's cursor, clock, video, music and paging through square people. A base fixture
 * stubs the stories driver and resets the shared state; two derived fixtures add fake video
 * players and a fake music player on top. The viewer tests push a page onto a Navigator, wait
 * until it is ready, then send keys, taps and wheel events and look at the cursor, the clock and
 * the stack depth. The feed, the expanded flag and the seams are global to the process, so every
 * fixture must set them before a test and leave nothing of its own behind.
 */
#include "src/stories/stories_driver.h"
#include "src/i18n/i18n.h"
#include "src/stories/story_store.h"
#include "src/ui/stories/stories_header.h"
#include "src/ui/stories/stories_loader.h"
#include "src/ui/stories/stories_pull.h"
#include "src/ui/stories/stories_row.h"
#include "src/ui/stories/story_frame.h"
#include "src/ui/stories/story_viewer_bars.h"
#include "src/ui/stories/story_viewer_page.h"
#include "src/ui/widgets/navigator.h"
#include "tests/feed/fake_audio_player.h"
#include "tests/feed/fake_video_player.h"
#include "src/square/feed_music.h"
#include "tests/ui_stories/story_samples.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointer>
#include <QListWidget>
#include <QScrollBar>
#include <QStringListModel>
#include <QListView>
#include <QTest>
#include <QVariantAnimation>

using namespace kesh;
using namespace kesh::ui::stories;
using kesh::stories::storiesExpanded;
using kesh::stories::storyStore;

namespace {

// Base for the widget tests. It gives them two cached sample pictures, helpers to build feeds, and
// a stories store that changes only when a test calls showFeed().
class StoriesScreens : public ::testing::Test {
protected:
    void SetUp() override
    {
        // serverFile() reads this variable back to build video addresses, so the addresses the
        // video tests expect follow whatever is set here.
        qputenv("KESH_SERVER", "127.0.0.1:9"); // never reached: pictures come from the cache
        kesh::stories::StoriesDriver::setDepsForTesting([](kesh::stories::StoryStore&) {
            return kesh::stories::StoriesDriver::Deps{}; // no loads, no timer shots
        });
        // Two addresses rather than one, so the two stories that feedOf() gives each friend carry
        // different pictures.
        red = test::samplePictureUrl(QStringLiteral("red"), QColor(220, 40, 40), QColor(90, 0, 30));
        blue = test::samplePictureUrl(QStringLiteral("blue"), QColor(40, 90, 220), QColor(0, 20, 80));
        // RowShowsByTheRules ends with the row expanded and TearDown() does not touch the flag, so
        // it is reset here before each test.
        storiesExpanded().set(false);
    }
    void TearDown() override
    {
        // The empty feed goes out first and its events are processed while the stub dependencies
        // are still installed; only then are the stubs removed. Clearing them earlier would let
        // the feed change run against other dependencies.
        test::showFeed(api::StoryFeed{});
        QCoreApplication::processEvents();
        kesh::stories::StoriesDriver::setDepsForTesting({});
    }

    // Builds friends u0, u1 and so on, each with two stories. feedOf(2) gives u0 with s0a and s0b,
    // then u1 with s1a and s1b, so a group's index equals the number in its user id. Zero gives a
    // feed without friends, and own stories are left empty in any case.
    api::StoryFeed feedOf(int friends)
    {
        api::StoryFeed feed;
        for (int i = 0; i < friends; ++i)
            feed.friends.append(test::sampleGroup(QStringLiteral("u%1").arg(i),
                                                  {test::sampleStory(QStringLiteral("s%1a").arg(i), QStringLiteral("u%1").arg(i), red, 60'000),
                                                   test::sampleStory(QStringLiteral("s%1b").arg(i), QStringLiteral("u%1").arg(i), blue, 1'000)}));
        return feed;
    }

    // Gives null while another page is on top, which lets a test poll it until the viewer has been
    // opened.
    static StoryViewerPage* viewerOn(ui::Navigator& nav)
    {
        return qobject_cast<StoryViewerPage*>(nav.topPage());
    }

    // Runs the event loop for up to 5 seconds and returns false on timeout, so callers assert the
    // result. Ready does not mean the media loaded: a picture that failed ends up ready as well,
    // with failed() set, while a failed video does not.
    static bool waitReady(StoryViewerPage* v)
    {
        return QTest::qWaitFor([v] { return v->ready(); }, 5000);
    }

    QString red, blue;
};

} // namespace

TEST_F(StoriesScreens, HeaderWidthFollowsTheFeed)
{
    StoriesHeader header;
    struct Case { int friends; int width; };
    // One header lives through all three feeds, so its size hint has to follow the store as it
    // changes and not only the state it was built with. Going from 5 friends down to 0 also checks
    // that it shrinks again, down to nothing.
    for (const Case& c : {Case{5, 181}, Case{1, 149}, Case{0, 0}}) {
        test::showFeed(feedOf(c.friends));
        QCoreApplication::processEvents();
        EXPECT_EQ(StoriesHeader::widthFor(storyStore().feed()), c.width) << c.friends;
        EXPECT_EQ(header.sizeHint().width(), c.width) << c.friends;
    }
    // Own stories alone leave it empty.
    api::StoryFeed mineOnly;
    mineOnly.mine = {test::sampleStory(QStringLiteral("m1"), QStringLiteral("me"), red, 1000)};
    test::showFeed(mineOnly);
    QCoreApplication::processEvents();
    EXPECT_EQ(header.sizeHint().width(), 0);
}

TEST_F(StoriesScreens, RowShowsByTheRules)
{
    // The flag decides which rules apply. With true the row shows even on an empty feed and while
    // collapsed. With false it needs three things at once: the row expanded, a friend with
    // stories, and no setHidden(true). The steps below change these one at a time.
    StoriesRow chats(false), moments(true);
    EXPECT_TRUE(moments.shouldShow()); // always, with only the own item
    EXPECT_FALSE(chats.shouldShow());
    storiesExpanded().set(true);
    EXPECT_FALSE(chats.shouldShow()); // no friend has stories
    test::showFeed(feedOf(2));
    QCoreApplication::processEvents();
    EXPECT_TRUE(chats.shouldShow());
    // The height is checked along with shouldShow() because the two have to agree: full height
    // when shown, 0 when not, so a hidden row takes no space in its layout.
    EXPECT_EQ(chats.height(), StoriesRow::fullHeight());
    chats.setHidden(true); // the search field holds text
    EXPECT_FALSE(chats.shouldShow());
    EXPECT_EQ(chats.height(), 0);
    // Hiding left the feed and the expanded flag alone, so lifting it is enough to bring the row
    // back.
    chats.setHidden(false);
    EXPECT_TRUE(chats.shouldShow());
}

TEST_F(StoriesScreens, PullOpensAndScrollingCloses)
{
    using K = PullNote::Kind;
    // A note holds the kind, the movement, the position and whether a finger is dragging. The
    // expected change is optional: true opens, false closes, and nullopt means the row stays as it
    // is, which is not the same as asking for false.
    struct Case {
        const char* name;
        PullNote note;
        bool expanded, opens;
        std::optional<bool> change;
    };
    // The cases sit on both sides of each limit. Opening needs a drag and friends' stories:
    // position -5 opens and -4 does not, and momentum never opens. Closing needs downward movement
    // beyond 8: position 9 closes, 8 keeps, and moving up at 20 keeps too.
    const Case cases[] = {
        {"overscroll while dragging", {K::overscroll, -30, 0, true}, false, true, true},
        {"overscroll by momentum", {K::overscroll, -30, 0, false}, false, true, std::nullopt},
        {"overscroll without friends' stories", {K::overscroll, -30, 0, true}, false, false, std::nullopt},
        {"drag past the top by 5", {K::update, -2, -5, true}, false, true, true},
        {"drag past the top by 4", {K::update, -2, -4, true}, false, true, std::nullopt},
        {"scroll down past 8 closes", {K::update, 3, 9, false}, true, false, false},
        {"scroll down to 8 keeps", {K::update, 3, 8, false}, true, false, std::nullopt},
        {"scroll up keeps", {K::update, -3, 20, false}, true, false, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pullChange(c.note, c.expanded, c.opens), c.change) << c.name;

    // Through a real list: wheel up at its top opens the row when friends have stories.
    QListView list;
    // A hundred entries in a list 200 pixels high leave plenty to scroll, so setting the scroll
    // bar to 30 further down really moves it instead of being clamped to 0.
    QStringListModel model(QStringList(100, QStringLiteral("chat")));
    list.setModel(&model);
    list.resize(300, 200);
    StoriesPull pull(&list);
    list.show();
    // One notch up, given as an angle delta of 120 with no pixel delta and no scroll phase, as a
    // plain mouse wheel reports it. It is sent to the viewport because that is the widget of a
    // scroll area that receives wheel input. sendEvent() returns after delivery, so the flag can
    // be read straight away.
    const auto wheelUp = [&list] {
        QWheelEvent e(QPointF(50, 50), list.viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(list.viewport(), &e);
    };
    wheelUp();
    EXPECT_FALSE(storiesExpanded().value()); // nothing to show
    test::showFeed(feedOf(1));
    QCoreApplication::processEvents();
    EXPECT_TRUE(storyPullOpensRow());
    wheelUp();
    EXPECT_TRUE(storiesExpanded().value());
    // The friend's stories are still in the feed; it is the open row that turns this off, since
    // there is nothing left to open.
    EXPECT_FALSE(storyPullOpensRow());
    list.verticalScrollBar()->setValue(30);
    EXPECT_FALSE(storiesExpanded().value());
}

TEST_F(StoriesScreens, RingOpensTheViewerWhichPlaysAndMoves)
{
    test::showFeed(feedOf(2));
    QCoreApplication::processEvents();
    auto* row = new StoriesRow(true);
    // The loader around the row is the navigator's first page, so depth 1 means the viewer is
    // closed and depth 2 means it is open. The other viewer tests use the same numbers with an
    // empty widget at the bottom.
    ui::Navigator nav(new StoriesLoader(row));
    nav.resize(420, 760);
    nav.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&nav));

    // The second friend's ring.
    const QPoint ring(StoriesRow::kPadding + 2 * StoriesRow::kItemWidth + StoriesRow::kItemWidth / 2, 30);
    // The point is the middle of the third cell, two and a half item widths after the padding. The
    // first cell is the user's own item, so the third is the second friend, and itemAt() counts
    // friends from 0 and gives 1. The viewer's group index below is the same number.
    ASSERT_EQ(row->itemAt(ring), 1);
    QTest::mouseClick(row, Qt::LeftButton, {}, ring);
    StoryViewerPage* v = nullptr;
    // The viewer does not open within the click, so it is polled for; the assignment inside the
    // condition keeps the pointer once the page is on top.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (v = viewerOn(nav)) != nullptr; }, 2000));
    ASSERT_TRUE(waitReady(v));
    EXPECT_FALSE(v->failed());
    EXPECT_EQ(v->cursor().group(), 1);
    EXPECT_EQ(v->cursor().story(), 0);
    EXPECT_EQ(v->header()->count(), 2);
    EXPECT_TRUE(v->playing());
    EXPECT_TRUE(v->replyBar()->isVisible());
    EXPECT_FALSE(v->ownerBar()->isVisible());
    // Read from the shared store and not from the viewer's own groups, so the seen mark must have
    // reached the feed the row and header use.
    EXPECT_FALSE(storyStore().feed().friends.at(1).stories.at(0).seen == false); // marked seen on show

    // Keys: next story, previous person, restart at the very first story.
    QTest::keyClick(v, Qt::Key_Right);
    EXPECT_EQ(v->cursor().story(), 1);
    QTest::keyClick(v, Qt::Key_Up);
    EXPECT_EQ(v->cursor().group(), 0);
    EXPECT_EQ(v->cursor().story(), 0);
    ASSERT_TRUE(waitReady(v));
    // The cursor is already at group 0, story 0 and cannot go further back, so the key leaves it
    // in place and only sets the clock back to 0.
    QTest::keyClick(v, Qt::Key_Left);
    EXPECT_EQ(v->cursor().group(), 0);
    EXPECT_EQ(v->clock()->currentTime(), 0);

    // A tap in the right two thirds moves on; in the left third back.
    const QPoint right(v->frame()->width() * 2 / 3, v->frame()->height() / 2);
    // In a frame 420 wide the point would be x = 280, well past the end of the back zone at 140.
    // The same point is used later for the tap that ends typing.
    QTest::mouseClick(v->frame(), Qt::LeftButton, {}, right);
    EXPECT_EQ(v->cursor().story(), 1);
    QTest::mouseClick(v->frame(), Qt::LeftButton, {}, QPoint(10, v->frame()->height() / 2));
    EXPECT_EQ(v->cursor().story(), 0);

    // One wheel gesture moves one person however long it runs.
    for (int i = 0; i < 5; ++i) {
        // The five events follow each other with no pause and count as one gesture. If each one
        // counted, the second would run past the last of the two people and close the viewer.
        QWheelEvent e(QPointF(100, 100), v->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(v, &e);
    }
    EXPECT_EQ(v->cursor().group(), 1);

    // Typing a reply pauses; a tap only ends the typing.
    ASSERT_TRUE(waitReady(v));
    // Focus in the reply field is what counts as typing; no text is needed. It is waited for
    // because the window system may grant it late.
    v->replyBar()->field()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([v] { return v->replyBar()->field()->hasFocus(); }, 1000));
    EXPECT_FALSE(v->playing());
    QTest::keyClick(v->replyBar()->field(), Qt::Key_Right); // keys stay with the field
    EXPECT_EQ(v->cursor().story(), 0);
    // The same tap moved to the next story earlier. Here it is used up by taking the focus away,
    // so the cursor stays at story 0 and the clock runs again.
    QTest::mouseClick(v->frame(), Qt::LeftButton, {}, right);
    EXPECT_EQ(v->cursor().story(), 0);
    EXPECT_FALSE(v->replyBar()->field()->hasFocus());
    EXPECT_TRUE(v->playing());

    // Past the last story the viewer closes.
    QTest::keyClick(v, Qt::Key_Right);
    // The first key went from story 0 to story 1, the last one of the last person, so this one has
    // nowhere to go.
    QTest::keyClick(v, Qt::Key_Right);
    EXPECT_TRUE(QTest::qWaitFor([&] { return nav.depth() == 1; }, 2000));
}

TEST_F(StoriesScreens, HoldingPausesAndFailedMediaSaysSo)
{
    // An address that samplePictureUrl() did not make, so there is no cached picture behind it.
    api::Story broken = test::sampleStory(QStringLiteral("x1"), QStringLiteral("u9"), QStringLiteral("https://elsewhere.example/p.jpg"), 5000);
    ui::Navigator nav(new QWidget);
    nav.resize(420, 760);
    nav.show();
    // The group goes straight into the page and not through the feed: the viewer works on the list
    // it is given.
    auto* v = new StoryViewerPage({test::sampleGroup(QStringLiteral("u9"), {broken})}, 0);
    nav.push(v);
    ASSERT_TRUE(waitReady(v));
    EXPECT_TRUE(v->failed());
    // A failed picture still becomes ready and its clock still runs, for 3 seconds instead of the
    // 5 a loaded one gets. A failed video behaves differently and holds its clock still.
    EXPECT_EQ(v->clock()->duration(), 3000);
    EXPECT_TRUE(v->playing());

    // The middle lies in the part of the frame where a tap moves on. With a single story a tap
    // would close the viewer, so the depth of 2 after the release tells a hold from a tap.
    const QPoint mid(v->frame()->width() / 2, v->frame()->height() / 2);
    QTest::mousePress(v->frame(), Qt::LeftButton, {}, mid);
    // Polled because a press turns into a hold only after it has lasted a while; the release is
    // expected to resume at once.
    EXPECT_TRUE(QTest::qWaitFor([v] { return !v->playing(); }, 2000)); // held
    QTest::mouseRelease(v->frame(), Qt::LeftButton, {}, mid);
    EXPECT_TRUE(v->playing());
    EXPECT_EQ(nav.depth(), 2); // letting go does not move on

    QTest::keyClick(v, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return nav.depth() == 1; }, 2000));
}

TEST_F(StoriesScreens, FrameFiltersTheMediaOnly)
{
    StoryFrame frame;
    frame.resize(180, 320);
    QImage red(9, 16, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    // 9 by 16 has the same shape as 180 by 320, so the media covers the whole frame at 20 times
    // its size, and a pixel near the bottom is sure to be media.
    frame.setMedia(red, QSizeF(9, 16));
    frame.setFilter(QStringLiteral("mono"));
    api::StoryOverlay word;
    word.text = QStringLiteral("Hi");
    word.y = 0.1;
    frame.setOverlays({word});
    const QImage shot = frame.grab().toImage();
    // The source is pure red with no blue in it. Equal red and blue in the result show that the
    // channels were mixed into grey, not merely darkened.
    EXPECT_EQ(QColor(shot.pixel(90, 300)).red(), 54); // the media is grey
    EXPECT_EQ(QColor(shot.pixel(90, 300)).blue(), 54);
    bool white = false; // the overlay keeps its own colour
    // Where the letters fall depends on the font, so a box around the word is searched: y of 0.1
    // in a height of 320 is row 32. The filtered media is dark grey, so a pure white pixel can
    // only come from the text.
    for (int x = 40; x < 140 && !white; ++x)
        for (int y = 10; y < 60 && !white; ++y)
            white = shot.pixel(x, y) == qRgb(255, 255, 255);
    EXPECT_TRUE(white);
}

namespace {

// The viewer's videos on fake players, one per address, and the wish lists
// it gives the video cache.
class StoriesVideo : public StoriesScreens {
protected:
    void SetUp() override
    {
        // The base goes first: it sets the server variable and makes the red picture, and the
        // video stories need both.
        StoriesScreens::SetUp();
        storyVideoSeams() = [this] {
            StoryVideoSeams s;
            s.sources.ready = []() -> QCoro::Task<> { co_return; };
            // Keeps the last part of the path only, so an address ending in object/a.webm becomes
            // /cache/a.webm. The file name survives, which is why players can be looked up by it.
            s.sources.fileFor = [](const QString& url) -> std::optional<QString> { return "/cache/" + url.section('/', -1); };
            // Reports each video as not yet cached, so the viewer has something to put on its wish
            // list.
            s.sources.has = [](const QString&) { return false; };
            s.sources.proxy = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
            s.sources.touch = [](const QString&) {};
            s.sources.resolve = [](QString url) -> QCoro::Task<QString> { co_return url; };
            s.sources.players = [this](QUrl source) -> std::unique_ptr<square::VideoPlayer> {
                auto p = std::make_unique<test::FakeVideoPlayer>(source);
                // The viewer gets the owning pointer; only a guarded one is kept here. A second
                // player for the same file takes over the entry.
                made[source.fileName()] = p.get();
                return p;
            };
            s.want = [this](QStringList urls) { wishes.append(urls); };
            return s;
        };
    }
    void TearDown() override
    {
        // The factory captures this fixture, so it has to be gone before the fixture is.
        storyVideoSeams() = {};
        StoriesScreens::TearDown();
    }

    // The duration is in seconds, as in the story record: 12 means 12000 ms. The poster is a
    // cached sample picture, so it can show before any player has opened.
    api::Story videoStory(const QString& id, const QString& file, qint64 dur)
    {
        api::Story s = test::sampleStory(id, QStringLiteral("u7"), serverFile(file), 60'000);
        s.media.type = QStringLiteral("video");
        s.media.thumb = red;
        s.media.dur = dur;
        return s;
    }
    // Must be called after SetUp(), because the host comes from the variable set there.
    static QString serverFile(const QString& file)
    {
        return QStringLiteral("https://%1/im-api/object/%2").arg(QString::fromUtf8(qgetenv("KESH_SERVER")), file);
    }
    // The result of the wait is dropped on purpose: on timeout the lookup gives null, and the
    // callers assert on that.
    test::FakeVideoPlayer* waitPlayer(const QString& file)
    {
        (void)QTest::qWaitFor([&] { return !made.value(file).isNull(); }, 5000);
        return made.value(file);
    }

    // Players by file name. An entry turns null when its player is destroyed, which is how a test
    // sees that the viewer has let go of it.
    QHash<QString, QPointer<test::FakeVideoPlayer>> made;
    // One entry for each call, in order and never merged, so first() is what the viewer wanted on
    // opening and last() what it wanted when it closed.
    QList<QStringList> wishes;
};

} // namespace

TEST(StoryDisplayTime, PicturesByMusicVideosByThePlayerUnderAMinute)
{
    // The record's length is in seconds and the player's in milliseconds. The player's wins when
    // it is above 0 and below 60000, so 59999 is taken and 60000 is not. Otherwise the record
    // counts: 12 gives 12000, 90 is capped at 60000, and 0 also gives 60000.
    struct Case {
        const char* what;
        bool video;
        bool music;
        qint64 dur;
        qint64 playerMs;
        int ms;
    } cases[] = {
        {"picture", false, false, 0, 0, 5000},
        {"picture with music", false, true, 0, 0, 15000},
        {"video by its player", true, false, 12, 4200, 4200},
        {"video just under a minute", true, false, 12, 59'999, 59'999},
        {"player without a length: the record's", true, false, 12, 0, 12000},
        {"player at a minute: the record's", true, false, 12, 60'000, 12000},
        {"record over a minute: capped", true, false, 90, 0, 60000},
        {"no length anywhere: a minute", true, false, 0, 0, 60000},
    };
    for (const Case& c : cases) {
        api::Story s;
        s.media.type = c.video ? QStringLiteral("video") : QStringLiteral("img");
        s.media.dur = c.dur;
        if (c.music)
            s.music = api::NoteMusic{QStringLiteral("t1"), QString(), 0, 50, 50};
        EXPECT_EQ(storyDisplayMs(s, c.playerMs), c.ms) << c.what;
    }
}

TEST_F(StoriesVideo, AVideoPlaysForItsLengthPausesWithTheStoryAndGoesWhenLeft)
{
    ui::Navigator nav(new QWidget);
    nav.resize(420, 760);
    nav.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&nav));
    auto* v = new StoryViewerPage({test::sampleGroup(QStringLiteral("u7"), {videoStory(QStringLiteral("v1"), QStringLiteral("a.webm"), 12),
                                                                              videoStory(QStringLiteral("v2"), QStringLiteral("b.webm"), 5)})},
                                  0, 0);
    nav.push(v);
    test::FakeVideoPlayer* a = waitPlayer(QStringLiteral("a.webm"));
    ASSERT_NE(a, nullptr);
    ASSERT_FALSE(wishes.isEmpty());
    EXPECT_EQ(wishes.first(), QStringList{serverFile(QStringLiteral("a.webm"))}) << "the missing head is wanted first";
    EXPECT_EQ(a->looping, std::nullopt) << "settings wait for the player to initialise";
    // The poster shows while the player opens; the clock waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !v->frame()->media().isNull(); }, 5000));
    EXPECT_FALSE(v->ready());
    EXPECT_FALSE(v->playing());

    square::VideoValue opened;
    opened.initialised = true;
    // Under a minute, so the player's 50 seconds set the clock and not the 12 in the story's
    // record.
    opened.durationMs = 50'000;
    opened.size = QSize(64, 36);
    a->report(opened);
    ASSERT_TRUE(v->ready());
    EXPECT_EQ(v->clock()->duration(), 50'000);
    EXPECT_TRUE(v->playing());
    // Looping was still unset before the report above. A story's video plays once, while a story's
    // music loops.
    EXPECT_EQ(a->looping, false);
    EXPECT_EQ(a->volume, 1.0);
    EXPECT_TRUE(a->v.playing);
    // Its frames replace the poster, drawn through the frame.
    QImage green(64, 36, QImage::Format_RGB32);
    green.fill(qRgb(0, 200, 0));
    a->show(green);
    EXPECT_EQ(v->frame()->media().pixel(10, 10), qRgb(0, 200, 0));

    // Buffering stops the clock and leaves the video alone.
    square::VideoValue stalled = a->v;
    // Starting from the player's present value keeps it initialised and playing, so buffering is
    // the only thing this report changes.
    stalled.buffering = true;
    a->report(stalled);
    EXPECT_TRUE(v->buffering());
    EXPECT_FALSE(v->playing());
    EXPECT_TRUE(a->v.playing);
    stalled.buffering = false;
    a->report(stalled);
    EXPECT_TRUE(v->playing());

    // Holding pauses clock and video; letting go plays both.
    const QPoint mid(v->frame()->width() / 2, v->frame()->height() / 2);
    QTest::mousePress(v->frame(), Qt::LeftButton, {}, mid);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !v->playing(); }, 2000));
    EXPECT_FALSE(a->v.playing);
    QTest::mouseRelease(v->frame(), Qt::LeftButton, {}, mid);
    EXPECT_TRUE(v->playing());
    EXPECT_TRUE(a->v.playing);

    // Back on the very first story: it restarts from the video's start.
    QTest::keyClick(v, Qt::Key_Left);
    // The list holds every seek so far, so this also proves that opening, buffering and holding
    // did not seek.
    EXPECT_EQ(a->seeks, QList<qint64>{0});
    EXPECT_EQ(v->clock()->currentTime(), 0);

    // The next story drops this player; a video that fails keeps the clock still.
    QTest::keyClick(v, Qt::Key_Right);
    // From here on the raw pointer to the first player dangles; only the guarded entry may be
    // read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return made.value(QStringLiteral("a.webm")).isNull(); }, 2000));
    test::FakeVideoPlayer* b = waitPlayer(QStringLiteral("b.webm"));
    ASSERT_NE(b, nullptr);
    square::VideoValue broken;
    // An error before the player initialises. Unlike a failed picture, which becomes ready with a
    // short clock, this story never does, so it cannot run out and move on by itself.
    broken.error = QStringLiteral("invalid media");
    b->report(broken);
    EXPECT_EQ(v->frame()->notice(), t(QStringLiteral("story.loadFailed")));
    EXPECT_FALSE(v->ready());
    EXPECT_FALSE(v->playing());
    EXPECT_EQ(nav.depth(), 2) << "the story stays until the user moves";

    QTest::keyClick(v, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return nav.depth() == 1; }, 2000));
    EXPECT_EQ(wishes.last(), QStringList{}) << "leaving stops the look-ahead";
}

namespace {

// One track, whose id t1 is the one the test's story asks for. Its address ends in t1.ogg, which
// cachedFile turns into /cache/t1.ogg.
QCoro::Task<QList<api::Track>> storiesMusicCatalogue()
{
    co_return QList<api::Track>{{QStringLiteral("t1"), QStringLiteral("Slow Tide"), QStringLiteral("relax"),
                                 QStringLiteral("https://srv/m/t1.ogg"), 40}};
}

// The viewer's music on the shared player, recorded by a fake.
class StoriesMusic : public StoriesScreens {
protected:
    void SetUp() override
    {
        StoriesScreens::SetUp();
        square::FeedMusic::Seams seams;
        seams.fetchTracks = &storiesMusicCatalogue;
        // The capture copies the shared pointer, so each fake player keeps the log alive for as
        // long as it lives and all of them write to the same one.
        seams.makePlayer = [log = player] { return std::make_unique<test::FmFakePlayer>(log); };
        seams.cachedFile = [](const QString& url) -> std::optional<QString> { return "/cache/" + url.section('/', -1); };
        seams.safeUrl = [](const QString& url) -> std::optional<QString> { return url; };
        // The music service is a single shared object, so whatever it still holds is dropped
        // before the fake seams go in.
        square::FeedMusic::I().reset();
        square::FeedMusic::I().setSeams(std::move(seams));
    }
    void TearDown() override
    {
        // Reset comes first, while the fake seams are still in place, and the platform's own seams
        // go back afterwards.
        square::FeedMusic::I().reset();
        square::FeedMusic::I().setSeams(square::FeedMusic::platformSeams());
        StoriesScreens::TearDown();
    }

    // Created along with the fixture, so it exists before SetUp() hands it to the player factory.
    std::shared_ptr<test::FmPlayerLog> player = std::make_shared<test::FmPlayerLog>();
};

} // namespace

TEST_F(StoriesMusic, MusicPlaysWithTheStoryPausesWithItAndStopsWhenLeft)
{
    ui::Navigator nav(new QWidget);
    nav.resize(420, 760);
    nav.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&nav));
    api::Story withMusic = test::sampleStory(QStringLiteral("m1"), QStringLiteral("u5"), red, 60'000);
    // Music that starts at 3000 ms with volume 40, which the player gets as a seek to 3000 and a
    // volume of 0.4.
    withMusic.music = api::NoteMusic{QStringLiteral("t1"), QString(), 3000, 20, 40};
    const api::Story silent = test::sampleStory(QStringLiteral("m2"), QStringLiteral("u5"), blue, 1000);
    auto* v = new StoryViewerPage({test::sampleGroup(QStringLiteral("u5"), {withMusic, silent})}, 0, 0);
    nav.push(v);
    const QString owner = StoryViewerPage::musicOwner();
    auto& music = square::FeedMusic::I();

    // The track starts with the story's clock, from the story's start, at its volume.
    ASSERT_TRUE(waitReady(v));
    // A separate wait, because ready speaks for the picture only and the track has its own
    // asynchronous way to the player.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->playing; }, 5000));
    EXPECT_EQ(v->clock()->duration(), 15000) << "a picture with music shows for 15 s";
    EXPECT_EQ(player->source, QUrl::fromLocalFile(QStringLiteral("/cache/t1.ogg")));
    EXPECT_TRUE(player->looping);
    EXPECT_EQ(player->seekMs, 3000);
    EXPECT_DOUBLE_EQ(player->volume, 0.4);
    EXPECT_EQ(music.playingFor(), owner);

    // Holding pauses it with the clock; letting go plays on.
    const QPoint mid(v->frame()->width() / 2, v->frame()->height() / 2);
    QTest::mousePress(v->frame(), Qt::LeftButton, {}, mid);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !v->playing(); }, 2000));
    EXPECT_FALSE(player->playing);
    QTest::mouseRelease(v->frame(), Qt::LeftButton, {}, mid);
    EXPECT_TRUE(v->playing());
    EXPECT_TRUE(player->playing);

    // Typing a reply pauses it too.
    v->replyBar()->field()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !v->playing(); }, 2000));
    EXPECT_FALSE(player->playing);
    v->replyBar()->field()->clearFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->playing(); }, 2000));
    EXPECT_TRUE(player->playing);

    // A story without music stops it; going back plays it again from its start.
    QTest::keyClick(v, Qt::Key_Right);
    EXPECT_FALSE(player->playing);
    // Stopping also gives up ownership, which goes further than the pause of a hold: the player is
    // then free for another screen.
    EXPECT_EQ(music.owner(), std::nullopt);
    ASSERT_TRUE(waitReady(v));
    EXPECT_EQ(v->clock()->duration(), 5000);
    EXPECT_FALSE(player->playing) << "the next story's clock does not bring the music back";
    QTest::keyClick(v, Qt::Key_Left);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->playing; }, 5000));
    EXPECT_EQ(player->seekMs, 3000);

    // Another screen taking the player: the viewer's pause and resume leave it alone.
    music.play(QStringLiteral("feed"), *withMusic.music);
    ASSERT_TRUE(QTest::qWaitFor([&] { return music.playingFor() == QStringLiteral("feed"); }, 5000));
    QTest::mousePress(v->frame(), Qt::LeftButton, {}, mid);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !v->playing(); }, 2000));
    EXPECT_TRUE(player->playing);
    QTest::mouseRelease(v->frame(), Qt::LeftButton, {}, mid);
    music.stop(QStringLiteral("feed"));

    // Leaving stops the viewer's music.
    QTest::keyClick(v, Qt::Key_Right);
    // Letting go did not claim the player back, so the story is left and entered again, which
    // starts its music anew.
    QTest::keyClick(v, Qt::Key_Left);
    ASSERT_TRUE(QTest::qWaitFor([&] { return music.playingFor() == owner; }, 5000));
    QTest::keyClick(v, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav.depth() == 1; }, 2000));
    EXPECT_FALSE(player->playing);
    EXPECT_EQ(music.owner(), std::nullopt);
}

namespace {

// Takes the list by value, since a coroutine keeps its parameters in its own frame. The lambdas
// that call it are not coroutines themselves, so nothing here reaches for a capture after its
// lambda is gone.
QCoro::Task<QList<api::Story>> squarePagingStories(QList<api::Story> stories)
{
    co_return stories;
}

// Hands out one page per call and throws once none are left; the caller meets the exception when
// it awaits the task. An empty page is something else: a normal answer saying there are no more
// people.
QCoro::Task<QList<api::StoryGroup>> squarePagingMore(std::shared_ptr<QList<QList<api::StoryGroup>>> pages)
{
    if (pages->isEmpty())
        throw std::runtime_error("the square is unreachable");
    co_return pages->takeFirst();
}

} // namespace

TEST_F(StoriesScreens, SquarePeoplePageInAndTheirStoriesLoadOnce)
{
    ui::Navigator nav(new QWidget);
    nav.resize(420, 760);
    nav.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&nav));
    const auto story = [this](const char* id, const char* owner) {
        return test::sampleStory(QString::fromLatin1(id), QString::fromLatin1(owner), red, 60'000);
    };
    // The square feed knows each person's newest story only.
    QStringList asked;
    // What a full load gives. The groups handed to the viewer hold just p1c or p2b, the last story
    // of each list here.
    QHash<QString, QList<api::Story>> complete{
        {QStringLiteral("p1"), {story("p1a", "p1"), story("p1b", "p1"), story("p1c", "p1")}},
        {QStringLiteral("p2"), {story("p2a", "p2"), story("p2b", "p2")}},
    };
    auto pages = std::make_shared<QList<QList<api::StoryGroup>>>();
    // More people: p1 again and a person without stories stay out.
    *pages << QList<api::StoryGroup>{test::sampleGroup(QStringLiteral("p1"), {story("p1c", "p1")}),
                                     test::sampleGroup(QStringLiteral("p3"), {}),
                                     test::sampleGroup(QStringLiteral("p2"), {story("p2b", "p2")})}
           << QList<api::StoryGroup>{};
    // The first callable logs each user it is asked about, so the test can check the exact order
    // and number of loads.
    SquareSource source{[&](QString user) {
                            asked << user;
                            return squarePagingStories(complete.value(user));
                        },
                        [pages] { return squarePagingMore(pages); }, [](const QString&) { return false; }};
    auto* v = new StoryViewerPage({test::sampleGroup(QStringLiteral("p1"), {story("p1c", "p1")})}, 0, 0, source);
    nav.push(v);
    ASSERT_TRUE(waitReady(v));
    EXPECT_TRUE(v->squareContext());
    EXPECT_FALSE(v->replyBar()->isVisible()) << "square stories take no replies";

    // p1's complete stories replace the partial group; the one on screen stays current.
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->header()->count() == 3; }, 2000));
    // p1c was at index 0 in the partial group and is at index 2 in the full one. The index has to
    // shift with the swap, or the viewer would jump to p1a.
    EXPECT_EQ(v->cursor().story(), 2);
    EXPECT_EQ(v->cursor().current().id, QStringLiteral("p1c"));

    // Past p1's last story the source gives p2 only; its complete stories keep the one it was known by current.
    QTest::keyClick(v, Qt::Key_Right);
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->cursor().group() == 1; }, 2000));
    // The page held p1, p3 and p2. p1 is already in the list and p3 has no stories, so one person
    // is added to the one there was.
    EXPECT_EQ(v->cursor().groups()->size(), 2);
    EXPECT_EQ(v->cursor().groups()->at(1).user, QStringLiteral("p2"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->header()->count() == 2; }, 2000));
    EXPECT_EQ(v->cursor().current().id, QStringLiteral("p2b"));

    // A swipe down goes back a person instead of closing; p1 is not asked again.
    ASSERT_TRUE(waitReady(v));
    const int x = v->frame()->width() / 2;
    // The pointer travels 200 pixels down in two moves, so the frame sees a drag under way before
    // the release.
    QTest::mousePress(v->frame(), Qt::LeftButton, {}, QPoint(x, 200));
    QTest::mouseMove(v->frame(), QPoint(x, 260));
    QTest::mouseMove(v->frame(), QPoint(x, 400));
    QTest::mouseRelease(v->frame(), Qt::LeftButton, {}, QPoint(x, 400));
    EXPECT_EQ(v->cursor().group(), 0);
    EXPECT_EQ(nav.depth(), 2);
    EXPECT_EQ(asked, (QStringList{QStringLiteral("p1"), QStringLiteral("p2")}));

    // An empty answer past the last person closes the viewer.
    QTest::keyClick(v, Qt::Key_Down);
    // The first key went from p1 back to p2, who is already in the list. This one goes past the
    // last person, so the next page is asked for, and it is the empty one.
    QTest::keyClick(v, Qt::Key_Down);
    EXPECT_TRUE(QTest::qWaitFor([&] { return nav.depth() == 1; }, 2000));
    EXPECT_TRUE(pages->isEmpty());
}

TEST_F(StoriesScreens, SquarePeopleFailingToPageInCloseTheViewer)
{
    ui::Navigator nav(new QWidget);
    nav.resize(420, 760);
    nav.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&nav));
    // With no pages at all, the very first request for more people throws.
    auto pages = std::make_shared<QList<QList<api::StoryGroup>>>(); // asking fails
    const api::Story only = test::sampleStory(QStringLiteral("q1"), QStringLiteral("q"), red, 60'000);
    SquareSource source{[only](QString) { return squarePagingStories({only}); }, [pages] { return squarePagingMore(pages); },
                        [](const QString&) { return true; }};
    auto* v = new StoryViewerPage({test::sampleGroup(QStringLiteral("q"), {only})}, 0, 0, source);
    nav.push(v);
    ASSERT_TRUE(waitReady(v));
    // The only story of the only person is on screen, so this key leads straight to the failing
    // request. The viewer treats the failure like the end of the list and closes instead of
    // waiting on the last story.
    QTest::keyClick(v, Qt::Key_Right);
    EXPECT_TRUE(QTest::qWaitFor([&] { return nav.depth() == 1; }, 2000));
}
